// The one lock type of the host: an SRW lock held for one scope. Every piece
// of host state that threads share (the jvm.dll stand-in's answers and
// events, the hooks' records) sits behind one of these.
#ifndef QUILL_HOST_COMMON_LOCKED_H
#define QUILL_HOST_COMMON_LOCKED_H

#include <windows.h>

namespace host {

// Not recursive: code that holds a lock must not reach code that takes it.
class Locked {
public:
    explicit Locked(SRWLOCK &lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~Locked() { ReleaseSRWLockExclusive(&lock_); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    SRWLOCK &lock_;
};

}  // namespace host

#endif
