// How create fails: arguments it refuses, a pipe that cannot be made, a
// program that does not exist, a heap that refuses. In each case what Java
// sees (the exception, result 0, the slots written back) and what the library
// gives back (every copy, borrowed buffer and pipe end, in the fixed order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_hooks.h"
#include "jvm_control.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using host::hooks::Api;
using testsupport::closedHandles;
using testsupport::CreateArguments;
using testsupport::CreateCall;

constexpr DWORD NO_RESOURCES = ERROR_NO_SYSTEM_RESOURCES;  // 1450

// Every case ends with expectEverythingReleased: nothing the call took is
// left.
class CreateFailures : public testsupport::HookedLibraryTest {};

// --- Arguments outside the contract: refused before anything is taken ---

struct RefusedCase {
    const char *name;
    bool nullCommandLine;
    bool nullSlots;
    size_t slotCount;
    const char *exceptionClass;
    const char *message;  // nullptr: any
};

class RefusedArguments : public CreateFailures,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArguments, RaiseWithoutTakingAnything) {
    const RefusedCase &c = GetParam();
    const std::vector<jlong> slots(c.slotCount, NO_HANDLE);
    jstring commandLine = c.nullCommandLine ? nullptr : vm.newString(u"child.exe");
    jlongArray slotArray = c.nullSlots ? nullptr : vm.newLongArray(slots);

    const jlong process = launcher()(env(), commandLine, vm.newString(u"A=1\0\0"s),
                                     vm.newString(u"C:\\"), slotArray, JNI_FALSE);

