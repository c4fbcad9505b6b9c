package com.brennock.process;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.util.concurrent.TimeUnit;

/**
 * The {@link Process} that {@link WindowsProcessBuilder#start} returns: a child started by {@link
 * WindowsProcessImpl#create}, its process handle and the parent's ends of its pipes.
 *
 * <p>Whether the child has ended is always asked with {@link WindowsHandleIO#waitFor}, never read
 * from the exit code, since 259 is both "still running" and a code a program can exit with. Once
 * it has ended, its exit code is read once and kept, and the process handle, needed for nothing
 * else, is closed. A process dropped before that has its handle closed by the {@link
 * HandleCleaner}; each pipe end belongs to its stream. A child started in a job of its own ({@link
 * WindowsProcessBuilder#destroysTree(boolean)}) is destroyed by ending the job, and the job handle
 * is closed with the process handle.
 */
final class WindowsProcess extends Process {
    /**
     * The longest single wait of {@link #waitFor(long, TimeUnit)}: the companion's wait cannot be
     * interrupted, so a timed wait goes in slices and looks for an interrupt between them.
     */
    static final int WAIT_SLICE_MILLIS = 50;

    private final ProcessNatives natives;
    private final OwnedHandle process;
    /** The child's own job, which {@link #destroy} ends; null when it has none. */
    private final OwnedHandle job;
    private final long pid;
    private final IOException pidFailure;
    private final OutputStream stdin;
    private final InputStream stdout;
    private final InputStream stderr;

    /** Null until the child is known to have ended. Two threads may both store it: same value. */
    private volatile Integer exitCode;

    private WindowsProcess(ProcessNatives natives, OwnedHandle process, OwnedHandle job, long pid,
        IOException pidFailure, OutputStream stdin, InputStream stdout, InputStream stderr) {
        this.natives = natives;
        this.process = process;
        this.job = job;
        this.pid = pid;
        this.pidFailure = pidFailure;
        this.stdin = stdin;
        this.stdout = stdout;
        this.stderr = stderr;
        HandleCleaner.register(this, process);
        if (job != null) {
            HandleCleaner.register(this, job);
        }
    }

    /**
     * Takes ownership of a child that {@link WindowsProcessImpl#create} has just started.
     *
     * <p>Should anything fail here, the child is killed and every handle closed: the caller gets
     * no {@code Process} through which to reach that child.
     *
     * @param processHandle the process handle create returned
     * @param jobHandle the child's own job, or {@link WindowsProcessImpl#NO_HANDLE}
     * @param pipeEnds the parent's pipe ends, by slot; {@link WindowsProcessImpl#NO_HANDLE} where
     *     the stream is not a pipe
     */
    static WindowsProcess adopt(
        ProcessNatives natives, long processHandle, long jobHandle, long[] pipeEnds) {
        OwnedHandle process = new OwnedHandle(natives, processHandle);
        OwnedHandle job = jobHandle == WindowsProcessImpl.NO_HANDLE
            ? null
            : new OwnedHandle(natives, jobHandle);
        OwnedHandle[] ends = new OwnedHandle[pipeEnds.length];
        try {
            for (int slot = 0; slot < pipeEnds.length; slot++) {
                ends[slot] = pipeEnds[slot] == WindowsProcessImpl.NO_HANDLE
                    ? null
                    : new OwnedHandle(natives, pipeEnds[slot]);
            }
            long pid = 0;
            IOException pidFailure = null;
            try {
                // Read now: GetProcessId needs the handle, which is closed once the child ends.
                pid = natives.processId(processHandle);
            } catch (IOException e) {
                pidFailure = e;
            }
            return new WindowsProcess(natives, process, job, pid, pidFailure,
                stdinOf(natives, ends[WindowsProcessImpl.STDIN_SLOT]),
                outputOf(natives, ends[WindowsProcessImpl.STDOUT_SLOT], true),
                outputOf(natives, ends[WindowsProcessImpl.STDERR_SLOT], false));
        } catch (RuntimeException | Error e) {
            if (job == null || !terminateJob(natives, job)) {
                natives.terminateProcess(processHandle);
            }
            process.close();
            if (job != null) {
                job.close();
            }
            for (int slot = 0; slot < pipeEnds.length; slot++) {
                if (ends[slot] != null) {
                    ends[slot].close();
                } else if (pipeEnds[slot] != WindowsProcessImpl.NO_HANDLE) {
                    natives.closeHandle(pipeEnds[slot]);
                }
            }
            throw e;
        }
    }

