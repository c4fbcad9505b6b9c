package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.lang.ref.WeakReference;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.function.BooleanSupplier;
import java.util.function.Function;
import java.util.function.Supplier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;

/**
 * Handles of processes and streams that are dropped unclosed. Each test collects until the handle
 * it expects closed is closed, with a deadline; none waits a fixed time in the hope that the
 * collector has run.
 */
// A watchdog on its own thread: a test stuck in a blocking call that ignores interrupts
// fails instead of holding up the run.
@Timeout(value = 180, threadMode = ThreadMode.SEPARATE_THREAD)
class HandleCleanerTest {
    private static final int STDIN = WindowsProcessImpl.STDIN_SLOT;
    private static final int STDOUT = WindowsProcessImpl.STDOUT_SLOT;
    private static final int STDERR = WindowsProcessImpl.STDERR_SLOT;
    private static final long DEADLINE_SECONDS = 60;

    private final FakeNatives fake = new FakeNatives();

    @Test
    void anUnreachableProcessAndItsStreamsLoseTheirHandles() throws Exception {
        FakeNatives.CreateCall dropped = startAndDrop();
        collectUntilClosed(dropped.processHandle);
        for (long end : dropped.slotsOut) {
            collectUntilClosed(end);
        }
        // Only this process's handles to the child go; the child runs on.
        assertTrue(dropped.child.isRunning());
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void aReachableProcessKeepsItsHandleWhileAnUnreachableOneLosesIts() throws Exception {
        Launched kept = Launched.piped(fake);
        collectUntilClosed(startAndDrop().processHandle);
        assertTrue(fake.isOpen(kept.handle()));
        assertTrue(kept.process.isAlive());
        kept.child.exit(3);
        assertEquals(3, kept.process.exitValue());
    }

    @Test
    void aProcessThatClosedItsHandleIsNotClosedAgainWhenCollected() throws Exception {
        long ended = startWaitAndDrop();
        // A process dropped later shows that the collector and the cleaner have run since.
        collectUntilClosed(startAndDrop().processHandle);
        assertEquals(1, fake.closeCount(ended));
        assertEquals(new ArrayList<String>(), fake.problems());
    }

    @Test
    void aCloseThatThrowsLeavesTheOtherHandlesToBeClosed() throws Exception {
        fake.beforeNextClose(() -> {
            throw new IllegalStateException("a close that fails");
        });
        List<Long> dropped = new ArrayList<>();
        for (FakeNatives.CreateCall each : new FakeNatives.CreateCall[] {startAndDrop(),
                 startAndDrop()}) {
            dropped.add(each.processHandle);
            for (long end : each.slotsOut) {
                dropped.add(end);
            }
        }
        // The cleaner's first close throws before that handle is closed; every other one is still
        // closed, with no registration after the failure to start the thread again.
        collectUntil(() -> dropped.stream().filter(fake::isOpen).count() == 1,
            "all but one of " + dropped.size() + " handles closed");
    }

    @Test
    void aStreamKeptAfterItsProcessIsDroppedStaysUsable() throws Exception {
        InputStream stdout = startAndKeepOnlyOutput();
        FakeNatives.CreateCall call = fake.lastCreate();
        collectUntilClosed(call.processHandle);
        collectUntilClosed(call.slotsOut[STDIN]);
        collectUntilClosed(call.slotsOut[STDERR]);
        assertTrue(fake.isOpen(call.slotsOut[STDOUT]));
        call.child.print(STDOUT, "still here");
        call.child.exit(0);
        assertEquals("still here", WindowsProcessTest.readAll(stdout));
        stdout.close();
        fake.assertEveryHandleClosedOnce();
    }

    // ---- The thread, and the class loaders it must not keep ----

    /**
     * The jar loaded by a class loader of its own, as an application server loads it with each
     * deployment: its cleaner's thread runs while a dropped process waits for collection, ends
     * when nothing is left, starts again for the next, and once everything is dropped the whole
     * loader is collected.
     */
    @Test
    void aDeploymentsLoaderIsCollectedOnceItsProcessesAreDropped() throws Exception {
        WeakReference<ClassLoader> collected = deployStartDropTwice();
        collectUntil(() -> collected.get() == null, "the deployment's class loader is collected");
    }

    private WeakReference<ClassLoader> deployStartDropTwice() throws Exception {
        URL jar = Paths.get(System.getProperty("quill.jar")).toUri().toURL();
        URL tests = DeployedCopy.class.getProtectionDomain().getCodeSource().getLocation();
        // The system loader holds JUnit, which the fake's assertions need, and not the jar.
        try (URLClassLoader deployment =
                 new URLClassLoader(new URL[] {jar, tests}, ClassLoader.getSystemClassLoader())) {
            Class<?> copy = deployment.loadClass(DeployedCopy.class.getName());
            assertTrue(copy != DeployedCopy.class, "the copy is the deployment's own");
            Method startAndDrop = copy.getDeclaredMethod("startAndDrop");
            Method running = copy.getDeclaredMethod("cleanerRunning");
            startAndDrop.setAccessible(true);
            running.setAccessible(true);
            BooleanSupplier cleanerRunning = () -> {
                try {
                    return (Boolean) running.invoke(null);
                } catch (ReflectiveOperationException e) {
                    throw new IllegalStateException(e);
                }
            };
            for (int round = 0; round < 2; round++) {
                assertFalse(cleanerRunning.getAsBoolean(), "no thread before the start");
                startAndDrop.invoke(null);
                assertTrue(cleanerRunning.getAsBoolean(), "a thread while a process is registered");
                collectUntil(() -> !cleanerRunning.getAsBoolean(), "the cleaner's thread ends");
            }
            return new WeakReference<>(deployment);
        }
    }

    /**
     * The thread the cleaner makes keeps nothing of the application thread that made it: neither
     * its context class loader, nor its inheritable thread-locals' values, nor the protection
     * domains of the application's code on its stack. An application's loader that is otherwise
     * dropped is collected while that thread still exists.
     */
    @Test
    void theThreadKeepsNoLoaderOfTheApplicationThatStartedIt() throws Exception {
        AtomicReference<Thread> made = new AtomicReference<>();
        WeakReference<ClassLoader> collected =
            madeByAnApplication(() -> HandleCleaner.newThread(() -> {}), made);
        collectUntil(() -> collected.get() == null, "the application's class loader is collected");
        Thread thread = made.get();
        assertNull(thread.getContextClassLoader());
        assertTrue(thread.isDaemon());
        assertEquals(HandleCleaner.THREAD_NAME, thread.getName());
    }

    /** Java 8's way to a thread without the inheritable thread-locals' values of its maker. */
    @Test
    void onJava8TheCopiedThreadLocalsAreDropped() throws Exception {
        InheritableThreadLocal<String> local = new InheritableThreadLocal<>();
        local.set("the caller's");
        AtomicReference<String> seen = new AtomicReference<>("not run");
        Thread thread = new Thread(() -> seen.set(local.get()));
        assertTrue(HandleCleaner.forgetInheritedLocals(thread));
        thread.start();
        thread.join(TimeUnit.SECONDS.toMillis(DEADLINE_SECONDS));
        assertNull(seen.get());
        local.remove();
    }

    /**
     * Calls {@code library} from an {@link ApplicationClass} defined by a loader of its own, keeps
     * what it made in {@code made}, drops the rest and returns a weak reference to that loader.
     */
    @SuppressWarnings("unchecked")
    private static WeakReference<ClassLoader> madeByAnApplication(
        Supplier<Thread> library, AtomicReference<Thread> made) throws Exception {
        ClassLoader application = new ApplicationLoader(HandleCleanerTest.class.getClassLoader());
        Class<?> type = application.loadClass(ApplicationClass.class.getName());
        assertTrue(type.getClassLoader() == application, "the class is the application's own");
        Function<Supplier<Thread>, Thread> code =
            (Function<Supplier<Thread>, Thread>) type.getConstructor().newInstance();
        made.set(code.apply(library));
        return new WeakReference<>(application);
    }

    /** Defines {@link ApplicationClass} itself, from the test's class file; the rest it leaves. */
    private static final class ApplicationLoader extends ClassLoader {
        ApplicationLoader(ClassLoader parent) { super(parent); }

        @Override
        protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (!name.equals(ApplicationClass.class.getName())) {
                return super.loadClass(name, resolve);
            }
            synchronized (getClassLoadingLock(name)) {
                Class<?> defined = findLoadedClass(name);
                if (defined == null) {
                    byte[] bytes = classFile(name);
                    defined = defineClass(name, bytes, 0, bytes.length);
                }
                return defined;
            }
        }

        private byte[] classFile(String name) {
            try (InputStream in =
                     getParent().getResourceAsStream(name.replace('.', '/') + ".class")) {
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                byte[] buffer = new byte[8192];
                for (int n; (n = in.read(buffer)) > 0;) {
                    out.write(buffer, 0, n);
                }
                return out.toByteArray();
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }
    }

    /**
     * Collects until {@code condition} holds; fails the test if it does not within the deadline.
     */
    private static void collectUntil(BooleanSupplier condition, String what) {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(DEADLINE_SECONDS);
        while (!condition.getAsBoolean()) {
            assertTrue(System.nanoTime() < deadline,
                "still not so after " + DEADLINE_SECONDS + " s of collections: " + what);
            System.gc();
        }
    }

    /** Starts a process and keeps nothing that reaches it: create's record holds only values. */
    private FakeNatives.CreateCall startAndDrop() throws IOException {
        Launched.piped(fake);
        return fake.lastCreate();
    }

    private long startWaitAndDrop() throws Exception {
        Launched launched = Launched.piped(fake);
        launched.child.exit(0);
        launched.process.waitFor();
        return launched.handle();
    }

    private InputStream startAndKeepOnlyOutput() throws IOException {
        return Launched.piped(fake).process.getInputStream();
    }

    private void collectUntilClosed(long handle) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(DEADLINE_SECONDS);
        while (!fake.awaitClosed(handle, 20)) {
            assertTrue(System.nanoTime() < deadline,
                "handle " + FakeNatives.hex(handle) + " still open after " + DEADLINE_SECONDS
                    + " s of collections");
            System.gc();
        }
    }
}
