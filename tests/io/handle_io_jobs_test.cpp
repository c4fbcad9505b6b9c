// createInJobs, createJob and terminateJob through QuillsteadIO.dll's exports,
// with real children and grandchildren under Wine: the child is in each job
// it was given before it runs, ending a job ends the tree, a job that cannot
// be joined leaves no child running, and no grandchild escapes a job even
// when the launching thread is held up between creating and assigning.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "handle_io_support.h"
#include "import_hooks.h"
#include "jvm_control.h"
#include "start_process.h"

namespace {

using host::hooks::Api;
using testsupport::ChildGuard;
using testsupport::CreateCall;
using testsupport::Watchdog;

constexpr DWORD WATCHDOG_MS = 30000;
// Long enough to outlive any test; a process the test does not end is ended
// with the test program's job.
const std::wstring LINGER = L"sleep 60000";
// What the child asks of the grandchild it starts as its first act.
const std::wstring SPAWN_LINGERING = L"spawn \"" + LINGER + L"\"";

// A process by its id, with the rights the tests need; NULL once it is gone.
HANDLE openProcess(DWORD pid) {
    return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, pid);
}

bool isInJob(HANDLE process, HANDLE job) {
    BOOL inJob = FALSE;
    EXPECT_TRUE(IsProcessInJob(process, job, &inJob)) << "error " << GetLastError();
    return inJob != FALSE;
}

// The exit code once the process has ended, under a watchdog.
DWORD exitCodeAfterEnd(HANDLE process) {
    Watchdog watchdog("waiting for a process to end", WATCHDOG_MS);
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
}

bool stillRuns(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// The first line a pipe carries, without its newline: the child's report of
// the grandchild it started. Read a byte at a time, so nothing after it is
// taken, under a watchdog.
std::string readLine(HANDLE pipe) {
    Watchdog watchdog("reading a line from a child", WATCHDOG_MS);
    std::string line;
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(pipe, &byte, 1, &got, nullptr) && got == 1 && byte != '\n') {
        line += byte;
    }
    return line;
}

// The grandchild a child reported on its first line, opened.
HANDLE reportedGrandchild(HANDLE pipe) {
    const std::string line = readLine(pipe);
    const DWORD pid = strtoul(line.c_str(), nullptr, 10);
    EXPECT_NE(pid, 0u) << "the child reported no grandchild: '" << line << "'";
    HANDLE grandchild = pid == 0 ? NULL : openProcess(pid);
    EXPECT_NE(grandchild, nullptr) << "grandchild " << pid << ": error " << GetLastError();
    return grandchild;
}

class Jobs : public testsupport::HandleIoTest {
protected:
    // createInJobs for quill_child with the commands, every stream a pipe.
    CreateCall launchInJobs(const std::wstring &commands, jlong job, jlong secondJob) {
        CreateCall call;
        call.commandLine = vm.newString(testsupport::units(testsupport::childCommand(commands)));
        call.slotArray = vm.newLongArray({NO_HANDLE, NO_HANDLE, NO_HANDLE});
        call.process = io().createInJobs(env(), nullptr, call.commandLine, nullptr, nullptr,
                                         call.slotArray, JNI_FALSE, job, secondJob);
        call.slots = vm.longArrayElements(call.slotArray);
        return call;
    }

    jlong createJob(bool killOnClose) {
        const jlong job = io().createJob(env(), nullptr, killOnClose ? JNI_TRUE : JNI_FALSE);
        EXPECT_NE(job, 0) << vm.exceptionMessage();
        return job;
    }

    // Closed through Quillstead.dll, as Java closes a job handle.
    void closeJob(jlong job) { api().closeHandle(env(), nullptr, job); }
};

// ---- the child is in each job it is given ----------------------------------

struct MembershipCase {
    const char *name;
    bool first;   // a job is given as job
    bool second;  // a job is given as secondJob
};

class JobMembership : public Jobs, public ::testing::WithParamInterface<MembershipCase> {};

