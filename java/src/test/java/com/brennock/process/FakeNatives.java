package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * A model of what the process layer reaches through {@link ProcessNatives}: handles that are open
 * or closed, anonymous pipes as byte queues with a reader and a writer end, files, this VM's own
 * standard handles, children that run until they exit or are killed, the descendants they start,
 * and job objects that hold children and descendants.
 *
 * <p>It records every misuse instead of throwing at the caller (the caller may be the cleaner's
 * thread): a handle closed twice, closed while a call is using it, used after its close, never
 * handed out, or one of the VM's own standard handles closed. {@link #assertEveryHandleClosedOnce}
 * then checks that nothing was misused and every handle the layer owned was closed exactly once.
 *
 * <p>Every method is synchronized on the model; calls that block (a read of an empty pipe, the
 * waits) wait on it, so another thread can end a child or close a handle meanwhile.
 */
final class FakeNatives implements ProcessNatives {
    static final int STILL_ACTIVE = 259;
    static final int TERMINATED = WindowsProcessImpl.TERMINATED_EXIT_CODE;

    /** The values {@link #standardHandle} gives while no test changes them. */
    static final long[] VM_STANDARD_HANDLES = {0x10, 0x14, 0x18};

    /** The message of an injected Windows failure, in the library's form. */
    static String windowsError(String call, int error) {
        return call + " error=" + error + ", fake error text";
    }

    private final Map<Long, Entry> handles = new LinkedHashMap<>();
    private final List<String> problems = new ArrayList<>();
    private final Map<String, Integer> calls = new HashMap<>();
    private final Map<String, Throwable> failures = new HashMap<>();
    private final List<CreateCall> creates = new ArrayList<>();
    private final List<OpenedFile> openedFiles = new ArrayList<>();
    private final List<TimedWait> timedWaits = new ArrayList<>();
    private final long[] standardHandles = VM_STANDARD_HANDLES.clone();
    private final Object launchLock = new Object();
    private Runnable beforeNextClose;
    private String environmentBlock = "";
    private int readLimit = Integer.MAX_VALUE;
    private long nextHandle = 0x100;
    private long nextPid = 4000;

    FakeNatives() {
        for (int which = 0; which < standardHandles.length; which++) {
            Entry entry = new Entry(standardHandles[which], "std" + which, new Sink());
            entry.owned = false;
            handles.put(entry.value, entry);
        }
    }

    // ---- What the tests set up ----

    /** The block {@link #environmentBlock} returns, without its closing NUL. */
    synchronized void setEnvironmentBlock(String block) { environmentBlock = block; }

    /** What {@link #standardHandle} gives for {@code which}: 0 models a VM without one. */
    synchronized void setStandardHandle(int which, long value) { standardHandles[which] = value; }

    /**
     * Runs {@code hook} on the thread of the next {@link #closeHandle}, before the close and
     * outside the model's lock, so that other threads can call the model meanwhile.
     */
    synchronized void beforeNextClose(Runnable hook) { beforeNextClose = hook; }

    /** The most bytes one read returns, as a bounded native buffer would. */
    synchronized void setReadLimit(int limit) { readLimit = limit; }

    /**
     * Makes the {@code occurrence}-th call (from 1) of {@code operation}, counted from the model's
     * creation, throw {@code failure} instead of doing anything.
     */
    synchronized void failAt(String operation, int occurrence, Throwable failure) {
        failures.put(operation + "#" + occurrence, failure);
    }

    // ---- What the tests read ----

    synchronized int calls(String operation) { return calls.getOrDefault(operation, 0); }

    synchronized List<CreateCall> creates() { return new ArrayList<>(creates); }

    synchronized CreateCall lastCreate() {
        assertTrue(!creates.isEmpty(), "create was never called");
        return creates.get(creates.size() - 1);
    }

    synchronized List<OpenedFile> openedFiles() { return new ArrayList<>(openedFiles); }

