package com.brennock.process;

import java.io.File;
import java.io.IOException;
import java.lang.ProcessBuilder.Redirect;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Objects;

/**
 * Starts Windows child processes as {@link ProcessBuilder} does, through {@link
 * WindowsProcessImpl#create}: the same methods, the same defaults, a {@link Process} in return.
 *
 * <p>What it adds: the command line comes from {@link CommandLine#build}, so every argument arrives
 * exactly as given, and arguments that {@code cmd.exe} would act on are refused when the program is
 * a batch file; the environment block is exactly the {@link #environment()} map; the process's
 * {@link Process#waitFor()} ends with an {@link InterruptedException} when the waiting thread is
 * interrupted; and no handle stays open once the process and its streams are done with, or
 * dropped.
 *
 * <pre>{@code
 * Process p = new WindowsProcessBuilder("cmd.exe", "/c", "dir").redirectErrorStream(true).start();
 * try (BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream()))) {
 *     out.lines().forEach(System.out::println);
 * }
 * int code = p.waitFor();
 * }</pre>
 *
 * <h2>Redirects</h2>
 *
 * Each standard stream is {@link Redirect#PIPE} by default: a pipe whose other end the returned
 * process's stream reads or writes. {@link Redirect#INHERIT} gives the child this VM's own handle
 * for that stream ({@link WindowsHandleIO#standardHandle}); a file redirect gives it a file that
 * {@link WindowsHandleIO#openFile} opens when the process starts, relative paths resolved against
 * this process's current directory. {@code start} closes the files it opened as soon as {@code
 * create} returns, whether it succeeded or not: the child has its own handles by then. Until they
 * are closed it holds the launch lock, the monitor {@code create} holds ({@link
 * ProcessNatives#launchLock}), since {@code create} leaves them inheritable and a child another
 * thread started meanwhile would keep them open. The handles {@link Redirect#INHERIT} passes are
 * this VM's own and stay open and inheritable, as they were. With {@link
 * #redirectErrorStream(boolean)} set, the error redirect is ignored (its file is not even opened)
 * and the child's errors go wherever its output goes. The returned process's stream for a stream
 * that is not a pipe reads as empty or, for input, fails every write with {@code
 * IOException("Stream closed")}.
 *
 * <h2>Failures</h2>
 *
 * As {@link ProcessBuilder#start} does, {@code start} reports a failure to start as an {@link
 * IOException} whose message names the program (and the directory, when one is set): {@code Cannot
 * run program "tool.exe" (in directory "C:\work"): CreateProcess error=2, <text>}; a redirect file
 * that cannot be opened is named with its direction: {@code Cannot run program "tool.exe": cannot
 * open "C:\logs\out.txt" for output: CreateFile error=3, <text>}. Its cause is the
 * exception that stopped the start, unchanged: the native library's {@link IOException} for a
 * failed Windows call, or an {@link IllegalArgumentException} for a command (from {@link
 * CommandLine#build}) or a working directory that Windows cannot carry: a directory that holds a
 * NUL would be cut short there, and is refused before any file is opened.
 *
 * <h2>Process trees</h2>
 *
 * Two settings, both off by default, put the child in Windows job objects before it runs its first
 * instruction: {@link #destroysTree(boolean)}, after which {@link Process#destroy()} ends the
 * child's descendants too, and {@link #endsWithThisVm(boolean)}, after which the child and its
 * descendants end when this VM's process ends, however it ends.
 *
 * <p>A builder is not safe for use by several threads at once; the processes it starts are.
 */
public final class WindowsProcessBuilder {
    private final ProcessNatives natives;
    private List<String> command;
    private File directory;
    private Map<String, String> environment;
    private Redirect input = Redirect.PIPE;
    private Redirect output = Redirect.PIPE;
    private Redirect error = Redirect.PIPE;
    private boolean redirectErrorStream;
    private boolean destroysTree;
    private boolean endsWithThisVm;