TEST_P(JobMembership, ChildIsInEachJobGivenAndEndsWithIt) {
    const MembershipCase &c = GetParam();
    const jlong first = c.first ? createJob(false) : NO_HANDLE;
    const jlong second = c.second ? createJob(false) : NO_HANDLE;
    const jlong other = createJob(false);  // given to no one

    const CreateCall call = launchInJobs(LINGER, first, second);

    ASSERT_NE(call.process, 0) << vm.exceptionMessage();
    ChildGuard child(handleFromJava(call.process));
    for (jlong job : {first, second}) {
        if (job != NO_HANDLE) {
            EXPECT_TRUE(isInJob(child.get(), handleFromJava(job)));
        }
    }
    EXPECT_FALSE(isInJob(child.get(), handleFromJava(other)));

    // Either job reaches the child; the one joined last is nested in the other.
    const jlong ender = second != NO_HANDLE ? second : first;
    io().terminateJob(env(), nullptr, ender, 7);
    EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
    EXPECT_EQ(exitCodeAfterEnd(child.get()), 7u);

    for (jlong job : {first, second, other}) {
        if (job != NO_HANDLE) {
            closeJob(job);
        }
    }
    child.release();
    testsupport::closeHandedOut(api(), env(), call);
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, JobMembership,
                         ::testing::Values(MembershipCase{"first_job_only", true, false},
                                           MembershipCase{"second_job_only", false, true},
                                           MembershipCase{"both_jobs", true, true}),
                         [](const ::testing::TestParamInfo<MembershipCase> &info) {
                             return std::string(info.param.name);
                         });

// ---- ending a job ends the tree ---------------------------------------------

// How the test ends the child, and whether its grandchild goes with it.
enum class Ending { TERMINATE_JOB, CLOSE_KILL_ON_CLOSE_JOB, TERMINATE_CHILD_ONLY };

struct TreeCase {
    const char *name;
    Ending ending;
    bool grandchildEnds;
};

class TreeEnding : public Jobs, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeEnding, GrandchildEndsOnlyWithTheJob) {
    const TreeCase &c = GetParam();
    jlong job = createJob(c.ending == Ending::CLOSE_KILL_ON_CLOSE_JOB);

    // The child starts the grandchild as its first act, then lingers too.
    const CreateCall call = launchInJobs(SPAWN_LINGERING + L" " + LINGER, job, NO_HANDLE);

    ASSERT_NE(call.process, 0) << vm.exceptionMessage();
    ChildGuard child(handleFromJava(call.process));
    ChildGuard grandchild(reportedGrandchild(handleFromJava(call.slots[STDOUT_SLOT])));
    ASSERT_NE(grandchild.get(), nullptr);
    EXPECT_TRUE(isInJob(grandchild.get(), handleFromJava(job)));

    switch (c.ending) {
        case Ending::TERMINATE_JOB:
            io().terminateJob(env(), nullptr, job, 9);
            EXPECT_FALSE(vm.exceptionPending()) << vm.exceptionMessage();
            break;
        case Ending::CLOSE_KILL_ON_CLOSE_JOB:
            closeJob(job);
            job = NO_HANDLE;
            break;
        case Ending::TERMINATE_CHILD_ONLY:
            api().terminateProcess(env(), nullptr, call.process);
            break;
    }

    exitCodeAfterEnd(child.get());
    if (c.grandchildEnds) {
        const DWORD code = exitCodeAfterEnd(grandchild.get());
        if (c.ending == Ending::TERMINATE_JOB) {
            EXPECT_EQ(code, 9u);
        }
    } else {
        EXPECT_TRUE(stillRuns(grandchild.get())) << "the grandchild ended with the child";
    }

    if (job != NO_HANDLE) {
        closeJob(job);
    }
    child.release();
    testsupport::closeHandedOut(api(), env(), call);
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeEnding,
    ::testing::Values(TreeCase{"terminate_job", Ending::TERMINATE_JOB, true},
                      TreeCase{"close_kill_on_close_job", Ending::CLOSE_KILL_ON_CLOSE_JOB, true},
                      TreeCase{"terminate_child_only", Ending::TERMINATE_CHILD_ONLY, false}),
    [](const ::testing::TestParamInfo<TreeCase> &info) { return std::string(info.param.name); });

