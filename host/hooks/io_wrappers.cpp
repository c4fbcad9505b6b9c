// Wrappers of the calls QuillsteadIO.dll makes on handles: reads, writes,
// the pipe query, the wait, the process id, the standard handles and the
// opening of files. WriteFile can be made to write short, PeekNamedPipe to
// answer a count, GetProcessId an identifier and CreateFileW a handle value;
// CreateFileW registers the files it opens.
#include "hook_state.h"
#include "wrappers.h"

namespace host::hooks::detail {

namespace {

// The value is the count read, when the call succeeded.
struct BytesRead : FailsWith<FALSE> {
    Values after(BOOL done, HANDLE, LPVOID, DWORD, LPDWORD read, LPOVERLAPPED) {
        return done && read != nullptr ? Values{*read} : Values{};
    }
};

// Under shortWrites, Windows is handed fewer bytes than the caller asked to
// write: the count is cut before the real call sees it. The values keep the
// count asked for, then the count written.
struct ShortWrite : FailsWith<FALSE> {
    DWORD asked = 0;

    void before(HANDLE, LPCVOID, DWORD &toWrite, LPDWORD, LPOVERLAPPED) {
        asked = toWrite;
        const DWORD most = withState([](State &s) { return s.shortWriteBytes; });
        if (most != 0 && toWrite > most) {
            toWrite = most;
        }
    }

    Values after(BOOL done, HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
        Values values{asked};
        if (done && written != nullptr) {
            values.push_back(*written);
        }
        return values;
    }
};

struct AnsweredPeek : FailsWith<FALSE> {
    bool instead(BOOL *result, HANDLE, LPVOID, DWORD, LPDWORD read, LPDWORD available,
                 LPDWORD leftInMessage) {
        DWORD answer = 0;
        if (!withState([&answer](State &s) {
                answer = s.peekAnswer;
                return s.answerPeek;
            })) {
            return false;
        }
        for (LPDWORD out : {read, leftInMessage}) {
            if (out != nullptr) {
                *out = 0;
            }
        }
        if (available != nullptr) {
            *available = answer;
        }
        *result = TRUE;
        return true;
    }
};

struct AnsweredProcessId : FailsWith<DWORD{0}> {
    bool instead(DWORD *result, HANDLE) {
        return withState([result](State &s) {
            if (s.answerProcessId) {
                *result = s.processIdAnswer;
            }
            return s.answerProcessId;
        });
    }
};

// Functions that hand out a handle fail with INVALID_HANDLE_VALUE, which
// is no constant a template argument can carry.
struct FailsWithInvalidHandle : Watch {
    static inline const HANDLE failure = INVALID_HANDLE_VALUE;
};

// A file opened is registered, to be struck off when it is closed; a forged
// answer names no file and is not.
struct OpenedFile : FailsWithInvalidHandle {
    bool forged = false;

    bool instead(HANDLE *result, LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                 HANDLE) {
        forged = withState([result](State &s) {
            if (s.answerCreateFile) {
                *result = s.createFileAnswer;
            }
            return s.answerCreateFile;
        });
        return forged;
    }

    Values after(HANDLE file, LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
        if (!forged && file != INVALID_HANDLE_VALUE) {
            withState([file](State &s) {
                s.handles.push_back(CreatedHandle{file, "file", false});
            });
        }
        return {};
    }
};

}  // namespace

BOOL WINAPI hookReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                         LPOVERLAPPED overlapped) {
    return hooked<decltype(&hookReadFile), BytesRead>(Api::READ_FILE, file, buffer, toRead, read,
                                                      overlapped);
}

BOOL WINAPI hookWriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                          LPOVERLAPPED overlapped) {
    return hooked<decltype(&hookWriteFile), ShortWrite>(Api::WRITE_FILE, file, buffer, toWrite,
                                                        written, overlapped);
}

BOOL WINAPI hookPeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read,
                              LPDWORD available, LPDWORD leftInMessage) {
    return hooked<decltype(&hookPeekNamedPipe), AnsweredPeek>(Api::PEEK_NAMED_PIPE, pipe, buffer,
                                                              size, read, available, leftInMessage);
}

DWORD WINAPI hookWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return hooked<decltype(&hookWaitForSingleObject), FailsWith<WAIT_FAILED>>(
        Api::WAIT_FOR_SINGLE_OBJECT, handle, milliseconds);
}

DWORD WINAPI hookGetProcessId(HANDLE process) {
    return hooked<decltype(&hookGetProcessId), AnsweredProcessId>(Api::GET_PROCESS_ID, process);
}

HANDLE WINAPI hookGetStdHandle(DWORD which) {
    return hooked<decltype(&hookGetStdHandle), FailsWithInvalidHandle>(Api::GET_STD_HANDLE, which);
}

HANDLE WINAPI hookCreateFileW(LPCWSTR name, DWORD access, DWORD sharing,
                              LPSECURITY_ATTRIBUTES attributes, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
    return hooked<decltype(&hookCreateFileW), OpenedFile>(
        Api::CREATE_FILE, name, access, sharing, attributes, disposition, flags, templateFile);
}

}  // namespace host::hooks::detail
