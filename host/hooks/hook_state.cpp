// The hooks' state, its lock, the inside-the-hooks mark and the real
// functions.
#include <atomic>

#include "hook_state.h"

namespace host::hooks::detail {

namespace {

// Plain Win32 TLS: compiler thread-locals may allocate on first use, which
// would re-enter a hooked malloc from inside the hooks.
const DWORD insideMark = TlsAlloc();

// Written under the lock when an import is first patched, read by wrappers
// without it (a wrapper may run while the lock is held, as a nested call).
std::array<std::atomic<void *>, API_COUNT> realFunctions{};

}  // namespace

State &state() {
    static State instance;
    return instance;
}

SRWLOCK &stateLock() {
    static SRWLOCK lock = SRWLOCK_INIT;  // constant-initialised: no guard, no allocation
    return lock;
}

bool insideHooks() {
    return TlsGetValue(insideMark) != nullptr;
}

Inside::Inside() : outer_(insideHooks()) {
    if (!outer_) {
        TlsSetValue(insideMark, reinterpret_cast<void *>(1));
    }
}

Inside::~Inside() {
    if (!outer_) {
        TlsSetValue(insideMark, nullptr);
    }
}

void *realFunction(Api api) {
    return realFunctions[indexOf(api)].load();
}

void rememberRealFunction(Api api, void *original) {
    void *none = nullptr;
    realFunctions[indexOf(api)].compare_exchange_strong(none, original);
}

bool armedFault(Api api, DWORD *error) {
    return withState([api, error](State &s) {
        size_t index = indexOf(api);
        if (++s.calls[index] != s.failAt[index]) {
            return false;
        }
        *error = s.failError[index];
        return true;
    });
}

DWORD callDelay(Api api) {
    return withState([api](State &s) { return s.delayMilliseconds[indexOf(api)]; });
}

}  // namespace host::hooks::detail
