package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;

/** Threads for the tests that block, race or wait on another thread; every wait is bounded. */
final class TestThreads {
    /** How long a test waits for something that should take no time at all before it fails. */
    static final long PATIENCE_SECONDS = 20;

    private TestThreads() {}

    /** Runs {@code task} on a new daemon thread; its result is the task's. */
    static <T> Running<T> start(Callable<T> task) {
        FutureTask<T> future = new FutureTask<>(task);
        Thread thread = new Thread(future, "test task");
        thread.setDaemon(true);
        thread.start();
        return new Running<>(thread, future);
    }

    /**
     * Runs {@code task} on {@code count} threads that start it at the same moment, and returns
     * their results once all have ended; a failure of any of them fails the test.
     */
    static <T> List<T> together(int count, Callable<T> task) throws Exception {
        CyclicBarrier barrier = new CyclicBarrier(count);
        List<Running<T>> running = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            running.add(start(() -> {
                barrier.await(PATIENCE_SECONDS, TimeUnit.SECONDS);
                return task.call();
            }));
        }
        List<T> results = new ArrayList<>();
        for (Running<T> each : running) {
            results.add(each.result());
        }
        return results;
    }

    /** Polls {@code condition} until it holds; fails the test if it does not within patience. */
    static void awaitCondition(BooleanSupplier condition, String what) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(PATIENCE_SECONDS);
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline, "gave up waiting until " + what);
            Thread.sleep(1);
        }
    }

    static final class Running<T> {
        final Thread thread;
        private final FutureTask<T> future;

        Running(Thread thread, FutureTask<T> future) {
            this.thread = thread;
            this.future = future;
        }

        /** The task's result; its exception, unwrapped, if it threw one. */
        T result() throws Exception {
            try {
                return future.get(PATIENCE_SECONDS, TimeUnit.SECONDS);
            } catch (ExecutionException e) {
                Throwable cause = e.getCause();
                if (cause instanceof Exception) {
                    throw(Exception) cause;
                }
                throw(Error) cause;
            }
        }

        /** Waits until the thread is parked in a wait, as it is inside a blocking native. */
        void awaitBlocked() throws InterruptedException {
            awaitCondition(()
                               -> thread.getState() == Thread.State.WAITING
                    || thread.getState() == Thread.State.TIMED_WAITING,
                "the task blocks");
        }
    }
}