// ---- createJob ---------------------------------------------------------------

class NewJob : public Jobs, public ::testing::WithParamInterface<bool> {};

// Seen by what closing it does (Wine reports no limits when asked): a child
// in a kill-on-close job ends with the job's last handle, one in a plain job
// lives on.
TEST_P(NewJob, IsNeverInheritableAndKillsOnCloseOnlyWhenAsked) {
    const bool killOnClose = GetParam();

    const jlong job = createJob(killOnClose);

    ASSERT_NE(job, 0);
    EXPECT_FALSE(testsupport::isInheritable(handleFromJava(job)));
    ChildGuard child(testsupport::startChild(LINGER));
    ASSERT_NE(child.get(), nullptr);
    ASSERT_TRUE(AssignProcessToJobObject(handleFromJava(job), child.get()))
        << "error " << GetLastError();
    closeJob(job);
    if (killOnClose) {
        exitCodeAfterEnd(child.get());
    } else {
        EXPECT_EQ(WaitForSingleObject(child.get(), 200), static_cast<DWORD>(WAIT_TIMEOUT))
            << "the child ended with a plain job";
    }
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(Cases, NewJob, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "kill_on_close" : "plain");
                         });

// ---- failures ------------------------------------------------------------------

struct JobCallFailure {
    const char *name;
    Api api;
    bool killOnClose;
    const char *message;
};

class JobCallFailures : public Jobs, public ::testing::WithParamInterface<JobCallFailure> {};

TEST_P(JobCallFailures, RaiseAndLeaveNothingOpen) {
    const JobCallFailure &c = GetParam();
    host::hooks::failNth(c.api, 1, ERROR_NO_SYSTEM_RESOURCES);
    jvmStubAnswerText("Out of resources.");

    const jlong job = io().createJob(env(), nullptr, c.killOnClose ? JNI_TRUE : JNI_FALSE);

    EXPECT_EQ(job, 0);
    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), c.message);
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobCallFailures,
    ::testing::Values(JobCallFailure{"create_job_object", Api::CREATE_JOB_OBJECT, false,
                                     "CreateJobObject error=1450, Out of resources."},
                      JobCallFailure{"set_information_job_object", Api::SET_INFORMATION_JOB_OBJECT,
                                     true,
                                     "SetInformationJobObject error=1450, Out of resources."}),
    [](const ::testing::TestParamInfo<JobCallFailure> &info) {
        return std::string(info.param.name);
    });

TEST_F(Jobs, TerminatingNoJobRaisesWithoutTouchingThisProcess) {
    jvmStubAnswerZero();

    for (const testsupport::NoHandleValue &value : testsupport::NO_HANDLE_VALUES) {
        SCOPED_TRACE(value.name);
        vm.clearException();
        io().terminateJob(env(), nullptr, value.value, 3);

        EXPECT_EQ(vm.exceptionMessage(), "TerminateJobObject failed, error=6");
        const auto calls = host::hooks::calls(Api::TERMINATE_JOB_OBJECT);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().args[0], reinterpret_cast<uintptr_t>(value.reachingWindows));
    }
}

// A child whose first act is to make a file: it makes it only if it ran.
struct AdmissionCase {
    const char *name;
    Api failing;  // Api::COUNT: nothing fails
    int nth;
    const char *message;  // nullptr: the launch succeeds
};

class Admission : public Jobs, public ::testing::WithParamInterface<AdmissionCase> {};

