// GetProcessHandleCount is the documented way, but Wine 8 answers it with 0
// and success whatever is open. A count of 0 is impossible in a running
// program, so it falls back to asking about every value a handle can take
// below 0x10000, as openHandleValues does: handle values are multiples of 4,
// and a process holding a few thousand handles at most keeps them in that
// range.
#include "handle_count.h"

#include <windows.h>

#include <stdint.h>

namespace common {

long openHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count > 0) {
        return static_cast<long>(count);
    }
    return static_cast<long>(openHandleValues().size());
}

std::vector<uintptr_t> openHandleValues(uintptr_t limit) {
    std::vector<uintptr_t> values;
    for (uintptr_t value = 4; value < limit; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            values.push_back(value);
        }
    }
    return values;
}

}  // namespace common
