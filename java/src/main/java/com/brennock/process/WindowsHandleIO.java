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
 * {@link WindowsProcessImpl#NO_HANDLE} is never passed on to Windows, because its low part is also
 * Windows' pseudo-handle for the calling process: every method that takes a handle refuses it with
 * an {@link IllegalArgumentException} before any Windows call. The library never closes a handle it
 * is given; handles from {@link #openFile} belong to the caller, who closes each once with {@link
 * WindowsProcessImpl#closeHandle}, and not while another thread still uses it (Windows may hand the
 * closed value to a new handle).
 *
 * <h2>Failures</h2>
 *
 * A failed Windows call is raised as an {@link IOException} whose message names the call, in the
 * two forms that {@link WindowsProcessImpl} uses: {@code "ReadFile error=6, <text>"} when the VM
 * can describe the error, {@code "ReadFile failed, error=6"} when it cannot. The calls named are
 * {@code ReadFile}, {@code WriteFile}, {@code PeekNamedPipe}, {@code WaitForSingleObject}, {@code
 * GetProcessId}, {@code GetStdHandle} and {@code CreateFile}. Arguments are checked before
 * anything is taken or any Windows call is made, so a bad argument leaves nothing behind.
 *
 * <h2>Threads</h2>
 *
 * Every method may be called from any thread; the library keeps no state and takes no lock. A read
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

    static { NativeLibrary.load(); }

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
     * @throws IllegalArgumentException if {@code handle} is {@link WindowsProcessImpl#NO_HANDLE}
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
     * @throws IllegalArgumentException if {@code handle} is {@link WindowsProcessImpl#NO_HANDLE}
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
     * @throws IllegalArgumentException if {@code handle} is {@link WindowsProcessImpl#NO_HANDLE}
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
     * @throws IllegalArgumentException if {@code millis} is negative, or {@code handle} is {@link
     *     WindowsProcessImpl#NO_HANDLE}, before any Windows call
     */
    public static native boolean waitFor(long handle, int millis) throws IOException;

    /**
     * Returns the process identifier of a process ({@code GetProcessId}); it stays readable after
     * the process has ended, as long as the handle is open.
     *
     * @param handle a process handle from {@link WindowsProcessImpl#create}, not yet closed
     * @return the identifier, Windows' unsigned 32-bit value zero-extended; never 0
     * @throws IOException if Windows gives no identifier, naming {@code GetProcessId}
     * @throws IllegalArgumentException if {@code handle} is {@link WindowsProcessImpl#NO_HANDLE}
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
}
