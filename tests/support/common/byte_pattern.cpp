#include "byte_pattern.h"

namespace common {

namespace {

// 251 is prime: the low term's period is no power of two, and the high term
// tells one period from the next.
constexpr uint64_t PERIOD = 251;

// Walks the pattern from a position without a division per byte: the
// benchmarks' child makes and checks tens of MiB with it, and must not be
// what sets the pace of a pipe.
class PatternCursor {
public:
    explicit PatternCursor(uint64_t position)
        : low_(position % PERIOD), high_((position / PERIOD) & 0xFF) {}

    char next() {
        const char byte = static_cast<char>(low_ ^ high_);
        if (++low_ == PERIOD) {
            low_ = 0;
            high_ = (high_ + 1) & 0xFF;
        }
        return byte;
    }

private:
    uint64_t low_;
    uint64_t high_;
};

}  // namespace

char patternByte(uint64_t position) {
    return PatternCursor(position).next();
}

std::string patternBytes(uint64_t position, size_t count) {
    std::string bytes(count, '\0');
    PatternCursor cursor(position);
    for (char &byte : bytes) {
        byte = cursor.next();
    }
    return bytes;
}

size_t patternMismatch(const char *data, size_t size, uint64_t start) {
    PatternCursor cursor(start);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != cursor.next()) {
            return i;
        }
    }
    return size;
}

}  // namespace common
