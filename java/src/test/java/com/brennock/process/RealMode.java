package com.brennock.process;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;

/**
 * What the tests of the real libraries share: the architectures to run (the system property
 * {@code quill.wine.architectures}, set by the java_wine_* tests), one bridge per architecture
 * for the test class that asks ({@link #close} in its {@code @AfterAll}), the child program, and a
 * guard that kills every child a test started when it ends.
 */
final class RealMode {
    private static final int WINE_INTERNAL_ERROR_ATTEMPTS = 3;

    private final Map<String, WineNatives> bridges = new LinkedHashMap<>();

    /** The architectures of this run, for {@code @MethodSource}. */
    static Stream<String> architectures() {
        String list = System.getProperty("quill.wine.architectures", "");
        return Arrays.stream(list.split(",")).filter(name -> !name.isEmpty());
    }

    /** The bridge of this architecture, started on first use. */
    synchronized WineNatives natives(String architecture) throws IOException {
        WineNatives natives = bridges.get(architecture);
        if (natives == null) {
            natives = WineNatives.start(architecture);
            bridges.put(architecture, natives);
        }
        return natives;
    }

    /** Stops the bridges started so far. */
    synchronized void close() {
        for (WineNatives natives : bridges.values()) {
            natives.close();
        }
        bridges.clear();
    }

    /** A builder for {@code quill_child.exe} with these commands. */
    static WindowsProcessBuilder child(WineNatives natives, String... commands) {
        List<String> command = new ArrayList<>();
        command.add(natives.program("quill_child.exe"));
        command.addAll(Arrays.asList(commands));
        return new WindowsProcessBuilder(natives, command);
    }

    /**
     * Under load, Wine's CreateProcessW fails now and then with error 1359 (ERROR_INTERNAL_ERROR,
     * about once in 4,000 launches): the library reports it as it must, and a test of something
     * else starts the child again, a few times at most.
     */
    static Process start(WindowsProcessBuilder builder) throws IOException {
        for (int attempt = 1;; attempt++) {
            try {
                return builder.start();
            } catch (IOException e) {
                Throwable cause = e.getCause();
                boolean winesFault = cause != null && cause.getMessage() != null
                    && cause.getMessage().startsWith("CreateProcess error=1359, ");
                if (!winesFault || attempt == WINE_INTERNAL_ERROR_ATTEMPTS) {
                    throw e;
                }
            }
        }
    }

    /** Everything a stream gives until its end. */
    static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[65536];
        for (int count; (count = in.read(buffer)) != -1;) {
            bytes.write(buffer, 0, count);
        }
        return bytes.toByteArray();
    }

    static String readText(InputStream in) throws IOException {
        return new String(readAll(in), StandardCharsets.UTF_8);
    }

    /** The child's test pattern (tests/support/common/byte_pattern.h) from position 0. */
    static byte[] pattern(int count) {
        final int period = 251;
        byte[] bytes = new byte[count];
        for (int position = 0; position < count; position++) {
            bytes[position] = (byte) ((position % period) ^ ((position / period) & 0xFF));
        }
        return bytes;
    }

    /** Kills, on close, every child started through it that still runs: a failed test's guard. */
    static final class Children implements AutoCloseable {
        private final List<Process> started = new ArrayList<>();

        synchronized Process start(WindowsProcessBuilder builder) throws IOException {
            Process process = RealMode.start(builder);
            started.add(process);
            return process;
        }

        @Override
        public synchronized void close() {
            for (Process process : started) {
                process.destroy();
            }
        }
    }
}
