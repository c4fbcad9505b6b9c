// The hooks' shared state, its lock, and the one skeleton every wrapper
// runs its call through.
#ifndef QUILL_HOST_HOOKS_HOOK_STATE_H
#define QUILL_HOST_HOOKS_HOOK_STATE_H

#include <array>
#include <memory>
#include <type_traits>
#include <utility>

#include "import_hooks.h"
#include "locked.h"

namespace host::hooks::detail {

constexpr size_t API_COUNT = static_cast<size_t>(Api::COUNT);

inline size_t indexOf(Api api) {
    return static_cast<size_t>(api);
}

using Values = std::vector<uintptr_t>;

// An import-table entry that was replaced, with what it held.
struct Patch {
    HMODULE module;
    void **slot;
    void *original;
};

struct State {
    std::vector<Patch> patches;
    std::vector<Call> log;
    std::array<int, API_COUNT> calls{};
    std::array<int, API_COUNT> failAt{};  // call number that fails; 0: none
    std::array<DWORD, API_COUNT> failError{};
    std::array<DWORD, API_COUNT> delayMilliseconds{};
    bool fakeProcesses = false;
    HANDLE fakeProcessHandle = nullptr;  // handed out instead of an event
    std::vector<HANDLE> fakeThreads;     // the events handed out as threads
    std::vector<CreateProcessCapture> processCaptures;
    std::vector<CreatePipeCapture> pipeCaptures;
    bool supplyEnvironment = false;
    std::u16string environment;
    // Copies handed out by GetEnvironmentStringsW, until freed.
    std::vector<std::unique_ptr<std::u16string>> environmentCopies;
    std::vector<CreatedHandle> handles;
    std::map<void *, size_t> liveBlocks;
    std::vector<void *> unknownFrees;
    std::map<wchar_t, WORD> charTypes;
    DWORD shortWriteBytes = 0;  // 0: writes are not cut
    bool answerPeek = false;
    DWORD peekAnswer = 0;
    bool answerProcessId = false;
    DWORD processIdAnswer = 0;
    bool answerCreateFile = false;
    HANDLE createFileAnswer = nullptr;
};

State &state();
SRWLOCK &stateLock();

// Whether this thread is inside the hooks: in a wrapper, or holding the lock.
bool insideHooks();

// Marks the thread as inside the hooks for as long as it lives.
class Inside {
public:
    Inside();
    ~Inside();
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;

private:
    bool outer_;  // already inside when this one began
};

// Runs f on the state with the lock held. Holding it counts as being inside
// the hooks: the containers it guards must not be touched by a hooked
// malloc or free that they themselves call.
template <class F>
auto withState(F f) {
    Inside inside;
    Locked locked(stateLock());
    return f(state());
}

// The function an Api's import entry held before it was first patched.
void *realFunction(Api api);
void rememberRealFunction(Api api, void *original);  // the first one stays
// Counts a call; true when an armed fault answers it, with its error.
bool armedFault(Api api, DWORD *error);
// How long a call of api waits before the real function runs.
DWORD callDelay(Api api);

// A function without a result, as the skeleton carries it.
struct NoResult {};

template <class T>
uintptr_t word(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<uintptr_t>(value);
    } else if constexpr (std::is_same_v<T, NoResult>) {
        return 0;
    } else {
        return static_cast<uintptr_t>(value);
    }
}

// The steps a wrapper adds to the skeleton, each given the call's arguments.
// A wrapper's watch derives from this one and hides the steps it needs; one
// watch lives for one call.
struct Watch {
    // Before the answer, on every call the hooks see.
    template <class... Args>
    void before(Args...) {}
    // May answer in place of the real function: true when it did.
    template <class Result, class... Args>
    bool instead(Result *, Args...) {
        return false;
    }
    // Once the answer is known: notes what the call produced; returns the
    // call's values for the log.
    template <class Result, class... Args>
    Values after(Result, Args...) {
        return {};
    }
};

// A watch for a function that fails by returning FAILURE.
template <auto FAILURE>
struct FailsWith : Watch {
    static constexpr auto failure = FAILURE;
};

// The skeleton of every wrapper: Real is the type of the function replaced,
// W its watch. A call made while the thread is already inside the hooks
// (the hooks' own allocations, when a test program hooks its own imports)
// passes straight through. Any other call is counted; an armed fault
// answers with the watch's failure and the fault's error, or else the watch
// may answer, or else the real function does, with the caller's last error
// as it came in. The call is logged, and the caller sees the last error of
// the answer.
template <class Real, class W, class... Args>
auto hooked(Api api, Args... args) -> decltype(std::declval<Real>()(args...)) {
    using Result = decltype(std::declval<Real>()(args...));
    // Read first: everything below may disturb it.
    DWORD error = GetLastError();
    auto runReal = [&] {
        auto real = reinterpret_cast<Real>(realFunction(api));
        SetLastError(error);
        if constexpr (std::is_void_v<Result>) {
            real(args...);
            error = GetLastError();
            return NoResult{};
        } else {
            Result result = real(args...);
            error = GetLastError();
            return result;
        }
    };
    decltype(runReal()) outcome{};
    if (insideHooks()) {
        outcome = runReal();
    } else {
        Inside inside;
        W watch;
        DWORD faultError = 0;
        bool faulted = armedFault(api, &faultError);
        watch.before(args...);
        if constexpr (std::is_void_v<Result>) {
            faulted = false;  // nothing to answer a failure with
        } else if (faulted) {
            outcome = W::failure;
            error = faultError;
        }
        if (!faulted && !watch.instead(&outcome, args...)) {
            if (const DWORD delay = callDelay(api)) {
                Sleep(delay);
            }
            outcome = runReal();
        }
        Values values = watch.after(outcome, args...);
        withState([&](State &s) {
            s.log.push_back(Call{api, {word(args)...}, word(outcome), faulted, std::move(values)});
        });
    }
    SetLastError(error);
    return static_cast<Result>(outcome);
}

// Which import each Api is, and its wrapper.
struct HookInfo {
    const char *dll;
    const char *name;
    void *wrapper;
};
const HookInfo &hookInfo(Api api);

}  // namespace host::hooks::detail

#endif
