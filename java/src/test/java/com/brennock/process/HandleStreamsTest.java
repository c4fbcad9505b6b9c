package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The streams over pipe handles: unbuffered here, on pipe ends of a child created straight through
 * the model; buffered as a process hands them out, through the builder.
 */
// A watchdog on its own thread: a test stuck in a blocking call that ignores interrupts
// fails instead of holding up the run.
@Timeout(value = 60, threadMode = ThreadMode.SEPARATE_THREAD)
class HandleStreamsTest {
    private static final long NO_HANDLE = WindowsProcessImpl.NO_HANDLE;
    private static final int STDIN = WindowsProcessImpl.STDIN_SLOT;
    private static final int STDOUT = WindowsProcessImpl.STDOUT_SLOT;

    private FakeNatives fake;
    private FakeNatives.Child child;
    private long inputEnd;
    private long outputEnd;
    private HandleOutputStream toChild;
    private HandleInputStream fromChild;

    @BeforeEach
    void createChild() throws IOException {
        fake = new FakeNatives();
        long[] slots = {NO_HANDLE, NO_HANDLE, 0};
        long process = fake.create("tool.exe", null, null, slots, false);
        fake.closeHandle(process);
        child = fake.lastCreate().child;
        inputEnd = slots[STDIN];
        outputEnd = slots[STDOUT];
        toChild = new HandleOutputStream(fake, new OwnedHandle(fake, inputEnd));
        fromChild = new HandleInputStream(fake, new OwnedHandle(fake, outputEnd));
    }

    // ---- Reading ----

    @Test
    void readsWhatThePipeHoldsThenTheEnd() throws Exception {
        child.print(STDOUT, "hello");
        assertEquals(5, fromChild.available());
        byte[] buffer = new byte[12];
        assertEquals(5, fromChild.read(buffer, 2, 10));
        assertEquals("hello", new String(buffer, 2, 5, StandardCharsets.UTF_8));
        assertEquals(0, fromChild.available());
        child.closeOutput(STDOUT);
        assertEquals(-1, fromChild.read(buffer, 0, 12));
        assertEquals(-1, fromChild.read());
        assertEquals(0, fromChild.available());
    }

    @Test
    void aReadTakesWhatOneNativeReadGives() throws Exception {
        fake.setReadLimit(3);
        child.print(STDOUT, "abcdefg\u00ff");
        byte[] buffer = new byte[16];
        assertEquals(3, fromChild.read(buffer));
        assertEquals('d', fromChild.read());
        assertEquals(3, fromChild.read(buffer));
        // A byte above 127 reads as itself, not as a negative number or the end.
        assertEquals(0xC3, fromChild.read());
        assertEquals(0xBF, fromChild.read());
    }

    @Test
    void aReadWaitsForTheChildToWrite() throws Exception {
        TestThreads.Running<Integer> reader = TestThreads.start(() -> fromChild.read());
        reader.awaitBlocked();
        child.print(STDOUT, "x");
        assertEquals('x', (int) reader.result());
    }

    @Test
    void aReadOfNothingReturnsAtOnceWithoutTheNative() throws Exception {
        assertEquals(0, fromChild.read(new byte[4], 4, 0));
        toChild.write(new byte[4], 1, 0);
        assertEquals(0, fake.calls("read"));
        assertEquals(0, fake.calls("write"));
        assertEquals(new ArrayList<String>(), fake.problems());
    }

    // ---- Writing ----

    @Test
    void writesReachTheChildWhole() throws Exception {
        byte[] bytes = "0123456789".getBytes(StandardCharsets.UTF_8);
        toChild.write(bytes, 3, 4);
        toChild.write('!' + 0x100);
        assertEquals("3456!", child.takeInput());
        assertEquals(2, fake.calls("write"));
    }

    @Test
    void aWriteToAChildThatHasGoneFailsAsWindowsSays() throws Exception {
        child.exit(0);
        IOException e = assertThrows(IOException.class, () -> toChild.write(1));
        assertEquals(FakeNatives.windowsError("WriteFile", 232), e.getMessage());
    }

