package com.brennock.process;

import static com.brennock.process.FakeNatives.VM_STANDARD_HANDLES;
import static com.brennock.process.FakeNatives.hex;
import static com.brennock.process.FakeNatives.windowsError;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.lang.ProcessBuilder.Redirect;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

// A watchdog on its own thread: a test stuck in a blocking call that ignores interrupts
// fails instead of holding up the run.
@Timeout(value = 60, threadMode = ThreadMode.SEPARATE_THREAD)
class WindowsProcessBuilderTest {
    private static final long NO_HANDLE = WindowsProcessImpl.NO_HANDLE;
    private static final int STDIN = WindowsProcessImpl.STDIN_SLOT;
    private static final int STDOUT = WindowsProcessImpl.STDOUT_SLOT;
    private static final int STDERR = WindowsProcessImpl.STDERR_SLOT;
    private static final File IN = new File("in.txt");
    private static final File OUT = new File("logs/out.txt");
    private static final File ERR = new File("logs/err.txt");

    private final FakeNatives fake = new FakeNatives();

    // ---- Redirects: what create is handed, which files are opened, what the streams are ----

    /** A redirect and what it should become: a pipe, the VM's handle, or a file in a mode. */
    static final class Wiring {
        final String name;
        final Redirect redirect;
        final int openMode;

        Wiring(String name, Redirect redirect, int openMode) {
            this.name = name;
            this.redirect = redirect;
            this.openMode = openMode;
        }

        boolean isFile() { return redirect.file() != null; }

        @Override
        public String toString() {
            return name;
        }
    }

    static Stream<Arguments> everyRedirectCombination() {
        List<Wiring> inputs = Arrays.asList(new Wiring("pipe", Redirect.PIPE, -1),
            new Wiring("inherit", Redirect.INHERIT, -1),
            new Wiring("from", Redirect.from(IN), WindowsHandleIO.READ));
        List<Arguments> rows = new ArrayList<>();
        for (Wiring input : inputs) {
            for (Wiring output : destinations(OUT)) {
                for (Wiring error : destinations(ERR)) {
                    for (boolean merge : new boolean[] {false, true}) {
                        rows.add(Arguments.of(input, output, error, merge));
                    }
                }
            }
        }
        return rows.stream();
    }

    private static List<Wiring> destinations(File file) {
        return Arrays.asList(new Wiring("pipe", Redirect.PIPE, -1),
            new Wiring("inherit", Redirect.INHERIT, -1),
            new Wiring("to", Redirect.to(file), WindowsHandleIO.WRITE),
            new Wiring("appendTo", Redirect.appendTo(file), WindowsHandleIO.APPEND));
    }

    @ParameterizedTest(name = "in {0}, out {1}, err {2}, merged {3}")
    @MethodSource("everyRedirectCombination")
    void wiresEachStreamAsItsRedirectSays(Wiring input, Wiring output, Wiring error, boolean merge)
        throws Exception {
        Wiring[] wirings = {input, output, error};
        Launched launched = Launched.start(fake,
            Launched.builder(fake, "tool.exe")
                .redirectInput(input.redirect)
                .redirectOutput(output.redirect)
                .redirectError(error.redirect)
                .redirectErrorStream(merge));

        // The files, in slot order, each in its mode; the error file not even opened if merged.
        List<String> expectedFiles = new ArrayList<>();
        for (int slot = 0; slot < 3; slot++) {
            boolean used = slot != STDERR || !merge;
            if (used && wirings[slot].isFile()) {
                expectedFiles.add(
                    wirings[slot].redirect.file().getPath() + " mode " + wirings[slot].openMode);
            }
        }
        List<FakeNatives.OpenedFile> opened = fake.openedFiles();
        assertEquals(expectedFiles, describeFiles(opened));

        FakeNatives.CreateCall call = launched.call;
        assertEquals(merge, call.mergeStderr);
        int fileIndex = 0;
        for (int slot = 0; slot < 3; slot++) {
            Wiring wiring = wirings[slot];
            long expectedSlot;
            String childGets;
            if (slot == STDERR && merge) {
                expectedSlot = NO_HANDLE;
                childGets = launched.child.streamOf(STDOUT);
            } else if (wiring.isFile()) {
                expectedSlot = opened.get(fileIndex++).handle;
                childGets = hex(expectedSlot);
            } else if (wiring.redirect == Redirect.INHERIT) {
                expectedSlot = VM_STANDARD_HANDLES[slot];
                childGets = hex(expectedSlot);
            } else {
                expectedSlot = NO_HANDLE;
                childGets = "pipe";
            }
            assertEquals(hex(expectedSlot), hex(call.slotsIn[slot]), "slot " + slot);
            assertEquals(childGets, launched.child.streamOf(slot), "child's stream " + slot);
        }

        // The files are closed as soon as create has returned; the VM's handles never.
        for (FakeNatives.OpenedFile file : opened) {
            assertFalse(fake.isOpen(file.handle), file.toString());
        }
        assertEquals(new ArrayList<String>(), fake.problems());

        // A stream that is not a pipe to this process is a null stream.
        WindowsProcess process = launched.process;
        assertEquals(input.redirect == Redirect.PIPE,
            process.getOutputStream() != NullStreams.CLOSED_OUTPUT);
        if (input.redirect != Redirect.PIPE) {
            // The child cannot read what is written here: the writer is told, nothing is lost.
            IOException e =
                assertThrows(IOException.class, () -> process.getOutputStream().write('x'));
            assertEquals("Stream closed", e.getMessage());
        }
        assertEquals(
            output.redirect == Redirect.PIPE, process.getInputStream() != NullStreams.EMPTY_INPUT);
        assertEquals(error.redirect == Redirect.PIPE && !merge,
            process.getErrorStream() != NullStreams.EMPTY_INPUT);

        // The pipe ends are the streams', the process handle the process's: all closed once.
        launched.child.exit(0);
        assertEquals(0, process.waitFor());
        process.getOutputStream().close();
        process.getInputStream().close();
        process.getErrorStream().close();
        fake.assertEveryHandleClosedOnce();
    }