    private static OutputStream stdinOf(ProcessNatives natives, OwnedHandle end) {
        if (end == null) {
            return NullStreams.CLOSED_OUTPUT;
        }
        return new BufferedOutputStream(new HandleOutputStream(natives, end));
    }

    /** Standard output is buffered and standard error is not, as in the runtime's own processes. */
    private static InputStream outputOf(ProcessNatives natives, OwnedHandle end, boolean buffered) {
        if (end == null) {
            return NullStreams.EMPTY_INPUT;
        }
        InputStream stream = new HandleInputStream(natives, end);
        return buffered ? new BufferedInputStream(stream) : stream;
    }

    /**
     * The child's standard input: buffered, so flush or close it for the child to see what was
     * written. If standard input was not a pipe, a stream whose writes fail with {@code
     * IOException("Stream closed")}, as the runtime's own process gives.
     */
    @Override
    public OutputStream getOutputStream() {
        return stdin;
    }

    /** The child's standard output (buffered), or an empty stream if it was not a pipe. */
    @Override
    public InputStream getInputStream() {
        return stdout;
    }

    /** The child's standard error, or an empty stream if it was not a pipe or was merged. */
    @Override
    public InputStream getErrorStream() {
        return stderr;
    }

    /**
     * Waits until the child ends: {@link WindowsProcessImpl#waitForInterruptibly}, which {@link
     * Thread#interrupt} breaks.
     *
     * <p>If the child has ended, its exit code is returned even when the thread is interrupted
     * (the interrupt status is then left set). Otherwise an interrupt, before or during the wait,
     * clears the status and throws {@link InterruptedException}, leaving the child running.
     *
     * @throws UncheckedIOException if a native call fails
     */
    @Override
    public int waitFor() throws InterruptedException {
        try {
            while (!hasEnded(0)) {
                if (Thread.interrupted()) {
                    throw new InterruptedException();
                }
                waitInterruptibly();
            }
            return exitCode;
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * Waits up to the given time for the child to end, in {@link WindowsHandleIO#waitFor} slices
     * of at most {@link #WAIT_SLICE_MILLIS}, so that an interrupt is seen within one slice.
     *
     * <p>An ended child gives true, interrupted or not; a zero or negative timeout only looks. A
     * child still running when the thread is found interrupted gives {@link InterruptedException}
     * and stays running.
     *
     * @throws UncheckedIOException if a native call fails
     */
    @Override
    public boolean waitFor(long timeout, TimeUnit unit) throws InterruptedException {
        long total = unit.toNanos(timeout);
        try {
            if (hasEnded(0)) {
                return true;
            }
            if (total <= 0) {
                return false;
            }
            long start = System.nanoTime();
            long remaining = total;
            while (true) {
                if (Thread.interrupted()) {
                    throw new InterruptedException();
                }
                if (hasEnded(sliceMillis(remaining))) {
                    return true;
                }
                // Elapsed time rather than a deadline: start + total may overflow.
                remaining = total - (System.nanoTime() - start);
                if (remaining <= 0) {
                    return false;
                }
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /** The next slice: the time left rounded up to a millisecond, so no wait ends early. */
    static int sliceMillis(long remainingNanos) {
        long millis = TimeUnit.NANOSECONDS.toMillis(remainingNanos);
        if (TimeUnit.MILLISECONDS.toNanos(millis) < remainingNanos) {
            millis++;
        }
        return (int) Math.min(millis, WAIT_SLICE_MILLIS);
    }

    /**
     * The exit code, if the child has ended ({@link WindowsHandleIO#waitFor} with 0, then {@link
     * WindowsProcessImpl#getExitCodeProcess} once).
     *
     * @throws IllegalThreadStateException if the child is still running
     * @throws UncheckedIOException if a native call fails
     */
    @Override
    public int exitValue() {
        try {
            if (hasEnded(0)) {
                return exitCode;
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        throw new IllegalThreadStateException("process has not exited");
    }

    /**
     * Whether the child still runs ({@link WindowsHandleIO#waitFor} with 0).
     *
     * @throws UncheckedIOException if a native call fails
     */
    @Override
    public boolean isAlive() {
        try {
            return !hasEnded(0);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * Kills the child with exit code 1 ({@link WindowsProcessImpl#terminateProcess}); nothing once
     * it is known to have ended. A child started in a job of its own is killed by ending the job
     * ({@link WindowsHandleIO#terminateJob}), which ends its descendants with it; should Windows
     * refuse that, the child alone is killed. The streams stay open; what the child wrote before
     * can still be read.
     */
    @Override
    public void destroy() {
        if (exitCode != null || !process.tryAcquire()) {
            return;
        }
        try {
            if (job == null || !terminateJob(natives, job)) {
                natives.terminateProcess(process.value());
            }
        } finally {
            process.release();
        }
    }

    /**
     * Ends every process in the job with exit code 1; false if the job handle is already closed
     * or Windows refused, and the caller should end the child alone.
     */
    private static boolean terminateJob(ProcessNatives natives, OwnedHandle job) {
        if (!job.tryAcquire()) {
            return false;
        }
        try {
            natives.terminateJob(job.value(), WindowsProcessImpl.TERMINATED_EXIT_CODE);
            return true;
        } catch (IOException e) {
            // destroy() reports nothing, as terminateProcess reports nothing.
            return false;
        } finally {
            job.release();
        }
    }

    /** The same as {@link #destroy}: Windows has no gentler way to end a process. */
    @Override
    public Process destroyForcibly() {
        destroy();
        return this;
    }

    /**
     * False: {@link #destroy} kills. Overrides the method of Java 9 and later; a plain method on 8.
     *
     * @return false
     */
    public boolean supportsNormalTermination() { return false; }

    /**
     * The child's process identifier ({@link WindowsHandleIO#processId}, read when it started).
     * Overrides the method of Java 9 and later; a plain method on 8.
     *
     * @return the identifier
     * @throws UnsupportedOperationException if Windows gave none when the child started; the cause
     *     is the failure
     */
    public long pid() {
        if (pidFailure != null) {
            throw new UnsupportedOperationException(
                "no process identifier: " + pidFailure.getMessage(), pidFailure);
        }
        return pid;
    }

    @Override
    public String toString() {
        Integer code = exitCode;
        return "WindowsProcess[pid=" + (pidFailure == null ? Long.toString(pid) : "unknown")
            + ", exitValue=" + (code == null ? "\"not exited\"" : code) + "]";
    }

    /**
     * Whether the child has ended, waiting up to {@code millis} for it; when it has, the exit code
     * is stored and the process handle closed.
     */
    private boolean hasEnded(int millis) throws IOException {
        if (exitCode != null) {
            return true;
        }
        if (!process.tryAcquire()) {
            return closedAfterExit();
        }
        int code;
        try {
            if (!natives.waitFor(process.value(), millis)) {
                return false;
            }
            code = natives.getExitCodeProcess(process.value());
        } finally {
            process.release();
        }
        exitCode = code;
        process.close();
        if (job != null) {
            job.close();
        }
        return true;
    }

    private void waitInterruptibly() throws IOException {
        if (!process.tryAcquire()) {
            closedAfterExit();
            return;
        }
        try {
            natives.waitForInterruptibly(process.value());
        } finally {
            process.release();
        }
    }

    /**
     * The handle is closed only after the exit code is stored, and the close happens-after that
     * store, so a closed handle with no code means the handle was closed behind this object.
     */
    private boolean closedAfterExit() throws IOException {
        if (exitCode == null) {
            throw new IOException("the process handle is closed but the exit code is unknown");
        }
        return true;
    }
}