    /**
     * Makes a builder for the given command: the program, then its arguments. The list is used as
     * it is, not copied, as {@link ProcessBuilder#ProcessBuilder(List)} does.
     *
     * @param command the program and its arguments
     * @throws NullPointerException if {@code command} is null
     */
    public WindowsProcessBuilder(List<String> command) { this(WindowsNatives.INSTANCE, command); }

    /**
     * Makes a builder for the given command: the program, then its arguments.
     *
     * @param command the program and its arguments
     */
    public WindowsProcessBuilder(String... command) {
        this(WindowsNatives.INSTANCE, new ArrayList<>(Arrays.asList(command)));
    }

    /** A builder that reaches Windows through {@code natives}. */
    WindowsProcessBuilder(ProcessNatives natives, List<String> command) {
        this.natives = natives;
        this.command = Objects.requireNonNull(command, "command");
    }

    /**
     * Sets the command: the program, then its arguments. The list is used as it is, not copied.
     *
     * @param command the program and its arguments
     * @return this builder
     * @throws NullPointerException if {@code command} is null
     */
    public WindowsProcessBuilder command(List<String> command) {
        this.command = Objects.requireNonNull(command, "command");
        return this;
    }

    /**
     * Sets the command: the program, then its arguments.
     *
     * @param command the program and its arguments
     * @return this builder
     */
    public WindowsProcessBuilder command(String... command) {
        this.command = new ArrayList<>(Arrays.asList(command));
        return this;
    }

    /**
     * Returns the command list itself; changes to it change what {@link #start} runs.
     *
     * @return the program and its arguments
     */
    public List<String> command() { return command; }

    /**
     * Sets the child's working directory; null, the default, for this process's own.
     *
     * @param directory the directory, or null
     * @return this builder
     */
    public WindowsProcessBuilder directory(File directory) {
        this.directory = directory;
        return this;
    }

    /**
     * Returns the child's working directory, or null for this process's own.
     *
     * @return the directory, or null
     */
    public File directory() { return directory; }

    /**
     * Returns the child's environment, for reading and changing: at first a copy of this
     * process's environment as Windows holds it ({@link
     * WindowsProcessEnvironment#environmentBlock}, read on the first call), names beginning with
     * {@code '='} included.
     *
     * <p>Names compare as Windows compares them, without regard to case ({@link
     * EnvironmentBlock#NAME_ORDER}): {@code get("path")} finds {@code Path}, and {@code put("PATH",
     * ...)} replaces its value. Should this process's block hold a name twice in different cases,
     * the first one is kept, as Windows' own lookups find it.
     *
     * <p>As {@link ProcessBuilder#environment()}'s map does, this one refuses at the call, through
     * the map and each of its views, what Windows could not hold: a null name or value, put or
     * asked about, raises {@link NullPointerException}, and a name or value asked about that is not
     * a {@code String} raises {@link ClassCastException}; a name that is empty, contains {@code
     * '='} after its first character or contains NUL, or a value that contains NUL, raises {@link
     * IllegalArgumentException}. Names beginning with {@code '='}, such as {@code =C:}, are
     * allowed. {@code putAll} puts every entry or, if one is refused, none.
     *
     * <p>A builder whose environment was never asked for starts its children with this process's
     * environment unchanged ({@code create} is given no block).
     *
     * @return the environment map, sorted as Windows sorts a block
     */
    public Map<String, String> environment() {
        if (environment == null) {
            environment = EnvironmentMap.of(natives.environmentBlock());
        }
        return environment;
    }

    /**
     * Sets where the child's standard input comes from: {@link Redirect#PIPE}, {@link
     * Redirect#INHERIT} or {@link Redirect#from}.
     *
     * @param source the redirect
     * @return this builder
     * @throws IllegalArgumentException for a redirect that writes to a file
     * @throws NullPointerException if {@code source} is null
     */
    public WindowsProcessBuilder redirectInput(Redirect source) {
        if (source.type() == Redirect.Type.WRITE || source.type() == Redirect.Type.APPEND) {
            throw new IllegalArgumentException("Redirect invalid for reading: " + source);
        }
        input = source;
        return this;
    }