    private static List<String> describeFiles(List<FakeNatives.OpenedFile> files) {
        List<String> described = new ArrayList<>();
        for (FakeNatives.OpenedFile file : files) {
            described.add(file.toString());
        }
        return described;
    }

    @Test
    void aChildOfAVmWithoutAStandardHandleGetsNone() throws Exception {
        fake.setStandardHandle(STDOUT, 0);
        Launched launched = Launched.start(fake, Launched.builder(fake, "tool.exe").inheritIO());
        assertArrayEquals(new long[] {VM_STANDARD_HANDLES[STDIN], 0, VM_STANDARD_HANDLES[STDERR]},
            launched.call.slotsIn);
        assertEquals("none", launched.child.streamOf(STDOUT));
    }

    @Test
    void whatTheChildWritesToARedirectFileGoesThere() throws Exception {
        Launched launched = Launched.start(
            fake, Launched.builder(fake, "tool.exe").redirectOutput(OUT).redirectErrorStream(true));
        launched.child.print(STDOUT, "out ");
        launched.child.print(STDERR, "err");
        long file = fake.openedFiles().get(0).handle;
        assertEquals(hex(file), launched.child.streamOf(STDERR));
        assertEquals("out err", fake.written(file));
        assertEquals(-1, launched.process.getInputStream().read());
        assertEquals(-1, launched.process.getErrorStream().read());
    }

    // ---- Command line, environment block, directory ----

    static Stream<List<String>> commands() {
        return Stream.of(Arrays.asList("tool.exe"), Arrays.asList("tool.exe", "a b", "", "q\"x"),
            Arrays.asList("C:\\Program Files\\tool.exe", "C:\\dir with space\\"),
            Arrays.asList("run.bat", "a&b", "x|y"));
    }

    @ParameterizedTest
    @MethodSource("commands")
    void createGetsTheCommandLineThatCommandLineBuilds(List<String> command) throws Exception {
        Launched launched = Launched.start(fake, new WindowsProcessBuilder(fake, command));
        assertEquals(CommandLine.build(command.get(0), command.subList(1, command.size())),
            launched.call.commandLine);
    }

    @Test
    void theCommandListIsReadWhenTheProcessStarts() throws Exception {
        List<String> command = new ArrayList<>(Arrays.asList("first.exe"));
        WindowsProcessBuilder builder = new WindowsProcessBuilder(fake, command);
        assertSame(command, builder.command());
        command.set(0, "second.exe");
        command.add("arg");
        Launched.start(fake, builder);
        assertEquals("second.exe arg", fake.lastCreate().commandLine);
        builder.command("third.exe", "x");
        assertEquals(Arrays.asList("third.exe", "x"), builder.command());
        builder.command().add("y");
        Launched.start(fake, builder);
        assertEquals("third.exe x y", fake.lastCreate().commandLine);
    }

