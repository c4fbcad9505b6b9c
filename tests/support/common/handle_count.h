// How many handles this process has open: compared before and after, it
// shows whether something left one behind.
#ifndef QUILL_COMMON_HANDLE_COUNT_H
#define QUILL_COMMON_HANDLE_COUNT_H

#include <stdint.h>

#include <vector>

namespace common {

// The count of open handles in this process; 0 when it cannot be told.
long openHandleCount();

// The values below limit of the handles open in this process, in ascending
// order. Each value costs a call into Wine's server: a caller that knows its
// handles stay low can keep the probe short.
constexpr uintptr_t HANDLE_VALUE_LIMIT = 0x10000;
std::vector<uintptr_t> openHandleValues(uintptr_t limit = HANDLE_VALUE_LIMIT);

}  // namespace common

#endif
