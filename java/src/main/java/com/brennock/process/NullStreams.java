package com.brennock.process;

import java.io.InputStream;
import java.io.OutputStream;

/**
 * The streams of a {@link WindowsProcess} whose stream is not a pipe to this process: the child's
 * output went to a file, to this VM's own handle, or (for standard error) into standard output.
 * They hold no handle, so closing them does nothing and they can be shared.
 */
final class NullStreams {
    /** Always at its end: {@code read} gives -1, {@code available} 0. */
    static final InputStream EMPTY_INPUT = new InputStream() {
        @Override
        public int read() {
            return -1;
        }

        @Override
        public int read(byte[] buffer, int offset, int length) {
            ByteRange.check(buffer, offset, length);
            return length == 0 ? 0 : -1;
        }
    };

    /** Takes every byte and keeps none. */
    static final OutputStream DISCARDING_OUTPUT = new OutputStream() {
        @Override
        public void write(int b) {}

        @Override
        public void write(byte[] buffer, int offset, int length) {
            ByteRange.check(buffer, offset, length);
        }
    };

    private NullStreams() {}
}
