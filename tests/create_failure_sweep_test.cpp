// Every point at which create can fail, failed in turn: each fallible JNI
// operation, each malloc, each CreatePipe and CreateProcessW, and for
// createInJobs the ResumeThread that lets the child run. Whatever fails,
// Java must see an exception and result 0, and the library must give back
// everything it took: every borrowed buffer once, every handle it made, every
// heap block. The points are counted in a clean run first, so a new one is
// swept as soon as the library gains it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_hooks.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using host::hooks::Api;
using testsupport::CreateArguments;
using testsupport::CreateCall;

// The kinds of failure point, and the exception each must leave pending.
enum class Kind { JNI, MALLOC, CREATE_PIPE, CREATE_PROCESS, RESUME_THREAD };

const char *kindName(Kind kind) {
    switch (kind) {
        case Kind::JNI:
            return "JNI operation";
        case Kind::MALLOC:
            return "malloc";
        case Kind::CREATE_PIPE:
            return "CreatePipe";
        case Kind::CREATE_PROCESS:
            return "CreateProcessW";
        case Kind::RESUME_THREAD:
            return "ResumeThread";
    }
    return "?";
}

struct Point {
    Kind kind;
    int nth;  // which call of that kind fails, from 1
};

struct SweepConfig {
    const char *name;
    bool callerHandles;  // all three slots hold the test's handles
    bool merge;
    size_t pipes;  // CreatePipe calls of a clean run
};

// The JNI operations of a clean run that can fail: the characters of the
// command line, the directory and the environment block, and the slot
// elements, each borrowed once.
constexpr size_t BORROWS = 4;
// The heap copies create must make: the command line and the directory.
// Whether it copies anything more is its own affair; every block it does
// allocate is swept all the same.
constexpr size_t LEAST_HEAP_COPIES = 2;

size_t pointsOfKind(const std::vector<Point> &points, Kind kind) {
    size_t count = 0;
    for (const Point &point : points) {
        count += point.kind == kind ? 1 : 0;
    }
    return count;
}

class FailureSweep : public testsupport::HookedLibraryTest,
                     public ::testing::WithParamInterface<SweepConfig> {
protected:
    // Every argument given, so that every copy and borrow is made.
    CreateArguments arguments() const {
        CreateArguments arguments;
        arguments.commandLine = u"child.exe out x";
        arguments.envBlock = u"A=1\0B=2\0\0"s;
        arguments.directory = u"C:/work/"s;
        if (GetParam().callerHandles) {
            arguments.slots = {handleToJava(callers_[STDIN_SLOT]),
                               handleToJava(callers_[STDOUT_SLOT]),
                               handleToJava(callers_[STDERR_SLOT])};
        }
        arguments.mergeStderr = GetParam().merge;
        return arguments;
    }

    // A fresh start for one run: hooks forget everything, and the process
    // stays fake so that no child is ever started.
    static void freshHooks() {
        host::hooks::reset();
        host::hooks::fakeCreateProcess(true);
    }

    // Runs create without faults and lists every point it passed.
    std::vector<Point> countPoints() {
        freshHooks();
        host::HostVm cleanVm;
        const CreateCall call = testsupport::callCreate(launcher(), cleanVm, arguments());
        EXPECT_NE(call.process, 0) << "the clean run failed: " << cleanVm.exceptionMessage();
        std::vector<Point> points;
        for (int k = 1; k <= cleanVm.fallibleCalls(); ++k) {
            points.push_back({Kind::JNI, k});
        }
        const std::pair<Api, Kind> hooked[] = {{Api::MALLOC, Kind::MALLOC},
                                               {Api::CREATE_PIPE, Kind::CREATE_PIPE},
                                               {Api::CREATE_PROCESS, Kind::CREATE_PROCESS},
                                               {Api::RESUME_THREAD, Kind::RESUME_THREAD}};
        for (const auto &[api, kind] : hooked) {
            const int count = static_cast<int>(host::hooks::calls(api).size());
            for (int k = 1; k <= count; ++k) {
                points.push_back({kind, k});
            }
        }
        testsupport::closeHandedOut(this->api(), cleanVm.env(), call);
        return points;
    }

    void arm(host::HostVm &runVm, const Point &point) {
        switch (point.kind) {
            case Kind::JNI:
                runVm.failNthFallible(point.nth);
                break;
            case Kind::MALLOC:
                host::hooks::failNth(Api::MALLOC, point.nth, ERROR_NOT_ENOUGH_MEMORY);
                break;
            case Kind::CREATE_PIPE:
                host::hooks::failNth(Api::CREATE_PIPE, point.nth, ERROR_NO_SYSTEM_RESOURCES);
                break;
            case Kind::CREATE_PROCESS:
                host::hooks::failNth(Api::CREATE_PROCESS, point.nth, ERROR_FILE_NOT_FOUND);
                break;
            case Kind::RESUME_THREAD:
                host::hooks::failNth(Api::RESUME_THREAD, point.nth, ERROR_ACCESS_DENIED);
                break;
        }
    }

    static bool hookFaulted() {
        for (const host::hooks::Call &call : host::hooks::log()) {
            if (call.faulted) {
                return true;
            }
        }
        return false;
    }

    static void expectException(const host::HostVm &runVm, Kind kind) {
        const std::string message = runVm.exceptionMessage();
        switch (kind) {
            case Kind::JNI:
                EXPECT_EQ(runVm.exceptionClass(), "java/lang/OutOfMemoryError");
                EXPECT_EQ(message.rfind("host VM fault injected", 0), 0u)
                    << "the VM's own error must stay the report: " << message;
                break;
            case Kind::MALLOC:
                EXPECT_EQ(runVm.exceptionClass(), "java/lang/OutOfMemoryError");
                break;
            case Kind::CREATE_PIPE:
                EXPECT_EQ(runVm.exceptionClass(), "java/io/IOException");
                EXPECT_EQ(message.rfind("CreatePipe error=1450", 0), 0u) << message;
                break;
            case Kind::CREATE_PROCESS:
                EXPECT_EQ(runVm.exceptionClass(), "java/io/IOException");
                EXPECT_EQ(message.rfind("CreateProcess error=2", 0), 0u) << message;
                break;
            case Kind::RESUME_THREAD:
                EXPECT_EQ(runVm.exceptionClass(), "java/io/IOException");
                EXPECT_EQ(message.rfind("ResumeThread error=5", 0), 0u) << message;
                break;
        }
    }

    testsupport::CallerHandles callers_;
};

