package com.brennock.process;

/**
 * One Windows handle and its single owner, who closes it exactly once.
 *
 * <p>Every call that passes the handle to Windows holds a use ({@link #tryAcquire} ... {@link
 * #release}). A close requested while a use is in progress only marks the handle: the last use to
 * end closes it. The value therefore never reaches Windows after its close, when Windows may
 * already have given the same value to a new handle, and a second close can never happen. The
 * price: closing a stream does not unblock a read that another thread is blocked in; that read
 * returns when the pipe gets data or loses its writer, and the handle is closed then.
 *
 * <p>The use count also makes a reachability fence unnecessary (and that is Java 9 and later): the
 * cleaner of an owner that the JIT has already judged unreachable, in the middle of one of its own
 * calls, can only request the close, which then waits for that call to end.
 */
final class OwnedHandle {
    private final ProcessNatives natives;
    private final long value;

    // All three guarded by this.
    private int uses;
    private boolean closeRequested;
    private boolean closed;

    OwnedHandle(ProcessNatives natives, long value) {
        this.natives = natives;
        this.value = value;
    }

    /** The handle, for a native call made between {@link #tryAcquire} and {@link #release}. */
    long value() { return value; }

    /**
     * Starts a use of the handle; false, and no use started, once a close has been requested.
     *
     * @return whether the caller may pass the handle to Windows until it calls {@link #release}
     */
    synchronized boolean tryAcquire() {
        if (closeRequested) {
            return false;
        }
        uses++;
        return true;
    }

    /** Ends a use started by a successful {@link #tryAcquire}; closes the handle if it was due. */
    void release() {
        synchronized (this) {
            uses--;
            if (!closeRequested || uses > 0 || closed) {
                return;
            }
            closed = true;
        }
        natives.closeHandle(value);
    }

    /**
     * Closes the handle now, or when the uses in progress have ended. Any number of calls from any
     * threads close it once.
     */
    void close() {
        synchronized (this) {
            if (closeRequested) {
                return;
            }
            closeRequested = true;
            if (uses > 0) {
                return;
            }
            closed = true;
        }
        // Outside the lock: a slow CloseHandle must not hold up a thread that only asks.
        natives.closeHandle(value);
    }
}
