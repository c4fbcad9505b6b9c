package com.brennock.process;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;

/**
 * The base of the test classes that drive the real libraries through {@link RealMode}: each class
 * starts a bridge per architecture on first use, and stops them once its tests are done.
 */
abstract class RealModeTest {
    static final RealMode REAL = new RealMode();

    @AfterAll
    static void stopBridges() {
        REAL.close();
    }

    /** The architectures of this run, for each class's {@code @MethodSource("architectures")}. */
    static Stream<String> architectures() { return RealMode.architectures(); }
}
