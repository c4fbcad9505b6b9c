package com.brennock.process;

import static com.brennock.process.FakeNatives.windowsError;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

// A watchdog on its own thread: a test stuck in a blocking call that ignores interrupts
// fails instead of holding up the run.
@Timeout(value = 60, threadMode = ThreadMode.SEPARATE_THREAD)
class WindowsProcessTest {
    private static final int STDOUT = WindowsProcessImpl.STDOUT_SLOT;
    private static final int STDERR = WindowsProcessImpl.STDERR_SLOT;

    private final FakeNatives fake = new FakeNatives();

    // ---- Exit code ----

    @Test
    void theExitCodeIsReadOnceAfterTheEndAndThenTheHandleIsClosed() throws Exception {
        Launched launched = Launched.piped(fake);
        WindowsProcess process = launched.process;
        assertThrows(IllegalThreadStateException.class, process::exitValue);
        assertTrue(process.isAlive());
        assertFalse(process.waitFor(0, TimeUnit.SECONDS));
        // Asked by waiting, never by the exit code, while it runs.
        assertEquals(0, fake.calls("getExitCodeProcess"));
        assertTrue(fake.isOpen(launched.handle()));

        launched.child.exit(7);
        assertEquals(7, process.exitValue());
        assertFalse(fake.isOpen(launched.handle()));
        int waits = fake.calls("waitFor");
        assertEquals(7, process.exitValue());
        assertFalse(process.isAlive());
        assertEquals(7, process.waitFor());
        assertTrue(process.waitFor(1, TimeUnit.SECONDS));
        assertEquals(1, fake.calls("getExitCodeProcess"));
        assertEquals(waits, fake.calls("waitFor"));
        assertEquals(0, fake.calls("waitForInterruptibly"));
        assertEquals(new ArrayList<String>(), fake.problems());
    }

    /**
     * 259 is what Windows reports for a running process, and also an exit code a child can give.
     */
    @ParameterizedTest
    @ValueSource(ints = {0, 1, FakeNatives.STILL_ACTIVE, -1, Integer.MIN_VALUE, Integer.MAX_VALUE})
    void everyExitCodeIsTakenAsItIs(int code) throws Exception {
        Launched launched = Launched.piped(fake);
        launched.child.exit(code);
        assertFalse(launched.process.isAlive());
        assertEquals(code, launched.process.exitValue());
        assertEquals(code, launched.process.waitFor());
    }

    @Test
    void aChildThatExitsWith259IsNotTakenForRunningByAWait() throws Exception {
        Launched launched = Launched.piped(fake);
        launched.child.exit(FakeNatives.STILL_ACTIVE);
        assertTrue(launched.process.waitFor(1, TimeUnit.MINUTES));
        assertEquals(FakeNatives.STILL_ACTIVE, launched.process.exitValue());
    }

    @Test
    void aFailedExitCodeQueryIsReportedAndTriedAgainNextTime() throws Exception {
        Launched launched = Launched.piped(fake);
        IOException failure = new IOException(windowsError("GetExitCodeProcess", 5));
        fake.failAt("getExitCodeProcess", 1, failure);
        launched.child.exit(3);
        UncheckedIOException e =
            assertThrows(UncheckedIOException.class, launched.process::exitValue);
        assertSame(failure, e.getCause());
        assertTrue(fake.isOpen(launched.handle()));
        assertEquals(3, launched.process.exitValue());
        assertFalse(fake.isOpen(launched.handle()));
    }

    // ---- waitFor() ----

    @Test
    void waitForBlocksUntilTheChildEnds() throws Exception {
        Launched launched = Launched.piped(fake);
        TestThreads.Running<Integer> waiter = TestThreads.start(launched.process::waitFor);
        waiter.awaitBlocked();
        assertEquals(1, fake.calls("waitForInterruptibly"));
        launched.child.exit(42);
        assertEquals(42, waiter.result());
        assertFalse(fake.isOpen(launched.handle()));
    }

    @Test
    void anInterruptEndsTheWaitAndLeavesTheChildRunning() throws Exception {
        Launched launched = Launched.piped(fake);
        TestThreads.Running<Boolean> waiter = TestThreads.start(() -> {
            try {
                launched.process.waitFor();
                return false;
            } catch (InterruptedException e) {
                // The exception replaces the status, as Object.wait's does.
                return !Thread.currentThread().isInterrupted();
            }
        });
        waiter.awaitBlocked();
        waiter.thread.interrupt();
        assertTrue(waiter.result(), "InterruptedException with the status cleared");
        assertTrue(launched.child.isRunning());
        assertTrue(launched.process.isAlive());
        assertTrue(fake.isOpen(launched.handle()));
        assertEquals(0, fake.calls("terminateProcess"));

        launched.child.exit(5);
        assertEquals(5, launched.process.waitFor());
    }

