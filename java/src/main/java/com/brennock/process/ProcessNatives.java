package com.brennock.process;

import java.io.IOException;

/**
 * Every native call the process layer makes: the statics of {@link WindowsProcessImpl}, {@link
 * WindowsHandleIO} and {@link WindowsProcessEnvironment}, with their contracts. The builder, the
 * process and the streams reach Windows only through this, so that they can be tested against a
 * model of Windows handles on a JVM that has neither library.
 */
interface ProcessNatives {
    /**
     * The launch lock: the monitor {@link #create} holds while it runs. The builder holds it from
     * {@code create} until the files it opened for the child are closed, so that no other launch's
     * child inherits them in between.
     */
    Object launchLock();

    /** {@link WindowsProcessImpl#create}. */
    long create(String commandLine, String envBlock, String directory, long[] stdHandleSlots,
        boolean mergeStderr) throws IOException;

    /** {@link WindowsProcessImpl#waitForInterruptibly}. */
    void waitForInterruptibly(long handle) throws IOException;

    /** {@link WindowsProcessImpl#getExitCodeProcess}. */
    int getExitCodeProcess(long handle) throws IOException;

    /** {@link WindowsProcessImpl#terminateProcess}. */
    void terminateProcess(long handle);

    /** {@link WindowsProcessImpl#closeHandle}. */
    void closeHandle(long handle);

    /** {@link WindowsHandleIO#read}. */
    int read(long handle, byte[] buffer, int offset, int length) throws IOException;

    /** {@link WindowsHandleIO#write}. */
    void write(long handle, byte[] buffer, int offset, int length) throws IOException;

    /** {@link WindowsHandleIO#available}. */
    int available(long handle) throws IOException;

    /** {@link WindowsHandleIO#waitFor}. */
    boolean waitFor(long handle, int millis) throws IOException;

    /** {@link WindowsHandleIO#processId}. */
    long processId(long handle) throws IOException;

    /** {@link WindowsHandleIO#standardHandle}. */
    long standardHandle(int which) throws IOException;

    /** {@link WindowsHandleIO#openFile}. */
    long openFile(String path, int mode) throws IOException;

    /**
     * {@link WindowsHandleIO#createInJobs}, serialised with {@link #create} by the same lock, so
     * that neither launch's child inherits the other's pipe ends.
     */
    long createInJobs(String commandLine, String envBlock, String directory, long[] stdHandleSlots,
        boolean mergeStderr, long job, long secondJob) throws IOException;

    /** {@link WindowsHandleIO#createJob}. */
    long createJob(boolean killOnClose) throws IOException;

    /** {@link WindowsHandleIO#terminateJob}. */
    void terminateJob(long job, int exitCode) throws IOException;

    /** {@link WindowsProcessEnvironment#environmentBlock}. */
    String environmentBlock();
}