    @Test
    void anUntouchedEnvironmentIsInheritedAndTheDirectoryPassedAsItsPath() throws Exception {
        Launched.start(fake, Launched.builder(fake, "tool.exe"));
        assertNull(fake.lastCreate().envBlock);
        assertNull(fake.lastCreate().directory);
        assertEquals(0, fake.calls("environmentBlock"));

        File directory = new File("C:/work/sub");
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe").directory(directory);
        assertSame(directory, builder.directory());
        Launched.start(fake, builder);
        assertEquals(directory.getPath(), fake.lastCreate().directory);
    }

    @Test
    void theEnvironmentIsACaseInsensitiveCopyOfThisProcesssBlock() {
        fake.setEnvironmentBlock("=C:=C:\\work\0Path=C:\\bin\0windir=C:\\Windows\0");
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe");
        Map<String, String> environment = builder.environment();
        assertEquals(Arrays.asList("=C:", "Path", "windir"), new ArrayList<>(environment.keySet()));
        assertEquals("C:\\bin", environment.get("PATH"));
        assertEquals("C:\\work", environment.get("=c:"));
        environment.put("PATH", "D:\\bin");
        assertEquals(3, environment.size());
        assertEquals("D:\\bin", environment.get("path"));
        assertEquals("C:\\Windows", environment.remove("WINDIR"));
        assertSame(environment, builder.environment());
        assertEquals(1, fake.calls("environmentBlock"));

        // Each builder has its own copy.
        assertEquals("C:\\bin", Launched.builder(fake, "tool.exe").environment().get("Path"));
        assertThrows(NullPointerException.class, () -> environment.put(null, "x"));
    }

    @Test
    void ofTwoNamesThatDifferInCaseTheFirstIsKeptAsWindowsFindsIt() {
        fake.setEnvironmentBlock("Tmp=first\0TMP=second\0");
        Map<String, String> environment = Launched.builder(fake, "tool.exe").environment();
        assertEquals(1, environment.size());
        assertEquals("first", environment.get("tmp"));
    }

    @Test
    void aChangedEnvironmentIsPassedAsTheBlockItBuilds() throws Exception {
        fake.setEnvironmentBlock("B=2\0A=1\0");
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe");
        builder.environment().put("c", "3");
        builder.environment().remove("a");
        Launched.start(fake, builder);
        Map<String, String> expected = new TreeMap<>();
        expected.put("B", "2");
        expected.put("c", "3");
        assertEquals(EnvironmentBlock.build(expected), fake.lastCreate().envBlock);

        builder.environment().clear();
        Launched.start(fake, builder);
        assertEquals("\0\0", fake.lastCreate().envBlock);
    }

    // ---- Failures ----

    @Test
    void aFailedCreateNamesTheProgramAndKeepsTheLibrarysException() {
        IOException failure = new IOException(windowsError("CreateProcess", 2));
        fake.failAt("create", 1, failure);
        IOException e = assertThrows(
            IOException.class, () -> Launched.builder(fake, "missing.exe", "x").start());
        assertEquals("Cannot run program \"missing.exe\": " + failure.getMessage(), e.getMessage());
        assertSame(failure, e.getCause());

        fake.failAt("create", 2, failure);
        File directory = new File("work");
        e = assertThrows(IOException.class,
            () -> Launched.builder(fake, "missing.exe").directory(directory).start());
        assertEquals("Cannot run program \"missing.exe\" (in directory \"" + directory.getPath()
                + "\"): " + failure.getMessage(),
            e.getMessage());
        fake.assertEveryHandleClosedOnce();
    }

    static Stream<Arguments> redirectFilesThatCannotBeOpened() {
        return Stream.of(Arguments.of(Redirect.from(IN), Redirect.PIPE, Redirect.PIPE,
                             "cannot open \"" + IN.getPath() + "\" for input"),
            Arguments.of(Redirect.PIPE, Redirect.to(OUT), Redirect.PIPE,
                "cannot open \"" + OUT.getPath() + "\" for output"),
            Arguments.of(Redirect.PIPE, Redirect.INHERIT, Redirect.appendTo(ERR),
                "cannot open \"" + ERR.getPath() + "\" for output"));
    }