    @Test
    void anInterruptedThreadDoesNotWaitForARunningChild() throws Exception {
        Launched launched = Launched.piped(fake);
        Thread.currentThread().interrupt();
        assertThrows(InterruptedException.class, launched.process::waitFor);
        assertFalse(Thread.interrupted());
        assertEquals(0, fake.calls("waitForInterruptibly"));
        assertTrue(launched.child.isRunning());
    }

    @Test
    void anInterruptedThreadStillGetsTheCodeOfAnEndedChild() throws Exception {
        Launched launched = Launched.piped(fake);
        launched.child.exit(9);
        Thread.currentThread().interrupt();
        try {
            assertEquals(9, launched.process.waitFor());
            assertTrue(launched.process.waitFor(1, TimeUnit.SECONDS));
            assertTrue(Thread.currentThread().isInterrupted(), "the status is left set");
        } finally {
            Thread.interrupted();
        }
    }

    @Test
    void aFailedWaitIsReported() throws Exception {
        Launched launched = Launched.piped(fake);
        IOException failure = new IOException(windowsError("WaitForMultipleObjects", 6));
        fake.failAt("waitForInterruptibly", 1, failure);
        UncheckedIOException e =
            assertThrows(UncheckedIOException.class, launched.process::waitFor);
        assertSame(failure, e.getCause());
    }

    // ---- waitFor(timeout) ----

    @Test
    void aTimedWaitForARunningChildLastsItsTimeInSlices() throws Exception {
        Launched launched = Launched.piped(fake);
        long timeout = 3 * WindowsProcess.WAIT_SLICE_MILLIS;
        long start = System.nanoTime();
        assertFalse(launched.process.waitFor(timeout, TimeUnit.MILLISECONDS));
        long elapsed = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
        assertTrue(elapsed >= timeout, "returned after " + elapsed + " ms");
        // One look, then at least one wait for each slice.
        assertTrue(fake.calls("waitFor") >= 4, "waits: " + fake.calls("waitFor"));
        assertTrue(launched.child.isRunning());
        assertTrue(fake.isOpen(launched.handle()));
    }

    static Stream<Arguments> timeoutsThatOnlyLook() {
        return Stream.of(Arguments.of(0L, TimeUnit.SECONDS), Arguments.of(-1L, TimeUnit.SECONDS),
            Arguments.of(Long.MIN_VALUE, TimeUnit.DAYS));
    }

    @ParameterizedTest
    @MethodSource("timeoutsThatOnlyLook")
    void aTimeoutOfZeroOrLessOnlyLooks(long timeout, TimeUnit unit) throws Exception {
        Launched launched = Launched.piped(fake);
        assertFalse(launched.process.waitFor(timeout, unit));
        assertEquals(1, fake.calls("waitFor"));
        launched.child.exit(2);
        assertTrue(launched.process.waitFor(timeout, unit));
    }

    @ParameterizedTest
    @ValueSource(longs = {10_000L, Long.MAX_VALUE})
    void aTimedWaitReturnsWhenTheChildEnds(long timeoutSeconds) throws Exception {
        Launched launched = Launched.piped(fake);
        TestThreads.Running<Boolean> waiter =
            TestThreads.start(() -> launched.process.waitFor(timeoutSeconds, TimeUnit.SECONDS));
        TestThreads.awaitCondition(() -> fake.calls("waitFor") >= 3, "the waiter waits");
        launched.child.exit(6);
        assertTrue(waiter.result());
        assertEquals(6, launched.process.exitValue());
    }

    @Test
    void anInterruptEndsATimedWaitWithinASlice() throws Exception {
        Launched launched = Launched.piped(fake);
        TestThreads.Running<Boolean> waiter = TestThreads.start(() -> {
            try {
                launched.process.waitFor(1, TimeUnit.HOURS);
                return false;
            } catch (InterruptedException e) {
                // As every blocking method of the runtime: the exception replaces the status.
                return !Thread.currentThread().isInterrupted();
            }
        });
        TestThreads.awaitCondition(() -> fake.calls("waitFor") >= 3, "the waiter waits");
        waiter.thread.interrupt();
        assertTrue(waiter.result(), "InterruptedException with the status cleared");
        assertTrue(launched.child.isRunning());
        assertTrue(fake.isOpen(launched.handle()));
    }