TEST_P(FailureSweep, EveryPointUnwindsCompletely) {
    const std::vector<Point> points = countPoints();
    // A point missing here would go unswept: the clean run must pass every
    // step the launch is made of.
    EXPECT_EQ(pointsOfKind(points, Kind::JNI), BORROWS);
    EXPECT_GE(pointsOfKind(points, Kind::MALLOC), LEAST_HEAP_COPIES);
    EXPECT_EQ(pointsOfKind(points, Kind::CREATE_PIPE), GetParam().pipes);
    EXPECT_EQ(pointsOfKind(points, Kind::CREATE_PROCESS), 1u);
    // createInJobs resumes its child itself: one more step that can fail.
    EXPECT_EQ(pointsOfKind(points, Kind::RESUME_THREAD), entryCreationFlags() != 0 ? 1u : 0u);

    for (const Point &point : points) {
        SCOPED_TRACE(std::string(kindName(point.kind)) + " call " + std::to_string(point.nth) +
                     " fails");
        freshHooks();
        host::HostVm runVm;
        arm(runVm, point);

        const CreateCall call = testsupport::callCreate(launcher(), runVm, arguments());

        ASSERT_TRUE(point.kind == Kind::JNI ? runVm.faultsInjected() == 1 : hookFaulted())
            << "the fault never fired";
        EXPECT_EQ(call.process, 0);
        ASSERT_TRUE(runVm.exceptionPending());
        expectException(runVm, point.kind);
        testsupport::expectEverythingReleased(runVm);
        for (HANDLE caller : callers_) {
            EXPECT_TRUE(testsupport::isOpenHandle(caller)) << "a caller's handle was closed";
        }
    }
}

// What differs between the configurations is how many pipes create makes.
INSTANTIATE_TEST_SUITE_P(Configurations, FailureSweep,
                         ::testing::Values(SweepConfig{"three_pipes", false, false, 3},
                                           SweepConfig{"merged_two_pipes", false, true, 2},
                                           SweepConfig{"caller_handles", true, false, 0}),
                         [](const ::testing::TestParamInfo<SweepConfig> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
