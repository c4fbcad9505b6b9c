// How many handles this process has open: compared before and after, it
// shows whether something left one behind.
#ifndef QUILL_COMMON_HANDLE_COUNT_H
#define QUILL_COMMON_HANDLE_COUNT_H

namespace common {

// The count of open handles in this process; 0 when it cannot be told.
long openHandleCount();

}  // namespace common

#endif