    @Test
    void anInterruptedThreadDoesNotBeginATimedWaitForARunningChild() throws Exception {
        Launched launched = Launched.piped(fake);
        Thread.currentThread().interrupt();
        assertThrows(InterruptedException.class, () -> launched.process.waitFor(1, TimeUnit.HOURS));
        assertFalse(Thread.interrupted(), "the status is cleared");
        // Only the look that tells a running child from an ended one.
        assertEquals(Arrays.asList(0), waitedMillis());
        assertTrue(launched.child.isRunning());
    }

    /**
     * A short timeout is not overshot by a slice. Checked through what the fake was asked, not by
     * timing: each wait may ask for at most the time then left, rounded up to the next millisecond.
     * The waiting method starts its clock no later than its first wait that waits begins, and
     * works out each later wait only after the one before has ended; so with {@code first} the
     * beginning of that first wait, a wait after one that ended at {@code ended} has at most
     * {@code timeout - (ended - first)} left.
     */
    @ParameterizedTest
    @ValueSource(
        longs = {1, 999_999, 1_000_000, 1_500_000, 5_000_000, 49_000_001, 50_000_001, 120_000_000})
    void
    noWaitAsksForMoreThanTheTimeLeft(long timeoutNanos) throws Exception {
        Launched launched = Launched.piped(fake);
        assertFalse(launched.process.waitFor(timeoutNanos, TimeUnit.NANOSECONDS));
        List<FakeNatives.TimedWait> waits = fake.timedWaits();
        int first = 0;
        while (first < waits.size() && waits.get(first).millis == 0) {
            first++;
        }
        assertTrue(first < waits.size(), "never waited: " + waits);
        long clock = waits.get(first).began;
        for (int i = first; i < waits.size(); i++) {
            long left = i == first ? timeoutNanos : timeoutNanos - (waits.get(i - 1).ended - clock);
            assertTrue(waits.get(i).millis <= millisRoundedUp(left),
                "wait " + i + " of " + waits + " asked for more than the " + left + " ns left");
        }
        assertTrue(launched.child.isRunning());
    }

    /** Worked out here, not by the code under test: whole milliseconds, rounded up. */
    private static long millisRoundedUp(long nanos) {
        return nanos <= 0 ? 0 : (nanos - 1) / 1_000_000 + 1;
    }

    private List<Integer> waitedMillis() {
        List<Integer> millis = new ArrayList<>();
        for (FakeNatives.TimedWait wait : fake.timedWaits()) {
            millis.add(wait.millis);
        }
        return millis;
    }

    static Stream<Arguments> slices() {
        long ms = TimeUnit.MILLISECONDS.toNanos(1);
        return Stream.of(Arguments.of(1L, 1), Arguments.of(ms, 1), Arguments.of(ms + 1, 2),
            Arguments.of(49 * ms + ms / 2, 50), Arguments.of(50 * ms, 50),
            Arguments.of(50 * ms + 1, 50), Arguments.of(TimeUnit.HOURS.toNanos(1), 50),
            Arguments.of(Long.MAX_VALUE, 50));
    }

    @ParameterizedTest
    @MethodSource("slices")
    void aSliceIsTheTimeLeftRoundedUpAndCapped(long remainingNanos, int millis) {
        assertEquals(millis, WindowsProcess.sliceMillis(remainingNanos));
    }

    // ---- destroy, pid ----

    @Test
    void destroyKillsTheChildWithExitCode1() throws Exception {
        Launched launched = Launched.piped(fake);
        launched.process.destroy();
        assertEquals(1, fake.calls("terminateProcess"));
        assertEquals(FakeNatives.TERMINATED, launched.process.waitFor());

        // Once the end is known there is nothing to kill, and the handle is closed.
        launched.process.destroy();
        assertSame(launched.process, launched.process.destroyForcibly());
        assertEquals(1, fake.calls("terminateProcess"));
        assertEquals(new ArrayList<String>(), fake.problems());
    }

    @Test
    void destroyForciblyKillsAndReturnsTheProcess() throws Exception {
        Launched launched = Launched.piped(fake);
        assertSame(launched.process, launched.process.destroyForcibly());
        assertFalse(launched.child.isRunning());
        assertEquals(FakeNatives.TERMINATED, launched.process.waitFor());
        assertFalse(launched.process.supportsNormalTermination());
    }

    @Test
    void destroyLeavesTheStreamsReadable() throws Exception {
        Launched launched = Launched.piped(fake);
        launched.child.print(STDOUT, "last words");
        launched.process.destroy();
        assertEquals("last words", readAll(launched.process.getInputStream()));
    }

