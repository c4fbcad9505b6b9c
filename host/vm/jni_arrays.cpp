// Array operations. GetLongArrayElements hands out a copy of a long[]
// followed by sentinels; the release mode alone decides whether it is written
// back. A byte[] is never lent: its bytes are copied in and out by region.
#include <algorithm>
#include <string.h>

#include "vm_objects.h"

namespace host::detail {

// The byte[] of a region call whose range lies inside it, or nullptr after
// recording the violation; a range outside the array also leaves the VM's
// ArrayIndexOutOfBoundsException pending, as a VM does.
ByteArrayObject *JniOps::regionArray(HostVm *vm, jbyteArray arr, jsize start, jsize len,
                                     const void *buf, const char *function) {
    // A NULL reference, a foreign reference or a wrong kind is already recorded by resolve, and no
    // exception is raised for it.
    auto *array =
        static_cast<ByteArrayObject *>(vm->resolve(arr, ObjectKind::BYTE_ARRAY, function));
    if (array == nullptr) {
        return nullptr;
    }
    const jsize size = static_cast<jsize>(array->elements.size());
    // Written as start > size - len so that start + len cannot overflow; the check is done only
    // after len is known to be non-negative. For size 10, start 8 and len 4, 8 > 6 puts the range
    // outside the array.
    if (start < 0 || len < 0 || start > size - len) {
        vm->violation(std::string(function) + ": range " + std::to_string(start) + "+" +
                      std::to_string(len) + " outside an array of " + std::to_string(size));
        // The exception's message is just the function's name.
        vm->raise("java/lang/ArrayIndexOutOfBoundsException", function);
        return nullptr;
    }
    // A NULL buffer is accepted when len is 0.
    if (buf == nullptr && len > 0) {
        vm->violation(std::string(function) + ": NULL buffer for " + std::to_string(len) +
                      " bytes");
        return nullptr;
    }
    return array;
}

// A byte[] is matched first without recording anything. Any other reference must be a long[], so
// NULL, foreign and other kinds are recorded with "long[]" as the expected kind, and the result is
// 0.
jsize JNICALL JniOps::getArrayLength(JNIEnv *env, jarray arr) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("GetArrayLength");
    Object *object = vm->lookUp(arr);
    if (object != nullptr && object->kind == ObjectKind::BYTE_ARRAY) {
        return static_cast<jsize>(static_cast<ByteArrayObject *>(object)->elements.size());
    }
    auto *array =
        static_cast<LongArrayObject *>(vm->resolve(arr, ObjectKind::LONG_ARRAY, "GetArrayLength"));
    return array == nullptr ? 0 : static_cast<jsize>(array->elements.size());
}

void JNICALL JniOps::getByteArrayRegion(JNIEnv *env, jbyteArray arr, jsize start, jsize len,
                                        jbyte *buf) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("GetByteArrayRegion");
    ByteArrayObject *array = regionArray(vm, arr, start, len, buf, "GetByteArrayRegion");
    // The len > 0 test keeps memcpy from being called with a NULL buffer on an empty range.
    if (array != nullptr && len > 0) {
        memcpy(buf, array->elements.data() + start, static_cast<size_t>(len));
    }
}

void JNICALL JniOps::setByteArrayRegion(JNIEnv *env, jbyteArray arr, jsize start, jsize len,
                                        const jbyte *buf) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("SetByteArrayRegion");
    ByteArrayObject *array = regionArray(vm, arr, start, len, buf, "SetByteArrayRegion");
    if (array != nullptr && len > 0) {
        memcpy(array->elements.data() + start, buf, static_cast<size_t>(len));
    }
}

jlong *JNICALL JniOps::getLongArrayElements(JNIEnv *env, jlongArray arr, jboolean *isCopy) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("GetLongArrayElements");
    auto *array = static_cast<LongArrayObject *>(
        vm->resolve(arr, ObjectKind::LONG_ARRAY, "GetLongArrayElements"));
    // admit runs only after the array resolves, so an invalid call is not counted and cannot use
    // up an armed fault.
    if (array == nullptr || !vm->admit(JniOp::GET_LONG_ARRAY_ELEMENTS)) {
        return nullptr;
    }
    // The caller gets a copy followed by GUARD_UNITS sentinels, and *isCopy is always JNI_TRUE.
    BorrowRecord *record = vm->addBorrow(Borrow::Kind::LONG_ARRAY_ELEMENTS, arr, isCopy == nullptr);
    record->longs = array->elements;
    record->longs.insert(record->longs.end(), GUARD_UNITS, LONG_SENTINEL);
    record->info.pointer = record->longs.data();
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    return record->longs.data();
}

void JNICALL JniOps::releaseLongArrayElements(JNIEnv *env, jlongArray arr, jlong *elems,
                                              jint mode) {
    HostVm *vm = HostVm::of(env);
    // The result is ignored: a bad array is only recorded, and the release goes on using the array
    // kept in the borrow record. Releases skip the pending-exception check.
    vm->resolve(arr, ObjectKind::LONG_ARRAY, "ReleaseLongArrayElements");
    BorrowRecord *record = elems == nullptr ? nullptr : vm->findBorrow(elems);
    if (record == nullptr || record->info.kind != Borrow::Kind::LONG_ARRAY_ELEMENTS) {
        vm->violation(
            "ReleaseLongArrayElements: pointer was not handed out by GetLongArrayElements");
        return;
    }
    // Counted before the double-release check, so a second release also shows up in releaseCalls.
    record->info.releaseCalls++;
    if (record->info.released) {
        vm->violation("ReleaseLongArrayElements: elements released twice");
        return;
    }
    if (record->info.object != arr) {
        vm->violation("ReleaseLongArrayElements: released with another array than they came from");
    }
    // An unknown mode returns before write-back, and the buffer stays outstanding.
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
        vm->violation("ReleaseLongArrayElements: unknown mode " + std::to_string(mode));
        return;
    }
    const auto guard = record->longs.end() - GUARD_UNITS;
    if (std::any_of(guard, record->longs.end(),
                    [](jlong value) { return value != LONG_SENTINEL; })) {
        vm->violation("ReleaseLongArrayElements: something was written past the last element");
    }
    record->info.lastReleaseMode = mode;
    auto *lender = static_cast<LongArrayObject *>(vm->lookUp(record->info.object));
    // Copies only the original elements, never the guard. Mode 0 and JNI_COMMIT write back, and
    // JNI_ABORT does not.
    if (mode != JNI_ABORT && lender != nullptr) {
        std::copy(record->longs.begin(), guard, lender->elements.begin());
    }
    // Mode 0 and JNI_ABORT end the borrow, while JNI_COMMIT keeps the buffer live for a later
    // release. Poisoning with sentinels means late reads see sentinel values.
    if (mode != JNI_COMMIT) {
        std::fill(record->longs.begin(), record->longs.end(), LONG_SENTINEL);
        record->info.released = true;
    }
}

}  // namespace host::detail