    @ParameterizedTest
    @MethodSource("redirectFilesThatCannotBeOpened")
    void aRedirectFileThatCannotBeOpenedIsNamedWithItsDirection(
        Redirect input, Redirect output, Redirect error, String named) {
        IOException failure = new IOException(windowsError("CreateFile", 3));
        fake.failAt("openFile", 1, failure);
        IOException e = assertThrows(IOException.class,
            ()
                -> Launched.builder(fake, "tool.exe")
                       .redirectInput(input)
                       .redirectOutput(output)
                       .redirectError(error)
                       .start());
        assertEquals("Cannot run program \"tool.exe\": " + named + ": " + failure.getMessage(),
            e.getMessage());
        assertSame(failure, e.getCause());
        assertEquals(0, fake.calls("create"));
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void noOtherLaunchsChildInheritsAFileOpenedForThisOne() throws Exception {
        // Between this launch's create and the close of its file, another thread starts a child:
        // it must wait for the launch lock, and its child must not get this launch's file.
        List<TestThreads.Running<Process>> others = new ArrayList<>();
        fake.beforeNextClose(() -> {
            TestThreads.Running<Process> other =
                TestThreads.start(() -> Launched.builder(fake, "other.exe").start());
            others.add(other);
            try {
                TestThreads.awaitCondition(()
                                               -> fake.calls("create") == 2
                        || other.thread.getState() == Thread.State.BLOCKED,
                    "the other launch starts its child or waits for the launch lock");
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        Launched.builder(fake, "tool.exe").redirectOutput(OUT).start();
        others.get(0).result();
        long file = fake.openedFiles().get(0).handle;
        List<FakeNatives.CreateCall> creates = fake.creates();
        assertEquals(2, creates.size());
        assertTrue(creates.get(0).child.inherited.contains(file), "the model passes files on");
        assertFalse(creates.get(1).child.inherited.contains(file),
            "the other child inherited " + hex(file));
        assertFalse(fake.isOpen(file));
    }

    static Stream<Arguments> refusedBeforeAnythingIsOpened() {
        return Stream.of(Arguments.of(Arrays.asList("run.bat", "50%"), null,
                             "Cannot run program \"run.bat\": arguments[0]"),
            Arguments.of(Arrays.asList("tool.exe", "a\0b"), null,
                "Cannot run program \"tool.exe\": arguments[0]"),
            // Windows would stop reading at the NUL and run the child in C:\work.
            Arguments.of(Arrays.asList("tool.exe"), new File("C:\\work\0\\elsewhere"),
                "Cannot run program \"tool.exe\" (in directory \"C:\\work\0\\elsewhere\"): "
                    + "directory \"C:\\work\\u0000\\elsewhere\" contains NUL"));
    }

    @ParameterizedTest
    @MethodSource("refusedBeforeAnythingIsOpened")
    void whatWindowsCannotCarryIsRefusedAsAFailureToRun(
        List<String> command, File directory, String message) {
        WindowsProcessBuilder builder =
            new WindowsProcessBuilder(fake, command).redirectInput(IN).directory(directory);
        IOException e = assertThrows(IOException.class, builder::start);
        assertTrue(e.getMessage().startsWith(message), e.getMessage());
        assertTrue(e.getCause() instanceof IllegalArgumentException, e.getCause().toString());
        assertEquals(0, fake.calls("openFile"));
        assertEquals(0, fake.calls("create"));
    }

    @Test
    void nullsAndAnEmptyCommandAreRefusedAsProcessBuilderRefusesThem() {
        assertThrows(IndexOutOfBoundsException.class,
            () -> new WindowsProcessBuilder(fake, new ArrayList<>()).start());
        NullPointerException e = assertThrows(NullPointerException.class,
            () -> new WindowsProcessBuilder(fake, Arrays.asList("tool.exe", null)).start());
        assertEquals("arguments[0]", e.getMessage());
        // The environment refuses a null at the put, before any start (EnvironmentMapTest).
        assertThrows(NullPointerException.class,
            () -> Launched.builder(fake, "tool.exe").environment().put("A", null));
        assertThrows(
            NullPointerException.class, () -> Launched.builder(fake).command((List<String>) null));
        assertEquals(0, fake.calls("create"));
    }

    @Test
    void redirectsMustSuitTheirStream() {
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe");
        assertThrows(IllegalArgumentException.class, () -> builder.redirectInput(Redirect.to(IN)));
        assertThrows(
            IllegalArgumentException.class, () -> builder.redirectInput(Redirect.appendTo(IN)));
        assertThrows(
            IllegalArgumentException.class, () -> builder.redirectOutput(Redirect.from(OUT)));
        assertThrows(
            IllegalArgumentException.class, () -> builder.redirectError(Redirect.from(ERR)));
        assertThrows(NullPointerException.class, () -> builder.redirectOutput((Redirect) null));
        assertEquals(Redirect.PIPE, builder.redirectInput());
        assertEquals(Redirect.PIPE, builder.redirectOutput());
        assertEquals(Redirect.PIPE, builder.redirectError());
        assertFalse(builder.redirectErrorStream());

        builder.redirectInput(IN).redirectOutput(OUT).redirectError(ERR).redirectErrorStream(true);
        assertEquals(Redirect.from(IN), builder.redirectInput());
        assertEquals(Redirect.to(OUT), builder.redirectOutput());
        assertEquals(Redirect.to(ERR), builder.redirectError());
        assertTrue(builder.redirectErrorStream());
        builder.inheritIO();
        assertEquals(Redirect.INHERIT, builder.redirectInput());
        assertEquals(Redirect.INHERIT, builder.redirectOutput());
        assertEquals(Redirect.INHERIT, builder.redirectError());
    }

    @Test
    void thePublicConstructorsTakeTheCommandWithoutTouchingTheLibrary() {
        List<String> command = new ArrayList<>(Arrays.asList("a.exe", "b"));
        assertSame(command, new WindowsProcessBuilder(command).command());
        assertEquals(
            Arrays.asList("a.exe", "b"), new WindowsProcessBuilder("a.exe", "b").command());
        assertThrows(
            NullPointerException.class, () -> new WindowsProcessBuilder((List<String>) null));
    }

    /** A step of start that fails, and whether start then fails with that same exception. */
    static Stream<Arguments> failureAtEachStep() {
        IOException windows = new IOException(windowsError("Fake", 5));
        return Stream.of(Arguments.of("openFile", 1, windows),
            Arguments.of("standardHandle", 1, windows), Arguments.of("openFile", 2, windows),
            Arguments.of("create", 1, windows),
            Arguments.of("openFile", 1, new IllegalStateException("unexpected")),
            Arguments.of("create", 1, new OutOfMemoryError("native heap")));
    }

    @ParameterizedTest(name = "{0} #{1} throws {2}")
    @MethodSource("failureAtEachStep")
    void aFailureBeforeTheChildRunsLeavesNoHandleOpen(
        String operation, int occurrence, Throwable failure) {
        fake.failAt(operation, occurrence, failure);
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe")
                                            .redirectInput(IN)
                                            .redirectOutput(Redirect.INHERIT)
                                            .redirectError(ERR);
        Throwable thrown = assertThrows(Throwable.class, builder::start);
        if (failure instanceof IOException) {
            assertTrue(thrown.getMessage().startsWith("Cannot run program \"tool.exe\": "));
            assertSame(failure, thrown.getCause());
        } else {
            assertSame(failure, thrown);
        }
        assertEquals(0, fake.calls("terminateProcess"));
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void aFailureAfterTheChildStartedKillsItAndClosesEveryHandle() {
        IllegalStateException failure = new IllegalStateException("unexpected");
        fake.failAt("processId", 1, failure);
        assertSame(failure, assertThrows(IllegalStateException.class, () -> Launched.piped(fake)));
        FakeNatives.Child child = fake.lastCreate().child;
        assertFalse(child.isRunning());
        assertEquals(1, fake.calls("terminateProcess"));
        fake.assertEveryHandleClosedOnce();
    }

    @Test
    void eachStartGivesAProcessWithHandlesOfItsOwn() throws Exception {
        WindowsProcessBuilder builder = Launched.builder(fake, "tool.exe");
        Launched first = Launched.start(fake, builder);
        Launched second = Launched.start(fake, builder);
        assertNotSame(first.process, second.process);
        assertFalse(first.handle() == second.handle());
        for (Launched launched : new Launched[] {first, second}) {
            launched.child.exit(4);
            assertEquals(4, launched.process.waitFor());
            launched.process.getOutputStream().close();
            launched.process.getInputStream().close();
            launched.process.getErrorStream().close();
        }
        fake.assertEveryHandleClosedOnce();
    }
}
