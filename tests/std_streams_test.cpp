// The handle slot protocol of create: for each combination of pipe requests,
// caller handles and the merge flag, which pipes are made, what the child
// gets as its three standard handles, what comes back in the slots, and
// which handles are inheritable afterwards. CreateProcessW is faked; the
// handles are real.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "import_hooks.h"
#include "test_support.h"

namespace {

using host::hooks::Api;
using testsupport::CreateCall;
using testsupport::isInheritable;
using V = testsupport::HandleRef;

// A caller handle is used by its pointer-sized low part: on x86 the upper 32
// bits of the jlong are dropped, on x86-64 the whole value is the handle and
// must reach the child unchanged.
#ifdef _WIN64
constexpr const char *HIGH_BITS_CASE = "high_bits_of_a_caller_handle_kept";
constexpr V CALLER0_HIGH_BITS_AS_USED = V::CALLER0_HIGH_BITS;
#else
constexpr const char *HIGH_BITS_CASE = "high_bits_of_a_caller_handle_ignored";
constexpr V CALLER0_HIGH_BITS_AS_USED = V::CALLER0;
#endif

struct SlotCase {
    const char *name;
    std::vector<V> slotsIn;  // a fourth element is not a slot and must survive
    bool merge;
    std::vector<V> slotsOut;
    V startup[SLOT_COUNT];  // hStdInput, hStdOutput, hStdError as CreateProcessW got them
};

class StdStreams : public testsupport::SlotTableTest,
                   public ::testing::WithParamInterface<SlotCase> {
protected:
    void SetUp() override {
        SlotTableTest::SetUp();
        for (HANDLE handle : callers_) {
            ASSERT_FALSE(isInheritable(handle));
        }
    }
};

TEST_P(StdStreams, SlotsAreWiredAndHandedBack) {
    const SlotCase &c = GetParam();

    const CreateCall call = createWithSlots(c.slotsIn, c.merge);

    ASSERT_NE(call.process, 0) << vm.exceptionClass() << ": " << vm.exceptionMessage();
    EXPECT_FALSE(vm.exceptionPending());
    const auto pipes = host::hooks::createPipeCaptures();
    size_t pipeRequests = 0;
    for (int stream = STDIN_SLOT; stream < SLOT_COUNT; ++stream) {
        pipeRequests += c.slotsIn[stream] == V::NONE && !(stream == STDERR_SLOT && c.merge);
    }
    ASSERT_EQ(pipes.size(), pipeRequests);

    EXPECT_EQ(call.slots, resolve(c.slotsOut));

    const auto captures = host::hooks::createProcessCaptures();
    ASSERT_EQ(captures.size(), 1u);
    const STARTUPINFOW &startup = captures[0].startupInfo;
    const HANDLE childHandles[SLOT_COUNT] = {startup.hStdInput, startup.hStdOutput,
                                             startup.hStdError};
    for (int stream = STDIN_SLOT; stream < SLOT_COUNT; ++stream) {
        EXPECT_EQ(childHandles[stream], handleOf(c.startup[stream]))
            << "standard handle " << stream;
    }

    // Flagging touches only what the child gets (made inheritable) and the
    // parent's pipe ends (made non-inheritable); an ignored slot-2 handle is
    // not even looked at.
    for (const host::hooks::Call &flag : host::hooks::calls(Api::SET_HANDLE_INFORMATION)) {
        const HANDLE handle = reinterpret_cast<HANDLE>(flag.args[0]);
        const bool child = std::count(childHandles, childHandles + SLOT_COUNT, handle) > 0;
        const bool parentEnd = std::count(call.slots.begin(), call.slots.begin() + SLOT_COUNT,
                                          handleToJava(handle)) > 0;
        EXPECT_TRUE(child || parentEnd) << "flagged " << handle;
        EXPECT_EQ(flag.args[2], child ? static_cast<uintptr_t>(HANDLE_FLAG_INHERIT) : 0u);
    }
    for (HANDLE caller : callers_) {
        const bool wired = std::count(childHandles, childHandles + SLOT_COUNT, caller) > 0;
        EXPECT_EQ(isInheritable(caller), wired) << "caller handle " << caller;
    }
    for (int stream = STDIN_SLOT; stream < SLOT_COUNT; ++stream) {
        if (call.slots[stream] != NO_HANDLE) {
            EXPECT_FALSE(isInheritable(handleFromJava(call.slots[stream])))
                << "the parent's end in slot " << stream;
        }
    }

    // Left open: the process and the parent's ends, now Java's. The child's
    // ends and the thread are closed already.
    std::vector<HANDLE> open;
    for (const host::hooks::CreatedHandle &handle : host::hooks::unclosedHandles()) {
        open.push_back(handle.handle);
    }
    std::vector<HANDLE> handedOut = {handleFromJava(call.process)};
    for (int stream = STDIN_SLOT; stream < SLOT_COUNT; ++stream) {
        if (call.slots[stream] != NO_HANDLE) {
            handedOut.push_back(handleFromJava(call.slots[stream]));
        }
    }
    std::sort(open.begin(), open.end());
    std::sort(handedOut.begin(), handedOut.end());
    EXPECT_EQ(open, handedOut);

    testsupport::closeHandedOut(api(), env(), call);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StdStreams,
    ::testing::Values(SlotCase{"three_pipes",
                               {V::NONE, V::NONE, V::NONE},
                               false,
                               {V::IN_WRITE, V::OUT_READ, V::ERR_READ},
                               {V::IN_READ, V::OUT_WRITE, V::ERR_WRITE}},
                      SlotCase{"merged_two_pipes",
                               {V::NONE, V::NONE, V::NONE},
                               true,
                               {V::IN_WRITE, V::OUT_READ, V::NONE},
                               {V::IN_READ, V::OUT_WRITE, V::OUT_WRITE}},
                      SlotCase{"merged_ignores_a_handle_in_slot_2",
                               {V::NONE, V::NONE, V::CALLER2},
                               true,
                               {V::IN_WRITE, V::OUT_READ, V::NONE},
                               {V::IN_READ, V::OUT_WRITE, V::OUT_WRITE}},
                      SlotCase{"caller_handles_everywhere",
                               {V::CALLER0, V::CALLER1, V::CALLER2},
                               false,
                               {V::NONE, V::NONE, V::NONE},
                               {V::CALLER0, V::CALLER1, V::CALLER2}},
                      SlotCase{"caller_handles_merged",
                               {V::CALLER0, V::CALLER1, V::CALLER2},
                               true,
                               {V::NONE, V::NONE, V::NONE},
                               {V::CALLER0, V::CALLER1, V::CALLER1}},
                      SlotCase{"caller_handles_around_a_pipe",
                               {V::CALLER0, V::NONE, V::CALLER2},
                               false,
                               {V::NONE, V::OUT_READ, V::NONE},
                               {V::CALLER0, V::OUT_WRITE, V::CALLER2}},
                      SlotCase{"zero_is_a_caller_handle",
                               {V::ZERO, V::NONE, V::NONE},
                               false,
                               {V::NONE, V::OUT_READ, V::ERR_READ},
                               {V::ZERO, V::OUT_WRITE, V::ERR_WRITE}},
                      SlotCase{"low_half_set_is_a_caller_handle",
                               {V::NONE, V::LOW32, V::NONE},
                               false,
                               {V::IN_WRITE, V::NONE, V::ERR_READ},
                               {V::IN_READ, V::LOW32, V::ERR_WRITE}},
                      SlotCase{HIGH_BITS_CASE,
                               {V::CALLER0_HIGH_BITS, V::NONE, V::NONE},
                               true,
                               {V::NONE, V::OUT_READ, V::NONE},
                               {CALLER0_HIGH_BITS_AS_USED, V::OUT_WRITE, V::OUT_WRITE}},
                      SlotCase{"elements_past_the_third_untouched",
                               {V::NONE, V::NONE, V::NONE, V::CALLER1},
                               false,
                               {V::IN_WRITE, V::OUT_READ, V::ERR_READ, V::CALLER1},
                               {V::IN_READ, V::OUT_WRITE, V::ERR_WRITE}}),
    [](const ::testing::TestParamInfo<SlotCase> &info) { return std::string(info.param.name); });

}  // namespace
