// A strict stand-in for the Java VM's side of JNI.
//
// HostVm owns a JNIEnv whose function table is the real JNINativeInterface_
// from jni.h. It provides the operations the library calls; every other slot
// ends the process with a message naming the slot. The provided operations
// check the rules a checking VM checks and record each broken rule as a
// violation instead of crashing, so a test can assert that the list is empty.
//
//     host::HostVm vm;
//     jstring line = vm.newString(u"cmd /c exit 3");
//     ... call the library with vm.env() ...
//     EXPECT_TRUE(vm.violations().empty());
//     EXPECT_EQ(vm.outstandingBorrows(), 0);
//     EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
//
// One HostVm per thread, like one JNIEnv per thread: its pending exception
// and counters belong to whoever uses its env.
#ifndef QUILL_HOST_VM_HOST_VM_H
#define QUILL_HOST_VM_HOST_VM_H

#include <jni.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace host {

// The exit code of a process that called an unprovided table slot.
constexpr int JNI_TRAP_EXIT_CODE = 86;

// The JNI operations that can fail in a VM (returning NULL with an error
// pending), and so can be made to fail here. The byte[] region copies fail
// only on a range outside the array, which the library checks first: such a
// call is a violation, with the VM's ArrayIndexOutOfBoundsException pending.
enum class JniOp { FIND_CLASS, GET_STRING_CHARS, GET_LONG_ARRAY_ELEMENTS, NEW_STRING, COUNT };

const char *jniOpName(JniOp op);

// One GetStringChars or GetLongArrayElements result, as it was used.
struct Borrow {
    enum class Kind { STRING_CHARS, LONG_ARRAY_ELEMENTS };
    Kind kind;
    jobject object;
    const void *pointer;
    bool isCopyWasNull;    // the caller passed no isCopy pointer
    bool released;         // the buffer was given back for good
    int releaseCalls;      // Release* calls that named this buffer
    jint lastReleaseMode;  // -1 before the first release; strings count as mode 0
};

namespace detail {
enum class ObjectKind;
struct Object;
struct BorrowRecord;
struct JniOps;
}  // namespace detail

class HostVm {
public:
    HostVm();
    ~HostVm();
    HostVm(const HostVm &) = delete;
    HostVm &operator=(const HostVm &) = delete;

    JNIEnv *env() { return &block_.env; }

    // Making and reading objects from the test's side: these bypass the
    // JNI rules, count no calls and never fail.
    jstring newString(const std::u16string &units);
    // A string whose length is reported as length units with no characters
    // behind them, for a length no memory could hold. Asking for its
    // characters is a violation and fails as a VM out of memory does, so
    // the library can never be handed a buffer it would overrun.
    jstring newUnbackedString(jsize length);
    std::u16string stringUnits(jstring string) const;
    jlongArray newLongArray(const std::vector<jlong> &elements);
    std::vector<jlong> longArrayElements(jlongArray array) const;
    jbyteArray newByteArray(const std::vector<jbyte> &elements);
    std::vector<jbyte> byteArrayElements(jbyteArray array) const;
    // A class object of any name, such as the one a native method receives.
    jclass classObject(const char *name);

    // The pending exception: class name and message bytes exactly as given
    // to ThrowNew (or the VM's own error).
    bool exceptionPending() const { return hasPending_; }
    std::string exceptionClass() const;  // empty when none is pending
    std::string exceptionMessage() const;
    void clearException() { hasPending_ = false; }

    // Broken JNI rules, each a line naming the operation and the fault.
    const std::vector<std::string> &violations() const { return violations_; }
    std::vector<Borrow> borrows() const;
    int outstandingBorrows() const;

    // Fault switches. failNth makes the k-th call of op from now on fail
    // (k counted from 1; 0 disarms). failNthFallible does the same for the
    // k-th call of any JniOp. A failed call returns NULL with
    // java/lang/OutOfMemoryError pending, as a VM out of memory does.
    void failNth(JniOp op, int k);
    void failNthFallible(int k);
    int calls(JniOp op) const { return calls_[static_cast<size_t>(op)]; }
    int fallibleCalls() const { return fallibleCalls_; }  // calls of every JniOp together
    int faultsInjected() const { return faultsInjected_; }

private:
    // The operations of the function table work on the VM behind their env.
    friend struct detail::JniOps;

    static constexpr size_t OP_COUNT = static_cast<size_t>(JniOp::COUNT);

    // Where JNIEnv points: the env first, so the VM is found right after it.
    struct EnvBlock {
        JNIEnv env;
        HostVm *vm;
    };
    static HostVm *of(JNIEnv *env) { return reinterpret_cast<EnvBlock *>(env)->vm; }

    // A new object of this VM; defined beside the object types.
    template <class T, class... Args>
    T *make(Args &&...args);
    detail::Object *lookUp(jobject ref) const;  // nullptr when unknown
    // The object a reference names, or nullptr after recording why it is
    // not a usable object of that kind.
    detail::Object *resolve(jobject ref, detail::ObjectKind kind, const char *function);
    void violation(std::string text);
    // Every operation but the releases starts here.
    void checkNoPending(const char *function);
    // Counts a fallible call; false when it is the one that must fail, in
    // which case the VM's out-of-memory error is already pending.
    bool admit(JniOp op);
    void raise(const char *className, std::string message);
    detail::BorrowRecord *addBorrow(Borrow::Kind kind, jobject object, bool isCopyWasNull);
    detail::BorrowRecord *findBorrow(const void *pointer);

    EnvBlock block_;
    std::vector<std::unique_ptr<detail::Object>> objects_;
    std::unordered_set<const detail::Object *> known_;
    bool hasPending_ = false;
    std::string pendingClass_;
    std::string pendingMessage_;
    // A borrowed buffer lives here until the VM dies: after its release it
    // is poisoned rather than freed, so late reads see garbage, not a crash.
    std::vector<std::unique_ptr<detail::BorrowRecord>> borrows_;
    std::vector<std::string> violations_;
    std::array<int, OP_COUNT> calls_{};
    std::array<int, OP_COUNT> failAt_{};  // call number that fails; 0: none
    int fallibleCalls_ = 0;
    int fallibleFailAt_ = 0;
    int faultsInjected_ = 0;
};

}  // namespace host

#endif
