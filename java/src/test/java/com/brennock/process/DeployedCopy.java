package com.brennock.process;

import java.io.IOException;

/**
 * Run inside a class loader of its own that holds the jar's classes and the test's, as an
 * application server loads a deployment: starts a process against a {@link FakeNatives} of that
 * loader and drops it unclosed, and tells whether that loader's cleaner thread runs. {@link
 * HandleCleanerTest} calls these by reflection.
 */
final class DeployedCopy {
    private DeployedCopy() {}

    /** Starts {@code tool.exe} with three pipes and keeps nothing that reaches it. */
    static void startAndDrop() throws IOException { Launched.piped(new FakeNatives()); }

    /** Whether this loader's cleaner has a thread running. */
    static boolean cleanerRunning() { return HandleCleaner.runningThread() != null; }
}