    /**
     * Sets where the child's standard output goes: {@link Redirect#PIPE}, {@link
     * Redirect#INHERIT}, {@link Redirect#to} or {@link Redirect#appendTo}.
     *
     * @param destination the redirect
     * @return this builder
     * @throws IllegalArgumentException for a redirect that reads from a file
     * @throws NullPointerException if {@code destination} is null
     */
    public WindowsProcessBuilder redirectOutput(Redirect destination) {
        output = checkedDestination(destination);
        return this;
    }

    /**
     * Sets where the child's standard error goes, as {@link #redirectOutput(Redirect)} does for
     * standard output; ignored while {@link #redirectErrorStream()} is set.
     *
     * @param destination the redirect
     * @return this builder
     * @throws IllegalArgumentException for a redirect that reads from a file
     * @throws NullPointerException if {@code destination} is null
     */
    public WindowsProcessBuilder redirectError(Redirect destination) {
        error = checkedDestination(destination);
        return this;
    }

    /**
     * Reads the child's standard input from a file: {@code redirectInput(Redirect.from(file))}.
     *
     * @param file the file
     * @return this builder
     */
    public WindowsProcessBuilder redirectInput(File file) {
        return redirectInput(Redirect.from(file));
    }

    /**
     * Writes the child's standard output to a file, emptied first: {@code
     * redirectOutput(Redirect.to(file))}.
     *
     * @param file the file
     * @return this builder
     */
    public WindowsProcessBuilder redirectOutput(File file) {
        return redirectOutput(Redirect.to(file));
    }

    /**
     * Writes the child's standard error to a file, emptied first: {@code
     * redirectError(Redirect.to(file))}.
     *
     * @param file the file
     * @return this builder
     */
    public WindowsProcessBuilder redirectError(File file) {
        return redirectError(Redirect.to(file));
    }

    /**
     * Returns the redirect of the child's standard input; {@link Redirect#PIPE} by default.
     *
     * @return the redirect
     */
    public Redirect redirectInput() { return input; }

    /**
     * Returns the redirect of the child's standard output; {@link Redirect#PIPE} by default.
     *
     * @return the redirect
     */
    public Redirect redirectOutput() { return output; }

    /**
     * Returns the redirect of the child's standard error; {@link Redirect#PIPE} by default.
     *
     * @return the redirect
     */
    public Redirect redirectError() { return error; }

    /**
     * Gives the child this VM's own three standard handles: all three redirects become {@link
     * Redirect#INHERIT}.
     *
     * @return this builder
     */
    public WindowsProcessBuilder inheritIO() {
        input = Redirect.INHERIT;
        output = Redirect.INHERIT;
        error = Redirect.INHERIT;
        return this;
    }

    /**
     * Returns whether the child's standard error goes where its standard output goes; false by
     * default.
     *
     * @return whether the error stream is merged
     */
    public boolean redirectErrorStream() { return redirectErrorStream; }

    /**
     * Sets whether the child's standard error goes where its standard output goes, in which case
     * the error redirect is ignored and the process's error stream is empty.
     *
     * @param redirectErrorStream whether to merge the error stream
     * @return this builder
     */
    public WindowsProcessBuilder redirectErrorStream(boolean redirectErrorStream) {
        this.redirectErrorStream = redirectErrorStream;
        return this;
    }

    /**
     * Sets whether {@link Process#destroy()} ends the child's descendants too; false by default.
     *
     * <p>When set, the child is started in a Windows job object of its own, and is in it before it
     * runs its first instruction, so every process it starts, and they in turn, is in the job too
     * (unless one is started to break away, which this job does not allow). {@link
     * Process#destroy()} and {@link Process#destroyForcibly()} then end the whole job with exit
     * code 1 instead of the child alone. The job handle is closed with the process handle, once
     * the child's end has been seen ({@link Process#waitFor()}, {@link Process#exitValue()},
     * {@link Process#isAlive()}) or the process is dropped; after that, destroying reaches
     * nothing, as for any ended process. Descendants that outlive the child are not ended by its
     * end alone.
     *
     * <p>A child that cannot be put in its job (a Windows without nested jobs, or a VM running in a
     * job that forbids it) is not started: {@link #start} throws the {@link IOException} that
     * names {@code AssignProcessToJobObject}, and no child runs.
     *
     * @param destroysTree whether destroying the process ends its descendants
     * @return this builder
     */
    public WindowsProcessBuilder destroysTree(boolean destroysTree) {
        this.destroysTree = destroysTree;
        return this;
    }

