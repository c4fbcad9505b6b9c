package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.brennock.process.LoaderFixture.Load;
import com.brennock.process.LoaderFixture.RecordingLinker;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Many threads, and several VMs, extracting into one cache at the same moment: each must load the
 * jar's bytes from the one cache file, and no temporary file may be left. The cache starts either
 * empty or holding a truncated file, which every extractor then races to replace.
 */
class ConcurrentExtractionTest {
    private static final String DLL = "Quillstead.dll";
    private static final byte[] BYTES = LoaderFixture.dllBytes(4);
    private static final String HASH = PackagedLibrary.sha256Hex(BYTES, BYTES.length);
    private static final int THREADS = 16;
    private static final int ROUNDS = 10;
    private static final int THREADS_PER_VM = 8;
    private static final long WAIT_SECONDS = ExtractingProcess.WAIT_SECONDS;

    @TempDir Path temp;

    /** Packs the DLL under {@code base} and lays out the cache as the round starts it. */
    private static Path prepare(Path base, String start) throws IOException {
        LoaderFixture.packDll(base, "windows-x86", DLL, BYTES);
        Path file = LoaderFixture.cacheFile(LoaderFixture.appDataRoot(base), DLL, BYTES);
        if (start.equals("truncated")) {
            Files.createDirectories(file.getParent());
            Files.write(file, Arrays.copyOf(BYTES, BYTES.length / 3));
        }
        return file;
    }

    @ParameterizedTest
    @ValueSource(strings = {"empty", "truncated"})
    void sixteenThreadsExtractAtOnce(String start) throws Exception {
        for (int round = 0; round < ROUNDS; round++) {
            Path base = temp.resolve("round" + round);
            Path file = prepare(base, start);
            NativeLibrary.Settings settings =
                LoaderFixture.windows("x86", base, LoaderFixture.resources(base));
            RecordingLinker linker = new RecordingLinker();
            ExtractingProcess.loadAtOnce(THREADS, settings, linker);
            assertEquals(THREADS, linker.loads.size(), "loads");
            for (Load load : linker.loads) {
                assertEquals(file.toString(), load.path);
                assertArrayEquals(BYTES, load.bytes);
            }
            assertEnded(base, file);
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"empty", "truncated"})
    void twoVmsExtractIntoTheSameCacheAtOnce(String start) throws Exception {
        Path file = prepare(temp, start);
        List<Child> children = new ArrayList<>();
        try {
            for (int i = 0; i < 2; i++) {
                children.add(new Child(temp));
            }
            for (Child child : children) {
                child.awaitLine(ExtractingProcess.READY);
            }
            for (Child child : children) {
                child.go();
            }
            for (Child child : children) {
                List<String> lines = child.finish();
                List<String> expected = Collections.nCopies(
                    THREADS_PER_VM, ExtractingProcess.LOADED + file + " " + HASH);
                assertEquals(expected, lines);
            }
        } finally {
            for (Child child : children) {
                child.process.destroyForcibly();
            }
        }
        assertEnded(temp, file);
    }

    /** The cache file holds the jar's bytes and no temporary file is left anywhere. */
    private static void assertEnded(Path base, Path file) throws IOException {
        assertArrayEquals(BYTES, Files.readAllBytes(file));
        assertEquals(Collections.emptyList(), LoaderFixture.temporaries(base));
    }

    /** A child VM running {@link ExtractingProcess}, its output read by a thread of its own. */
    private static final class Child {
        final Process process;
        private final BlockingQueue<String> lines = new LinkedBlockingQueue<>();
        private final List<String> seen = new ArrayList<>();
        private final Thread reader;

        Child(Path base) throws IOException, URISyntaxException {
            String classPath = codeSource(NativeLibrary.class) + java.io.File.pathSeparator
                + codeSource(ExtractingProcess.class);
            process = new ProcessBuilder(
                Paths.get(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
                classPath, ExtractingProcess.class.getName(), base.toString(),
                String.valueOf(THREADS_PER_VM))
                          .redirectErrorStream(true)
                          .start();
            reader = new Thread(() -> {
                try (BufferedReader out = new BufferedReader(
                         new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
                    for (String line; (line = out.readLine()) != null;) {
                        lines.add(line);
                    }
                } catch (IOException e) {
                    lines.add("reading the child failed: " + e);
                }
            });
            reader.setDaemon(true);
            reader.start();
        }

        void awaitLine(String expected) throws InterruptedException {
            String line = lines.poll(WAIT_SECONDS, TimeUnit.SECONDS);
            if (!expected.equals(line)) {
                fail("child said " + line + " instead of " + expected + "; then " + drain());
            }
        }

        void go() throws IOException {
            OutputStream in = process.getOutputStream();
            in.write("go\n".getBytes(StandardCharsets.US_ASCII));
            in.flush();
        }

        /** Waits for the child to end (within the bound) and returns what it printed. */
        List<String> finish() throws InterruptedException {
            assertTrue(process.waitFor(WAIT_SECONDS, TimeUnit.SECONDS), "child still runs");
            reader.join(TimeUnit.SECONDS.toMillis(WAIT_SECONDS));
            List<String> output = drain();
            assertEquals(0, process.exitValue(), "child failed: " + output);
            return output;
        }

        private List<String> drain() {
            lines.drainTo(seen);
            return seen;
        }

        private static String codeSource(Class<?> type) throws URISyntaxException {
            return Paths.get(type.getProtectionDomain().getCodeSource().getLocation().toURI())
                .toString();
        }
    }
}
