package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.concurrent.TimeUnit;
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
