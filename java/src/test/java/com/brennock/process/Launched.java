package com.brennock.process;

import java.io.IOException;
import java.util.Arrays;

/** A process started through the builder against a {@link FakeNatives}, with its child. */
final class Launched {
    final WindowsProcess process;
    final FakeNatives.CreateCall call;
    final FakeNatives.Child child;

    private Launched(WindowsProcess process, FakeNatives.CreateCall call) {
        this.process = process;
        this.call = call;
        this.child = call.child;
    }

    /** Starts {@code tool.exe} with all three streams piped. */
    static Launched piped(FakeNatives fake) throws IOException {
        return start(fake, builder(fake, "tool.exe"));
    }

    static Launched start(FakeNatives fake, WindowsProcessBuilder builder) throws IOException {
        WindowsProcess process = (WindowsProcess) builder.start();
        return new Launched(process, fake.lastCreate());
    }

    static WindowsProcessBuilder builder(FakeNatives fake, String... command) {
        return new WindowsProcessBuilder(fake, Arrays.asList(command));
    }

    /** The process handle that create returned. */
    long handle() { return call.processHandle; }

    /** The parent's pipe end in {@code slot}, as create gave it back. */
    long pipeEnd(int slot) { return call.slotsOut[slot]; }
}
