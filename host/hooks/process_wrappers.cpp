// Wrappers of CreatePipe and CreateProcessW, which capture deep copies of
// their arguments and register the handles they produce, and of the job
// calls a launch into jobs makes.
#include <wchar.h>

#include "hook_state.h"
#include "wrappers.h"

namespace host::hooks::detail {

namespace {

// Far beyond any real block: a block without its closing pair of NULs is
// cut here rather than read until the process faults.
constexpr size_t ENVIRONMENT_LIMIT = 1 << 20;

// Fake ids of a process that was never started.
constexpr DWORD FAKE_PROCESS_ID = 0xF00D;
constexpr DWORD FAKE_THREAD_ID = 0xF00E;

// Copies the text up to its NUL, without the NUL. It reads the wchar_t units as UTF-16, as they
// are on Windows. A null pointer becomes an empty string, so callers that must tell null from
// empty keep a null flag or the raw pointer beside it.
std::u16string textOf(const wchar_t *text) {
    return text == nullptr ? std::u16string()
                           : std::u16string(reinterpret_cast<const char16_t *>(text), wcslen(text));
}

// Copies the block through its closing pair of NULs, with both included. For "A=1\0\0" the loop
// stops at n = 3, where units 3 and 4 are both 0, and the copy holds n + 2 = 5 units. A null block
// gives an empty string, while any non-null block gives at least 2 units. Without a pair, the loop
// ends at n = ENVIRONMENT_LIMIT - 1.
std::u16string environmentOf(const void *block) {
    if (block == nullptr) {
        return {};
    }
    const auto *units = static_cast<const char16_t *>(block);
    size_t n = 0;
    while (n + 1 < ENVIRONMENT_LIMIT && !(units[n] == 0 && units[n + 1] == 0)) {
        ++n;
    }
    return std::u16string(units, n + 2);
}

// Checks only the page holding the first character, not the whole text. That page must be
// committed with one of the four writable protections. A null pointer or a failed VirtualQuery
// counts as not writable.
bool writable(const void *address) {
    MEMORY_BASIC_INFORMATION info;
    if (address == nullptr || VirtualQuery(address, &info, sizeof info) == 0) {
        return false;
    }
    const DWORD WRITABLE =
        PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & WRITABLE) != 0;
}

// Appends without checking for duplicates. Every caller here runs it inside withState, so the list
// is only touched with the state held.
void addHandle(State &s, HANDLE handle, const char *role) {
    s.handles.push_back(CreatedHandle{handle, role, false});
}

// Captures what CreatePipe was asked for and what it made.
struct PipeWatch : FailsWith<FALSE> {
    CreatePipeCapture capture{};

    // Copies the security attributes by value, so the record does not depend on the caller's
    // structure after the call. The null flag keeps a null pointer apart from a zeroed structure.
    void before(PHANDLE, PHANDLE, LPSECURITY_ATTRIBUTES attributes, DWORD size) {
        capture.attributesNull = attributes == nullptr;
        if (attributes != nullptr) {
            capture.attributes = *attributes;
        }
        capture.size = size;
    }

    // The out-parameters are read only when the call succeeded. A failed call still leaves a
    // capture, but only a success registers the two ends.
    Values after(BOOL made, PHANDLE readEnd, PHANDLE writeEnd, LPSECURITY_ATTRIBUTES, DWORD) {
        capture.result = made;
        if (made) {
            capture.readEnd = *readEnd;
            capture.writeEnd = *writeEnd;
        }
        withState([this](State &s) {
            s.pipeCaptures.push_back(capture);
            if (capture.result) {
                addHandle(s, capture.readEnd, "read end");
                addHandle(s, capture.writeEnd, "write end");
            }
        });
        return {};
    }
};

// Captures everything CreateProcessW was given, before the call: Windows
// may touch the command-line buffer. Can fake the launch.
struct ProcessWatch : FailsWith<FALSE> {
    CreateProcessCapture capture{};

    // The copies are taken here, so the command line is recorded as the caller wrote it. The raw
    // pointers are kept too, so a test can check identity as well as content.
    void before(LPCWSTR applicationName, LPWSTR commandLine,
                LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR directory,
                LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION) {
        capture.applicationNameNull = applicationName == nullptr;
        capture.commandLinePointer = commandLine;
        capture.commandLine = textOf(commandLine);
        // CreateProcessW may write into the command-line buffer, so whether that buffer could be
        // written to is recorded.
        capture.commandLineWritable = writable(commandLine);
        capture.processAttributes = processAttributes;
        capture.threadAttributes = threadAttributes;
        capture.inheritHandles = inheritHandles;
        capture.creationFlags = creationFlags;
        capture.environmentPointer = environment;
        capture.environment = environmentOf(environment);
        capture.directoryNull = directory == nullptr;
        capture.directory = textOf(directory);
        capture.startupInfoNull = startupInfo == nullptr;
        if (startupInfo != nullptr) {
            capture.startupInfo = *startupInfo;
        }
    }

