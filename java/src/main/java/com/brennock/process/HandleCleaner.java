package com.brennock.process;

import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;

/**
 * Closes the handle of an owner that has become unreachable without closing it: a process whose
 * exit code was never read, a stream that was never closed.
 *
 * <p>Java 8 has no {@code java.lang.ref.Cleaner}, so this is the same idea by hand: a phantom
 * reference per owner, and one daemon thread that takes the references the collector enqueues and
 * closes their handles. The reference holds the {@link OwnedHandle}, never the owner, so the owner
 * can become unreachable at all. Closing is idempotent, so an owner that closed its handle itself
 * costs nothing more than its reference, dropped when the owner is collected.
 */
final class HandleCleaner {
    private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<>();

    /** Keeps each reference reachable until it is enqueued; an unreachable one never would be. */
    private static final Set<Cleanup> PENDING = ConcurrentHashMap.newKeySet();

    static {
        Thread thread = new Thread(HandleCleaner::closeUnreachable, "Quillstead handle cleaner");
        thread.setDaemon(true);
        // The thread lives as long as the VM: it must not keep an application's class loader alive.
        thread.setContextClassLoader(null);
        thread.start();
    }

    private HandleCleaner() {}

    /** Closes {@code handle} once {@code owner} is unreachable, unless it was closed before. */
    static void register(Object owner, OwnedHandle handle) {
        PENDING.add(new Cleanup(owner, handle, QUEUE));
    }

    private static void closeUnreachable() {
        while (true) {
            try {
                Cleanup cleanup = (Cleanup) QUEUE.remove();
                PENDING.remove(cleanup);
                cleanup.handle.close();
            } catch (InterruptedException e) {
                // Nobody else has this thread; an interrupt changes nothing about the work left.
            }
        }
    }

    private static final class Cleanup extends PhantomReference<Object> {
        final OwnedHandle handle;

        Cleanup(Object owner, OwnedHandle handle, ReferenceQueue<Object> queue) {
            super(owner, queue);
            this.handle = handle;
        }
    }
}