    /**
     * Returns whether {@link Process#destroy()} ends the child's descendants too; false by default.
     *
     * @return whether destroying the process ends its descendants
     */
    public boolean destroysTree() { return destroysTree; }

    /**
     * Sets whether the child and its descendants end when this VM's process ends; false by
     * default.
     *
     * <p>When set, the child is put, before it runs, in one kill-on-close job that this VM makes
     * on first use and holds until it ends; the library never closes it and no child inherits it.
     * When this VM's process ends, however it ends (returning from {@code main}, {@link
     * System#exit}, a crash, being killed), Windows closes the job's last handle and ends every
     * process in it: the child and every descendant it started after joining. A child that cannot
     * be put in the job is not started: {@link #start} throws the {@link IOException} that names
     * {@code AssignProcessToJobObject}.
     *
     * @param endsWithThisVm whether the child ends with this VM
     * @return this builder
     */
    public WindowsProcessBuilder endsWithThisVm(boolean endsWithThisVm) {
        this.endsWithThisVm = endsWithThisVm;
        return this;
    }

    /**
     * Returns whether the child and its descendants end when this VM's process ends; false by
     * default.
     *
     * @return whether the child ends with this VM
     */
    public boolean endsWithThisVm() { return endsWithThisVm; }

    /**
     * Starts a child with this builder's settings. The builder can start more, and its later
     * changes do not touch children already started.
     *
     * @return the child process
     * @throws IOException if the child cannot be started, a redirect file cannot be opened, or the
     *     command or directory cannot be passed to Windows; see "Failures" above
     * @throws IndexOutOfBoundsException if the command is empty
     * @throws NullPointerException if an element of the command is null (the message says {@code
     *     program} or {@code arguments[i]}, counting the arguments after the program from 0)
     */
    public Process start() throws IOException {
        List<String> commandCopy = new ArrayList<>(command);
        if (commandCopy.isEmpty()) {
            throw new IndexOutOfBoundsException("the command is empty");
        }
        String program = commandCopy.get(0);
        String directoryPath = directory == null ? null : directory.getPath();
        try {
            checkDirectory(directoryPath);
            return launch(program, commandCopy.subList(1, commandCopy.size()), directoryPath);
        } catch (IOException | IllegalArgumentException e) {
            String where = directoryPath == null ? "" : " (in directory \"" + directoryPath + "\")";
            // A redirect file's failure names the file; its cause is the library's exception.
            Throwable cause = e instanceof RedirectFailure ? e.getCause() : e;
            throw new IOException(
                "Cannot run program \"" + program + "\"" + where + ": " + e.getMessage(), cause);
        }
    }

    /**
     * Refuses a directory that Windows would cut short at a NUL and so run the child somewhere
     * else, before any file is opened or anything started.
     */
    private static void checkDirectory(String directoryPath) {
        if (directoryPath != null && directoryPath.indexOf('\0') >= 0) {
            throw new IllegalArgumentException(
                "directory " + Printable.quote(directoryPath) + " contains NUL, which ends a path");
        }
    }

    /** A redirect file that could not be opened: its name and direction, the library's text. */
    private static final class RedirectFailure extends IOException {
        private static final long serialVersionUID = 1L;

        RedirectFailure(String message, IOException cause) { super(message, cause); }
    }

