package com.brennock.process;

import java.io.IOException;

/**
 * Reads, writes and waits on Windows handles through the companion library {@code QuillsteadIO}
 * (loaded when this class is initialised): the pipe ends and process handles that {@link
 * WindowsProcessImpl#create} hands out, the files opened here for redirects, and this process's own
 * standard handles.
 *
 * <h2>Handles</h2>
 *
 * Handles travel as {@code long}, as they do for {@link WindowsProcessImpl}: handles handed out
 * are the handle value zero-extended, handles passed in are used by their pointer-sized low part.
 * A value whose pointer-sized part is that of {@link WindowsProcessImpl#NO_HANDLE} (Windows'
 * pseudo-handle for the calling process) names no handle, as it does for {@link
 * WindowsProcessImpl}: it reaches Windows as a null handle, which Windows refuses with {@code
 * ERROR_INVALID_HANDLE} (6), so the call fails as for any invalid handle and never acts on this
 * process. The library never closes a handle it is given; handles from {@link #openFile} belong to
 * the caller, who closes each once with {@link WindowsProcessImpl#closeHandle}, and not while
 * another thread still uses it (Windows may hand the closed value to a new handle).
 *
 * <h2>Failures</h2>
 *
 * A failed Windows call is raised as an {@link IOException} whose message names the call, in the
 * two forms that {@link WindowsProcessImpl} uses: {@code "ReadFile error=6, <text>"} when the VM
 * can describe the error, {@code "ReadFile failed, error=6"} when it cannot. The calls named are
 * {@code ReadFile}, {@code WriteFile}, {@code PeekNamedPipe}, {@code WaitForSingleObject}, {@code
 * GetProcessId}, {@code GetStdHandle}, {@code CreateFile}, {@code CreateJobObject}, {@code
 * SetInformationJobObject} and {@code TerminateJobObject}, and for {@link #createInJobs} those of
 * {@link WindowsProcessImpl#create} and {@code AssignProcessToJobObject} and {@code ResumeThread}.
 * Arguments are checked before anything is taken or any Windows call is made, so a bad argument
 * leaves nothing behind.
 *
 * <h2>Threads</h2>
 *
 * Every method may be called from any thread; the library keeps no state and takes no lock.
 * {@link #createInJobs} alone must be called holding the monitor of {@code
 * WindowsProcessImpl.class}, the lock of {@link WindowsProcessImpl#create}; it is therefore not
 * public, and {@link WindowsProcessBuilder} reaches it through a caller that holds that lock. A read
 * or a wait blocks without holding any Java array or string, so the VM's collector is never held
 * up by a child that is slow to write or to end.
 */
public final class WindowsHandleIO {
    /** {@link #openFile} mode: read an existing file from its start. */
    public static final int READ = 0;

    /**
     * {@link #openFile} mode: create the file, or empty an existing one, and write from its start.
     */
    public static final int WRITE = 1;

    /**
     * {@link #openFile} mode: create the file if it is missing, and make every write land at its
     * end, wherever the file pointer has been moved.
     */
    public static final int APPEND = 2;

    static { NativeLibrary.loadIO(); }

    private WindowsHandleIO() {}

    /**
     * Reads what the handle has, up to {@code length} bytes, into {@code buffer} at {@code
     * offset}.
     *
     * <p>One {@code ReadFile} call into a bounded native buffer, whose bytes are then copied into
     * the array: a call may return fewer bytes than asked for, and fewer than the pipe holds. It
     * blocks while a pipe is empty and its writer is still open. A {@code length} of 0 returns 0
     * at once without calling Windows, since a zero-byte {@code ReadFile} would block on an empty
     * pipe.
     *
     * @param handle a pipe's read end or a file opened for reading
     * @param buffer where the bytes go; not null
     * @param offset the index of the first byte to fill
     * @param length the most bytes to read
     * @return the number of bytes read, at least 1 when {@code length} is positive; or -1 at the
     *     end: {@code ReadFile} failed with {@code ERROR_BROKEN_PIPE} (109, the pipe is empty and
     *     every write end is closed) or succeeded reading nothing (the end of a file)
     * @throws IOException if {@code ReadFile} fails otherwise, naming {@code ReadFile}
     * @throws NullPointerException if {@code buffer} is null
     * @throws IndexOutOfBoundsException if {@code offset} or {@code length} is negative or {@code
     *     offset + length} exceeds the array's length, before any Windows call
     * @throws OutOfMemoryError if the native heap cannot hold the read buffer
     */
    public static native int read(long handle, byte[] buffer, int offset, int length)
        throws IOException;

