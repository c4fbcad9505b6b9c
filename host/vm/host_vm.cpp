// The host VM's bookkeeping: its objects, the rules it checks, the pending
// exception and the fault switches, and the test's side of all of them.
#include "host_vm.h"

#include "vm_objects.h"

namespace host {

using detail::BorrowRecord;
using detail::ByteArrayObject;
using detail::ClassObject;
using detail::LongArrayObject;
using detail::Object;
using detail::ObjectKind;
using detail::StringObject;

// Gives the operation name used in the message of an injected fault, so a test sees which
// operation was made to fail; COUNT and any other value fall through to "?".
const char *jniOpName(JniOp op) {
    switch (op) {
        case JniOp::FIND_CLASS:
            return "FindClass";
        case JniOp::GET_STRING_CHARS:
            return "GetStringChars";
        case JniOp::GET_LONG_ARRAY_ELEMENTS:
            return "GetLongArrayElements";
        case JniOp::NEW_STRING:
            return "NewString";
        case JniOp::COUNT:
            break;
    }
    return "?";
}

const char *detail::objectKindName(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::STRING:
            return "java/lang/String";
        case ObjectKind::LONG_ARRAY:
            return "long[]";
        case ObjectKind::BYTE_ARRAY:
            return "byte[]";
        case ObjectKind::CLASS:
            return "java/lang/Class";
    }
    return "?";
}

// Every VM shares the one static function table. Storing this right after the env in EnvBlock lets
// of() recover the VM from the JNIEnv pointer an operation receives.
HostVm::HostVm() {
    block_.env.functions = detail::JniOps::table();
    block_.vm = this;
}

HostVm::~HostVm() = default;

jstring HostVm::newString(const std::u16string &units) {
    return reinterpret_cast<jstring>(detail::refOf(make<StringObject>(units)));
}

// The string has no units at all; an unbackedLength of zero or more marks it as unbacked, so
// GetStringLength reports that length and GetStringChars refuses to hand out characters.
jstring HostVm::newUnbackedString(jsize length) {
    StringObject *string = make<StringObject>(std::u16string());
    string->unbackedLength = length;
    return reinterpret_cast<jstring>(detail::refOf(string));
}

// Returns a marker text rather than an empty string, so a foreign or wrong-kind reference is not
// mistaken for an empty string in a test's output.
std::u16string HostVm::stringUnits(jstring string) const {
    Object *object = lookUp(string);
    if (object == nullptr || object->kind != ObjectKind::STRING) {
        return u"<not a string of this VM>";
    }
    return static_cast<StringObject *>(object)->units;
}

jlongArray HostVm::newLongArray(const std::vector<jlong> &elements) {
    return reinterpret_cast<jlongArray>(detail::refOf(make<LongArrayObject>(elements)));
}

// Both an unknown reference and a reference of the wrong kind give an empty vector, the same
// result as an empty array.
std::vector<jlong> HostVm::longArrayElements(jlongArray array) const {
    Object *object = lookUp(array);
    if (object == nullptr || object->kind != ObjectKind::LONG_ARRAY) {
        return {};
    }
    return static_cast<LongArrayObject *>(object)->elements;
}

jbyteArray HostVm::newByteArray(const std::vector<jbyte> &elements) {
    return reinterpret_cast<jbyteArray>(detail::refOf(make<ByteArrayObject>(elements)));
}

std::vector<jbyte> HostVm::byteArrayElements(jbyteArray array) const {
    Object *object = lookUp(array);
    if (object == nullptr || object->kind != ObjectKind::BYTE_ARRAY) {
        return {};
    }
    return static_cast<ByteArrayObject *>(object)->elements;
}

// The throwable flag comes from the known exception list, so ThrowNew accepts this class only when
// its name is on that list.
jclass HostVm::classObject(const char *name) {
    return reinterpret_cast<jclass>(
        detail::refOf(make<ClassObject>(name, detail::knownThrowable(name))));
}

// clearException only drops the flag and leaves the class and message stored; this check is what
// hides them.
std::string HostVm::exceptionClass() const {
    return hasPending_ ? pendingClass_ : std::string();
}

