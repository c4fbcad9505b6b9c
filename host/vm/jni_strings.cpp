// String operations. GetStringChars hands out a copy with no terminator and
// a run of non-NUL sentinels after the last unit: code that expects a NUL
// there reads on into them, and code that writes there is caught at release.
#include <algorithm>

#include "vm_objects.h"

namespace host::detail {

jstring JNICALL JniOps::newString(JNIEnv *env, const jchar *units, jsize len) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("NewString");
    if (len < 0) {
        vm->violation("NewString: negative length " + std::to_string(len));
        return nullptr;
    }
    if (units == nullptr && len > 0) {
        vm->violation("NewString: NULL characters with length " + std::to_string(len));
        return nullptr;
    }
    if (!vm->admit(JniOp::NEW_STRING)) {
        return nullptr;
    }
    std::u16string text;
    if (len > 0) {
        text.assign(reinterpret_cast<const char16_t *>(units), static_cast<size_t>(len));
    }
    return reinterpret_cast<jstring>(refOf(vm->make<StringObject>(std::move(text))));
}

jsize JNICALL JniOps::getStringLength(JNIEnv *env, jstring str) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("GetStringLength");
    auto *string =
        static_cast<StringObject *>(vm->resolve(str, ObjectKind::STRING, "GetStringLength"));
    if (string == nullptr) {
        return 0;
    }
    return string->unbackedLength >= 0 ? string->unbackedLength
                                       : static_cast<jsize>(string->units.size());
}

const jchar *JNICALL JniOps::getStringChars(JNIEnv *env, jstring str, jboolean *isCopy) {
    HostVm *vm = HostVm::of(env);
    vm->checkNoPending("GetStringChars");
    auto *string =
        static_cast<StringObject *>(vm->resolve(str, ObjectKind::STRING, "GetStringChars"));
    if (string == nullptr || !vm->admit(JniOp::GET_STRING_CHARS)) {
        return nullptr;
    }
    if (string->unbackedLength >= 0) {
        // Any buffer handed out here would be shorter than the length the
        // caller was told: fail as a VM that cannot allocate it.
        vm->violation("GetStringChars: asked for the characters of a string of " +
                      std::to_string(string->unbackedLength) + " units, more than memory holds");
        vm->raise("java/lang/OutOfMemoryError", "GetStringChars of an unbacked string");
        return nullptr;
    }
    BorrowRecord *record = vm->addBorrow(Borrow::Kind::STRING_CHARS, str, isCopy == nullptr);
    record->chars.assign(string->units.begin(), string->units.end());
    record->chars.insert(record->chars.end(), GUARD_UNITS, CHAR_SENTINEL);
    record->info.pointer = record->chars.data();
    if (isCopy != nullptr) {
        *isCopy = JNI_TRUE;
    }
    return record->chars.data();
}

void JNICALL JniOps::releaseStringChars(JNIEnv *env, jstring str, const jchar *chars) {
    HostVm *vm = HostVm::of(env);
    vm->resolve(str, ObjectKind::STRING, "ReleaseStringChars");
    BorrowRecord *record = chars == nullptr ? nullptr : vm->findBorrow(chars);
    if (record == nullptr || record->info.kind != Borrow::Kind::STRING_CHARS) {
        vm->violation("ReleaseStringChars: pointer was not handed out by GetStringChars");
        return;
    }
    record->info.releaseCalls++;
    if (record->info.released) {
        vm->violation("ReleaseStringChars: characters released twice");
        return;
    }
    if (record->info.object != str) {
        vm->violation("ReleaseStringChars: released with another string than they came from");
    }
    // The characters come back unchanged, and so do the sentinels after them.
    auto *lender = static_cast<StringObject *>(vm->lookUp(record->info.object));
    const auto units = record->chars.begin();
    const auto guard = record->chars.end() - GUARD_UNITS;
    if (lender == nullptr ||
        !std::equal(lender->units.begin(), lender->units.end(), units, guard)) {
        vm->violation("ReleaseStringChars: the characters were modified");
    }
    if (std::any_of(guard, record->chars.end(), [](jchar unit) { return unit != CHAR_SENTINEL; })) {
        vm->violation("ReleaseStringChars: something was written past the last character");
    }
    std::fill(record->chars.begin(), record->chars.end(), CHAR_SENTINEL);
    record->info.released = true;
    record->info.lastReleaseMode = 0;
}

}  // namespace host::detail