    /**
     * Writes all {@code length} bytes of {@code buffer} from {@code offset}.
     *
     * <p>The bytes are copied out of the array in bounded pieces, and each piece is written with
     * as many {@code WriteFile} calls as it takes: a partial write is followed by another for the
     * rest. It blocks while a pipe is full. A {@code length} of 0 returns at once without calling
     * Windows.
     *
     * @param handle a pipe's write end or a file opened for writing or appending
     * @param buffer the bytes; not null
     * @param offset the index of the first byte to write
     * @param length the number of bytes to write
     * @throws IOException if {@code WriteFile} fails, naming {@code WriteFile}; a pipe whose read
     *     end has been closed gives error 232 ({@code ERROR_NO_DATA}), or 109 ({@code
     *     ERROR_BROKEN_PIPE}) when the write was already waiting on a full pipe. Bytes written
     *     before the failure stay written.
     * @throws NullPointerException if {@code buffer} is null
     * @throws IndexOutOfBoundsException if {@code offset} or {@code length} is negative or {@code
     *     offset + length} exceeds the array's length, before any Windows call
     * @throws OutOfMemoryError if the native heap cannot hold the write buffer
     */
    public static native void write(long handle, byte[] buffer, int offset, int length)
        throws IOException;

    /**
     * Returns the number of bytes a pipe holds now, which a {@link #read} then returns without
     * blocking ({@code PeekNamedPipe}).
     *
     * <p>Handles that are not pipes, and an empty pipe whose writer is gone, give 0: the errors
     * {@code PeekNamedPipe} reports for them ({@code ERROR_BROKEN_PIPE} 109, {@code
     * ERROR_INVALID_FUNCTION} 1 and {@code ERROR_NOT_SUPPORTED} 50 for files and devices, {@code
     * ERROR_ACCESS_DENIED} 5 for the null device, {@code ERROR_INVALID_HANDLE} 6 for a console or
     * a null handle) are taken as "nothing to read now". A count above {@link Integer#MAX_VALUE}
     * gives {@link Integer#MAX_VALUE}.
     *
     * @param handle a pipe's read end, or any other handle
     * @return the bytes a read can take now; 0 if none or not a pipe
     * @throws IOException if {@code PeekNamedPipe} fails with any other error, naming {@code
     *     PeekNamedPipe}
     */
    public static native int available(long handle) throws IOException;

    /**
     * Waits up to {@code millis} milliseconds for a process to end ({@code WaitForSingleObject}).
     *
     * <p>Unlike {@link WindowsProcessImpl#getExitCodeProcess}, whose 259 is also a possible exit
     * code, this tells a running process from an ended one. With 0 it only looks. The wait cannot
     * be interrupted by {@link Thread#interrupt}: wait in short slices where that matters.
     *
     * @param handle a process handle from {@link WindowsProcessImpl#create}, not yet closed
     * @param millis the longest wait, 0 to {@link Integer#MAX_VALUE}; never infinite
     * @return true if the process has ended, false if it still ran when the time was up
     * @throws IOException if the wait fails (for instance for a closed handle), naming {@code
     *     WaitForSingleObject}
     * @throws IllegalArgumentException if {@code millis} is negative, before any Windows call
     */
    public static native boolean waitFor(long handle, int millis) throws IOException;

    /**
     * Returns the process identifier of a process ({@code GetProcessId}); it stays readable after
     * the process has ended, as long as the handle is open.
     *
     * @param handle a process handle from {@link WindowsProcessImpl#create}, not yet closed
     * @return the identifier, Windows' unsigned 32-bit value zero-extended; never 0
     * @throws IOException if Windows gives no identifier, naming {@code GetProcessId}
     */
    public static native long processId(long handle) throws IOException;

    /**
     * Returns one of this process's own standard handles ({@code GetStdHandle}), for a child that
     * is to share it.
     *
     * <p>The handle belongs to this process, not to the caller: never close it.
     *
     * @param which {@link WindowsProcessImpl#STDIN_SLOT}, {@link WindowsProcessImpl#STDOUT_SLOT}
     *     or {@link WindowsProcessImpl#STDERR_SLOT}
     * @return the handle, or 0 when this process has none for that stream (a process started
     *     without a console, for instance)
     * @throws IOException if {@code GetStdHandle} fails, naming {@code GetStdHandle}
     * @throws IllegalArgumentException if {@code which} is not 0, 1 or 2
     */
    public static native long standardHandle(int which) throws IOException;