    // ---- Arguments ----

    static Stream<Arguments> badRanges() {
        return Stream.of(Arguments.of(-1, 1), Arguments.of(0, -1), Arguments.of(0, 11),
            Arguments.of(10, 1), Arguments.of(11, 0), Arguments.of(5, Integer.MAX_VALUE),
            Arguments.of(Integer.MAX_VALUE, 1));
    }

    @ParameterizedTest
    @MethodSource("badRanges")
    void aRangeOutsideTheArrayIsRefusedBeforeAnyNativeCall(int offset, int length) {
        byte[] buffer = new byte[10];
        child.print(STDOUT, "data");
        assertThrows(IndexOutOfBoundsException.class, () -> fromChild.read(buffer, offset, length));
        assertThrows(IndexOutOfBoundsException.class, () -> toChild.write(buffer, offset, length));
        assertThrows(IndexOutOfBoundsException.class,
            () -> NullStreams.EMPTY_INPUT.read(buffer, offset, length));
        assertThrows(IndexOutOfBoundsException.class,
            () -> NullStreams.CLOSED_OUTPUT.write(buffer, offset, length));
        assertEquals(0, fake.calls("read"));
        assertEquals(0, fake.calls("write"));
    }

    @Test
    void aNullArrayIsRefused() {
        assertThrows(NullPointerException.class, () -> fromChild.read(null, 0, 1));
        assertThrows(NullPointerException.class, () -> toChild.write(null, 0, 1));
        assertEquals(0, fake.calls("read") + fake.calls("write"));
    }

    // ---- Closing ----

    @Test
    void aClosedStreamRefusesUseAndClosesItsHandleOnce() throws Exception {
        child.print(STDOUT, "unread");
        fromChild.close();
        toChild.close();
        fromChild.close();
        toChild.close();
        assertEquals(1, fake.closeCount(outputEnd));
        assertEquals(1, fake.closeCount(inputEnd));
        assertFalse(child.inputWriterOpen(), "the child sees the end of its input");
        byte[] buffer = new byte[4];
        for (Executable use : Arrays.<Executable>asList(()
                                                            -> fromChild.read(),
                 ()
                     -> fromChild.read(buffer),
                 fromChild::available, () -> toChild.write(1), () -> toChild.write(buffer))) {
            IOException e = assertThrows(IOException.class, use);
            assertEquals("Stream closed", e.getMessage());
        }
        assertEquals(new ArrayList<String>(), fake.problems());
    }

    @Test
    void aCloseDuringABlockedReadWaitsForTheReadToEnd() throws Exception {
        TestThreads.Running<Integer> reader =
            TestThreads.start(() -> fromChild.read(new byte[8], 0, 8));
        reader.awaitBlocked();
        fromChild.close();
        // Closed now, the value could be reused by Windows under the blocked read.
        assertTrue(fake.isOpen(outputEnd));
        child.print(STDOUT, "late");
        assertEquals(4, (int) reader.result());
        assertEquals(1, fake.closeCount(outputEnd));
        assertThrows(IOException.class, () -> fromChild.read());
        assertEquals(new ArrayList<String>(), fake.problems());
    }

    @Test
    void threadsClosingTogetherCloseTheHandleOnce() throws Exception {
        for (int round = 0; round < 50; round++) {
            createChild();
            HandleInputStream stream = fromChild;
            TestThreads.together(8, () -> {
                stream.close();
                return null;
            });
            assertEquals(1, fake.closeCount(outputEnd));
            assertEquals(new ArrayList<String>(), fake.problems());
        }
    }

    @Test
    void aCloseRacingWithUseNeverClosesAHandleInUse() throws Exception {
        for (int round = 0; round < 50; round++) {
            createChild();
            child.print(STDOUT, "some bytes");
            HandleInputStream stream = fromChild;
            AtomicInteger threads = new AtomicInteger();
            TestThreads.together(8, () -> {
                if (threads.getAndIncrement() % 2 == 0) {
                    stream.close();
                    return null;
                }
                try {
                    while (true) {
                        stream.available();
                    }
                } catch (IOException e) {
                    assertEquals("Stream closed", e.getMessage());
                }
                return null;
            });
            stream.close();
            assertEquals(1, fake.closeCount(outputEnd));
            assertEquals(new ArrayList<String>(), fake.problems());
        }
    }