    // Faked: two real, unsignalled events as process and thread, so that
    // whatever the caller does with them later (close, wait) behaves.
    bool instead(BOOL *result, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                 DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION information) {
        // Returning false lets the real CreateProcessW run. A launch is faked only when the
        // state's fakeProcesses switch is on.
        HANDLE process = nullptr;
        if (!withState([&process](State &s) {
                process = s.fakeProcessHandle;
                return s.fakeProcesses;
            })) {
            return false;
        }
        // A preset fakeProcessHandle serves as the process. Otherwise a fresh manual-reset event,
        // created unsignalled, stands in, so a wait on it does not return until it is set.
        if (process == nullptr) {
            process = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        }
        HANDLE thread = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Each thread event is recorded so that ResumedThread can recognise it later.
        withState([thread](State &s) { s.fakeThreads.push_back(thread); });
        *result = process != nullptr && thread != nullptr && information != nullptr;
        if (*result) {
            *information = PROCESS_INFORMATION{process, thread, FAKE_PROCESS_ID, FAKE_THREAD_ID};
        }
        // True means the call was answered here. The result is FALSE when either event could not
        // be made or information is null.
        return true;
    }

    // Copies PROCESS_INFORMATION only on success and registers its process and thread handles. As
    // with pipes, every call leaves a capture.
    Values after(BOOL created, LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                 DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION information) {
        capture.result = created;
        if (created) {
            capture.processInformation = *information;
        }
        withState([this](State &s) {
            s.processCaptures.push_back(capture);
            if (capture.result) {
                addHandle(s, capture.processInformation.hProcess, "process");
                addHandle(s, capture.processInformation.hThread, "thread");
            }
        });
        return {};
    }
};

// A fake launch's "thread" is an event, which the real ResumeThread refuses:
// it is answered here, as a thread suspended once.
struct ResumedThread : FailsWith<static_cast<DWORD>(-1)> {
    // Only a handle listed in fakeThreads is answered; any other handle returns false, so the real
    // ResumeThread runs. The answer 1 is the previous suspend count of a thread suspended once.
    bool instead(DWORD *previousCount, HANDLE thread) {
        if (!withState([thread](State &s) {
                for (HANDLE fake : s.fakeThreads) {
                    if (fake == thread) {
                        return true;
                    }
                }
                return false;
            })) {
            return false;
        }
        *previousCount = 1;
        return true;
    }
};

// A job made is registered, to be struck off when it is closed.
struct CreatedJob : FailsWith<static_cast<HANDLE>(nullptr)> {
    // A null job means the creation failed, so only a non-null job is registered.
    Values after(HANDLE job, LPSECURITY_ATTRIBUTES, LPCWSTR) {
        if (job != nullptr) {
            withState([job](State &s) { addHandle(s, job, "job"); });
        }
        return {};
    }
};

}  // namespace

// Goes through hooked with only FailsWith<FALSE>, so no arguments are captured here.
BOOL WINAPI hookAssignProcessToJobObject(HANDLE job, HANDLE process) {
    return hooked<decltype(&hookAssignProcessToJobObject), FailsWith<FALSE>>(
        Api::ASSIGN_PROCESS_TO_JOB_OBJECT, job, process);
}

DWORD WINAPI hookResumeThread(HANDLE thread) {
    return hooked<decltype(&hookResumeThread), ResumedThread>(Api::RESUME_THREAD, thread);
}

HANDLE WINAPI hookCreateJobObjectW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name) {
    return hooked<decltype(&hookCreateJobObjectW), CreatedJob>(Api::CREATE_JOB_OBJECT, attributes,
                                                               name);
}

BOOL WINAPI hookSetInformationJobObject(HANDLE job, JOBOBJECTINFOCLASS infoClass, LPVOID info,
                                        DWORD length) {
    return hooked<decltype(&hookSetInformationJobObject), FailsWith<FALSE>>(
        Api::SET_INFORMATION_JOB_OBJECT, job, infoClass, info, length);
}

BOOL WINAPI hookTerminateJobObject(HANDLE job, UINT exitCode) {
    return hooked<decltype(&hookTerminateJobObject), FailsWith<FALSE>>(Api::TERMINATE_JOB_OBJECT,
                                                                       job, exitCode);
}

BOOL WINAPI hookCreatePipe(PHANDLE readEnd, PHANDLE writeEnd, LPSECURITY_ATTRIBUTES attributes,
                           DWORD size) {
    return hooked<decltype(&hookCreatePipe), PipeWatch>(Api::CREATE_PIPE, readEnd, writeEnd,
                                                        attributes, size);
}

BOOL WINAPI hookCreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                               LPSECURITY_ATTRIBUTES processAttributes,
                               LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                               DWORD creationFlags, LPVOID environment, LPCWSTR directory,
                               LPSTARTUPINFOW startupInfo,
                               LPPROCESS_INFORMATION processInformation) {
    return hooked<decltype(&hookCreateProcessW), ProcessWatch>(
        Api::CREATE_PROCESS, applicationName, commandLine, processAttributes, threadAttributes,
        inheritHandles, creationFlags, environment, directory, startupInfo, processInformation);
}

}  // namespace host::hooks::detail