TEST_P(Admission, AChildThatCannotJoinItsJobsNeverRuns) {
    const AdmissionCase &c = GetParam();
    testsupport::TempDirectory directory;
    const std::wstring witness = directory / L"ran.txt";
    const jlong first = createJob(false);
    const jlong second = createJob(false);
    if (c.failing != Api::COUNT) {
        host::hooks::failNth(c.failing, c.nth, ERROR_ACCESS_DENIED);
    }
    jvmStubAnswerText("Access is denied.");

    const CreateCall call = launchInJobs(L"touch \"" + witness + L"\"", first, second);

    const auto launched = host::hooks::createProcessCaptures();
    ASSERT_EQ(launched.size(), 1u);
    ASSERT_TRUE(launched[0].result);
    if (c.message == nullptr) {
        ASSERT_NE(call.process, 0) << vm.exceptionMessage();
        EXPECT_EQ(exitCodeAfterEnd(handleFromJava(call.process)), 0u);
        EXPECT_EQ(GetFileAttributesW(witness.c_str()) != INVALID_FILE_ATTRIBUTES, true)
            << "the child did not make its file: the check below would prove nothing";
        testsupport::closeHandedOut(api(), env(), call);
    } else {
        EXPECT_EQ(call.process, 0);
        EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
        EXPECT_EQ(vm.exceptionMessage(), c.message);
        // Gone, or going with the exit code it was ended with.
        HANDLE child = openProcess(launched[0].processInformation.dwProcessId);
        if (child != NULL) {
            EXPECT_EQ(exitCodeAfterEnd(child), static_cast<DWORD>(TERMINATED_EXIT_CODE));
            CloseHandle(child);
        }
        EXPECT_EQ(GetFileAttributesW(witness.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the child ran before it was ended";
    }
    closeJob(first);
    closeJob(second);
    expectEverythingReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Admission,
    ::testing::Values(AdmissionCase{"nothing_fails", Api::COUNT, 0, nullptr},
                      AdmissionCase{"first_assignment", Api::ASSIGN_PROCESS_TO_JOB_OBJECT, 1,
                                    "AssignProcessToJobObject error=5, Access is denied."},
                      AdmissionCase{"second_assignment", Api::ASSIGN_PROCESS_TO_JOB_OBJECT, 2,
                                    "AssignProcessToJobObject error=5, Access is denied."},
                      AdmissionCase{"resume", Api::RESUME_THREAD, 1,
                                    "ResumeThread error=5, Access is denied."}),
    [](const ::testing::TestParamInfo<AdmissionCase> &info) {
        return std::string(info.param.name);
    });

// ---- no escape -------------------------------------------------------------------

// The launching thread held up this long between creating the child and
// putting it in its job: long enough for a running child to have started
// its grandchild under Wine (it takes it about 5 ms to reach its own code).
constexpr DWORD ASSIGNMENT_DELAY_MS = 50;
constexpr int ESCAPE_LAUNCHES = 200;
// Enough to see escapes where nearly every grandchild escapes.
constexpr int ORDINARY_LAUNCHES = 100;
// The child starts its grandchild, then lingers, so that it is still there
// to be put in the job however late that comes.
const std::wstring SPAWN_THEN_LINGER = SPAWN_LINGERING + L" " + LINGER;

// Hundreds of launches: CTest runs these on their own (handle_io_jobs_escape_proof).
// Under load Wine now and then fails a CreateProcessW with its internal error
// (1359), the library's or the child's own: such a launch has no grandchild
// to count, and is made again, a few times at the most.
class JobEscape : public Jobs {
protected:
    static constexpr int MOST_UNBORN = 20;

    // What became of one launch's grandchild.
    enum class Fate { JOINED, ESCAPED, UNBORN };

    // Whether the grandchild the child reported on out is in job; ends it.
    // A child that reported none says why on err.
    static Fate fateOf(HANDLE out, HANDLE err, HANDLE job, std::string *why) {
        const std::string line = readLine(out);
        const DWORD pid = strtoul(line.c_str(), nullptr, 10);
        if (pid == 0) {
            *why = line + testsupport::readAll(err);
            return Fate::UNBORN;
        }
        HANDLE grandchild = openProcess(pid);
        EXPECT_NE(grandchild, nullptr) << "grandchild " << pid << ": error " << GetLastError();
        if (grandchild == NULL) {
            return Fate::ESCAPED;
        }
        const bool joined = isInJob(grandchild, job);
        TerminateProcess(grandchild, 0);
        CloseHandle(grandchild);
        return joined ? Fate::JOINED : Fate::ESCAPED;
    }

    // Launches until counted launches had a grandchild; prints and checks
    // how many escaped. launchOne makes one launch into job and returns the
    // grandchild's fate.
    template <class LaunchOne>
    int escapes(const char *how, int counted, LaunchOne launchOne) {
        int escaped = 0;
        int made = 0;
        int unborn = 0;
        std::string firstUnborn;
        while (made < counted && unborn <= MOST_UNBORN && !HasFailure()) {
            HANDLE job = CreateJobObjectW(nullptr, nullptr);
            EXPECT_NE(job, nullptr) << "error " << GetLastError();
            if (job == NULL) {
                break;
            }
            std::string why;
            const Fate fate = launchOne(job, &why);
            TerminateJobObject(job, 0);
            CloseHandle(job);
            if (fate == Fate::UNBORN) {
                firstUnborn = unborn++ == 0 ? why : firstUnborn;
                continue;
            }
            ++made;
            escaped += fate == Fate::ESCAPED ? 1 : 0;
        }
        printf(
            "%s, assignment delayed %lu ms: %d of %d grandchildren escaped (%d launches made "
            "again: no grandchild)\n",
            how, ASSIGNMENT_DELAY_MS, escaped, made, unborn);
        EXPECT_EQ(made, counted) << unborn
                                 << " launches without a grandchild, the first: " << firstUnborn;
        return escaped;
    }
};

TEST_F(JobEscape, NoGrandchildEscapesADelayedAssignment) {
    host::hooks::delayCalls(Api::ASSIGN_PROCESS_TO_JOB_OBJECT, ASSIGNMENT_DELAY_MS);

    const int escaped = escapes("createInJobs", ESCAPE_LAUNCHES, [&](HANDLE job, std::string *why) {
        const CreateCall call = launchInJobs(SPAWN_THEN_LINGER, handleToJava(job), NO_HANDLE);
        if (call.process == 0) {
            *why = vm.exceptionMessage();
            const bool wineInternal = why->rfind("CreateProcess error=1359", 0) == 0;
            EXPECT_TRUE(wineInternal) << *why;
            vm.clearException();
            return wineInternal ? Fate::UNBORN : Fate::ESCAPED;
        }
        const Fate fate = fateOf(handleFromJava(call.slots[STDOUT_SLOT]),
                                 handleFromJava(call.slots[STDERR_SLOT]), job, why);
        testsupport::closeHandedOut(api(), env(), call);
        return fate;
    });

    EXPECT_EQ(escaped, 0);
}

// The same launch made the usual way, CreateProcessW and then the assignment,
// with the same delay: grandchildren escape, so the test above can see one.
TEST_F(JobEscape, GrandchildrenEscapeADelayedAssignmentAfterAnOrdinaryLaunch) {
    const int escaped = escapes(
        "CreateProcessW, then AssignProcessToJobObject", ORDINARY_LAUNCHES,
        [&](HANDLE job, std::string *why) {
            testsupport::TestPipe output;
            testsupport::TestPipe error;
            ChildGuard child(common::startProcess(testsupport::childCommand(SPAWN_THEN_LINGER),
                                                  NULL, common::inheritable(output.writeEnd()),
                                                  common::inheritable(error.writeEnd())));
            if (child.get() == NULL) {
                *why = "CreateProcessW error " + std::to_string(GetLastError());
                return Fate::UNBORN;
            }
            Sleep(ASSIGNMENT_DELAY_MS);
            EXPECT_TRUE(AssignProcessToJobObject(job, child.get())) << "error " << GetLastError();
            output.closeWrite();
            error.closeWrite();
            return fateOf(output.readEnd(), error.readEnd(), job, why);
        });

    EXPECT_GT(escaped, 0);
}

}  // namespace
