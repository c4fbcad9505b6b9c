/*
 * Moves bytes between handles in 8192-byte chunks with synchronous ReadFile and WriteFile.
 * readToEnd gathers a handle's data into a string, writeAll repeats writes until the whole buffer
 * is taken, and copyToEnd joins a read loop to writeAll without keeping anything.
 */
#include "pipe_io.h"

namespace common {

namespace {

constexpr DWORD CHUNK_BYTES = 8192;

}  // namespace

bool readToEnd(HANDLE handle, std::string *text) {
    char buffer[CHUNK_BYTES];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &got, NULL)) {
            // Either way, text keeps every byte that arrived before the failed read.
            return GetLastError() == ERROR_BROKEN_PIPE;
        }
        if (got == 0) {
            return true;
        }
        text->append(buffer, got);
    }
}

bool writeAll(HANDLE handle, const char *data, size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, NULL)) {
            return false;
        }
        // A partial write moves on by what was taken, so the next call resumes there.
        data += written;
        size -= written;
    }
    return true;
}

bool writeAll(HANDLE handle, const std::string &text) {
    return writeAll(handle, text.data(), text.size());
}

bool copyToEnd(HANDLE from, HANDLE to) {
    char buffer[CHUNK_BYTES];
    DWORD got = 0;
    // A broken pipe is end-of-file too: the writer has gone.
    while (ReadFile(from, buffer, sizeof buffer, &got, NULL) && got > 0) {
        if (!writeAll(to, buffer, got)) {
            return false;
        }
    }
    return true;
}

}  // namespace common