    // ---- The process's streams: buffered as the runtime's ----

    @Test
    void standardOutputIsReadInBlocksAndStandardErrorAsAsked() throws Exception {
        FakeNatives model = new FakeNatives();
        Launched launched = Launched.piped(model);
        char[] hundred = new char[100];
        Arrays.fill(hundred, 'o');
        launched.child.print(STDOUT, new String(hundred));
        launched.child.print(WindowsProcessImpl.STDERR_SLOT, "eee");
        InputStream stdout = launched.process.getInputStream();
        InputStream stderr = launched.process.getErrorStream();
        assertEquals(100, stdout.available());
        for (int i = 0; i < 100; i++) {
            assertEquals('o', stdout.read());
        }
        assertEquals(1, model.calls("read"));
        for (int i = 0; i < 3; i++) {
            assertEquals('e', stderr.read());
        }
        assertEquals(4, model.calls("read"));
    }

    @Test
    void standardInputIsWrittenWhenFlushed() throws Exception {
        FakeNatives model = new FakeNatives();
        Launched launched = Launched.piped(model);
        OutputStream stdin = launched.process.getOutputStream();
        for (int i = 0; i < 10; i++) {
            stdin.write('0' + i);
        }
        assertEquals(0, model.calls("write"));
        stdin.flush();
        assertEquals(1, model.calls("write"));
        assertEquals("0123456789", launched.child.takeInput());
        stdin.write('x');
        stdin.close();
        assertEquals("x", launched.child.takeInput());
        assertFalse(launched.child.inputWriterOpen());
    }

    @Test
    void aMebibyteGoesThroughEachWayIntact() throws Exception {
        FakeNatives model = new FakeNatives();
        model.setReadLimit(8192);
        Launched launched = Launched.piped(model);
        byte[] data = new byte[1 << 20];
        new Random(13).nextBytes(data);

        OutputStream stdin = launched.process.getOutputStream();
        for (int offset = 0; offset < data.length; offset += 1000) {
            stdin.write(data, offset, Math.min(1000, data.length - offset));
        }
        stdin.close();
        assertArrayEquals(data, launched.child.takeInputBytes());

        launched.child.printBytes(STDOUT, data);
        launched.child.exit(0);
        byte[] read = new byte[data.length];
        int total = 0;
        int count;
        InputStream stdout = launched.process.getInputStream();
        while ((count = stdout.read(read, total, Math.min(5000, read.length - total))) > 0) {
            total += count;
        }
        assertEquals(data.length, total);
        assertArrayEquals(data, read);
        assertEquals(-1, stdout.read());
    }

    @Test
    void theNullStreamsHoldNothingAndRefuseEveryWrite() throws Exception {
        InputStream empty = NullStreams.EMPTY_INPUT;
        assertEquals(-1, empty.read());
        assertEquals(-1, empty.read(new byte[3]));
        assertEquals(0, empty.read(new byte[3], 1, 0));
        assertEquals(0, empty.available());
        empty.close();
        assertEquals(-1, empty.read());

        // As the runtime's own stream for an input that is not a pipe: every write, even of
        // nothing, before and after a close; flush and close themselves succeed.
        OutputStream closed = NullStreams.CLOSED_OUTPUT;
        List<Executable> writes = Arrays.asList(()
                                                    -> closed.write(1),
            () -> closed.write(new byte[5], 1, 3), () -> closed.write(new byte[2], 2, 0));
        for (int round = 0; round < 2; round++) {
            for (Executable write : writes) {
                assertEquals("Stream closed", assertThrows(IOException.class, write).getMessage());
            }
            closed.flush();
            closed.close();
        }
    }
}
