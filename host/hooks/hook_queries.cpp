// The test's side of the hooks: switches, overrides and what was recorded.
#include "hook_state.h"

namespace host::hooks {

using detail::State;
using detail::withState;

void reset() {
    // Everything except the patches and the handed-out environment copies goes back to its
    // default, including the log, the call counts, armed faults, delays, fakeProcesses and any
    // supplied environment, so a switch such as fakeCreateProcess has to be set again after each
    // reset.
    withState([](State &s) {
        // Patches stay; copies still handed out stay alive too: their holder
        // may free them later.
        State fresh;
        fresh.patches = std::move(s.patches);
        fresh.environmentCopies = std::move(s.environmentCopies);
        s = std::move(fresh);
    });
}

std::vector<Call> log() {
    // A copy is taken under the lock, so the caller can read it while wrappers on other threads
    // keep appending.
    return withState([](State &s) { return s.log; });
}

std::vector<Call> calls(Api api) {
    return withState([api](State &s) {
        std::vector<Call> result;
        for (const Call &call : s.log) {
            if (call.api == api) {
                result.push_back(call);
            }
        }
        return result;
    });
}

void failNth(Api api, int k, DWORD error) {
    withState([=](State &s) {
        size_t index = detail::indexOf(api);
        // k counts from now: with 3 calls already made and k = 2, failAt becomes 5, so the second
        // call from now fails. armedFault pre-increments the count before comparing, so it is at
        // least 1 and a k of zero or less (failAt 0) never fires.
        s.failAt[index] = k > 0 ? s.calls[index] + k : 0;
        s.failError[index] = error;
    });
}

void delayCalls(Api api, DWORD milliseconds) {
    withState([=](State &s) { s.delayMilliseconds[detail::indexOf(api)] = milliseconds; });
}

void fakeCreateProcess(bool fake) {
    withState([fake](State &s) { s.fakeProcesses = fake; });
}

void fakeProcessHandleValue(HANDLE value) {
    withState([value](State &s) { s.fakeProcessHandle = value; });
}

std::vector<CreateProcessCapture> createProcessCaptures() {
    return withState([](State &s) { return s.processCaptures; });
}

std::vector<CreatePipeCapture> createPipeCaptures() {
    return withState([](State &s) { return s.pipeCaptures; });
}

void supplyEnvironment(const std::u16string &block) {
    withState([&block](State &s) {
        // Each GetEnvironmentStringsW call then gets its own copy of this block, with guard units
        // appended.
        s.supplyEnvironment = true;
        s.environment = block;
    });
}

std::vector<CreatedHandle> unclosedHandles() {
    return withState([](State &s) {
        std::vector<CreatedHandle> result;
        for (const CreatedHandle &handle : s.handles) {
            // Handles the wrappers recorded as created that were never marked closed.
            if (!handle.closed) {
                result.push_back(handle);
            }
        }
        return result;
    });
}

std::map<void *, size_t> liveBlocks() {
    // Maps each block malloc returned, and free has not yet taken back, to its size.
    return withState([](State &s) { return s.liveBlocks; });
}

std::vector<void *> unknownFrees() {
    return withState([](State &s) { return s.unknownFrees; });
}

void shortWrites(DWORD bytes) {
    withState([bytes](State &s) { s.shortWriteBytes = bytes; });
}

void answerPeekNamedPipe(DWORD bytes) {
    withState([bytes](State &s) {
        s.answerPeek = true;
        s.peekAnswer = bytes;
    });
}

void answerGetProcessId(DWORD id) {
    withState([id](State &s) {
        s.answerProcessId = true;
        s.processIdAnswer = id;
    });
}

void answerCreateFile(HANDLE file) {
    withState([file](State &s) {
        s.answerCreateFile = true;
        s.createFileAnswer = file;
    });
}

void overrideCharType(wchar_t unit, WORD type) {
    withState([=](State &s) { s.charTypes[unit] = type; });
}

Scope::Scope(HMODULE module, const std::vector<Api> &only) : hooked_(install(module, only)) {
    // The imports are patched first and the records are cleared afterwards, so the scope starts
    // with an empty log and no switches set.
    reset();
}

Scope::~Scope() {
    // The imports are unpatched before the reset, so no hooked call can land in the state after it
    // has been cleared.
    uninstall();
    reset();
}

}  // namespace host::hooks
