// The bytes the tests and the benchmarks move through pipes and files, and
// that quill_child writes and checks: a pattern in which no run of bytes
// repeats at any power-of-two distance, so a piece lost, doubled or moved by
// a chunk of any size shows up.
#ifndef QUILL_COMMON_BYTE_PATTERN_H
#define QUILL_COMMON_BYTE_PATTERN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace common {

// The pattern's byte at a position.
char patternByte(uint64_t position);

// count bytes of the pattern from a position.
std::string patternBytes(uint64_t position, size_t count);

// The first position, from start, where data differs from the pattern;
// data.size() when it matches all through.
size_t patternMismatch(const char *data, size_t size, uint64_t start);

}  // namespace common

#endif
