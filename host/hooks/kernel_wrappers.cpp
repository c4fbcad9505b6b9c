// Wrappers of the handle, wait and classification functions.
#include <wchar.h>

#include "hook_state.h"
#include "wrappers.h"

namespace host::hooks::detail {

namespace {

// A closed handle is struck off. Values are reused once closed, so it is
// the latest still-open record of the value that is struck off.
struct ClosedHandle : FailsWith<FALSE> {
    Values after(BOOL closed, HANDLE handle) {
        if (closed) {
            withState([handle](State &s) {
                for (auto it = s.handles.rbegin(); it != s.handles.rend(); ++it) {
                    if (it->handle == handle && !it->closed) {
                        it->closed = true;
                        return;
                    }
                }
            });
        }
        return {};
    }
};

// The values are the handles waited on, read from the caller's array.
struct WaitedHandles : FailsWith<WAIT_FAILED> {
    Values after(DWORD, DWORD count, const HANDLE *handles, BOOL, DWORD) {
        Values waited;
        for (DWORD i = 0; handles != nullptr && i < count && i < MAXIMUM_WAIT_OBJECTS; ++i) {
            waited.push_back(word(handles[i]));
        }
        return waited;
    }
};

// The values are the types written, with the test's overrides applied over
// the system's answer.
struct CharTypes : FailsWith<FALSE> {
    Values after(BOOL classified, DWORD infoType, LPCWCH source, int length, LPWORD types) {
        Values written;
        if (!classified || infoType != CT_CTYPE1 || source == nullptr || types == nullptr) {
            return written;
        }
        size_t count = length < 0 ? wcslen(source) : static_cast<size_t>(length);
        withState([&](State &s) {
            for (size_t i = 0; i < count; ++i) {
                auto found = s.charTypes.find(source[i]);
                if (found != s.charTypes.end()) {
                    types[i] = found->second;
                }
                written.push_back(types[i]);
            }
        });
        return written;
    }
};

}  // namespace

BOOL WINAPI hookCloseHandle(HANDLE handle) {
    return hooked<decltype(&hookCloseHandle), ClosedHandle>(Api::CLOSE_HANDLE, handle);
}

DWORD WINAPI hookWaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                                        DWORD milliseconds) {
    return hooked<decltype(&hookWaitForMultipleObjects), WaitedHandles>(
        Api::WAIT_FOR_MULTIPLE_OBJECTS, count, handles, waitAll, milliseconds);
}

// The process-control tests need only the handle each call was given, which
// the call log keeps with the arguments.
BOOL WINAPI hookGetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    return hooked<decltype(&hookGetExitCodeProcess), FailsWith<FALSE>>(Api::GET_EXIT_CODE_PROCESS,
                                                                       process, exitCode);
}

BOOL WINAPI hookTerminateProcess(HANDLE process, UINT exitCode) {
    return hooked<decltype(&hookTerminateProcess), FailsWith<FALSE>>(Api::TERMINATE_PROCESS,
                                                                     process, exitCode);
}

BOOL WINAPI hookSetHandleInformation(HANDLE handle, DWORD mask, DWORD flags) {
    return hooked<decltype(&hookSetHandleInformation), FailsWith<FALSE>>(
        Api::SET_HANDLE_INFORMATION, handle, mask, flags);
}

BOOL WINAPI hookGetStringTypeW(DWORD infoType, LPCWCH source, int length, LPWORD types) {
    return hooked<decltype(&hookGetStringTypeW), CharTypes>(Api::GET_STRING_TYPE, infoType, source,
                                                            length, types);
}

}  // namespace host::hooks::detail
