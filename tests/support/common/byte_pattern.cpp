#include "byte_pattern.h"

namespace common {

char patternByte(uint64_t position) {
    // 251 is prime: the low term's period is no power of two, and the high
    // term tells one period from the next.
    return static_cast<char>((position % 251) ^ ((position / 251) & 0xFF));
}

std::string patternBytes(uint64_t position, size_t count) {
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = patternByte(position + i);
    }
    return bytes;
}

size_t patternMismatch(const char *data, size_t size, uint64_t start) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != patternByte(start + i)) {
            return i;
        }
    }
    return size;
}

}  // namespace common
