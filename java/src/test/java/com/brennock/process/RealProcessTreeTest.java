package com.brennock.process;

import static com.brennock.process.RealMode.child;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The tree settings' real effect through the real libraries under Wine: a child that starts a
 * grandchild as its first act ({@code quill_child spawn}), the grandchild watched by the id the
 * child prints, through a handle that the class's own bridge holds, so that the test sees it end
 * whatever becomes of the bridge that started the child.
 */
@Tag("wine")
@Timeout(value = 120, threadMode = ThreadMode.SEPARATE_THREAD)
class RealProcessTreeTest extends RealModeTest {
    /** How long Windows may take to end a tree; under Wine it takes milliseconds. */
    private static final int ENDS_WITHIN_MILLIS = 10_000;
    /** How long a process that must live on is watched after its relatives ended. */
    private static final int LIVES_ON_MILLIS = 1_000;
    /** Long enough to outlast any test, short enough that nothing stays for long if all fails. */
    private static final String SLEEP_MILLIS = "60000";

    static Stream<Arguments> destroyingTheTree() {
        return architectures().flatMap(architecture
            -> Stream.of(Arguments.of(architecture, "destroy(), destroysTree",
                             (Consumer<WindowsProcessBuilder>) builder
                             -> builder.destroysTree(true),
                             (Consumer<Process>) Process::destroy),
                Arguments.of(architecture, "destroyForcibly(), destroysTree and endsWithThisVm",
                    (Consumer<WindowsProcessBuilder>) builder
                    -> builder.destroysTree(true).endsWithThisVm(true),
                    (Consumer<Process>) Process::destroyForcibly)));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("destroyingTheTree")
    void destroyingATreeEndsTheChildAndTheGrandchild(String architecture, String name,
        Consumer<WindowsProcessBuilder> settings, Consumer<Process> destroy) throws Exception {
        WineNatives natives = REAL.natives(architecture);
        WindowsProcessBuilder builder = spawning(natives);
        settings.accept(builder);
        try (Tree tree = Tree.start(builder, natives)) {
            destroy.accept(tree.process);
            assertTrue(tree.process.waitFor(ENDS_WITHIN_MILLIS, TimeUnit.MILLISECONDS));
            assertEquals(1, tree.process.exitValue());
            assertTrue(
                tree.hasEnded(tree.grandchild, ENDS_WITHIN_MILLIS), "the grandchild runs on");
            // The job's exit code: the job ended it, not something else.
            assertEquals(1, natives.getExitCodeProcess(tree.grandchild));
        }
    }

    @ParameterizedTest
    @MethodSource("architectures")
    void withoutTheSettingTheGrandchildOutlivesADestroyedChild(String architecture)
        throws Exception {
        WineNatives natives = REAL.natives(architecture);
        try (Tree tree = Tree.start(spawning(natives), natives)) {
            tree.process.destroy();
            assertTrue(tree.hasEnded(tree.child, ENDS_WITHIN_MILLIS), "the child runs on");
            assertEquals(1, tree.process.exitValue());
            assertFalse(tree.hasEnded(tree.grandchild, LIVES_ON_MILLIS), "the grandchild ended");
        }
    }

    /**
     * A second bridge, the VM that ends, starts one tree with {@code endsWithThisVm} and one
     * without; then it ends itself with TerminateProcess. The first tree ends with it; the second,
     * which nothing ties to it, lives on, so it is the job that ended the first (a 64-bit program
     * that Debian's wine starts runs in a kill-on-close job of wine's own, but with silent
     * breakaway: its children are in no job).
     */
    @ParameterizedTest
    @MethodSource("architectures")
    void endingTheVmEndsTheTreesThatEndWithIt(String architecture) throws Exception {
        WineNatives observer = REAL.natives(architecture);
        try (WineNatives vm = WineNatives.start(architecture);
             Tree endsWithIt = Tree.start(spawning(vm).endsWithThisVm(true), observer);
             Tree livesOn = Tree.start(spawning(vm), observer)) {
            vm.terminateBridge(9);
            assertTrue(
                endsWithIt.hasEnded(endsWithIt.child, ENDS_WITHIN_MILLIS), "the child runs on");
            assertTrue(endsWithIt.hasEnded(endsWithIt.grandchild, ENDS_WITHIN_MILLIS),
                "the grandchild runs on");
            assertFalse(livesOn.hasEnded(livesOn.child, LIVES_ON_MILLIS), "the other child ended");
            assertFalse(livesOn.hasEnded(livesOn.grandchild, 0), "the other grandchild ended");
        }
    }

    /** quill_child that starts a grandchild first, prints its id, then its own, then sleeps. */
    private static WindowsProcessBuilder spawning(WineNatives natives) {
        return child(natives, "spawn", "sleep " + SLEEP_MILLIS, "pid", "sleep", SLEEP_MILLIS);
    }

    /**
     * A started child and its grandchild, with a handle to each in the observing bridge, which
     * keeps their ids from being reused while the test watches. Closing it ends both, whatever the
     * test did: a failed test's guard.
     */
    private static final class Tree implements AutoCloseable {
        final Process process;
        private final WineNatives observer;
        long child;
        long grandchild;

        private Tree(Process process, WineNatives observer) {
            this.process = process;
            this.observer = observer;
        }

        static Tree start(WindowsProcessBuilder builder, WineNatives observer) throws IOException {
            Tree tree = new Tree(RealMode.start(builder), observer);
            try {
                BufferedReader lines = new BufferedReader(
                    new InputStreamReader(tree.process.getInputStream(), StandardCharsets.UTF_8));
                tree.grandchild = observer.openProcess(id(lines.readLine(), "grandchild"));
                tree.child = observer.openProcess(id(lines.readLine(), "child"));
                return tree;
            } catch (IOException | RuntimeException | Error e) {
                tree.process.destroy();
                tree.close();
                throw e;
            }
        }

        private static long id(String line, String whose) {
            assertNotNull(line, "the child ended before it printed the " + whose + "'s id");
            return Long.parseLong(line.trim());
        }

        /** Whether the process of this handle has ended, waiting for it up to {@code millis}. */
        boolean hasEnded(long handle, int millis) throws IOException {
            return observer.waitFor(handle, millis);
        }

        @Override
        public void close() {
            for (long handle : new long[] {grandchild, child}) {
                if (handle != 0) {
                    observer.terminateProcess(handle);
                    observer.closeHandle(handle);
                }
            }
        }
    }
}
