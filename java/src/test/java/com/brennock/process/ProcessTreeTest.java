package com.brennock.process;

import static com.brennock.process.FakeNatives.windowsError;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.lang.ProcessBuilder.Redirect;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The builder's two tree settings against the model: which launch native is called with which
 * jobs, what destroying ends, when the jobs are closed, and how a failure leaves nothing behind.
 * The real effect (child and grandchild under Wine) is shown by the native tests of the jobs.
 */
@Timeout(value = 60, threadMode = ThreadMode.SEPARATE_THREAD)
class ProcessTreeTest {
    private static final long NO_HANDLE = WindowsProcessImpl.NO_HANDLE;
    private static final int TERMINATED = WindowsProcessImpl.TERMINATED_EXIT_CODE;

    private final FakeNatives fake = new FakeNatives();

    private Launched start(boolean destroysTree, boolean endsWithThisVm) throws IOException {
        return Launched.start(fake,
            Launched.builder(fake, "tool.exe")
                .destroysTree(destroysTree)
                .endsWithThisVm(endsWithThisVm));
    }

    /** Reads the exit code, which closes the process handle (and the job with it). */
    private static int ended(Launched launched) throws InterruptedException {
        return launched.process.waitFor();
    }

    private static void closeStreams(Launched launched) throws IOException {
        launched.process.getOutputStream().close();
        launched.process.getInputStream().close();
        launched.process.getErrorStream().close();
    }

