package com.brennock.process;

import java.io.IOException;
import java.io.OutputStream;

/**
 * Writes to a pipe's write end that this stream owns; closing the stream closes the handle (the
 * child then sees end of file), and so does the collector if the stream is dropped open.
 */
final class HandleOutputStream extends OutputStream {
    private final ProcessNatives natives;
    private final OwnedHandle handle;

    HandleOutputStream(ProcessNatives natives, OwnedHandle handle) {
        this.natives = natives;
        this.handle = handle;
        HandleCleaner.register(this, handle);
    }

    @Override
    public void write(int b) throws IOException {
        write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public void write(byte[] buffer, int offset, int length) throws IOException {
        ByteRange.check(buffer, offset, length);
        if (length == 0) {
            return;
        }
        if (!handle.tryAcquire()) {
            throw new IOException("Stream closed");
        }
        try {
            natives.write(handle.value(), buffer, offset, length);
        } finally {
            handle.release();
        }
    }

    @Override
    public void close() {
        handle.close();
    }
}
