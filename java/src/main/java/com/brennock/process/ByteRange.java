package com.brennock.process;

/** The argument check of {@code read(byte[], int, int)} and {@code write(byte[], int, int)}. */
final class ByteRange {
    private ByteRange() {}

    /**
     * Refuses a range that does not lie inside {@code buffer}, before any native call: the streams'
     * contract asks for the exception, and the native side, which checks again, must never see
     * such a range from here.
     */
    static void check(byte[] buffer, int offset, int length) {
        if (offset < 0 || length < 0 || length > buffer.length - offset) {
            throw new IndexOutOfBoundsException(
                "offset " + offset + ", length " + length + ", array length " + buffer.length);
        }
    }
}
