package com.brennock.process;

import java.io.IOException;

/**
 * The {@link ProcessNatives} of a Windows VM: each method calls the native method of the same
 * name. Nothing here loads a library; the native classes load theirs on their first call.
 */
final class WindowsNatives implements ProcessNatives {
    static final WindowsNatives INSTANCE = new WindowsNatives();

    private WindowsNatives() {}

    /** {@link WindowsProcessImpl#create} is {@code static synchronized}: its class's monitor. */
    @Override
    public Object launchLock() {
        return WindowsProcessImpl.class;
    }

    @Override
    public long create(String commandLine, String envBlock, String directory, long[] stdHandleSlots,
        boolean mergeStderr) throws IOException {
        return WindowsProcessImpl.create(
            commandLine, envBlock, directory, stdHandleSlots, mergeStderr);
    }

    @Override
    public void waitForInterruptibly(long handle) throws IOException {
        WindowsProcessImpl.waitForInterruptibly(handle);
    }

    @Override
    public int getExitCodeProcess(long handle) throws IOException {
        return WindowsProcessImpl.getExitCodeProcess(handle);
    }

    @Override
    public void terminateProcess(long handle) {
        WindowsProcessImpl.terminateProcess(handle);
    }

    @Override
    public void closeHandle(long handle) {
        WindowsProcessImpl.closeHandle(handle);
    }

    @Override
    public int read(long handle, byte[] buffer, int offset, int length) throws IOException {
        return WindowsHandleIO.read(handle, buffer, offset, length);
    }

    @Override
    public void write(long handle, byte[] buffer, int offset, int length) throws IOException {
        WindowsHandleIO.write(handle, buffer, offset, length);
    }

    @Override
    public int available(long handle) throws IOException {
        return WindowsHandleIO.available(handle);
    }

    @Override
    public boolean waitFor(long handle, int millis) throws IOException {
        return WindowsHandleIO.waitFor(handle, millis);
    }

    @Override
    public long processId(long handle) throws IOException {
        return WindowsHandleIO.processId(handle);
    }

    @Override
    public long standardHandle(int which) throws IOException {
        return WindowsHandleIO.standardHandle(which);
    }

    @Override
    public long openFile(String path, int mode) throws IOException {
        return WindowsHandleIO.openFile(path, mode);
    }

    /**
     * Holds the monitor of {@code WindowsProcessImpl.class} for the launch, the lock that {@link
     * WindowsProcessImpl#create} takes as a {@code static synchronized} method: both launches make
     * their pipe ends inheritable for a moment, and one lock keeps each child from inheriting the
     * other's. {@link WindowsHandleIO#createInJobs} is not public, so every call comes through here.
     */
    @Override
    public long createInJobs(String commandLine, String envBlock, String directory,
        long[] stdHandleSlots, boolean mergeStderr, long job, long secondJob) throws IOException {
        synchronized (WindowsProcessImpl.class) {
            return WindowsHandleIO.createInJobs(
                commandLine, envBlock, directory, stdHandleSlots, mergeStderr, job, secondJob);
        }
    }

    @Override
    public long createJob(boolean killOnClose) throws IOException {
        return WindowsHandleIO.createJob(killOnClose);
    }

    @Override
    public void terminateJob(long job, int exitCode) throws IOException {
        WindowsHandleIO.terminateJob(job, exitCode);
    }

    @Override
    public String environmentBlock() {
        return WindowsProcessEnvironment.environmentBlock();
    }
}
