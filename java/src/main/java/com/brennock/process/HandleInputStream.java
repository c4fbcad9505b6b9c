package com.brennock.process;

import java.io.IOException;
import java.io.InputStream;

/**
 * Reads a pipe's read end that this stream owns; closing the stream closes the handle, and so
 * does the collector if the stream is dropped open.
 */
final class HandleInputStream extends InputStream {
    private final ProcessNatives natives;
    private final OwnedHandle handle;

    HandleInputStream(ProcessNatives natives, OwnedHandle handle) {
        this.natives = natives;
        this.handle = handle;
        HandleCleaner.register(this, handle);
    }

    @Override
    public int read() throws IOException {
        byte[] one = new byte[1];
        int count;
        do {
            count = read(one, 0, 1);
        } while (count == 0);
        return count < 0 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
        ByteRange.check(buffer, offset, length);
        if (length == 0) {
            // Never a zero-byte read: on an empty pipe Windows would block on it.
            return 0;
        }
        acquire();
        try {
            return natives.read(handle.value(), buffer, offset, length);
        } finally {
            handle.release();
        }
    }

    @Override
    public int available() throws IOException {
        acquire();
        try {
            return natives.available(handle.value());
        } finally {
            handle.release();
        }
    }

    @Override
    public void close() {
        handle.close();
    }

    private void acquire() throws IOException {
        if (!handle.tryAcquire()) {
            throw new IOException("Stream closed");
        }
    }
}
