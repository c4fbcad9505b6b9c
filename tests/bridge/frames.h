// The bridge's wire format: length-prefixed frames, every number big-endian
// (as Java's DataOutputStream writes them).
//
//   request:  u32 length, u32 call, u32 channel, u8 flags, u16 name length,
//             name (ASCII), the method's arguments
//   reply:    u32 length, u32 call, u8 status, then
//             OK:        the result, then the method's out-parameters
//             EXCEPTION: class name, message (bytes as the library gave them
//                        to ThrowNew), then the method's out-parameters
//             FATAL:     what broke (the bridge ends after sending it)
//
// Arguments: jint i32, jlong i64, jboolean u8; a String i32 units (-1 for
// null) then that many UTF-16 units; a long[] i32 length (-1 for null) then
// its elements; a byte[] i32 array length (-1 for null), i32 offset, i32
// length, u32 count then count bytes (the range, when it lies in the array).
#ifndef QUILL_BRIDGE_FRAMES_H
#define QUILL_BRIDGE_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace bridge {

enum class Status : uint8_t { OK = 0, EXCEPTION = 1, FATAL = 2 };

// The request flag that carries the calling Java thread's interrupt status.
constexpr uint8_t FLAG_INTERRUPTED = 1;

class Reader {
public:
    explicit Reader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    std::string ascii();  // u16 length, then the bytes
    std::vector<uint8_t> raw(size_t count);
    // False once a read ran past the end (every later read gives zeros).
    bool ok() const { return ok_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

class Writer {
public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u32(uint32_t value);
    void u64(uint64_t value);
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void i64(int64_t value) { u64(static_cast<uint64_t>(value)); }
    void text(const std::string &bytes);  // u32 length, then the bytes
    void raw(const void *data, size_t count);
    void append(const Writer &other) { raw(other.bytes_.data(), other.bytes_.size()); }
    const std::vector<uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace bridge

#endif