    @Test
    void bothSettingsAreOffByDefaultAndTheLaunchIsTodays() throws Exception {
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe");
        assertFalse(builder.destroysTree());
        assertFalse(builder.endsWithThisVm());

        Launched launched = Launched.start(fake, builder);
        FakeNatives.Child grandchild = launched.child.spawn();
        launched.process.destroy();

        assertEquals(1, fake.calls("create"));
        assertEquals(0, fake.calls("createInJobs"));
        assertEquals(0, fake.calls("createJob"));
        assertNull(launched.call.jobs);
        assertEquals(1, fake.calls("terminateProcess"));
        assertEquals(TERMINATED, ended(launched));
        assertTrue(grandchild.isRunning(), "without the setting the grandchild lives on");
        closeStreams(launched);
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void settingsAreKeptAndReturnTheBuilder() {
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe");
        assertSame(builder, builder.destroysTree(true));
        assertSame(builder, builder.endsWithThisVm(true));
        assertTrue(builder.destroysTree());
        assertTrue(builder.endsWithThisVm());
        builder.destroysTree(false).endsWithThisVm(false);
        assertFalse(builder.destroysTree());
        assertFalse(builder.endsWithThisVm());
    }

    /** Which jobs createInJobs gets, in which order, for each combination of the settings. */
    @ParameterizedTest(name = "destroysTree={0}, endsWithThisVm={1}")
    @CsvSource({"true, false", "false, true", "true, true"})
    void eitherSettingLaunchesIntoItsJobsSharedJobFirst(boolean destroysTree,
        boolean endsWithThisVm) throws Exception {
        Launched launched = start(destroysTree, endsWithThisVm);

        assertEquals(0, fake.calls("create"));
        assertEquals(1, fake.calls("createInJobs"));
        List<FakeNatives.Job> jobs = fake.jobs();
        assertEquals((destroysTree ? 1 : 0) + (endsWithThisVm ? 1 : 0), jobs.size());
        long vmJob = NO_HANDLE;
        long ownJob = NO_HANDLE;
        for (FakeNatives.Job job : jobs) {
            assertTrue(job.holds(launched.child));
            if (job.killOnClose) {
                vmJob = job.handle;
            } else {
                ownJob = job.handle;
            }
        }
        assertEquals(endsWithThisVm, vmJob != NO_HANDLE);
        assertEquals(destroysTree, ownJob != NO_HANDLE);
        // A job already holding processes takes another only from the jobs it is nested in.
        assertArrayEquals(new long[] {vmJob, ownJob}, launched.call.jobs);

        launched.child.exit(0);
        assertEquals(0, ended(launched));
        closeStreams(launched);
        // The child's own job goes with the process handle; this VM's job is never closed.
        if (endsWithThisVm) {
            fake.assertEveryHandleClosedOnceBut(vmJob);
        } else {
            fake.assertEveryHandleClosedOnce();
        }
    }

    @Test
    void destroyEndsTheWholeTreeThroughTheJob() throws Exception {
        Launched launched = start(true, false);
        FakeNatives.Child grandchild = launched.child.spawn();
        FakeNatives.Child greatGrandchild = grandchild.spawn();
        long job = launched.call.jobs[1];

        launched.process.destroy();

        assertEquals(1, fake.calls("terminateJob"));
        assertEquals(0, fake.calls("terminateProcess"));
        assertFalse(grandchild.isRunning());
        assertFalse(greatGrandchild.isRunning());
        assertTrue(fake.isOpen(job), "the job stays open until the end is seen");
        assertEquals(TERMINATED, ended(launched));
        assertFalse(fake.isOpen(job));
        closeStreams(launched);
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void destroyForciblyEndsTheTreeToo() throws Exception {
        Launched launched = start(true, false);
        FakeNatives.Child grandchild = launched.child.spawn();

        assertSame(launched.process, launched.process.destroyForcibly());

        assertFalse(grandchild.isRunning());
        assertEquals(TERMINATED, ended(launched));
        closeStreams(launched);
        fake.assertEveryHandleClosedOnce();
    }

    /** Once the end is seen the job is closed: destroying reaches nothing, as for any ended child. */
    @Test
    void afterTheEndIsSeenDestroyTouchesNothing() throws Exception {
        Launched launched = start(true, false);
        FakeNatives.Child grandchild = launched.child.spawn();
        launched.child.exit(3);
        assertEquals(3, ended(launched));

        launched.process.destroy();

        assertEquals(0, fake.calls("terminateJob"));
        assertEquals(0, fake.calls("terminateProcess"));
        assertTrue(grandchild.isRunning(), "a plain job's end does not end its processes");
        closeStreams(launched);
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void aRefusedJobTerminationStillEndsTheChild() throws Exception {
        Launched launched = start(true, false);
        fake.failAt("terminateJob", 1, new IOException(windowsError("TerminateJobObject", 5)));

        launched.process.destroy();

        assertEquals(1, fake.calls("terminateProcess"));
        assertEquals(TERMINATED, ended(launched));
        closeStreams(launched);
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void thisVmsJobIsMadeOnceKillsOnCloseAndIsNeverClosed() throws Exception {
        Launched first = start(false, true);
        Launched second = start(true, true);

        List<FakeNatives.Job> killing = new ArrayList<>();
        for (FakeNatives.Job job : fake.jobs()) {
            if (job.killOnClose) {
                killing.add(job);
            }
        }
        assertEquals(1, killing.size());
        long vmJob = killing.get(0).handle;
        assertEquals(vmJob, first.call.jobs[0]);
        assertEquals(vmJob, second.call.jobs[0]);
        assertTrue(killing.get(0).holds(first.child));
        assertTrue(killing.get(0).holds(second.child));

        // Another model of Windows is another VM: a job of its own.
        FakeNatives other = new FakeNatives();
        Launched.start(other, Launched.builder(other, "tool.exe").endsWithThisVm(true));
        assertEquals(1, other.calls("createJob"));

        for (Launched launched : new Launched[] {first, second}) {
            launched.process.destroy();
            ended(launched);
            closeStreams(launched);
        }
        assertTrue(fake.isOpen(vmJob));
        fake.assertEveryHandleClosedOnceBut(vmJob);
    }

    // ---- Failures: start throws, no child runs, nothing stays open ----

    @Test
    void aChildThatCannotJoinItsJobIsNotStarted() {
        IOException refused = new IOException(windowsError("AssignProcessToJobObject", 5));
        fake.failAt("createInJobs", 1, refused);
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe")
                                            .destroysTree(true)
                                            .redirectOutput(Redirect.to(new File("out.txt")));

        IOException e = assertThrows(IOException.class, builder::start);

        assertEquals("Cannot run program \"tool.exe\": " + refused.getMessage(), e.getMessage());
        assertSame(refused, e.getCause());
        assertTrue(fake.creates().isEmpty(), "a child was started");
        // The child's job and the redirect file are closed again.
        fake.assertEveryHandleClosedOnce();
        assertEquals(1, fake.calls("createJob"));
    }

    @Test
    void aJobThatCannotBeMadeStopsTheStart() {
        IOException refused = new IOException(windowsError("CreateJobObject", 1450));
        fake.failAt("createJob", 1, refused);

        IOException e = assertThrows(IOException.class, () -> start(true, false));

        assertSame(refused, e.getCause());
        assertEquals(0, fake.calls("createInJobs"));
        assertEquals(0, fake.calls("create"));
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void thisVmsJobIsTriedAgainAfterItCouldNotBeMade() throws Exception {
        fake.failAt("createJob", 1, new IOException(windowsError("SetInformationJobObject", 5)));

        assertThrows(IOException.class, () -> start(false, true));
        Launched launched = start(false, true);

        assertEquals(2, fake.calls("createJob"));
        assertEquals(1, fake.calls("createInJobs"));
        assertTrue(fake.jobs().get(0).holds(launched.child));
        launched.process.destroy();
        ended(launched);
        closeStreams(launched);
        fake.assertEveryHandleClosedOnceBut(launched.call.jobs[0]);
    }
}
