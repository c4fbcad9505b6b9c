package com.brennock.process;

import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.DataOutputStream;
import java.io.EOFException;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * The {@link ProcessNatives} of the real libraries: every call goes to {@code quill-bridge.exe}
 * under Wine, which calls {@code Quillstead.dll} or {@code QuillsteadIO.dll} and sends back the
 * result, the slots the library wrote and the exception it raised (thrown here as the same class
 * with the same message). The wire format is the bridge's ({@code tests/bridge/frames.h}).
 *
 * <p>Each Java thread gets its own bridge thread (a channel), as JNI ties an env to one thread.
 * {@link Thread#interrupt} of a thread waiting for {@link #waitForInterruptibly} signals that
 * bridge thread's interrupt event, so the library's own interrupt path ends the wait; and each call
 * carries the thread's interrupt status, which the bridge's event takes before the call, as a VM's
 * event follows the status. Other calls are not interruptible, as their natives are not.
 *
 * <p>Every wait here is bounded: a call unanswered after {@link #CALL_PATIENCE_SECONDS} fails, and
 * a bridge that ends fails every pending and later call with what it said last.
 *
 * <p>The bridge's own standard handles, which {@link java.lang.ProcessBuilder.Redirect#INHERIT}
 * gives a child, are three files: {@link #bridgeInput} (read), {@link #bridgeOutput} and {@link
 * #bridgeError} (appended to).
 */
final class WineNatives implements ProcessNatives, AutoCloseable {
    static final long CALL_PATIENCE_SECONDS = 60;
    /** What the bridge's standard input file holds. */
    static final String BRIDGE_INPUT_TEXT = "the bridge's own standard input\n";

    private static final int OK = 0;
    private static final int EXCEPTION = 1;
    private static final int FATAL = 2;
    private static final int FLAG_INTERRUPTED = 1;
    private static final int NO_CHANNEL = 0;

    /** x86 or x64: the build tree whose bridge, DLLs and child run. */
    final String architecture;
    /** The folder of the bridge, both DLLs and {@code quill_child.exe}. */
    final File binDirectory;
    final File bridgeInput;
    final File bridgeOutput;
    final File bridgeError;
    private final File scratch;
    private final Process bridge;
    private final DataOutputStream requests; // guarded by itself
    private final Object launchLock = new Object();
    private final StringBuilder diagnostics = new StringBuilder(); // guarded by itself
    private final Thread replyReader;
    private volatile boolean stopped;

    // Guarded by this.
    private final Map<Integer, Pending> pending = new HashMap<>();
    private final Map<Thread, Integer> channels = new HashMap<>();
    private int nextCall = 1;
    private int nextChannel = 1;
    private String death;

    private WineNatives(String architecture, File binDirectory, File scratch) throws IOException {
        this.architecture = architecture;
        this.binDirectory = binDirectory;
        this.scratch = scratch;
        bridgeInput = new File(scratch, "bridge-stdin.txt");
        bridgeOutput = new File(scratch, "bridge-stdout.txt");
        bridgeError = new File(scratch, "bridge-stderr.txt");
        Files.write(bridgeInput.toPath(), BRIDGE_INPUT_TEXT.getBytes(StandardCharsets.UTF_8));
        ProcessBuilder builder = new ProcessBuilder("wine",
            new File(binDirectory, "quill-bridge.exe").getPath(), "--stdin",
            windowsPath(bridgeInput), "--stdout", windowsPath(bridgeOutput), "--stderr",
            windowsPath(bridgeError));
        bridge = builder.start();
        requests = new DataOutputStream(bridge.getOutputStream());
        daemon("quill-bridge " + architecture + " diagnostics", this::keepDiagnostics).start();
        replyReader = daemon("quill-bridge " + architecture + " replies", this::readReplies);
        replyReader.start();
    }

    /**
     * Starts the bridge of one architecture, from the folder the system property {@code
     * quill.wine.<architecture>} names, in the Wine prefix the environment names.
     */
    static WineNatives start(String architecture) throws IOException {
        String bin = System.getProperty("quill.wine." + architecture);
        if (bin == null) {
            throw new IllegalStateException("the system property quill.wine." + architecture
                + " must name the build tree's bin folder (the java_wine_* tests set it)");
        }
        if (System.getenv("WINEPREFIX") == null) {
            throw new IllegalStateException("WINEPREFIX is not set: run under the tests' prefix");
        }
        File scratch = Files.createTempDirectory("quill-bridge-" + architecture + "-").toFile();
        return new WineNatives(architecture, new File(bin), scratch);
    }

    /** The Windows path Wine gives a file of this machine (drive Z: is the root). */
    static String windowsPath(File file) {
        return "Z:" + file.getAbsolutePath().replace('/', '\\');
    }

    /** The Windows path of a program of the bridge's build tree. */
    String program(String name) { return windowsPath(new File(binDirectory, name)); }

    /** A folder of this machine for the test's files, removed when the bridge stops. */
    File scratch() { return scratch; }

    /** Ends the bridge (end of its input), bounded; kills it if it does not end. */
    @Override
    public void close() {
        stopped = true;
        try {
            synchronized (requests) {
                requests.close();
            }
        } catch (IOException e) {
            // Gone already.
        }
        try {
            if (!bridge.waitFor(CALL_PATIENCE_SECONDS, TimeUnit.SECONDS)) {
                bridge.destroyForcibly();
            }
            replyReader.join(TimeUnit.SECONDS.toMillis(CALL_PATIENCE_SECONDS));
        } catch (InterruptedException e) {
            bridge.destroyForcibly();
            Thread.currentThread().interrupt();
        }
        deleteTree(scratch);
    }

    /** The handle values open in the bridge now, ascending. */
    List<Long> openHandles() {
        Reply reply = call("handles", frame -> {});
        int count = reply.readInt();
        List<Long> values = new ArrayList<>(count);
        for (int i = 0; i < count; i++) {
            values.add(reply.readLong());
        }
        return values;
    }

    /**
     * A handle in the bridge to the running process {@code pid}, which the natives wait on, end
     * and close as they do a child's: for a process the test did not start itself (a child's
     * child). While the handle is open, Windows gives no other process that id.
     */
    long openProcess(long pid) {
        Reply reply = call("openProcess", frame -> frame.i32((int) pid));
        long handle = reply.readLong();
        int error = reply.readInt();
        if (handle == 0) {
            throw new IllegalStateException(
                describe() + " cannot open process " + pid + ": OpenProcess error=" + error);
        }
        return handle;
    }

    /**
     * Makes the bridge end itself at once with {@code TerminateProcess}, as a VM killed from
     * outside ends: nothing of the bridge runs afterwards, and Windows closes its handles. Returns
     * once the bridge's process has ended (bounded); every later call fails.
     */
    void terminateBridge(int exitCode) throws InterruptedException {
        send(0, NO_CHANNEL, 0, "terminateSelf", new Frame().i32(exitCode));
        if (!bridge.waitFor(CALL_PATIENCE_SECONDS, TimeUnit.SECONDS)) {
            bridge.destroyForcibly();
            throw new IllegalStateException(describe() + " did not end within "
                + CALL_PATIENCE_SECONDS + " s of terminateSelf");
        }
    }

    /** Whether {@code thread} waits for the bridge's answer to a call of {@code method}. */
    synchronized boolean isWaitingIn(Thread thread, String method) {
        for (Pending waiting : pending.values()) {
            if (waiting.thread == thread && waiting.method.equals(method)) {
                return true;
            }
        }
        return false;
    }

    // ---- The natives ----

    @Override
    public Object launchLock() { return launchLock; }

    /** Holds the launch lock, as the real create is {@code static synchronized}. */
    @Override
    public long create(String commandLine, String envBlock, String directory, long[] stdHandleSlots,
        boolean mergeStderr) throws IOException {
        return launch("create", stdHandleSlots, frame -> launchArguments(
            frame, commandLine, envBlock, directory, stdHandleSlots, mergeStderr));
    }

    @Override
    public void waitForInterruptibly(long handle) throws IOException {
        call("waitForInterruptibly", frame -> frame.i64(handle)).rethrow();
    }

    @Override
    public int getExitCodeProcess(long handle) throws IOException {
        Reply reply = call("getExitCodeProcess", frame -> frame.i64(handle));
        reply.rethrow();
        return reply.readInt();
    }

    @Override
    public void terminateProcess(long handle) {
        if (!stopped()) {
            call("terminateProcess", frame -> frame.i64(handle)).rethrowUnchecked();
        }
    }

    /**
     * After {@link #close} nothing: the cleaner may still close handles of a test's dropped
     * processes, which went with the bridge, and must not be stopped by an exception.
     */
    @Override
    public void closeHandle(long handle) {
        if (!stopped()) {
            call("closeHandle", frame -> frame.i64(handle)).rethrowUnchecked();
        }
    }

    @Override
    public int read(long handle, byte[] buffer, int offset, int length) throws IOException {
        Reply reply =
            call("read", frame -> frame.i64(handle).byteRange(buffer, offset, length, false));
        int count = reply.ok() ? reply.readInt() : 0;
        reply.readBytesInto(buffer, offset);
        reply.rethrow();
        return count;
    }

    @Override
    public void write(long handle, byte[] buffer, int offset, int length) throws IOException {
        call("write", frame -> frame.i64(handle).byteRange(buffer, offset, length, true))
            .rethrow();
    }

    @Override
    public int available(long handle) throws IOException {
        Reply reply = call("available", frame -> frame.i64(handle));
        reply.rethrow();
        return reply.readInt();
    }

    @Override
    public boolean waitFor(long handle, int millis) throws IOException {
        Reply reply = call("waitFor", frame -> frame.i64(handle).i32(millis));
        reply.rethrow();
        return reply.readBoolean();
    }

    @Override
    public long processId(long handle) throws IOException {
        Reply reply = call("processId", frame -> frame.i64(handle));
        reply.rethrow();
        return reply.readLong();
    }

    @Override
    public long standardHandle(int which) throws IOException {
        Reply reply = call("standardHandle", frame -> frame.i32(which));
        reply.rethrow();
        return reply.readLong();
    }

    @Override
    public long openFile(String path, int mode) throws IOException {
        Reply reply = call("openFile", frame -> frame.string(path).i32(mode));
        reply.rethrow();
        return reply.readLong();
    }

    /** Holds the launch lock, as the real one is called under the lock of {@link #create}. */
    @Override
    public long createInJobs(String commandLine, String envBlock, String directory,
        long[] stdHandleSlots, boolean mergeStderr, long job, long secondJob) throws IOException {
        return launch("createInJobs", stdHandleSlots, frame -> launchArguments(frame, commandLine,
            envBlock, directory, stdHandleSlots, mergeStderr).i64(job).i64(secondJob));
    }

    /**
     * A launch under the launch lock: the process handle, and the slots as the library left them,
     * also when it threw.
     */
    private long launch(String method, long[] stdHandleSlots, Arguments arguments)
        throws IOException {
        synchronized (launchLock) {
            Reply reply = call(method, arguments);
            long process = reply.ok() ? reply.readLong() : 0;
            reply.readLongsInto(stdHandleSlots);
            reply.rethrow();
            return process;
        }
    }

    /** create's arguments, which createInJobs takes first. */
    private static Frame launchArguments(Frame frame, String commandLine, String envBlock,
        String directory, long[] stdHandleSlots, boolean mergeStderr) {
        return frame.string(commandLine)
            .string(envBlock)
            .string(directory)
            .longs(stdHandleSlots)
            .bool(mergeStderr);
    }

    @Override
    public long createJob(boolean killOnClose) throws IOException {
        Reply reply = call("createJob", frame -> frame.bool(killOnClose));
        reply.rethrow();
        return reply.readLong();
    }

    @Override
    public void terminateJob(long job, int exitCode) throws IOException {
        call("terminateJob", frame -> frame.i64(job).i32(exitCode)).rethrow();
    }

    @Override
    public String environmentBlock() {
        Reply reply = call("environmentBlock", frame -> {});
        reply.rethrowUnchecked();
        return reply.readString();
    }

    // ---- Calls ----

    /** A request's arguments, in the bridge's encoding. */
    static final class Frame {
        private final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        private final DataOutputStream out = new DataOutputStream(bytes);

        Frame i32(int value) {
            return put(() -> out.writeInt(value));
        }

        Frame i64(long value) {
            return put(() -> out.writeLong(value));
        }

        Frame bool(boolean value) {
            return put(() -> out.writeByte(value ? 1 : 0));
        }

        Frame string(String value) {
            return put(() -> {
                out.writeInt(value == null ? -1 : value.length());
                if (value != null) {
                    out.writeChars(value);
                }
            });
        }

        Frame longs(long[] values) {
            return put(() -> {
                out.writeInt(values == null ? -1 : values.length);
                if (values != null) {
                    for (long value : values) {
                        out.writeLong(value);
                    }
                }
            });
        }

        /**
         * The array's length and the range; the range's bytes too if {@code withBytes} and the
         * range lies in the array (a range that does not is for the library to refuse).
         */
        Frame byteRange(byte[] buffer, int offset, int length, boolean withBytes) {
            return put(() -> {
                out.writeInt(buffer == null ? -1 : buffer.length);
                out.writeInt(offset);
                out.writeInt(length);
                boolean inside = buffer != null && offset >= 0 && length >= 0
                    && length <= buffer.length - offset;
                if (withBytes && inside) {
                    out.writeInt(length);
                    out.write(buffer, offset, length);
                } else {
                    out.writeInt(0);
                }
            });
        }

        private interface Step { void run() throws IOException; }

        private Frame put(Step step) {
            try {
                step.run();
            } catch (IOException e) {
                throw new IllegalStateException(e); // a byte array does not fail
            }
            return this;
        }
    }

    interface Arguments { void write(Frame frame); }

    private static final class Pending {
        final String method;
        final Thread thread;
        final int channel;
        Reply reply;
        String failure;

        Pending(String method, Thread thread, int channel) {
            this.method = method;
            this.thread = thread;
            this.channel = channel;
        }
    }

    /** What the bridge answered, read in the order the method wrote it. */
    final class Reply {
        private final String method;
        private final int status;
        private final DataInputStream in;
        private String exceptionClass;
        private String exceptionMessage;

        Reply(String method, int status, byte[] body) {
            this.method = method;
            this.status = status;
            this.in = new DataInputStream(new java.io.ByteArrayInputStream(body));
            if (status == EXCEPTION) {
                exceptionClass = readText();
                exceptionMessage = readText();
            }
        }

        boolean ok() { return status == OK; }

        int readInt() { return read(in::readInt); }

        long readLong() { return read(in::readLong); }

        boolean readBoolean() { return read(in::readByte) != 0; }

        String readString() {
            int length = readInt();
            char[] units = new char[length];
            for (int i = 0; i < length; i++) {
                units[i] = read(in::readChar);
            }
            return new String(units);
        }

        void readLongsInto(long[] target) {
            int length = readInt();
            for (int i = 0; i < length; i++) {
                target[i] = readLong();
            }
        }

        void readBytesInto(byte[] target, int offset) {
            int count = readInt();
            for (int i = 0; i < count; i++) {
                target[offset + i] = read(in::readByte);
            }
        }

        /** Throws what the library raised, as that class with that message. */
        void rethrow() throws IOException {
            if (status != EXCEPTION) {
                return;
            }
            if (exceptionClass.equals("java/io/IOException")) {
                throw new IOException(exceptionMessage);
            }
            rethrowUnchecked();
        }

        /** For a method that declares no {@link IOException}: one is a fault of the library. */
        void rethrowUnchecked() {
            if (status != EXCEPTION) {
                return;
            }
            switch (exceptionClass) {
                case "java/lang/NullPointerException":
                    throw new NullPointerException(exceptionMessage);
                case "java/lang/IllegalArgumentException":
                    throw new IllegalArgumentException(exceptionMessage);
                case "java/lang/IndexOutOfBoundsException":
                    throw new IndexOutOfBoundsException(exceptionMessage);
                case "java/lang/OutOfMemoryError":
                    throw new OutOfMemoryError(exceptionMessage);
                default:
                    throw new IllegalStateException(
                        method + " raised " + exceptionClass + ": " + exceptionMessage);
            }
        }

        private String readText() {
            byte[] bytes = new byte[readInt()];
            read(() -> {
                in.readFully(bytes);
                return null;
            });
            return new String(bytes, StandardCharsets.UTF_8);
        }

        private <T> T read(Field<T> field) {
            try {
                return field.read();
            } catch (IOException e) {
                throw new IllegalStateException(describe() + ": a short reply to " + method, e);
            }
        }
    }

    private interface Field<T> { T read() throws IOException; }

    /**
     * Sends one request on the calling thread's channel and waits, bounded, for its reply. An
     * interrupt while waiting is kept and restored afterwards; for {@code waitForInterruptibly} it
     * is also passed on to the bridge.
     */
    Reply call(String method, Arguments arguments) {
        Frame frame = new Frame();
        arguments.write(frame);
        Thread thread = Thread.currentThread();
        boolean control = method.equals("handles") || method.equals("openProcess");
        int call;
        Pending waiting;
        List<Integer> ended;
        synchronized (this) {
            if (death != null) {
                throw new IllegalStateException(death);
            }
            ended = endChannelsOfDeadThreads();
            Integer channel = control ? Integer.valueOf(NO_CHANNEL) : channels.get(thread);
            if (channel == null) {
                channel = nextChannel++;
                channels.put(thread, channel);
            }
            call = nextCall++;
            waiting = new Pending(method, thread, channel);
            pending.put(call, waiting);
        }
        for (int channel : ended) {
            send(0, channel, 0, "end", new Frame());
        }
        send(call, waiting.channel, thread.isInterrupted() ? FLAG_INTERRUPTED : 0, method, frame);
        boolean interrupted = false;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(CALL_PATIENCE_SECONDS);
        try {
            while (true) {
                boolean passOn = false;
                synchronized (this) {
                    if (waiting.reply != null || waiting.failure != null) {
                        pending.remove(call);
                        break;
                    }
                    long left = deadline - System.nanoTime();
                    if (left <= 0) {
                        pending.remove(call);
                        throw new IllegalStateException(describe() + " gave no answer to " + method
                            + " within " + CALL_PATIENCE_SECONDS + " s");
                    }
                    try {
                        TimeUnit.NANOSECONDS.timedWait(this, left);
                    } catch (InterruptedException e) {
                        interrupted = true;
                        passOn = method.equals("waitForInterruptibly");
                    }
                }
                if (passOn) {
                    send(0, waiting.channel, 0, "interrupt", new Frame());
                }
            }
        } finally {
            if (interrupted) {
                thread.interrupt();
            }
        }
        if (waiting.failure != null) {
            throw new IllegalStateException(waiting.failure);
        }
        return waiting.reply;
    }

    private List<Integer> endChannelsOfDeadThreads() {
        List<Integer> ended = new ArrayList<>();
        for (Iterator<Map.Entry<Thread, Integer>> each = channels.entrySet().iterator();
             each.hasNext();) {
            Map.Entry<Thread, Integer> entry = each.next();
            if (!entry.getKey().isAlive()) {
                ended.add(entry.getValue());
                each.remove();
            }
        }
        return ended;
    }

    private void send(int call, int channel, int flags, String method, Frame arguments) {
        byte[] name = method.getBytes(StandardCharsets.US_ASCII);
        byte[] body = arguments.bytes.toByteArray();
        try {
            synchronized (requests) {
                requests.writeInt(4 + 4 + 1 + 2 + name.length + body.length);
                requests.writeInt(call);
                requests.writeInt(channel);
                requests.writeByte(flags);
                requests.writeShort(name.length);
                requests.write(name);
                requests.write(body);
                requests.flush();
            }
        } catch (IOException e) {
            died("cannot send " + method + ": " + e.getMessage());
        }
    }

    private void readReplies() {
        DataInputStream in = new DataInputStream(bridge.getInputStream());
        String fatal = null;
        try {
            while (true) {
                int length = in.readInt();
                int call = in.readInt();
                int status = in.readUnsignedByte();
                byte[] body = new byte[length - 5];
                in.readFully(body);
                if (status == FATAL) {
                    fatal = new String(body, 4, body.length - 4, StandardCharsets.UTF_8);
                    continue;
                }
                synchronized (this) {
                    Pending waiting = pending.get(call);
                    if (waiting != null) {
                        waiting.reply = new Reply(waiting.method, status, body);
                        notifyAll();
                    }
                }
            }
        } catch (EOFException e) {
            // The bridge ended.
        } catch (IOException e) {
            fatal = fatal == null ? "reading its replies failed: " + e : fatal;
        }
        String exit;
        try {
            exit = bridge.waitFor(CALL_PATIENCE_SECONDS, TimeUnit.SECONDS)
                ? "ended with exit code " + bridge.exitValue()
                : "closed its output";
        } catch (InterruptedException e) {
            exit = "closed its output";
        }
        died(exit + (fatal == null ? "" : ": " + fatal));
    }

    private void died(String why) {
        String text;
        synchronized (diagnostics) {
            text = describe() + " " + why
                + (diagnostics.length() == 0 ? "" : "; it said: " + diagnostics.toString().trim());
        }
        synchronized (this) {
            if (death == null) {
                death = text;
            }
            for (Pending waiting : pending.values()) {
                waiting.failure = death;
            }
            notifyAll();
        }
    }

    /** Copies what the bridge (and Wine) print to this VM's error output, keeping the latest. */
    private void keepDiagnostics() {
        InputStream in = bridge.getErrorStream();
        byte[] buffer = new byte[4096];
        try {
            for (int count; (count = in.read(buffer)) != -1;) {
                System.err.write(buffer, 0, count);
                synchronized (diagnostics) {
                    diagnostics.append(new String(buffer, 0, count, StandardCharsets.UTF_8));
                    if (diagnostics.length() > 2000) {
                        diagnostics.delete(0, diagnostics.length() - 2000);
                    }
                }
            }
        } catch (IOException e) {
            // The bridge has gone; readReplies reports that.
        }
    }

    /** Whether {@link #close} has been called: the bridge and its handles are gone. */
    private boolean stopped() { return stopped; }

    private String describe() { return "quill-bridge (" + architecture + ")"; }

    private static Thread daemon(String name, Runnable task) {
        Thread thread = new Thread(task, name);
        thread.setDaemon(true);
        return thread;
    }

    private static void deleteTree(File file) {
        File[] children = file.listFiles();
        if (children != null) {
            for (File child : children) {
                deleteTree(child);
            }
        }
        if (!file.delete() && file.exists()) {
            file.deleteOnExit();
        }
    }
}