    EXPECT_EQ(process, 0);
    EXPECT_EQ(vm.exceptionClass(), c.exceptionClass);
    if (c.message != nullptr) {
        EXPECT_EQ(vm.exceptionMessage(), c.message);
    }
    EXPECT_TRUE(host::hooks::log().empty()) << "a Windows or heap call was made";
    EXPECT_EQ(vm.calls(host::JniOp::GET_STRING_CHARS), 0);
    EXPECT_EQ(vm.calls(host::JniOp::GET_LONG_ARRAY_ELEMENTS), 0);
    if (slotArray != nullptr) {
        EXPECT_EQ(vm.longArrayElements(slotArray), slots);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArguments,
    ::testing::Values(
        RefusedCase{"null_command_line", true, false, 3, "java/lang/NullPointerException",
                    "commandLine must not be null"},
        RefusedCase{"null_slots", false, true, 0, "java/lang/NullPointerException",
                    "stdHandleSlots must not be null"},
        RefusedCase{"two_slots", false, false, 2, "java/lang/IllegalArgumentException", nullptr},
        RefusedCase{"no_slots", false, false, 0, "java/lang/IllegalArgumentException", nullptr}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// --- A pipe that cannot be made ---

// Slot values and closed handles of a case, resolved against the run.
using V = testsupport::HandleRef;

struct PipeFailureCase {
    const char *name;
    std::vector<V> slotsIn;
    bool merge;
    int failingPipe;  // which CreatePipe call fails, from 1
    int failingStream;
    std::vector<V> slotsOut;
    std::vector<V> closes;  // CloseHandle calls, in order
};

class PipeFailures : public testsupport::SlotTableTest,
                     public ::testing::WithParamInterface<PipeFailureCase> {};

TEST_P(PipeFailures, EndTheLaunchAndCloseEarlierPipes) {
    const PipeFailureCase &c = GetParam();
    host::hooks::failNth(Api::CREATE_PIPE, c.failingPipe, NO_RESOURCES);
    jvmStubAnswerText("Insufficient system resources exist.");

    const CreateCall call = createWithSlots(c.slotsIn, c.merge);

    EXPECT_EQ(call.process, 0);
    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), "CreatePipe error=1450, Insufficient system resources exist.");
    EXPECT_EQ(host::hooks::calls(Api::CREATE_PIPE).size(), static_cast<size_t>(c.failingPipe))
        << "no pipe after the failed one";
    EXPECT_TRUE(host::hooks::calls(Api::CREATE_PROCESS).empty());

    EXPECT_EQ(call.slots, resolve(c.slotsOut));
    std::vector<HANDLE> expectedCloses;
    for (V value : c.closes) {
        expectedCloses.push_back(handleOf(value));
    }
    EXPECT_EQ(closedHandles(), expectedCloses);
    expectEverythingReleased();

    // Caller handles are wired, and so made inheritable, only for the
    // streams before the failed one.
    for (int slot = STDIN_SLOT; slot < SLOT_COUNT; ++slot) {
        if (c.slotsIn[slot] != V::NONE) {
            const bool wired = slot < c.failingStream && !(slot == STDERR_SLOT && c.merge);
            EXPECT_EQ(testsupport::isInheritable(handleOf(c.slotsIn[slot])), wired)
                << "caller handle in slot " << slot;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeFailures,
    ::testing::Values(PipeFailureCase{"input_pipe",
                                      {V::NONE, V::NONE, V::NONE},
                                      false,
                                      1,
                                      0,
                                      {V::NONE, V::NONE, V::NONE},
                                      {}},
                      PipeFailureCase{"output_pipe",
                                      {V::NONE, V::NONE, V::NONE},
                                      false,
                                      2,
                                      1,
                                      {V::IN_WRITE, V::NONE, V::NONE},
                                      {V::IN_WRITE, V::IN_READ}},
                      PipeFailureCase{"error_pipe",
                                      {V::NONE, V::NONE, V::NONE},
                                      false,
                                      3,
                                      2,
                                      {V::IN_WRITE, V::OUT_READ, V::NONE},
                                      {V::IN_WRITE, V::OUT_READ, V::IN_READ, V::OUT_WRITE}},
                      PipeFailureCase{"error_pipe_after_caller_input",
                                      {V::CALLER0, V::NONE, V::NONE},
                                      false,
                                      2,
                                      2,
                                      {V::NONE, V::OUT_READ, V::NONE},
                                      {V::OUT_READ, V::OUT_WRITE}},
                      // Slots of the failed stream and after it keep the caller's values.
                      PipeFailureCase{"input_pipe_before_caller_handles",
                                      {V::NONE, V::CALLER1, V::CALLER2},
                                      false,
                                      1,
                                      0,
                                      {V::NONE, V::CALLER1, V::CALLER2},
                                      {}},
                      PipeFailureCase{"output_pipe_before_a_caller_error_handle",
                                      {V::NONE, V::NONE, V::CALLER2},
                                      false,
                                      2,
                                      1,
                                      {V::IN_WRITE, V::NONE, V::CALLER2},
                                      {V::IN_WRITE, V::IN_READ}},
                      // Merging never got its turn: slot 2 is not cleared.
                      PipeFailureCase{"output_pipe_when_merged",
                                      {V::NONE, V::NONE, V::CALLER2},
                                      true,
                                      2,
                                      1,
                                      {V::IN_WRITE, V::NONE, V::CALLER2},
                                      {V::IN_WRITE, V::IN_READ}}),
    [](const ::testing::TestParamInfo<PipeFailureCase> &info) {
        return std::string(info.param.name);
    });

// --- A program that does not exist (the real CreateProcessW) ---

struct MissingProgramCase {
    const char *name;
    const char *vmText;  // nullptr: the VM has no text
    const char *message;
};

class MissingProgram : public CreateFailures,
                       public ::testing::WithParamInterface<MissingProgramCase> {};

TEST_P(MissingProgram, RaisesAndClosesEveryPipeEnd) {
    const MissingProgramCase &c = GetParam();
    if (c.vmText != nullptr) {
        jvmStubAnswerText(c.vmText);
    } else {
        jvmStubAnswerZero();
    }
    CreateArguments arguments;
    arguments.commandLine =
        u"\"" + testsupport::units(host::programDirectory()) + u"quill_no_such_program.exe\" out x";

    const CreateCall call = create(arguments);

    EXPECT_EQ(call.process, 0);
    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), c.message);
    const auto captures = host::hooks::createProcessCaptures();
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_FALSE(captures[0].result);

    // The slots still name the parent's ends, which are closed now: first
    // the parent's ends, then the child's.
    const testsupport::PipeEnds ends = testsupport::pipeEndsOf(arguments.slots, false);
    EXPECT_EQ(call.slots, (std::vector<jlong>{handleToJava(ends.write[STDIN_SLOT]),
                                              handleToJava(ends.read[STDOUT_SLOT]),
                                              handleToJava(ends.read[STDERR_SLOT])}));
    EXPECT_EQ(closedHandles(),
              (std::vector<HANDLE>{ends.write[STDIN_SLOT], ends.read[STDOUT_SLOT],
                                   ends.read[STDERR_SLOT], ends.read[STDIN_SLOT],
                                   ends.write[STDOUT_SLOT], ends.write[STDERR_SLOT]}));
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingProgram,
    ::testing::Values(MissingProgramCase{"with_vm_text", "File not found.",
                                         "CreateProcess error=2, File not found."},
                      MissingProgramCase{"without_vm_text", nullptr,
                                         "CreateProcess failed, error=2"}),
    [](const ::testing::TestParamInfo<MissingProgramCase> &info) {
        return std::string(info.param.name);
    });

// --- The heap refuses the command-line copy ---

TEST_F(CreateFailures, HeapRefusalRaisesOutOfMemoryError) {
    host::hooks::failNth(Api::MALLOC, 1, ERROR_NOT_ENOUGH_MEMORY);
    CreateArguments arguments;
    arguments.commandLine = u"child.exe";

    const CreateCall call = create(arguments);

    EXPECT_EQ(call.process, 0);
    EXPECT_EQ(vm.exceptionClass(), "java/lang/OutOfMemoryError");
    EXPECT_EQ(vm.faultsInjected(), 0) << "the library's own error, not the VM's";
    EXPECT_TRUE(host::hooks::calls(Api::CREATE_PIPE).empty());
    EXPECT_TRUE(host::hooks::calls(Api::CREATE_PROCESS).empty());
    EXPECT_EQ(call.slots, (std::vector<jlong>{NO_HANDLE, NO_HANDLE, NO_HANDLE}));
    expectEverythingReleased();
}

TEST_F(CreateFailures, HeapRefusalWithoutTheErrorClassLeavesTheVmsError) {
    host::hooks::failNth(Api::MALLOC, 1, ERROR_NOT_ENOUGH_MEMORY);
    vm.failNth(host::JniOp::FIND_CLASS, 1);
    CreateArguments arguments;
    arguments.commandLine = u"child.exe";

    const CreateCall call = create(arguments);

    EXPECT_EQ(call.process, 0);
    EXPECT_EQ(vm.exceptionMessage(), "host VM fault injected into FindClass");
    EXPECT_EQ(vm.faultsInjected(), 1);
    expectEverythingReleased();
}

// --- A string too long for its copy's byte count (32-bit heaps) ---

// Which string of create is too long; the others are ordinary. A length that
// makes the copy's size (units and NULs, two bytes each) reach 2^32 would
// wrap to a tiny allocation on a 32-bit heap.
struct OverlongCase {
    const char *name;
    jsize commandLineUnits;  // 0: an ordinary command line
    jsize directoryUnits;    // 0: an ordinary directory
    jsize envBlockUnits;     // 0: an ordinary block
    int copiesBefore;        // strings create copies before the long one
};

class OverlongStrings : public testsupport::HookedLibraryTest,
                        public ::testing::WithParamInterface<OverlongCase> {
protected:
    // The VM reports the length without any characters behind it.
    jstring stringOf(jsize units, const std::u16string &ordinary) {
        return units != 0 ? vm.newUnbackedString(units) : vm.newString(ordinary);
    }
};

TEST_P(OverlongStrings, RaiseOutOfMemoryErrorBeforeTakingAnything) {
    if (sizeof(void *) == 8) {
        GTEST_SKIP() << "a 64-bit size_t holds these byte counts: nothing overflows";
    }
    const OverlongCase &c = GetParam();
    const std::vector<jlong> slotsIn(3, -1);
    jlongArray slots = vm.newLongArray(slotsIn);
    jstring commandLine = stringOf(c.commandLineUnits, u"child.exe");
    jstring directory = stringOf(c.directoryUnits, u"C:\\");
    jstring envBlock = stringOf(c.envBlockUnits, std::u16string(u"A=1\0\0", 5));

    const jlong process = launcher()(env(), commandLine, envBlock, directory, slots, JNI_FALSE);

    EXPECT_EQ(process, 0);
    EXPECT_EQ(vm.exceptionClass(), "java/lang/OutOfMemoryError");
    EXPECT_EQ(vm.faultsInjected(), 0) << "the library's own error, not the VM's";
    // Only the strings before the long one were copied (and given back).
    const size_t copies = static_cast<size_t>(c.copiesBefore);
    EXPECT_EQ(host::hooks::calls(host::hooks::Api::MALLOC).size(), copies)
        << "an allocation was made for the long string";
    EXPECT_EQ(vm.calls(host::JniOp::GET_STRING_CHARS), c.copiesBefore)
        << "the long string's characters were asked for";
    EXPECT_EQ(vm.calls(host::JniOp::GET_LONG_ARRAY_ELEMENTS), 0);
    EXPECT_TRUE(host::hooks::liveBlocks().empty()) << "a copy was not freed";
    EXPECT_TRUE(host::hooks::unknownFrees().empty());
    EXPECT_TRUE(host::hooks::calls(host::hooks::Api::CREATE_PIPE).empty());
    EXPECT_TRUE(host::hooks::calls(host::hooks::Api::CREATE_PROCESS).empty());
    EXPECT_EQ(vm.longArrayElements(slots), slotsIn);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlongStrings,
    ::testing::Values(OverlongCase{"command_line", 0x7FFFFFFF, 0, 0, 0},
                      OverlongCase{"directory", 0, 0x7FFFFFFF, 0, 1},
                      // Two NULs follow a block: one unit fewer already overflows.
                      OverlongCase{"environment_block", 0, 0, 0x7FFFFFFE, 2}),
    [](const ::testing::TestParamInfo<OverlongCase> &info) {
        return std::string(info.param.name);
    });

}  // namespace
