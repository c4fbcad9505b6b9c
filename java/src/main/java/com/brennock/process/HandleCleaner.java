package com.brennock.process;

import java.lang.invoke.MethodHandle;
import java.lang.invoke.MethodHandles;
import java.lang.invoke.MethodType;
import java.lang.ref.PhantomReference;
import java.lang.ref.ReferenceQueue;
import java.lang.reflect.Field;
import java.security.AccessController;
import java.security.PrivilegedAction;
import java.util.HashSet;
import java.util.Set;

/**
 * Closes the handle of an owner that has become unreachable without closing it: a process whose
 * exit code was never read, a stream that was never closed.
 *
 * <p>Java 8 has no {@code java.lang.ref.Cleaner}, so this is the same idea by hand: a phantom
 * reference per owner, and a daemon thread that takes the references the collector enqueues and
 * closes their handles. The reference holds the {@link OwnedHandle}, never the owner, so the owner
 * can become unreachable at all. Closing is idempotent, so an owner that closed its handle itself
 * costs nothing more than its reference, dropped when the owner is collected.
 *
 * <p>The thread runs only while something is registered: it ends once the last registered owner
 * has been collected, and the next registration starts a new one. A thread running this class's
 * code keeps its class loader alive, so in an application server or a plug-in host that loads
 * this jar with each deployment, a thread for the VM's life would keep every old deployment. For
 * the same reason the thread carries nothing of the thread whose registration started it: no
 * context class loader, no copies of its inheritable thread-locals, not its access-control
 * context, not its thread group (it joins the root group where it may).
 */
final class HandleCleaner {
    static final String THREAD_NAME = "Quillstead handle cleaner";

    private static final ReferenceQueue<Object> QUEUE = new ReferenceQueue<>();

    /** {@code Thread(ThreadGroup, Runnable, String, long, boolean)}, Java 9 and later; or null. */
    private static final MethodHandle THREAD_WITHOUT_INHERITED_LOCALS = threadConstructor();

    private static final Object LOCK = new Object();

    /**
     * Keeps each reference reachable until it is enqueued; an unreachable one never would be.
     * Guarded by {@link #LOCK}.
     */
    private static final Set<Cleanup> PENDING = new HashSet<>();

    /** The running thread, or null while none runs. Guarded by {@link #LOCK}. */
    private static Thread thread;

    private HandleCleaner() {}

    /** Closes {@code handle} once {@code owner} is unreachable, unless it was closed before. */
    static void register(Object owner, OwnedHandle handle) {
        synchronized (LOCK) {
            PENDING.add(new Cleanup(owner, handle, QUEUE));
            if (thread == null) {
                thread = newThread(HandleCleaner::closeUnreachable);
                thread.start();
            }
        }
    }

    /** The thread that runs now, or null. */
    static Thread runningThread() {
        synchronized (LOCK) {
            return thread;
        }
    }

    private static void closeUnreachable() {
        try {
            while (true) {
                Cleanup cleanup;
                try {
                    cleanup = (Cleanup) QUEUE.remove();
                } catch (InterruptedException e) {
                    // Nobody else has this thread; an interrupt changes nothing about the work
                    // left.
                    continue;
                }
                synchronized (LOCK) {
                    PENDING.remove(cleanup);
                }
                try {
                    cleanup.handle.close();
                } catch (RuntimeException e) {
                    // Nobody is there to be told, and the handles queued behind this one must
                    // still be closed: one failed close must not end the thread.
                }
                synchronized (LOCK) {
                    // Checked and cleared under the lock that register holds: a registration
                    // either comes before and keeps this thread, or after and starts the next.
                    if (PENDING.isEmpty()) {
                        thread = null;
                        return;
                    }
                }
            }
        } finally {
            // Should the thread end some other way, the next registration starts another.
            synchronized (LOCK) {
                if (thread == Thread.currentThread()) {
                    thread = null;
                }
            }
        }
    }

    /**
     * A daemon thread that carries nothing of the calling thread. Made inside {@code
     * doPrivileged}, so that the access-control context it keeps holds this class's protection
     * domain alone, not those of the callers (each of which holds its class loader).
     */
    static Thread newThread(Runnable task) {
        return AccessController.doPrivileged((PrivilegedAction<Thread>) () -> {
            Thread made = withoutInheritedLocals(rootGroup(), task);
            made.setDaemon(true);
            made.setContextClassLoader(null);
            return made;
        });
    }

    /** The root thread group; the caller's own group if the security manager denies the walk. */
    private static ThreadGroup rootGroup() {
        ThreadGroup group = Thread.currentThread().getThreadGroup();
        try {
            while (group.getParent() != null) {
                group = group.getParent();
            }
        } catch (SecurityException e) {
            // The group reached so far.
        }
        return group;
    }

    private static Thread withoutInheritedLocals(ThreadGroup group, Runnable task) {
        if (THREAD_WITHOUT_INHERITED_LOCALS != null) {
            try {
                return (Thread) THREAD_WITHOUT_INHERITED_LOCALS.invokeExact(
                    group, task, THREAD_NAME, 0L, false);
            } catch (RuntimeException | Error e) {
                throw e;
            } catch (Throwable e) {
                // The constructor declares no checked exception.
                throw new IllegalStateException(e);
            }
        }
        Thread made = new Thread(group, task, THREAD_NAME);
        forgetInheritedLocals(made);
        return made;
    }

    private static MethodHandle threadConstructor() {
        try {
            return MethodHandles.publicLookup().findConstructor(Thread.class,
                MethodType.methodType(void.class, ThreadGroup.class, Runnable.class, String.class,
                    long.class, boolean.class));
        } catch (NoSuchMethodException | IllegalAccessException e) {
            return null;
        }
    }

    /**
     * Java 8 has no way to make a thread without copies of the caller's inheritable thread-locals
     * but to drop the copies from the new thread before it starts: the field that holds them, which
     * Java 8 lets reflection reach. Whether they were dropped; if the VM refuses, the thread keeps
     * them for as long as it runs.
     */
    static boolean forgetInheritedLocals(Thread unstarted) {
        try {
            Field copies = Thread.class.getDeclaredField("inheritableThreadLocals");
            copies.setAccessible(true);
            copies.set(unstarted, null);
            return true;
        } catch (ReflectiveOperationException | RuntimeException e) {
            return false;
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
