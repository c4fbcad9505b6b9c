package com.brennock.process;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.Timeout.ThreadMode;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/** The bridge itself: a bridge that ends fails what waits on it, and everything after, at once. */
@Tag("wine")
@Timeout(value = 120, threadMode = ThreadMode.SEPARATE_THREAD)
class WineNativesTest {
    static Stream<String> architectures() { return RealMode.architectures(); }

    @ParameterizedTest
    @MethodSource("architectures")
    void aBridgeThatEndsFailsThePendingCallAndEveryLaterOneNamingWhy(String architecture)
        throws Exception {
        WineNatives natives = WineNatives.start(architecture);
        try {
            Process sleeper = RealMode.start(RealMode.child(natives, "sleep", "20000"));
            TestThreads.Running<Integer> waiter = TestThreads.start(sleeper::waitFor);
            TestThreads.awaitCondition(
                () -> natives.isWaitingIn(waiter.thread, "waitForInterruptibly"),
                "the waiter is in the library's wait");

            // A request the bridge does not know ends it, as a broken JNI rule does.
            IllegalStateException fatal = assertThrows(
                IllegalStateException.class, () -> natives.call("noSuchNative", frame -> {}));
            assertTrue(fatal.getMessage().contains("exit code 4: no such method: noSuchNative"),
                fatal.getMessage());
            IllegalStateException pending =
                assertThrows(IllegalStateException.class, waiter::result);
            assertEquals(fatal.getMessage(), pending.getMessage());
            IllegalStateException later =
                assertThrows(IllegalStateException.class, () -> natives.available(0));
            assertEquals(fatal.getMessage(), later.getMessage());
        } finally {
            natives.close();
        }
    }
}
