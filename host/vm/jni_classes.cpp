// FindClass and ThrowNew, and the classes this VM knows.
#include "vm_objects.h"

namespace host::detail {

namespace {

// The exception classes the library looks up; any other name is unknown.
const char *const KNOWN_THROWABLES[] = {
    "java/io/IOException",
    "java/lang/OutOfMemoryError",
    "java/lang/NullPointerException",
    "java/lang/IllegalArgumentException",
    "java/lang/IndexOutOfBoundsException",
};

}  // namespace

bool knownThrowable(const std::string &name) {
    for (const char *known : KNOWN_THROWABLES) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

jclass JNICALL JniOps::findClass(JNIEnv *env, const char *name) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("FindClass");
    if (name == nullptr) {
        vm->violation("FindClass: NULL class name");
        return nullptr;
    }
    if (!vm->admit(JniOp::FIND_CLASS)) {
        return nullptr;
    }
    if (!knownThrowable(name)) {
        // A VM that cannot find the class says so with its own error.
        vm->raise("java/lang/NoClassDefFoundError", name);
        return nullptr;
    }
    return reinterpret_cast<jclass>(refOf(vm->make<ClassObject>(name, true)));
}

jint JNICALL JniOps::throwNew(JNIEnv *env, jclass clazz, const char *message) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("ThrowNew");
    auto *cls = static_cast<ClassObject *>(vm->resolve(clazz, ObjectKind::CLASS, "ThrowNew"));
    if (cls == nullptr) {
        return JNI_ERR;
    }
    if (!cls->throwable) {
        vm->violation("ThrowNew: " + cls->name + " is not a Throwable");
        return JNI_ERR;
    }
    vm->raise(cls->name.c_str(), message != nullptr ? message : "");
    return JNI_OK;
}

}  // namespace host::detail
