package com.brennock.process;

import java.io.IOException;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * The one kill-on-close job of this VM that children started with {@link
 * WindowsProcessBuilder#endsWithThisVm(boolean)} are put in: made on first use, held here for the
 * life of the VM, never closed and never inheritable. Windows closes its last handle when this
 * process ends, however it ends (a crash, a kill, a normal exit), and then ends every process in
 * it.
 *
 * <p>One per {@link ProcessNatives}: the VM's own Windows has one, and each model of Windows that
 * a test makes has its own.
 */
final class VmJob {
    /** Guarded by itself. Weak keys, so that a test's model of Windows is not kept alive. */
    private static final Map<ProcessNatives, Long> JOBS = new WeakHashMap<>();

    private VmJob() {}

    /**
     * The job, made now if this is the first use. A failure is thrown and nothing is kept, so the
     * next start tries again.
     */
    static long of(ProcessNatives natives) throws IOException {
        synchronized (JOBS) {
            Long job = JOBS.get(natives);
            if (job == null) {
                job = natives.createJob(true);
                JOBS.put(natives, job);
            }
            return job;
        }
    }
}
