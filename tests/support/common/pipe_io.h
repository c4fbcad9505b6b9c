// Reading and writing pipes (and files) whole.
#ifndef QUILL_COMMON_PIPE_IO_H
#define QUILL_COMMON_PIPE_IO_H

#include <windows.h>

#include <stddef.h>

#include <string>

namespace common {

// Appends what arrives on handle to text until end-of-file. True when
// end-of-file came: on an anonymous pipe that is a read failing with
// ERROR_BROKEN_PIPE, every write end closed; on a file, a read of nothing.
// False when a read failed for another reason.
bool readToEnd(HANDLE handle, std::string *text);

// Writes all size bytes, however many calls that takes. False when a write
// fails.
bool writeAll(HANDLE handle, const char *data, size_t size);
bool writeAll(HANDLE handle, const std::string &text);

// Copies from one handle to the other until end-of-file or a failed read.
// False only when a write fails.
bool copyToEnd(HANDLE from, HANDLE to);

}  // namespace common

#endif
