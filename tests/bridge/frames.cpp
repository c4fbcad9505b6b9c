/*
 * Encodes and decodes the bridge's frame fields, most significant byte first: Reader builds wide
 * values from narrower reads, high half first, and Writer emits them through u8. A Reader that
 * runs past its bytes clears ok_ and returns zero or empty, so a caller can read every field and
 * then check ok() once.
 */
#include "frames.h"

#include <string.h>

namespace bridge {

uint8_t Reader::u8() {
    if (at_ + 1 > bytes_.size()) {
        ok_ = false;
        return 0;
    }
    return bytes_[at_++];
}

uint16_t Reader::u16() {
    // The high half is read in its own statement because the operands of | are unsequenced; bytes
    // 0x12 0x34 give 0x1234.
    const uint16_t high = u8();
    return static_cast<uint16_t>(high << 8 | u8());
}

uint32_t Reader::u32() {
    const uint32_t high = u16();
    return high << 16 | u16();
}

uint64_t Reader::u64() {
    const uint64_t high = u32();
    return high << 32 | u32();
}

std::string Reader::ascii() {
    const std::vector<uint8_t> bytes = raw(u16());
    return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> Reader::raw(size_t count) {
    // Comparing with the bytes left, not at_ + count, cannot overflow; jumping to the end makes
    // later reads fail too.
    if (count > bytes_.size() - at_) {
        ok_ = false;
        at_ = bytes_.size();
        return {};
    }
    std::vector<uint8_t> result(bytes_.begin() + at_, bytes_.begin() + at_ + count);
    at_ += count;
    return result;
}

void Writer::u32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        u8(static_cast<uint8_t>(value >> shift));
    }
}

void Writer::u64(uint64_t value) {
    u32(static_cast<uint32_t>(value >> 32));
    u32(static_cast<uint32_t>(value));
}

void Writer::text(const std::string &bytes) {
    // A u32 length, then the bytes, with no terminator.
    u32(static_cast<uint32_t>(bytes.size()));
    raw(bytes.data(), bytes.size());
}

void Writer::raw(const void *data, size_t count) {
    const uint8_t *first = static_cast<const uint8_t *>(data);
    bytes_.insert(bytes_.end(), first, first + count);
}

}  // namespace bridge