    /**
     * Opens a file for a child's redirected stream ({@code CreateFileW}).
     *
     * <p>{@link #READ} opens an existing file for reading; {@link #WRITE} creates the file or
     * empties an existing one, for writing from the start; {@link #APPEND} creates the file if it
     * is missing and opens it with append access only, so that every write lands at the end. The
     * file is shared for reading and writing with other handles, as the runtime's own redirect
     * files are, and the handle is not inheritable ({@link WindowsProcessImpl#create} makes it
     * inheritable when it wires it). A relative path is resolved against this process's current
     * directory.
     *
     * @param path the file's path; not null
     * @param mode {@link #READ}, {@link #WRITE} or {@link #APPEND}
     * @return the file handle, owned by the caller, who closes it with {@link
     *     WindowsProcessImpl#closeHandle}
     * @throws IOException if the file cannot be opened, naming {@code CreateFile} and Windows'
     *     error for the path: {@code CreateFile error=2, <text>} for a missing file, 3 for a
     * missing directory, 5 for a directory or a refused access
     * @throws NullPointerException if {@code path} is null
     * @throws IllegalArgumentException if {@code mode} is none of the three, or {@code path}
     *     contains NUL (which would cut it short), before any Windows call
     * @throws OutOfMemoryError if the native heap cannot hold the library's copy of the path
     */
    public static native long openFile(String path, int mode) throws IOException;

    /**
     * Starts a child exactly as {@link WindowsProcessImpl#create} does (the same code: arguments
     * and their checks, the handle slots, the directory, inheritance, messages, what is released
     * on every path), except that the child is created suspended, put into each job given, in
     * the order given, and only then resumed, so that it and everything it starts are in those
     * jobs from its first instruction on.
     *
     * <p>A child that cannot be put into a job, or whose thread cannot be resumed, is ended
     * before it runs (exit code {@link WindowsProcessImpl#TERMINATED_EXIT_CODE}), everything made
     * for it is released as for a failed {@code create}, and an {@link IOException} names {@code
     * AssignProcessToJobObject} or {@code ResumeThread}.
     *
     * <p>Windows puts a process that is already in a job into another one only if that other job
     * is empty, when it becomes nested in the first, or already lies in the first's nesting: give
     * a job shared by many children first and a job of the child's own second.
     *
     * <p>Call it only while holding the monitor of {@code WindowsProcessImpl.class}, as {@link
     * WindowsProcessImpl#create} holds it: a launch's pipe ends are inheritable for a moment, and
     * the two launches share that lock so that neither child inherits the other's.
     *
     * @param commandLine as for {@link WindowsProcessImpl#create}
     * @param envBlock as for {@link WindowsProcessImpl#create}
     * @param directory as for {@link WindowsProcessImpl#create}
     * @param stdHandleSlots as for {@link WindowsProcessImpl#create}
     * @param mergeStderr as for {@link WindowsProcessImpl#create}
     * @param job the first job the child joins, or {@link WindowsProcessImpl#NO_HANDLE} for none
     * @param secondJob the second job the child joins, or {@link WindowsProcessImpl#NO_HANDLE}
     * @return the process handle, owned by the caller
     * @throws IOException as {@link WindowsProcessImpl#create} throws it, or naming {@code
     *     AssignProcessToJobObject} or {@code ResumeThread}
     */
    static native long createInJobs(String commandLine, String envBlock, String directory,
        long[] stdHandleSlots, boolean mergeStderr, long job, long secondJob) throws IOException;

    /**
     * Creates a job object ({@code CreateJobObjectW}), unnamed and never inheritable.
     *
     * <p>With {@code killOnClose}, Windows ends every process in the job when its last handle is
     * closed, which happens at the latest when this process ends, however it ends: keep the
     * handle open for as long as the processes may run.
     *
     * @param killOnClose whether closing the job's last handle ends its processes
     * @return the job handle, owned by the caller, who closes it with {@link
     *     WindowsProcessImpl#closeHandle}
     * @throws IOException if the job cannot be made or configured, naming {@code CreateJobObject}
     *     or {@code SetInformationJobObject} (the job is closed again then)
     */
    public static native long createJob(boolean killOnClose) throws IOException;

    /**
     * Ends every process in a job, and every process nested jobs of it hold, with the exit code
     * ({@code TerminateJobObject}). A job with no process left succeeds.
     *
     * @param job a job handle from {@link #createJob}
     * @param exitCode the exit code the processes end with
     * @throws IOException if Windows refuses, naming {@code TerminateJobObject}; error 6 for
     *     {@link WindowsProcessImpl#NO_HANDLE}
     */
    public static native void terminateJob(long job, int exitCode) throws IOException;
}
