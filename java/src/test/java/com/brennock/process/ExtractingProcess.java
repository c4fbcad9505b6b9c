package com.brennock.process;

import com.brennock.process.LoaderFixture.Load;
import com.brennock.process.LoaderFixture.RecordingLinker;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * A VM of its own that extracts with several threads into a shared cache, for {@link
 * ConcurrentExtractionTest}: {@code ExtractingProcess <base folder> <threads>}. It prints {@code
 * ready}, waits for a line on standard input so that the test can start several such VMs at once,
 * extracts, and prints one {@code loaded <path> <SHA-256 of the bytes>} line per thread.
 */
final class ExtractingProcess {
    static final String READY = "ready";
    static final String LOADED = "loaded ";
    static final long WAIT_SECONDS = 60;

    private ExtractingProcess() {}

    /**
     * Loads {@code Quillstead} from {@code threads} threads released together, waiting at most
     * {@link #WAIT_SECONDS} for each step; the first failure of any thread is thrown.
     */
    static void loadAtOnce(int threads, NativeLibrary.Settings settings, RecordingLinker linker)
        throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            CyclicBarrier gate = new CyclicBarrier(threads);
            List<Future<?>> runs = new ArrayList<>();
            for (int i = 0; i < threads; i++) {
                runs.add(pool.submit(() -> {
                    gate.await(WAIT_SECONDS, TimeUnit.SECONDS);
                    NativeLibrary.load("Quillstead", settings, linker);
                    return null;
                }));
            }
            for (Future<?> run : runs) {
                run.get(WAIT_SECONDS, TimeUnit.SECONDS);
            }
        } finally {
            pool.shutdownNow();
        }
    }

    public static void main(String[] args) throws Exception {
        Path base = Paths.get(args[0]);
        int threads = Integer.parseInt(args[1]);
        NativeLibrary.Settings settings =
            LoaderFixture.windows("x86", base, LoaderFixture.resources(base));
        RecordingLinker linker = new RecordingLinker();

        System.out.println(READY);
        System.out.flush();
        BufferedReader in =
            new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        if (in.readLine() == null) {
            System.exit(3);
        }

        loadAtOnce(threads, settings, linker);
        for (Load load : linker.loads) {
            System.out.println(LOADED + load.path + " "
                + PackagedLibrary.sha256Hex(load.bytes, load.bytes.length));
        }
        System.out.flush();
    }
}
