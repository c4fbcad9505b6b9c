// GetProcessHandleCount is the documented way, but Wine 8 answers it with 0
// and success whatever is open. A count of 0 is impossible in a running
// program, so it falls back to asking about every value a handle can take
// below 0x10000: handle values are multiples of 4, and a process holding a
// few thousand handles at most keeps them in that range.
#include "handle_count.h"

#include <windows.h>

#include <stdint.h>

namespace common {

namespace {

constexpr uintptr_t HIGHEST_PROBED_HANDLE = 0x10000;

long probeHandleValues() {
    long count = 0;
    for (uintptr_t value = 4; value < HIGHEST_PROBED_HANDLE; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
        }
    }
    return count;
}

}  // namespace

long openHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        return static_cast<long>(count);
    }
    return probeHandleValues();
}

}  // namespace common
