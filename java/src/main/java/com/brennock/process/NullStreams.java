package com.brennock.process;

import java.io.IOException;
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

    /**
     * The child's standard input when it is not a pipe: every write fails with {@code IOException
     * ("Stream closed")}, as the runtime's own processes answer, so that a program writing to a
     * child that cannot read it is told instead of losing the bytes. The range is checked first,
     * as every stream's write does; flushing and closing do nothing.
     */
    static final OutputStream CLOSED_OUTPUT = new OutputStream() {
        @Override
        public void write(int b) throws IOException {
            throw closed();
        }

        @Override
        public void write(byte[] buffer, int offset, int length) throws IOException {
            ByteRange.check(buffer, offset, length);
            throw closed();
        }
    };

    private static IOException closed() { return new IOException("Stream closed"); }

    private NullStreams() {}
}
