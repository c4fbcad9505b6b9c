// The host VM's objects and the JNI operations that work on them; shared by
// the files of host/vm only.
#ifndef QUILL_HOST_VM_VM_OBJECTS_H
#define QUILL_HOST_VM_VM_OBJECTS_H

#include <jni.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host_vm.h"

namespace host::detail {

enum class ObjectKind { STRING, LONG_ARRAY, BYTE_ARRAY, CLASS };

const char *objectKindName(ObjectKind kind);

struct Object {
    explicit Object(ObjectKind k) : kind(k) {}
    virtual ~Object() = default;
    ObjectKind kind;
};

struct StringObject : Object {
    explicit StringObject(std::u16string u) : Object(ObjectKind::STRING), units(std::move(u)) {}
    std::u16string units;
    jsize unbackedLength = -1;  // >= 0: the length reported, with no units behind it
};

struct LongArrayObject : Object {
    explicit LongArrayObject(std::vector<jlong> e)
        : Object(ObjectKind::LONG_ARRAY), elements(std::move(e)) {}
    std::vector<jlong> elements;
};

struct ByteArrayObject : Object {
    explicit ByteArrayObject(std::vector<jbyte> e)
        : Object(ObjectKind::BYTE_ARRAY), elements(std::move(e)) {}
    std::vector<jbyte> elements;
};

struct ClassObject : Object {
    ClassObject(std::string n, bool t)
        : Object(ObjectKind::CLASS), name(std::move(n)), throwable(t) {}
    std::string name;
    bool throwable;
};

struct BorrowRecord {
    Borrow info;
    std::vector<jchar> chars;  // string units, then GUARD_UNITS sentinels
    std::vector<jlong> longs;  // array elements, then GUARD_UNITS sentinels
};

constexpr size_t GUARD_UNITS = 8;
// Non-NUL, so code that looks for a terminator after the units runs on.
constexpr jchar CHAR_SENTINEL = 0xFFFE;
constexpr jlong LONG_SENTINEL = 0x5A5A5A5A5A5A5A5ALL;

inline jobject refOf(Object *object) {
    return reinterpret_cast<jobject>(object);
}

// Whether FindClass knows the name: the exception classes the library raises.
bool knownThrowable(const std::string &name);

// The provided slots of the function table, each with its slot's exact type.
struct JniOps {
    static const JNINativeInterface_ *table();

    // jni_classes.cpp
    static jclass JNICALL findClass(JNIEnv *env, const char *name);
    static jint JNICALL throwNew(JNIEnv *env, jclass clazz, const char *message);
    // jni_strings.cpp
    static jstring JNICALL newString(JNIEnv *env, const jchar *units, jsize len);
    static jsize JNICALL getStringLength(JNIEnv *env, jstring str);
    static const jchar *JNICALL getStringChars(JNIEnv *env, jstring str, jboolean *isCopy);
    static void JNICALL releaseStringChars(JNIEnv *env, jstring str, const jchar *chars);
    // jni_arrays.cpp
    static jsize JNICALL getArrayLength(JNIEnv *env, jarray arr);
    static jlong *JNICALL getLongArrayElements(JNIEnv *env, jlongArray arr, jboolean *isCopy);
    static void JNICALL releaseLongArrayElements(JNIEnv *env, jlongArray arr, jlong *elems,
                                                 jint mode);
    static void JNICALL getByteArrayRegion(JNIEnv *env, jbyteArray arr, jsize start, jsize len,
                                           jbyte *buf);
    static void JNICALL setByteArrayRegion(JNIEnv *env, jbyteArray arr, jsize start, jsize len,
                                           const jbyte *buf);
    // The checks both region operations make.
    static ByteArrayObject *regionArray(HostVm *vm, jbyteArray arr, jsize start, jsize len,
                                        const void *buf, const char *function);
};

}  // namespace host::detail

namespace host {

template <class T, class... Args>
T *HostVm::make(Args &&...args) {
    objects_.push_back(std::make_unique<T>(std::forward<Args>(args)...));
    known_.insert(objects_.back().get());
    return static_cast<T *>(objects_.back().get());
}

}  // namespace host

#endif
