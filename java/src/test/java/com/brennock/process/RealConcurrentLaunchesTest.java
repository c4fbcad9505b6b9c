package com.brennock.process;

import static com.brennock.process.RealMode.child;
import static com.brennock.process.RealMode.readText;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brennock.process.crosscheck.VectorText;
import java.io.File;
import java.lang.ProcessBuilder.Redirect;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Many launches at once through the real libraries: each child gets its own output and no other
 * launch's pipe end or redirect file, and the bridge holds no more handles afterwards than before,
 * dropped processes and streams included once the cleaner has run.
 */
@Tag("wine")
@Timeout(value = 300, threadMode = ThreadMode.SEPARATE_THREAD)
class RealConcurrentLaunchesTest extends RealModeTest {
    private static final int THREADS = 8;
    private static final int STARTS_PER_THREAD = 50;
    private static final int DROPPED = 20;
    /** The values below which quill_child's "handles" looks (tests/child/child.cpp). */
    private static final long CHILD_PROBE_LIMIT = 0x1000;

    @ParameterizedTest
    @MethodSource("architectures")
    void launchesAtOnceKeepTheirHandlesApartAndLeaveNoneOpen(String architecture)
        throws Exception {
        WineNatives natives = REAL.natives(architecture);
        File folder = new File(natives.scratch(), "concurrent");
        assertTrue(folder.mkdir());
        ExecutorService pool = Executors.newFixedThreadPool(THREADS, task -> {
            Thread thread = new Thread(task, "launcher");
            thread.setDaemon(true);
            return thread;
        });
        try {
            // Each thread that waits gets its bridge thread and interrupt event before the count.
            onEveryThread(pool, thread -> {
                giveThisThreadAnInterruptEvent(natives);
                return null;
            });
            giveThisThreadAnInterruptEvent(natives);
            List<Long> before = natives.openHandles();

            onEveryThread(pool, thread -> {
                for (int i = 0; i < STARTS_PER_THREAD; i++) {
                    String name = thread + "-" + i;
                    Process process = RealMode.start(child(natives, "out", name, "handles"));
                    process.getOutputStream().close();
                    String output = readText(process.getInputStream());
                    assertEquals(0, process.waitFor());
                    process.getErrorStream().close();
                    process.getInputStream().close();
                    checkOwnHandles(name, output, null);
                }
                return null;
            });

            onEveryThread(pool, thread -> {
                for (int i = 0; i < STARTS_PER_THREAD; i++) {
                    String name = thread + "-" + i;
                    File input = new File(folder, name + ".in");
                    File output = new File(folder, name + ".out");
                    Files.write(input.toPath(), new byte[0]);
                    Process process =
                        RealMode.start(child(natives, "out", name, "handles")
                                           .redirectInput(windowsFile(input))
                                           .redirectOutput(windowsFile(output))
                                           .redirectError(Redirect.appendTo(windowsFile(output))));
                    assertEquals(0, process.waitFor());
                    String text =
                        new String(Files.readAllBytes(output.toPath()), StandardCharsets.UTF_8);
                    checkOwnHandles(name, text, folder);
                }
                return null;
            });

            // Processes and streams dropped unclosed, some children ended, some not yet.
            for (int i = 0; i < DROPPED; i++) {
                String sleep = i % 2 == 0 ? "0" : "300";
                Process process = RealMode.start(child(natives, "out", "dropped", "sleep", sleep));
                if (i % 4 == 0) {
                    process.waitFor();
                }
            }
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
            List<Long> after = natives.openHandles();
            while (!after.equals(before) && System.nanoTime() < deadline) {
                System.gc();
                Thread.sleep(50);
                after = natives.openHandles();
            }
            assertEquals(before, after, "the bridge's handles before and after");
            assertTrue(after.get(after.size() - 1) < CHILD_PROBE_LIMIT,
                "the children looked for inherited handles among too few values");
        } finally {
            pool.shutdownNow();
        }
    }

    /** The bridge's stand-in makes a thread's event on its first wait, and keeps it. */
    private static void giveThisThreadAnInterruptEvent(WineNatives natives) {
        assertThrows(java.io.IOException.class,
            () -> natives.waitForInterruptibly(WindowsProcessImpl.NO_HANDLE));
    }

    /**
     * The child printed its name, then its open pipe and file handles: each must be one of its
     * standard handles, and each file one of its own.
     */
    private static void checkOwnHandles(String name, String output, File folder) {
        String[] lines = output.split("\n");
        assertEquals(name, lines[0], output);
        int standard = 0;
        for (int i = 1; i < lines.length; i++) {
            String line = lines[i];
            assertTrue(line.endsWith(" stdin") || line.endsWith(" stdout")
                    || line.endsWith(" stderr"),
                name + " holds a handle of another launch: " + line);
            if (folder != null) {
                assertTrue(line.contains(" file "), name + ": " + line);
                String path = VectorText.unescape(line.split(" ")[2]);
                assertTrue(
                    path.endsWith("\\" + name + ".in") || path.endsWith("\\" + name + ".out"),
                    name + " holds " + path);
            }
            standard++;
        }
        assertTrue(standard > 0, name + " listed no standard handle: " + output);
    }

    private interface PerThread { Void run(String thread) throws Exception; }

    /** Runs {@code task} once on each of the pool's threads, all at once, and waits for them. */
    private static void onEveryThread(ExecutorService pool, PerThread task) throws Exception {
        CyclicBarrier barrier = new CyclicBarrier(THREADS);
        List<Future<Void>> running = new ArrayList<>();
        for (int t = 0; t < THREADS; t++) {
            String thread = "t" + t;
            Callable<Void> each = () -> {
                barrier.await(TestThreads.PATIENCE_SECONDS, TimeUnit.SECONDS);
                return task.run(thread);
            };
            running.add(pool.submit(each));
        }
        for (Future<Void> each : running) {
            each.get(240, TimeUnit.SECONDS);
        }
    }

    private static File windowsFile(File file) { return new File(WineNatives.windowsPath(file)); }
}