std::string HostVm::exceptionMessage() const {
    return hasPending_ ? pendingMessage_ : std::string();
}

std::vector<Borrow> HostVm::borrows() const {
    std::vector<Borrow> result;
    for (const auto &record : borrows_) {
        result.push_back(record->info);
    }
    return result;
}

// A buffer released only with JNI_COMMIT still counts here, because that mode does not set
// released.
int HostVm::outstandingBorrows() const {
    int count = 0;
    for (const auto &record : borrows_) {
        count += record->info.released ? 0 : 1;
    }
    return count;
}

// The target is relative to the calls already made: with calls_ at 3 and k = 2, failAt_ becomes 5,
// so the second call from now fails. Each arming fires at most once, because the count only grows.
void HostVm::failNth(JniOp op, int k) {
    size_t index = static_cast<size_t>(op);
    failAt_[index] = k > 0 ? calls_[index] + k : 0;
}

void HostVm::failNthFallible(int k) {
    fallibleFailAt_ = k > 0 ? fallibleCalls_ + k : 0;
}

// The pointer is only compared against the set of objects this VM made and is never dereferenced
// first, so a foreign or garbage reference yields nullptr.
Object *HostVm::lookUp(jobject ref) const {
    auto *object = reinterpret_cast<Object *>(ref);
    return known_.count(object) != 0 ? object : nullptr;
}

// The checks run in order (NULL, then unknown, then wrong kind), and the first one that fails
// records the only violation for the call.
Object *HostVm::resolve(jobject ref, ObjectKind kind, const char *function) {
    std::string expected = detail::objectKindName(kind);
    if (ref == nullptr) {
        violation(std::string(function) + ": NULL where a " + expected + " is required");
        return nullptr;
    }
    Object *object = lookUp(ref);
    if (object == nullptr) {
        violation(std::string(function) + ": argument is not a reference this VM handed out");
        return nullptr;
    }
    if (object->kind != kind) {
        violation(std::string(function) + ": got a " + detail::objectKindName(object->kind) +
                  " where a " + expected + " is required");
        return nullptr;
    }
    return object;
}

void HostVm::violation(std::string text) {
    violations_.push_back(std::move(text));
}

// Only records the violation; the caller goes on with the operation.
void HostVm::checkNoPending(const char *function) {
    if (hasPending_) {
        violation(std::string(function) + " called with " + pendingClass_ + " pending");
    }
}

// Both counters advance on every call, including the one that fails. A failAt_ of 0 never matches,
// since call numbers start at 1.
bool HostVm::admit(JniOp op) {
    size_t index = static_cast<size_t>(op);
    int call = ++calls_[index];
    int fallible = ++fallibleCalls_;
    if (call != failAt_[index] && fallible != fallibleFailAt_) {
        return true;
    }
    faultsInjected_++;
    // An exception that is already pending is kept rather than replaced, but the call still fails.
    if (!hasPending_) {
        raise("java/lang/OutOfMemoryError",
              std::string("host VM fault injected into ") + jniOpName(op));
    }
    return false;
}

// Replaces any exception that is already pending.
void HostVm::raise(const char *className, std::string message) {
    pendingClass_ = className;
    pendingMessage_ = std::move(message);
    hasPending_ = true;
}

// The pointer stays null until the Get operation sets it, and lastReleaseMode starts at -1. Each
// record sits behind a unique_ptr, so its address stays valid as the vector grows.
BorrowRecord *HostVm::addBorrow(Borrow::Kind kind, jobject object, bool isCopyWasNull) {
    borrows_.push_back(std::make_unique<BorrowRecord>());
    BorrowRecord *record = borrows_.back().get();
    record->info = Borrow{kind, object, nullptr, isCopyWasNull, false, 0, -1};
    return record;
}

// Released records stay in the list, so a second release of the same pointer finds its old record
// and is reported as a double release.
BorrowRecord *HostVm::findBorrow(const void *pointer) {
    for (auto &record : borrows_) {
        if (record->info.pointer == pointer) {
            return record.get();
        }
    }
    return nullptr;
}

}  // namespace host
