package com.brennock.process;

import static com.brennock.process.RealMode.child;
import static com.brennock.process.RealMode.readAll;
import static com.brennock.process.RealMode.readText;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.brennock.process.crosscheck.VectorText;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.lang.ProcessBuilder.Redirect;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The process layer against the real libraries under Wine ({@link WineNatives}), with {@code
 * quill_child.exe} as the child: real pipes, files, exit codes, interrupts and messages.
 */
@Tag("wine")
@Timeout(value = 120, threadMode = ThreadMode.SEPARATE_THREAD)
class RealProcessTest extends RealModeTest {
    // ---- Pipes ----

    @ParameterizedTest
    @MethodSource("architectures")
    void aMebibyteGoesEachWayByteExactThenEndOfFile(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        byte[] mebibyte = RealMode.pattern(1 << 20);
        try (RealMode.Children children = new RealMode.Children()) {
            Process in = children.start(child(natives, "drain"));
            try (OutputStream stdin = in.getOutputStream()) {
                stdin.write(mebibyte);
            }
            assertEquals("1048576 pattern\n", readText(in.getInputStream()));
            assertEquals(0, in.waitFor());

            Process out = children.start(child(natives, "bytes", "1048576"));
            assertArrayEquals(mebibyte, readAll(out.getInputStream()));
            assertEquals(0, out.waitFor());
            assertEquals(-1, out.getInputStream().read());
            assertEquals(-1, out.getErrorStream().read());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void aMergedErrorStreamArrivesWithTheOutput(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        try (RealMode.Children children = new RealMode.Children()) {
            Process merged = children.start(
                child(natives, "out", "one", "err", "two", "out", "three")
                    .redirectErrorStream(true));
            assertEquals("one\ntwo\nthree\n", readText(merged.getInputStream()));
            assertEquals(-1, merged.getErrorStream().read());
            assertEquals(0, merged.waitFor());

            Process apart = children.start(child(natives, "out", "one", "err", "two"));
            assertEquals("one\n", readText(apart.getInputStream()));
            assertEquals("two\n", readText(apart.getErrorStream()));
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void availableCountsWhatThePipeHolds(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        try (RealMode.Children children = new RealMode.Children()) {
            Process process = children.start(child(natives, "err", "12345", "sleep", "60000"));
            TestThreads.awaitCondition(() -> {
                try {
                    return process.getErrorStream().available() == 6;
                } catch (IOException e) {
                    throw new IllegalStateException(e);
                }
            }, "the child's line is in the pipe");
            assertEquals(0, process.getInputStream().available());
            process.destroy();
            assertEquals(1, process.waitFor());
            assertEquals("12345\n", readText(process.getErrorStream()));
            assertEquals(0, process.getErrorStream().available());
        }
    }

    // ---- Redirects ----

    @ParameterizedTest
    @MethodSource("architectures")
    void redirectFilesAreTruncatedAppendedToAndRead(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        File truncated = scratchFile(natives, "to.txt", "a longer line that must go\n");
        File appended = scratchFile(natives, "append.txt", "kept\n");
        File input = scratchFile(natives, "from.txt", "read from a file\n");
        try (RealMode.Children children = new RealMode.Children()) {
            Process to = children.start(
                child(natives, "out", "new", "err", "error")
                    .redirectOutput(windowsFile(truncated))
                    .redirectError(Redirect.appendTo(windowsFile(appended))));
            assertEquals(0, to.waitFor());
            assertEquals("new\n", text(truncated));
            assertEquals("kept\nerror\n", text(appended));
            assertEquals(-1, to.getInputStream().read());

            Process from = children.start(child(natives, "echo").redirectInput(windowsFile(input)));
            assertEquals("read from a file\n", readText(from.getInputStream()));
            assertEquals(0, from.waitFor());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void inheritGivesTheBridgesOwnHandlesAndNulDiscards(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        String marker = "inherited by " + architecture + " " + System.nanoTime();
        try (RealMode.Children children = new RealMode.Children()) {
            Process inherit = children.start(
                child(natives, "echo", "out", marker, "err", marker)
                    .redirectInput(Redirect.INHERIT)
                    .redirectError(Redirect.INHERIT));
            assertEquals(WineNatives.BRIDGE_INPUT_TEXT + marker + "\n",
                readText(inherit.getInputStream()));
            assertEquals(0, inherit.waitFor());
            assertTrue(text(natives.bridgeError).endsWith(marker + "\n"));

            Process stdout = children.start(
                child(natives, "out", marker).redirectOutput(Redirect.INHERIT));
            assertEquals(0, stdout.waitFor());
            assertTrue(text(natives.bridgeOutput).endsWith(marker + "\n"));

            // Redirect.DISCARD (Java 9) is Redirect.to(new File("NUL")) on Windows.
            Process discard = children.start(
                child(natives, "out", "gone").redirectOutput(Redirect.to(new File("NUL"))));
            assertEquals(0, discard.waitFor());
            assertEquals(-1, discard.getInputStream().read());
        }
        // The VM's own handles are lent, never closed: the bridge can still use them.
        assertTrue(natives.standardHandle(WindowsProcessImpl.STDOUT_SLOT) != 0);
    }

    static Stream<Arguments> redirectFilesThatCannotBeOpened() {
        return Stream.of(Arguments.of("missing input", "input", "missing.txt", 2),
            Arguments.of("output in a missing folder", "output", "no-such-folder\\out.txt", 3),
            Arguments.of("output that is a folder", "output", "", 5));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("redirectFilesThatCannotBeOpened")
    void aRedirectFileThatCannotBeOpenedIsNamed(
        String name, String direction, String relative, int error) throws Exception {
        for (String architecture : (Iterable<String>) architectures()::iterator) {
            WineNatives natives = REAL.natives(architecture);
            String folder = WineNatives.windowsPath(natives.scratch());
            File file = new File(relative.isEmpty() ? folder : folder + "\\" + relative);
            WindowsProcessBuilder builder = child(natives, "out", "never");
            if (direction.equals("input")) {
                builder.redirectInput(file);
            } else {
                builder.redirectOutput(file);
            }
            IOException e = assertThrows(IOException.class, builder::start);
            String prefix = "Cannot run program \"" + natives.program("quill_child.exe")
                + "\": cannot open \"" + file.getPath() + "\" for " + direction + ": ";
            assertTrue(e.getMessage().startsWith(prefix), e.getMessage());
            assertTrue(e.getCause() instanceof IOException);
            assertEquals(prefix + e.getCause().getMessage(), e.getMessage());
            assertTrue(e.getCause().getMessage().startsWith("CreateFile error=" + error + ", "),
                e.getCause().getMessage());
        }
    }

    // ---- Exit codes and waits ----

    static Stream<Arguments> exitCodes() {
        List<Arguments> rows = new ArrayList<>();
        for (String architecture : (Iterable<String>) architectures()::iterator) {
            for (String code : new String[] {"0", "3", "259", "0xFFFFFFFF"}) {
                rows.add(Arguments.of(architecture, code));
            }
        }
        return rows.stream();
    }

    @ParameterizedTest(name = "{0}: exit {1}")
    @MethodSource("exitCodes")
    void theExitCodeArrivesThroughEveryWait(String architecture, String code) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        int expected = code.startsWith("0x") ? (int) Long.parseLong(code.substring(2), 16)
                                             : Integer.parseInt(code);
        try (RealMode.Children children = new RealMode.Children()) {
            Process waited = children.start(child(natives, "exit", code));
            assertEquals(expected, waited.waitFor());

            Process timed = children.start(child(natives, "exit", code));
            assertTrue(timed.waitFor(60, TimeUnit.SECONDS));
            assertEquals(expected, timed.exitValue());

            Process polled = children.start(child(natives, "exit", code));
            TestThreads.awaitCondition(() -> !polled.isAlive(), "the child has ended");
            assertEquals(expected, polled.exitValue());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void anInterruptEndsTheLibrarysWaitAndLeavesTheChildRunning(String architecture)
        throws Exception {
        WineNatives natives = REAL.natives(architecture);
        try (RealMode.Children children = new RealMode.Children()) {
            Process process = children.start(child(natives, "sleep", "60000"));
            TestThreads.Running<Integer> waiter = TestThreads.start(process::waitFor);
            TestThreads.awaitCondition(
                () -> natives.isWaitingIn(waiter.thread, "waitForInterruptibly"),
                "the waiter is in the library's wait");
            waiter.thread.interrupt();
            assertThrows(InterruptedException.class, waiter::result);
            assertTrue(process.isAlive());
            assertThrows(IllegalThreadStateException.class, process::exitValue);
            process.destroy();
            assertEquals(1, process.waitFor());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void aTimedWaitEndsWithTheTimeOrWithTheChild(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        try (RealMode.Children children = new RealMode.Children()) {
            // The child runs until its input ends: no timing decides what the test sees.
            Process process = children.start(child(natives, "echo", "exit", "7"));
            assertFalse(process.waitFor(100, TimeUnit.MILLISECONDS));
            assertTrue(process.isAlive());
            process.getOutputStream().close();
            assertTrue(process.waitFor(60, TimeUnit.SECONDS));
            assertFalse(process.isAlive());
            assertEquals(7, process.exitValue());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void thePidIsTheOneTheChildHas(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        try (RealMode.Children children = new RealMode.Children()) {
            WindowsProcess process = (WindowsProcess) children.start(child(natives, "pid"));
            long printed = Long.parseLong(readText(process.getInputStream()).trim());
            assertEquals(printed, process.pid());
            assertEquals(0, process.waitFor());
            assertEquals(printed, process.pid());
        }
    }

    // ---- What the child is given ----

    @ParameterizedTest
    @MethodSource("architectures")
    void theEditedEnvironmentIsTheChildsExactly(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        WindowsProcessBuilder builder = child(natives, "env");
        Map<String, String> environment = builder.environment();
        assertTrue(environment.containsKey("Path"), environment.keySet().toString());
        environment.remove("PATH");
        environment.put("QUILL_TEST", "value with \u00fc, \u20ac and \ud83d\ude00");
        environment.put("quill_empty", "");
        try (RealMode.Children children = new RealMode.Children()) {
            Process process = children.start(builder);
            Map<String, String> seen = new TreeMap<>(EnvironmentBlock.NAME_ORDER);
            for (String line : readText(process.getInputStream()).split("\n")) {
                String entry = VectorText.unescape(line);
                int equals = entry.indexOf('=', 1);
                seen.put(entry.substring(0, equals), entry.substring(equals + 1));
            }
            assertEquals(0, process.waitFor());
            // Wine adds its own variables to every block it is given.
            seen.keySet().removeIf(name -> !environment.containsKey(name) && isWines(name));
            assertEquals(new TreeMap<>(environment), new TreeMap<>(seen));
        }
    }

    private static boolean isWines(String name) {
        return name.toUpperCase(java.util.Locale.ROOT).startsWith("WINE")
            || Arrays.asList("SYSTEMROOT", "SYSTEMDRIVE", "COMPUTERNAME")
                   .contains(name.toUpperCase(java.util.Locale.ROOT));
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void theChildRunsInTheDirectoryGiven(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        File folder = new File(natives.scratch(), "w\u00f6rk dir");
        assertTrue(folder.mkdir() || folder.isDirectory());
        String windows = WineNatives.windowsPath(folder);
        try (RealMode.Children children = new RealMode.Children()) {
            Process process = children.start(child(natives, "pwd").directory(new File(windows)));
            assertEquals(windows + "\n", readText(process.getInputStream()));
            assertEquals(0, process.waitFor());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void theArgumentsArriveExactly(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        List<String> arguments = Arrays.asList("args", "two words", "a \"quoted\" one",
            "C:\\dir with space\\", "back\\\\slashes\\\"", "", "n\u00e4me \u4e2d \ud83d\ude00",
            "%PATH%");
        try (RealMode.Children children = new RealMode.Children()) {
            WindowsProcessBuilder builder = child(natives, arguments.toArray(new String[0]));
            Process process = children.start(builder);
            List<String> expected = new ArrayList<>();
            for (String argument : builder.command()) {
                expected.add(VectorText.escape(argument));
            }
            assertEquals(expected,
                Arrays.asList(readText(process.getInputStream()).split("\n", -1))
                    .subList(0, expected.size()));
            assertEquals(0, process.waitFor());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void aBatchFileRunsWithSafeArgumentsAndIsRefusedOthers(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        File script = scratchFile(natives, "echo.bat", "@echo %~1\r\n");
        String program = WineNatives.windowsPath(script);
        try (RealMode.Children children = new RealMode.Children()) {
            Process process = children.start(
                new WindowsProcessBuilder(natives, Arrays.asList(program, "safe words")));
            assertEquals("safe words\r\n", readText(process.getInputStream()));
            assertEquals(0, process.waitFor());

            IOException e = assertThrows(IOException.class,
                () -> children.start(
                    new WindowsProcessBuilder(natives, Arrays.asList(program, "%PATH%"))));
            assertTrue(e.getCause() instanceof IllegalArgumentException, e.toString());
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void aMissingProgramOrDirectoryFailsWithTheLibrarysMessage(String architecture)
        throws Exception {
        WineNatives natives = REAL.natives(architecture);
        String missing = natives.program("no-such-program.exe");
        IOException program = assertThrows(IOException.class,
            () -> new WindowsProcessBuilder(natives, Arrays.asList(missing)).start());
        assertEquals("Cannot run program \"" + missing + "\": " + program.getCause().getMessage(),
            program.getMessage());
        assertTrue(program.getCause().getMessage().startsWith("CreateProcess error=2, "),
            program.getCause().getMessage());

        String folder = WineNatives.windowsPath(new File(natives.scratch(), "no-such-folder"));
        IOException directory = assertThrows(
            IOException.class, () -> child(natives).directory(new File(folder)).start());
        assertEquals("Cannot run program \"" + natives.program("quill_child.exe")
                + "\" (in directory \"" + folder + "\"): " + directory.getCause().getMessage(),
            directory.getMessage());
        assertTrue(directory.getCause().getMessage().startsWith("CreateProcess error="),
            directory.getCause().getMessage());
    }

    /** The README's example, with quill_child as the program. */
    @ParameterizedTest
    @MethodSource("architectures")
    void theReadmeExampleRuns(String architecture) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        List<String> lines = new ArrayList<>();
        Process p = new WindowsProcessBuilder(natives,
            Arrays.asList(natives.program("quill_child.exe"), "out", "Q3 \"final\"", "err",
                "a warning", "pwd", "exit", "3"))
                        .directory(new File("C:/windows/"))
                        .redirectErrorStream(true)
                        .start();
        try {
            p.getOutputStream().close(); // the child reads no input
            try (BufferedReader out = new BufferedReader(
                     new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
                for (String line; (line = out.readLine()) != null;) {
                    lines.add(line);
                }
            }
            int code = p.waitFor();
            assertEquals(Arrays.asList("Q3 \"final\"", "a warning", "C:\\windows"), lines);
            assertEquals(3, code);
        } finally {
            p.destroy();
        }
    }

    // ---- Helpers ----

    /** A file in the bridge's scratch folder with this content, as this machine sees it. */
    private static File scratchFile(WineNatives natives, String name, String content)
        throws IOException {
        File file = new File(natives.scratch(), name);
        Files.write(file.toPath(), content.getBytes(StandardCharsets.UTF_8));
        return file;
    }

    /** The same file as the child sees it. */
    private static File windowsFile(File file) { return new File(WineNatives.windowsPath(file)); }

    private static String text(File file) throws IOException {
        return new String(Files.readAllBytes(file.toPath()), StandardCharsets.UTF_8);
    }
}