    private Process launch(String program, List<String> arguments, String directoryPath)
        throws IOException {
        String commandLine = CommandLine.build(program, arguments);
        String block = environment == null ? null : EnvironmentBlock.build(environment);
        long[] slots = {WindowsProcessImpl.NO_HANDLE, WindowsProcessImpl.NO_HANDLE,
            WindowsProcessImpl.NO_HANDLE};
        List<Long> openedFiles = new ArrayList<>(WindowsProcessImpl.SLOT_COUNT);
        long[] treeJob = {WindowsProcessImpl.NO_HANDLE};
        long processHandle;
        try {
            slots[WindowsProcessImpl.STDIN_SLOT] =
                slotFor(WindowsProcessImpl.STDIN_SLOT, input, openedFiles);
            slots[WindowsProcessImpl.STDOUT_SLOT] =
                slotFor(WindowsProcessImpl.STDOUT_SLOT, output, openedFiles);
            if (!redirectErrorStream) {
                slots[WindowsProcessImpl.STDERR_SLOT] =
                    slotFor(WindowsProcessImpl.STDERR_SLOT, error, openedFiles);
            }
            // create leaves the files inheritable: another launch's create must not run until
            // they are closed, or its child keeps them open for as long as it runs.
            synchronized (natives.launchLock()) {
                try {
                    processHandle = createChild(commandLine, block, directoryPath, slots, treeJob);
                } finally {
                    // The child holds its own handles to the files now; on failure nobody needs
                    // them.
                    closeAll(openedFiles);
                }
            }
        } finally {
            // Left only when opening a file failed, before create.
            closeAll(openedFiles);
        }
        // Each slot now holds a pipe end of ours, or NO_HANDLE where the child was given a handle
        // of ours or its error stream was merged.
        return WindowsProcess.adopt(natives, processHandle, treeJob[0], slots);
    }

    /**
     * {@code create}; or, with either tree setting, {@code createInJobs}, which puts the child in
     * its jobs before it runs: this VM's kill-on-close job first (a job that already holds
     * processes can take one more only from the jobs it is nested in), then a new job of the
     * child's own, which goes into {@code treeJob[0]} for the process to own. Should the launch
     * fail, that job is closed again.
     */
    private long createChild(String commandLine, String block, String directoryPath, long[] slots,
        long[] treeJob) throws IOException {
        if (!destroysTree && !endsWithThisVm) {
            return natives.create(commandLine, block, directoryPath, slots, redirectErrorStream);
        }
        long vmJob = endsWithThisVm ? VmJob.of(natives) : WindowsProcessImpl.NO_HANDLE;
        long ownJob = destroysTree ? natives.createJob(false) : WindowsProcessImpl.NO_HANDLE;
        boolean started = false;
        try {
            long processHandle = natives.createInJobs(
                commandLine, block, directoryPath, slots, redirectErrorStream, vmJob, ownJob);
            started = true;
            treeJob[0] = ownJob;
            return processHandle;
        } finally {
            if (!started && ownJob != WindowsProcessImpl.NO_HANDLE) {
                natives.closeHandle(ownJob);
            }
        }
    }

    private void closeAll(List<Long> files) {
        for (long file : files) {
            natives.closeHandle(file);
        }
        files.clear();
    }

    /**
     * The slot value for one stream: {@link WindowsProcessImpl#NO_HANDLE} for a pipe, this VM's own
     * handle to inherit, or a file opened here and added to {@code openedFiles}.
     */
    private long slotFor(int slot, Redirect redirect, List<Long> openedFiles) throws IOException {
        switch (redirect.type()) {
            case PIPE:
                return WindowsProcessImpl.NO_HANDLE;
            case INHERIT:
                return natives.standardHandle(slot);
            default:
                String path = redirect.file().getPath();
                long file;
                try {
                    file = natives.openFile(path, openMode(redirect));
                } catch (IOException e) {
                    throw new RedirectFailure("cannot open \"" + path + "\" for "
                            + (slot == WindowsProcessImpl.STDIN_SLOT ? "input" : "output") + ": "
                            + e.getMessage(),
                        e);
                }
                openedFiles.add(file);
                return file;
        }
    }

    private static int openMode(Redirect redirect) {
        switch (redirect.type()) {
            case READ:
                return WindowsHandleIO.READ;
            case APPEND:
                return WindowsHandleIO.APPEND;
            default:
                return WindowsHandleIO.WRITE;
        }
    }

    private static Redirect checkedDestination(Redirect destination) {
        if (destination.type() == Redirect.Type.READ) {
            throw new IllegalArgumentException("Redirect invalid for writing: " + destination);
        }
        return destination;
    }
}