    /** Every call of {@link #waitFor}, in order. */
    synchronized List<TimedWait> timedWaits() { return new ArrayList<>(timedWaits); }

    /** What children wrote to a file or a VM standard handle. */
    synchronized String written(long handle) {
        return new String(
            ((Sink) handles.get(handle).target).content.toByteArray(), StandardCharsets.UTF_8);
    }

    synchronized List<String> problems() { return new ArrayList<>(problems); }

    synchronized boolean isOpen(long handle) {
        Entry entry = handles.get(handle);
        return entry != null && entry.closes == 0;
    }

    synchronized int closeCount(long handle) {
        Entry entry = handles.get(handle);
        return entry == null ? 0 : entry.closes;
    }

    /** The handles handed out to the layer (not the VM's own) that are still open. */
    synchronized List<Long> openHandles() {
        List<Long> open = new ArrayList<>();
        for (Entry entry : handles.values()) {
            if (entry.owned && entry.closes == 0) {
                open.add(entry.value);
            }
        }
        return open;
    }

    /** Waits up to {@code millis} for {@code handle} to be closed; whether it was. */
    synchronized boolean awaitClosed(long handle, long millis) throws InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
        while (isOpen(handle)) {
            long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
            if (left <= 0) {
                return false;
            }
            wait(left);
        }
        return true;
    }

    /** No misuse, and every handle the layer was given closed exactly once. */
    synchronized void assertEveryHandleClosedOnce() { assertEveryHandleClosedOnceBut(); }

    /** The same, but for {@code kept}, which must never have been closed. */
    synchronized void assertEveryHandleClosedOnceBut(long... kept) {
        assertEquals(new ArrayList<String>(), problems, "misused handles");
        List<Long> keptHandles = new ArrayList<>();
        for (long handle : kept) {
            keptHandles.add(handle);
        }
        for (Entry entry : handles.values()) {
            if (entry.owned) {
                int expected = keptHandles.contains(entry.value) ? 0 : 1;
                assertEquals(expected, entry.closes, () -> "close count of " + entry);
            }
        }
    }

    /** The jobs made, in the order they were made, with whether each kills on close. */
    synchronized List<Job> jobs() {
        List<Job> jobs = new ArrayList<>();
        for (Entry entry : handles.values()) {
            if (entry.target instanceof Job) {
                jobs.add((Job) entry.target);
            }
        }
        return jobs;
    }

    /** No misuse, and the only handles open are {@code expected}. */
    synchronized void assertOpenHandles(Long... expected) {
        assertEquals(new ArrayList<String>(), problems, "misused handles");
        assertEquals(Arrays.asList(expected), openHandles());
    }

    // ---- The natives ----

    @Override
    public Object launchLock() { return launchLock; }

    /** Holds the launch lock while it runs, as the real create is {@code static synchronized}. */
    @Override
    public long create(String commandLine, String envBlock, String directory, long[] stdHandleSlots,
        boolean mergeStderr) throws IOException {
        synchronized (launchLock) {
            return createLocked(commandLine, envBlock, directory, stdHandleSlots, mergeStderr);
        }
    }

    private synchronized long createLocked(String commandLine, String envBlock, String directory,
        long[] stdHandleSlots, boolean mergeStderr) throws IOException {
        count("create");
        return launch(commandLine, envBlock, directory, stdHandleSlots, mergeStderr);
    }

    /**
     * Checks the jobs before anything is made, as the real launch ends a child that cannot join
     * them before it runs: a failure leaves no child.
     */
    @Override
    public long createInJobs(String commandLine, String envBlock, String directory,
        long[] stdHandleSlots, boolean mergeStderr, long job, long secondJob) throws IOException {
        synchronized (launchLock) {
            return createInJobsLocked(
                commandLine, envBlock, directory, stdHandleSlots, mergeStderr, job, secondJob);
        }
    }

    private synchronized long createInJobsLocked(String commandLine, String envBlock,
        String directory, long[] stdHandleSlots, boolean mergeStderr, long job, long secondJob)
        throws IOException {
        count("createInJobs");
        List<Job> joined = new ArrayList<>();
        for (long value : new long[] {job, secondJob}) {
            if (value != WindowsProcessImpl.NO_HANDLE) {
                Entry entry = use(value, Job.class, "AssignProcessToJobObject");
                entry.uses--;
                joined.add((Job) entry.target);
            }
        }
        long processHandle = launch(commandLine, envBlock, directory, stdHandleSlots, mergeStderr);
        CreateCall call = creates.get(creates.size() - 1);
        call.jobs = new long[] {job, secondJob};
        for (Job each : joined) {
            each.add(call.child);
        }
        return processHandle;
    }

    @Override
    public synchronized long createJob(boolean killOnClose) throws IOException {
        count("createJob");
        Entry entry = add("job", new Job(killOnClose));
        ((Job) entry.target).handle = entry.value;
        return entry.value;
    }

    @Override
    public synchronized void terminateJob(long job, int exitCode) throws IOException {
        count("terminateJob");
        Entry entry = use(job, Job.class, "TerminateJobObject");
        entry.uses--;
        ((Job) entry.target).terminate(exitCode);
    }

    private long launch(String commandLine, String envBlock, String directory,
        long[] stdHandleSlots, boolean mergeStderr) {
        if (commandLine == null) {
            throw new NullPointerException("commandLine must not be null");
        }
        if (stdHandleSlots == null) {
            throw new NullPointerException("stdHandleSlots must not be null");
        }
        if (stdHandleSlots.length < WindowsProcessImpl.SLOT_COUNT) {
            throw new IllegalArgumentException("stdHandleSlots must have at least 3 elements");
        }
        Child child = new Child(nextPid++);
        CreateCall call = new CreateCall(
            commandLine, envBlock, directory, stdHandleSlots.clone(), mergeStderr, child);
        creates.add(call);
        for (int slot = 0; slot < WindowsProcessImpl.SLOT_COUNT; slot++) {
            long value = stdHandleSlots[slot];
            if (slot == WindowsProcessImpl.STDERR_SLOT && mergeStderr) {
                child.streams[slot] = child.streams[WindowsProcessImpl.STDOUT_SLOT];
            } else if (value == WindowsProcessImpl.NO_HANDLE) {
                Pipe pipe = new Pipe();
                Entry end = add("pipe" + slot, new PipeEnd(pipe, slot != 0));
                stdHandleSlots[slot] = end.value;
                child.streams[slot] = pipe;
                continue;
            } else if (value == 0) {
                child.streams[slot] = null;
            } else {
                Entry given = handles.get(value);
                if (given == null || given.closes > 0) {
                    problems.add("create was given handle " + hex(value) + ", which is not open");
                }
                child.streams[slot] = given == null ? null : given.target;
                if (given != null) {
                    // As the library does: a handle it wires is left inheritable.
                    given.inheritable = true;
                }
            }
            stdHandleSlots[slot] = WindowsProcessImpl.NO_HANDLE;
        }
        for (Entry entry : handles.values()) {
            if (entry.inheritable && entry.closes == 0) {
                child.inherited.add(entry.value);
            }
        }
        call.slotsOut = stdHandleSlots.clone();
        call.processHandle = add("process", child).value;
        return call.processHandle;
    }

    @Override
    public synchronized void waitForInterruptibly(long handle) throws IOException {
        count("waitForInterruptibly");
        Entry entry = use(handle, Child.class, "WaitForMultipleObjects");
        try {
            Child child = (Child) entry.target;
            while (child.running && entry.closes == 0 && !Thread.currentThread().isInterrupted()) {
                try {
                    wait();
                } catch (InterruptedException e) {
                    // As the VM's interrupt event does: the wait ends, the status stays set.
                    Thread.currentThread().interrupt();
                }
            }
        } finally {
            entry.uses--;
        }
    }

    @Override
    public synchronized int getExitCodeProcess(long handle) throws IOException {
        count("getExitCodeProcess");
        Entry entry = use(handle, Child.class, "GetExitCodeProcess");
        entry.uses--;
        Child child = (Child) entry.target;
        return child.running ? STILL_ACTIVE : child.exitCode;
    }

    @Override
    public synchronized void terminateProcess(long handle) {
        calls.merge("terminateProcess", 1, Integer::sum);
        if (handle == WindowsProcessImpl.NO_HANDLE) {
            return;
        }
        Entry entry = handles.get(handle);
        if (entry == null || entry.closes > 0 || !(entry.target instanceof Child)) {
            problems.add("terminateProcess of " + describe(handle, entry));
            return;
        }
        ((Child) entry.target).exit(TERMINATED);
    }

    @Override
    public void closeHandle(long handle) {
        Runnable hook;
        synchronized (this) {
            hook = beforeNextClose;
            beforeNextClose = null;
        }
        if (hook != null) {
            hook.run();
        }
        closeHandleLocked(handle);
    }

    private synchronized void closeHandleLocked(long handle) {
        calls.merge("closeHandle", 1, Integer::sum);
        Entry entry = handles.get(handle);
        if (entry == null) {
            problems.add("closed " + hex(handle) + ", never handed out");
            return;
        }
        if (!entry.owned) {
            problems.add("closed the VM's own " + entry);
        }
        if (entry.closes > 0) {
            problems.add("closed " + entry + " again");
        }
        if (entry.uses > 0) {
            problems.add("closed " + entry + " while a call was using it");
        }
        entry.closes++;
        if (entry.target instanceof PipeEnd) {
            ((PipeEnd) entry.target).close();
        }
        if (entry.target instanceof Job && ((Job) entry.target).killOnClose) {
            // Its only handle: Windows ends what it holds.
            ((Job) entry.target).terminate(TERMINATED);
        }
        notifyAll();
    }

    @Override
    public synchronized int read(long handle, byte[] buffer, int offset, int length)
        throws IOException {
        count("read");
        if (checkRange("read", buffer, offset, length)) {
            return 0;
        }
        Entry entry = use(handle, PipeEnd.class, "ReadFile");
        boolean interrupted = Thread.interrupted();
        try {
            Pipe pipe = ((PipeEnd) entry.target).pipe;
            while (pipe.bytes.isEmpty() && pipe.writerOpen && entry.closes == 0) {
                interrupted |= waitKeepingInterrupt(0);
            }
            if (pipe.bytes.isEmpty()) {
                return -1;
            }
            int count = Math.min(Math.min(length, readLimit), pipe.bytes.size());
            for (int i = 0; i < count; i++) {
                buffer[offset + i] = pipe.bytes.removeFirst();
            }
            return count;
        } finally {
            entry.uses--;
            restoreInterrupt(interrupted);
        }
    }

    @Override
    public synchronized void write(long handle, byte[] buffer, int offset, int length)
        throws IOException {
        count("write");
        checkRange("write", buffer, offset, length);
        Entry entry = use(handle, PipeEnd.class, "WriteFile");
        entry.uses--;
        Pipe pipe = ((PipeEnd) entry.target).pipe;
        if (!pipe.readerOpen) {
            throw new IOException(windowsError("WriteFile", 232));
        }
        for (int i = 0; i < length; i++) {
            pipe.bytes.addLast(buffer[offset + i]);
        }
        notifyAll();
    }

    @Override
    public synchronized int available(long handle) throws IOException {
        count("available");
        // As the library: 0 for every handle that is not a pipe, and for no handle at all.
        Entry entry = handles.get(handle);
        if (entry == null || entry.closes > 0) {
            problems.add("PeekNamedPipe on " + describe(handle, entry));
            return 0;
        }
        return entry.target instanceof PipeEnd ? ((PipeEnd) entry.target).pipe.bytes.size() : 0;
    }

    @Override
    public synchronized boolean waitFor(long handle, int millis) throws IOException {
        count("waitFor");
        if (millis < 0) {
            throw new IllegalArgumentException("millis must not be negative");
        }
        TimedWait record = new TimedWait(millis, System.nanoTime());
        timedWaits.add(record);
        Entry entry = use(handle, Child.class, "WaitForSingleObject");
        // Not interruptible, as WaitForSingleObject is not.
        boolean interrupted = Thread.interrupted();
        try {
            Child child = (Child) entry.target;
            long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
            while (child.running && entry.closes == 0) {
                long left = deadline - System.nanoTime();
                if (left <= 0) {
                    break;
                }
                interrupted |=
                    waitKeepingInterrupt(Math.max(1, TimeUnit.NANOSECONDS.toMillis(left)));
            }
            return !child.running;
        } finally {
            record.ended = System.nanoTime();
            entry.uses--;
            restoreInterrupt(interrupted);
        }
    }

    @Override
    public synchronized long processId(long handle) throws IOException {
        count("processId");
        Entry entry = use(handle, Child.class, "GetProcessId");
        entry.uses--;
        return ((Child) entry.target).pid;
    }

    @Override
    public synchronized long standardHandle(int which) throws IOException {
        count("standardHandle");
        if (which < 0 || which >= standardHandles.length) {
            throw new IllegalArgumentException("which must be 0, 1 or 2");
        }
        return standardHandles[which];
    }

    @Override
    public synchronized long openFile(String path, int mode) throws IOException {
        count("openFile");
        if (path == null) {
            throw new NullPointerException("path must not be null");
        }
        if (mode < WindowsHandleIO.READ || mode > WindowsHandleIO.APPEND) {
            throw new IllegalArgumentException("mode " + mode + " is none of 0, 1 and 2");
        }
        if (path.indexOf('\0') >= 0) {
            throw new IllegalArgumentException("path must not contain NUL");
        }
        Entry entry = add("file", new Sink());
        openedFiles.add(new OpenedFile(path, mode, entry.value));
        return entry.value;
    }

    @Override
    public synchronized String environmentBlock() {
        calls.merge("environmentBlock", 1, Integer::sum);
        return environmentBlock;
    }

    // ---- The model ----

    /** A call to create: what the layer passed in, and what create gave back. */
    static final class CreateCall {
        final String commandLine;
        final String envBlock;
        final String directory;
        final long[] slotsIn;
        final boolean mergeStderr;
        final Child child;
        long[] slotsOut;
        long processHandle;
        /** The jobs createInJobs was given, in order; null for create. */
        long[] jobs;

        CreateCall(String commandLine, String envBlock, String directory, long[] slotsIn,
            boolean mergeStderr, Child child) {
            this.commandLine = commandLine;
            this.envBlock = envBlock;
            this.directory = directory;
            this.slotsIn = slotsIn;
            this.mergeStderr = mergeStderr;
            this.child = child;
        }
    }

    /** A call of {@link #waitFor}: the time it asked for, and when it began and ended. */
    static final class TimedWait {
        final int millis;
        /** {@link System#nanoTime} as the call began and as it was about to return. */
        final long began;
        long ended;

        TimedWait(int millis, long began) {
            this.millis = millis;
            this.began = began;
        }

        @Override
        public String toString() {
            return millis + " ms";
        }
    }

    static final class OpenedFile {
        final String path;
        final int mode;
        final long handle;

        OpenedFile(String path, int mode, long handle) {
            this.path = path;
            this.mode = mode;
            this.handle = handle;
        }

        @Override
        public String toString() {
            return path + " mode " + mode;
        }
    }

    /**
     * A job object: the processes in it, which a later descendant of one joins too, and whether
     * it ends them when its handle is closed.
     */
    final class Job {
        final boolean killOnClose;
        final List<Child> members = new ArrayList<>();
        long handle;

        Job(boolean killOnClose) { this.killOnClose = killOnClose; }

        void add(Child child) {
            members.add(child);
            child.jobs.add(this);
        }

        void terminate(int code) {
            for (Child member : new ArrayList<>(members)) {
                member.exit(code);
            }
        }

        boolean holds(Child child) {
            synchronized (FakeNatives.this) {
                return members.contains(child);
            }
        }
    }

    /** A started child: its three streams as Windows wired them, and whether it runs. */
    final class Child {
        final long pid;
        final Object[] streams = new Object[WindowsProcessImpl.SLOT_COUNT];
        final List<Job> jobs = new ArrayList<>();
        /** The handles open and inheritable when it started, as Windows hands them to a child. */
        final List<Long> inherited = new ArrayList<>();
        boolean running = true;
        int exitCode;

        /** Starts a process of the child's own, in every job the child is in, with no handle. */
        Child spawn() {
            synchronized (FakeNatives.this) {
                Child descendant = new Child(nextPid++);
                for (Job job : jobs) {
                    job.add(descendant);
                }
                return descendant;
            }
        }

        Child(long pid) { this.pid = pid; }

        /** Ends the child; its pipe ends close with it, as Windows closes a dead process's. */
        void exit(int code) {
            synchronized (FakeNatives.this) {
                if (!running) {
                    return;
                }
                running = false;
                exitCode = code;
                for (int slot = 0; slot < streams.length; slot++) {
                    if (streams[slot] instanceof Pipe) {
                        Pipe pipe = (Pipe) streams[slot];
                        if (slot == WindowsProcessImpl.STDIN_SLOT) {
                            pipe.readerOpen = false;
                        } else {
                            pipe.writerOpen = false;
                        }
                    }
                }
                FakeNatives.this.notifyAll();
            }
        }

        boolean isRunning() {
            synchronized (FakeNatives.this) {
                return running;
            }
        }

        /** Writes to the child's output or error stream, wherever it was wired. */
        void print(int slot, String text) {
            printBytes(slot, text.getBytes(StandardCharsets.UTF_8));
        }

        void printBytes(int slot, byte[] bytes) {
            synchronized (FakeNatives.this) {
                Object stream = streams[slot];
                if (stream instanceof Pipe) {
                    Pipe pipe = (Pipe) stream;
                    for (byte b : bytes) {
                        pipe.bytes.addLast(b);
                    }
                } else if (stream instanceof Sink) {
                    ((Sink) stream).content.write(bytes, 0, bytes.length);
                }
                FakeNatives.this.notifyAll();
            }
        }

        /** Closes the child's end of its output or error pipe, as a child closing it would. */
        void closeOutput(int slot) {
            synchronized (FakeNatives.this) {
                ((Pipe) streams[slot]).writerOpen = false;
                FakeNatives.this.notifyAll();
            }
        }

        /** Takes what the parent wrote to the child's standard input pipe so far. */
        String takeInput() { return new String(takeInputBytes(), StandardCharsets.UTF_8); }

        byte[] takeInputBytes() {
            synchronized (FakeNatives.this) {
                Pipe pipe = (Pipe) streams[WindowsProcessImpl.STDIN_SLOT];
                byte[] bytes = new byte[pipe.bytes.size()];
                for (int i = 0; i < bytes.length; i++) {
                    bytes[i] = pipe.bytes.removeFirst();
                }
                return bytes;
            }
        }

        /** Whether the parent's end of the standard input pipe is still open. */
        boolean inputWriterOpen() {
            synchronized (FakeNatives.this) {
                return ((Pipe) streams[WindowsProcessImpl.STDIN_SLOT]).writerOpen;
            }
        }

        /** What the child's stream is: "pipe", "none", or the handle it was given. */
        String streamOf(int slot) {
            synchronized (FakeNatives.this) {
                Object stream = streams[slot];
                if (stream instanceof Pipe) {
                    return "pipe";
                }
                for (Entry entry : handles.values()) {
                    if (entry.target == stream) {
                        return hex(entry.value);
                    }
                }
                return "none";
            }
        }
    }

    /** A file or a VM standard handle: keeps what a child writes to it. */
    static final class Sink { final ByteArrayOutputStream content = new ByteArrayOutputStream(); }

    static final class Pipe {
        final ArrayDeque<Byte> bytes = new ArrayDeque<>();
        boolean readerOpen = true;
        boolean writerOpen = true;
    }

    /** The parent's end of a pipe: the read end of an output pipe, the write end of the input. */
    static final class PipeEnd {
        final Pipe pipe;
        final boolean reading;

        PipeEnd(Pipe pipe, boolean reading) {
            this.pipe = pipe;
            this.reading = reading;
        }

        void close() {
            if (reading) {
                pipe.readerOpen = false;
            } else {
                pipe.writerOpen = false;
            }
        }
    }

    private static final class Entry {
        final long value;
        final String kind;
        final Object target;
        boolean owned = true;
        boolean inheritable;
        int closes;
        int uses;

        Entry(long value, String kind, Object target) {
            this.value = value;
            this.kind = kind;
            this.target = target;
        }

        @Override
        public String toString() {
            return kind + " handle " + hex(value);
        }
    }

    private Entry add(String kind, Object target) {
        Entry entry = new Entry(nextHandle, kind, target);
        nextHandle += 4;
        handles.put(entry.value, entry);
        return entry;
    }

    /** Starts a call's use of a handle; the caller ends it (uses--) before it returns. */
    private Entry use(long handle, Class<?> kind, String call) throws IOException {
        Entry entry = handles.get(handle);
        if (entry == null || entry.closes > 0 || !kind.isInstance(entry.target)) {
            problems.add(call + " on " + describe(handle, entry));
            throw new IOException(windowsError(call, 6));
        }
        entry.uses++;
        return entry;
    }

    private void count(String operation) throws IOException {
        int occurrence = calls.merge(operation, 1, Integer::sum);
        Throwable failure = failures.remove(operation + "#" + occurrence);
        if (failure instanceof IOException) {
            throw(IOException) failure;
        }
        if (failure instanceof RuntimeException) {
            throw(RuntimeException) failure;
        }
        if (failure instanceof Error) {
            throw(Error) failure;
        }
    }

    /**
     * The layer checks a range itself, and keeps zero-byte calls from Windows (where a zero-byte
     * read of an empty pipe blocks); either reaching the native is a fault of the layer, recorded
     * here. Whether the call asked for nothing, which the model then answers at once.
     */
    private boolean checkRange(String call, byte[] buffer, int offset, int length) {
        if (buffer == null) {
            problems.add(call + " reached the native with no buffer");
            throw new NullPointerException("buffer must not be null");
        }
        if (offset < 0 || length < 0 || length > buffer.length - offset) {
            problems.add(call + " reached the native with offset " + offset + ", length " + length);
            throw new IndexOutOfBoundsException("offset " + offset + " and length " + length
                + " out of bounds for length " + buffer.length);
        }
        if (length == 0) {
            problems.add(call + " of zero bytes reached the native");
        }
        return length == 0;
    }

    /** Waits on the model once; whether an interrupt ended the wait (its status is cleared). */
    private boolean waitKeepingInterrupt(long millis) {
        try {
            wait(millis);
            return false;
        } catch (InterruptedException e) {
            return true;
        }
    }

    private static void restoreInterrupt(boolean interrupted) {
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }

    private static String describe(long handle, Entry entry) {
        if (entry == null) {
            return "unknown handle " + hex(handle);
        }
        return (entry.closes > 0 ? "closed " : "") + entry;
    }

    static String hex(long value) { return "0x" + Long.toHexString(value); }
}