    @Test
    void thePidIsReadAtStartAndOutlivesTheHandle() throws Exception {
        Launched launched = Launched.piped(fake);
        assertEquals(launched.child.pid, launched.process.pid());
        launched.child.exit(0);
        launched.process.waitFor();
        assertFalse(fake.isOpen(launched.handle()));
        assertEquals(launched.child.pid, launched.process.pid());
        assertEquals(1, fake.calls("processId"));
        assertTrue(launched.process.toString().contains("pid=" + launched.child.pid));
        assertTrue(launched.process.toString().contains("exitValue=0"));
    }

    @Test
    void aPidThatWindowsCouldNotGiveIsUnsupportedButTheProcessWorks() throws Exception {
        IOException failure = new IOException(windowsError("GetProcessId", 6));
        fake.failAt("processId", 1, failure);
        Launched launched = Launched.piped(fake);
        UnsupportedOperationException e =
            assertThrows(UnsupportedOperationException.class, launched.process::pid);
        assertSame(failure, e.getCause());
        launched.child.exit(8);
        assertEquals(8, launched.process.waitFor());
    }

    /** On Java 9 and later the two methods override Process's, though compiled for 8. */
    @Test
    void pidAndSupportsNormalTerminationOverrideTheRuntimesOnJava9() throws Exception {
        Method pid;
        Method supportsNormalTermination;
        try {
            pid = Process.class.getMethod("pid");
            supportsNormalTermination = Process.class.getMethod("supportsNormalTermination");
        } catch (NoSuchMethodException e) {
            assumeTrue(false, "a Java 8 runtime has neither method");
            return;
        }
        Launched launched = Launched.piped(fake);
        Process process = launched.process;
        assertEquals(launched.child.pid, pid.invoke(process));
        assertEquals(false, supportsNormalTermination.invoke(process));
    }

    // ---- Threads ----

    @Test
    void manyWaitersGetTheCodeAndTheHandleIsClosedOnce() throws Exception {
        for (int round = 0; round < 20; round++) {
            FakeNatives model = new FakeNatives();
            Launched launched = Launched.piped(model);
            TestThreads.Running<List<Integer>> waiters =
                TestThreads.start(() -> TestThreads.together(8, launched.process::waitFor));
            TestThreads.awaitCondition(
                () -> model.calls("waitForInterruptibly") >= 8, "every waiter waits");
            launched.child.exit(round);
            for (int code : waiters.result()) {
                assertEquals(round, code);
            }
            assertEquals(1, model.closeCount(launched.handle()));
            assertEquals(new ArrayList<String>(), model.problems());
        }
    }

    @Test
    void racingQueriesAtTheEndCloseTheHandleOnce() throws Exception {
        for (int round = 0; round < 50; round++) {
            FakeNatives model = new FakeNatives();
            Launched launched = Launched.piped(model);
            WindowsProcess process = launched.process;
            TestThreads.Running<List<Integer>> racers =
                TestThreads.start(() -> TestThreads.together(6, () -> {
                    while (process.isAlive()) {
                        Thread.yield();
                    }
                    process.destroy();
                    return process.exitValue();
                }));
            launched.child.exit(11);
            assertEquals(Arrays.asList(11, 11, 11, 11, 11, 11), racers.result());
            assertEquals(1, model.closeCount(launched.handle()));
            assertEquals(new ArrayList<String>(), model.problems());
        }
    }

    // ---- A whole run ----

    @Test
    void aWholeRunTalksToTheChildAndLeavesNoHandleOpen() throws Exception {
        Launched launched = Launched.piped(fake);
        WindowsProcess process = launched.process;
        OutputStream stdin = process.getOutputStream();
        stdin.write("question".getBytes(StandardCharsets.UTF_8));
        stdin.flush();
        assertEquals("question", launched.child.takeInput());
        stdin.close();
        assertFalse(launched.child.inputWriterOpen());

        launched.child.print(STDOUT, "answer");
        launched.child.print(STDERR, "warning");
        launched.child.exit(0);
        assertEquals("answer", readAll(process.getInputStream()));
        assertEquals("warning", readAll(process.getErrorStream()));
        assertEquals(0, process.waitFor());
        process.getInputStream().close();
        process.getErrorStream().close();
        fake.assertEveryHandleClosedOnce();
    }

    static String readAll(InputStream in) throws IOException {
        StringBuilder text = new StringBuilder();
        byte[] buffer = new byte[64];
        int count;
        while ((count = in.read(buffer)) != -1) {
            text.append(new String(buffer, 0, count, StandardCharsets.UTF_8));
        }
        return text.toString();
    }
}
