// The strict host VM: what the library's tests rely on it to hand out, to
// check and to fail.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host_vm.h"

namespace {

using host::Borrow;
using host::HostVm;
using host::JniOp;

// Matches a substring, so a test checks only the part of a violation it cares about and does not
// depend on the exact wording. It returns false when no violation has been recorded.
bool anyViolationContains(const HostVm &vm, const std::string &text) {
    for (const std::string &line : vm.violations()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Joins every recorded violation, one per line, so that a failed expectation prints the whole
// list. It gives an empty string when there are none.
std::string allViolations(const HostVm &vm) {
    std::string result;
    for (const std::string &line : vm.violations()) {
        result += line + "\n";
    }
    return result;
}

// NewString takes an explicit count of UTF-16 units, so the embedded NULs and the surrogate pair
// 0xD83D, 0xDE00 all count. That pair is one code point stored as two units. Eight units go in and
// a length of 8 comes back.
TEST(HostVmStrings, NewStringKeepsEveryUnitIncludingNuls) {
    HostVm vm;
    JNIEnv *env = vm.env();
    const jchar units[] = {'A', '=', '1', 0, 'B', 0xD83D, 0xDE00, 0};
    jstring string = env->NewString(units, 8);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(env->GetStringLength(string), 8);
    EXPECT_EQ(vm.stringUnits(string), std::u16string(u"A=1\0B\U0001F600\0", 8));
    // A null buffer with a count of zero is accepted and gives an empty string. A null buffer with
    // a count of 3 is a violation, as the NullAndForeignArgumentsAreViolations test checks.
    EXPECT_EQ(env->GetStringLength(env->NewString(nullptr, 0)), 0);
    EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);
}

// outstandingBorrows counts copies that have been handed out and not yet released. borrows() keeps
// a record of every borrow, whether released or not.
TEST(HostVmStrings, GetStringCharsHandsOutAnUnterminatedCopy) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jstring string = vm.newString(u"abc");

    const jchar *chars = env->GetStringChars(string, nullptr);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(chars), 3), u"abc");
    EXPECT_NE(chars[3], 0) << "a terminator would hide code that relies on one";
    EXPECT_EQ(vm.outstandingBorrows(), 1);

    env->ReleaseStringChars(string, chars);
    EXPECT_EQ(vm.outstandingBorrows(), 0);
    // The record survives its release and is still listed, now marked released after one release
    // call.
    ASSERT_EQ(vm.borrows().size(), 1u);
    Borrow borrow = vm.borrows()[0];
    EXPECT_EQ(borrow.kind, Borrow::Kind::STRING_CHARS);
    EXPECT_EQ(borrow.object, string);
    EXPECT_EQ(borrow.pointer, chars);
    // isCopyWasNull is true here because GetStringChars was called with nullptr for isCopy.
    EXPECT_TRUE(borrow.isCopyWasNull);
    EXPECT_TRUE(borrow.released);
    EXPECT_EQ(borrow.releaseCalls, 1);
    EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);
}

// When the caller passes a flag, the VM sets it to JNI_TRUE, which matches the copy it hands out.
// The record then notes that the flag was present.
TEST(HostVmStrings, IsCopyIsAnsweredAndRecorded) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jstring string = vm.newString(u"x");
    jboolean isCopy = JNI_FALSE;
    const jchar *chars = env->GetStringChars(string, &isCopy);
    EXPECT_EQ(isCopy, JNI_TRUE);
    EXPECT_FALSE(vm.borrows()[0].isCopyWasNull);
    env->ReleaseStringChars(string, chars);
}

// Each case gets a fresh VM and a fresh borrow of "hello". A violation left by one misuse
// therefore cannot satisfy the check of another.
TEST(HostVmStrings, MisusedCharactersAreViolations) {
    struct Case {
        const char *name;
        std::function<void(HostVm &, jstring, const jchar *)> misuse;
        const char *expected;
    };
    const Case cases[] = {
        {"double release",
         [](HostVm &vm, jstring s, const jchar *c) {
             vm.env()->ReleaseStringChars(s, c);
             vm.env()->ReleaseStringChars(s, c);
         },
         "released twice"},
        {"other string",
         [](HostVm &vm, jstring, const jchar *c) {
             // The pointer was handed out, but releasing it against a different string from the
             // one it was borrowed from is still reported.
             vm.env()->ReleaseStringChars(vm.newString(u"hello"), c);
         },
         "another string"},
        {"unknown pointer",
         [](HostVm &vm, jstring s, const jchar *c) {
             // c + 1 points inside the borrow but not at its start, so it counts as never handed
             // out. The second call then releases the real pointer, so the misuse under test is
             // the only one left.
             vm.env()->ReleaseStringChars(s, c + 1);
             vm.env()->ReleaseStringChars(s, c);
         },
         "not handed out"},
        {"null pointer",
         [](HostVm &vm, jstring s, const jchar *c) {
             // The real pointer is released after the null one, so the only violation left is
             // about the null.
             vm.env()->ReleaseStringChars(s, nullptr);
             vm.env()->ReleaseStringChars(s, c);
         },
         "not handed out"},
        {"write past the end",
         [](HostVm &vm, jstring s, const jchar *c) {
             // Index 5 is one past the five units of "hello", so this writes just beyond the copy.
             // The VM notices it when the copy is released.
             const_cast<jchar *>(c)[5] = 0;
             vm.env()->ReleaseStringChars(s, c);
         },
         "past the last character"},
        {"modified",
         [](HostVm &vm, jstring s, const jchar *c) {
             // The copy is handed out as const, and changing a unit in it is reported at release
             // as a modification.
             const_cast<jchar *>(c)[0] = 'X';
             vm.env()->ReleaseStringChars(s, c);
         },
         "modified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostVm vm;
        jstring string = vm.newString(u"hello");
        const jchar *chars = vm.env()->GetStringChars(string, nullptr);
        c.misuse(vm, string, chars);
        EXPECT_TRUE(anyViolationContains(vm, c.expected)) << allViolations(vm);
    }
}

// Each call gets a fresh VM and a null or foreign argument. The VM records a violation instead of
// failing, and the Get calls still return nullptr.
TEST(HostVmStrings, NullAndForeignArgumentsAreViolations) {
    struct Case {
        const char *name;
        std::function<void(JNIEnv *)> call;
        const char *expected;
    };
    // A local jlong whose address is passed as a jstring, so the VM is given a pointer it never
    // handed out.
    jlong notAnObject = 0;
    const Case cases[] = {
        {"GetStringLength", [](JNIEnv *env) { env->GetStringLength(nullptr); },
         "GetStringLength: NULL"},
        {"GetStringChars",
         [](JNIEnv *env) { EXPECT_EQ(env->GetStringChars(nullptr, nullptr), nullptr); },
         "GetStringChars: NULL"},
        {"GetLongArrayElements",
         [](JNIEnv *env) { EXPECT_EQ(env->GetLongArrayElements(nullptr, nullptr), nullptr); },
         "GetLongArrayElements: NULL"},
        {"GetArrayLength", [](JNIEnv *env) { env->GetArrayLength(nullptr); },
         "GetArrayLength: NULL"},
        {"FindClass", [](JNIEnv *env) { env->FindClass(nullptr); }, "FindClass: NULL"},
        {"ThrowNew", [](JNIEnv *env) { env->ThrowNew(nullptr, "x"); }, "ThrowNew: NULL"},
        {"NewString", [](JNIEnv *env) { env->NewString(nullptr, 3); }, "NewString: NULL"},
        {"foreign pointer",
         [&notAnObject](JNIEnv *env) {
             env->GetStringLength(reinterpret_cast<jstring>(&notAnObject));
         },
         "not a reference this VM handed out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostVm vm;
        c.call(vm.env());
        EXPECT_TRUE(anyViolationContains(vm, c.expected)) << allViolations(vm);
    }
}

// A long[] reference is passed where a string is required. The report names both the kind it got
// and the kind the call needs.
TEST(HostVmStrings, WrongKindIsAViolation) {
    HostVm vm;
    jlongArray array = vm.newLongArray({1});
    vm.env()->GetStringLength(reinterpret_cast<jstring>(array));
    EXPECT_TRUE(anyViolationContains(vm, "got a long[] where a java/lang/String"))
        << allViolations(vm);
}

// newUnbackedString reports a length with no storage behind it. This makes the largest jsize,
// 0x7FFFFFFF or 2147483647, testable.
TEST(HostVmStrings, AnUnbackedStringReportsItsLengthButLendsNothing) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jstring huge = vm.newUnbackedString(0x7FFFFFFF);
    EXPECT_EQ(env->GetStringLength(huge), 0x7FFFFFFF);
    EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);

    // Asking for its characters fails the way an allocation failure does: it returns nullptr,
    // leaves an OutOfMemoryError pending, records a violation naming the size and records no
    // borrow. The call is still counted.
    EXPECT_EQ(env->GetStringChars(huge, nullptr), nullptr);
    EXPECT_EQ(vm.exceptionClass(), "java/lang/OutOfMemoryError");
    EXPECT_TRUE(anyViolationContains(vm,
                                     "GetStringChars: asked for the characters of a string "
                                     "of 2147483647 units"))
        << allViolations(vm);
    EXPECT_TRUE(vm.borrows().empty());
    EXPECT_EQ(vm.calls(JniOp::GET_STRING_CHARS), 1);
}

// Element 0 is changed to 7 before the release. Mode 0 copies back and releases, giving {7,2,-1}.
// JNI_COMMIT copies back but keeps the borrow open, also giving {7,2,-1}. JNI_ABORT releases
// without copying, leaving {1,2,-1}.
TEST(HostVmArrays, ReleaseModesDecideWriteBackAndRelease) {
    struct Case {
        jint mode;
        std::vector<jlong> expected;
        bool released;
    };
    const Case cases[] = {
        {0, {7, 2, -1}, true},
        {JNI_COMMIT, {7, 2, -1}, false},
        {JNI_ABORT, {1, 2, -1}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        HostVm vm;
        JNIEnv *env = vm.env();
        jlongArray array = vm.newLongArray({1, 2, -1});
        jlong *elements = env->GetLongArrayElements(array, nullptr);
        ASSERT_NE(elements, nullptr);
        EXPECT_EQ(env->GetArrayLength(array), 3);
        elements[0] = 7;
        EXPECT_EQ(vm.longArrayElements(array)[0], 1) << "elements are a copy until released";

        env->ReleaseLongArrayElements(array, elements, c.mode);

        EXPECT_EQ(vm.longArrayElements(array), c.expected);
        EXPECT_EQ(vm.borrows()[0].released, c.released);
        EXPECT_EQ(vm.borrows()[0].lastReleaseMode, c.mode);
        // A JNI_COMMIT leaves one borrow outstanding, while the other two modes leave none.
        EXPECT_EQ(vm.outstandingBorrows(), c.released ? 0 : 1);
        EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);
    }
}

// JNI_COMMIT writes 5 back. JNI_ABORT then drops the 6 and ends the borrow, so two release calls
// make one release. A third release with mode 0 is then a double release.
TEST(HostVmArrays, CommitThenAbortReleasesOnce) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jlongArray array = vm.newLongArray({1});
    jlong *elements = env->GetLongArrayElements(array, nullptr);
    elements[0] = 5;
    env->ReleaseLongArrayElements(array, elements, JNI_COMMIT);
    elements[0] = 6;
    env->ReleaseLongArrayElements(array, elements, JNI_ABORT);
    EXPECT_EQ(vm.longArrayElements(array), std::vector<jlong>{5});
    EXPECT_EQ(vm.outstandingBorrows(), 0);
    EXPECT_EQ(vm.borrows()[0].releaseCalls, 2);
    env->ReleaseLongArrayElements(array, elements, 0);
    EXPECT_TRUE(anyViolationContains(vm, "released twice")) << allViolations(vm);
}

// Each case gets a fresh VM and a borrow of a two-element array.
TEST(HostVmArrays, MisusedElementsAreViolations) {
    struct Case {
        const char *name;
        std::function<void(HostVm &, jlongArray, jlong *)> misuse;
        const char *expected;
    };
    const Case cases[] = {
        {"write past the end",
         [](HostVm &vm, jlongArray a, jlong *e) {
             // e[2] is one past the end of the two borrowed elements.
             e[2] = 0;
             vm.env()->ReleaseLongArrayElements(a, e, 0);
         },
         "past the last element"},
        {"unknown mode",
         [](HostVm &vm, jlongArray a, jlong *e) { vm.env()->ReleaseLongArrayElements(a, e, 7); },
         "unknown mode 7"},
        {"other array",
         [](HostVm &vm, jlongArray, jlong *e) {
             // A fresh array of two zeros whose elements were never borrowed.
             vm.env()->ReleaseLongArrayElements(vm.newLongArray({0, 0}), e, 0);
         },
         "another array"},
        {"string pointer",
         [](HostVm &vm, jlongArray a, jlong *e) {
             // This pointer was handed out, but by GetStringChars, not GetLongArrayElements. Both
             // borrows are then released properly so that only that misuse remains.
             jstring s = vm.newString(u"s");
             const jchar *c = vm.env()->GetStringChars(s, nullptr);
             vm.env()->ReleaseLongArrayElements(
                 a, reinterpret_cast<jlong *>(const_cast<jchar *>(c)), 0);
             vm.env()->ReleaseStringChars(s, c);
             vm.env()->ReleaseLongArrayElements(a, e, 0);
         },
         "not handed out by GetLongArrayElements"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HostVm vm;
        jlongArray array = vm.newLongArray({1, 2});
        jlong *elements = vm.env()->GetLongArrayElements(array, nullptr);
        c.misuse(vm, array, elements);
        EXPECT_TRUE(anyViolationContains(vm, c.expected)) << allViolations(vm);
    }
}

// Region calls copy between the array and a caller buffer, so no borrow is recorded. Reading 2
// bytes from index 1 gives {2,3}. Writing {-7,9} at index 2 turns {1,2,3,4} into {1,2,-7,9}.
TEST(HostVmByteArrays, RegionsCopyInAndOutAndLendNothing) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jbyteArray array = vm.newByteArray({1, 2, 3, 4});
    EXPECT_EQ(env->GetArrayLength(array), 4);

    jbyte out[2] = {0, 0};
    env->GetByteArrayRegion(array, 1, 2, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
    const jbyte in[2] = {-7, 9};
    env->SetByteArrayRegion(array, 2, 2, in);
    EXPECT_EQ(vm.byteArrayElements(array), (std::vector<jbyte>{1, 2, -7, 9}));
    // Empty ranges, at the end too, are ranges like any other.
    env->GetByteArrayRegion(array, 4, 0, nullptr);
    // A null buffer is accepted here because the length is zero.
    env->SetByteArrayRegion(array, 0, 0, nullptr);

    EXPECT_TRUE(vm.borrows().empty());
    EXPECT_FALSE(vm.exceptionPending());
    EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);
}

// Every range falls outside the 4-byte array: a negative start; a negative length; 3+2, which ends
// at 5; a start of 5 even with length 0; and 0x7FFFFFFF+1, whose sum exceeds the jsize range. Both
// directions must raise ArrayIndexOutOfBoundsException and leave the array unchanged.
TEST(HostVmByteArrays, ARangeOutsideTheArrayIsAViolation) {
    struct Case {
        jsize start;
        jsize length;
    };
    const Case cases[] = {{-1, 1}, {0, -1}, {3, 2}, {5, 0}, {0x7FFFFFFF, 1}};
    for (const Case &c : cases) {
        for (bool set : {false, true}) {
            SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length) +
                         (set ? " set" : " get"));
            HostVm vm;
            jbyteArray array = vm.newByteArray({1, 2, 3, 4});
            jbyte bytes[8] = {};
            if (set) {
                vm.env()->SetByteArrayRegion(array, c.start, c.length, bytes);
            } else {
                vm.env()->GetByteArrayRegion(array, c.start, c.length, bytes);
            }
            EXPECT_TRUE(anyViolationContains(vm, "outside an array of 4")) << allViolations(vm);
            EXPECT_EQ(vm.exceptionClass(), "java/lang/ArrayIndexOutOfBoundsException");
            EXPECT_EQ(vm.byteArrayElements(array), (std::vector<jbyte>{1, 2, 3, 4}));
        }
    }
}

// A null buffer with a nonzero length is a violation, unlike the zero-length ranges in the region
// test above.
TEST(HostVmByteArrays, MisusedRegionsAreViolations) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jbyte bytes[2] = {};
    env->GetByteArrayRegion(vm.newByteArray({1, 2}), 0, 2, nullptr);
    EXPECT_TRUE(anyViolationContains(vm, "GetByteArrayRegion: NULL buffer for 2 bytes"))
        << allViolations(vm);
    // A long[] cast to jbyteArray is caught by the kind check before any bytes are copied.
    env->SetByteArrayRegion(reinterpret_cast<jbyteArray>(vm.newLongArray({1})), 0, 1, bytes);
    EXPECT_TRUE(anyViolationContains(vm, "got a long[] where a byte[] is required"))
        << allViolations(vm);
}

// The message holds UTF-8 bytes and printf-style sequences. ThrowNew must keep them exactly as
// given, with no formatting applied.
TEST(HostVmExceptions, ThrowNewKeepsClassAndMessageBytes) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jclass io = env->FindClass("java/io/IOException");
    ASSERT_NE(io, nullptr);
    const char message[] = "CreateProcess error=2, \xC3\xA9 %s 100%";
    EXPECT_EQ(env->ThrowNew(io, message), 0);

    EXPECT_TRUE(vm.exceptionPending());
    EXPECT_EQ(vm.exceptionClass(), "java/io/IOException");
    EXPECT_EQ(vm.exceptionMessage(), message);

    // clearException empties the class name as well as clearing the pending flag.
    vm.clearException();
    EXPECT_FALSE(vm.exceptionPending());
    EXPECT_EQ(vm.exceptionClass(), "");
    EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);
}

// A class the VM does not know, a dotted name, java/lang/String and an empty name all make
// FindClass return nullptr. Each leaves NoClassDefFoundError pending, with the requested name as
// its message.
TEST(HostVmExceptions, UnknownClassLeavesTheVmsOwnError) {
    const char *names[] = {"java/io/NoSuchException", "java.io.IOException", "java/lang/String",
                           ""};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        HostVm vm;
        EXPECT_EQ(vm.env()->FindClass(name), nullptr);
        EXPECT_EQ(vm.exceptionClass(), "java/lang/NoClassDefFoundError");
        EXPECT_EQ(vm.exceptionMessage(), name);
    }
}

TEST(HostVmExceptions, ThrowingANonThrowableIsAViolation) {
    HostVm vm;
    // classObject gives a class that FindClass would not. Throwing it is reported, and nothing is
    // left pending.
    vm.env()->ThrowNew(vm.classObject("java/lang/String"), "x");
    EXPECT_TRUE(anyViolationContains(vm, "is not a Throwable")) << allViolations(vm);
    EXPECT_FALSE(vm.exceptionPending());
}

// With an exception pending, release calls are allowed. Every other listed call is reported by
// name, together with the pending class.
TEST(HostVmExceptions, OnlyExceptionSafeCallsAreAllowedWhilePending) {
    HostVm vm;
    JNIEnv *env = vm.env();
    jstring string = vm.newString(u"abc");
    jlongArray array = vm.newLongArray({1, 2, 3});
    const jchar *chars = env->GetStringChars(string, nullptr);
    jlong *elements = env->GetLongArrayElements(array, nullptr);
    jclass io = env->FindClass("java/io/IOException");
    jclass other = env->FindClass("java/lang/IllegalArgumentException");
    env->ThrowNew(io, "first");

    // What a native method does to unwind: no violation.
    env->ReleaseStringChars(string, chars);
    env->ReleaseLongArrayElements(array, elements, 0);
    EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);

    struct Case {
        const char *name;
        std::function<void()> call;
    };
    const Case barred[] = {
        {"FindClass", [&] { env->FindClass("java/io/IOException"); }},
        {"GetStringLength", [&] { env->GetStringLength(string); }},
        {"GetStringChars",
         [&] { env->ReleaseStringChars(string, env->GetStringChars(string, nullptr)); }},
        {"GetLongArrayElements",
         [&] {
             env->ReleaseLongArrayElements(array, env->GetLongArrayElements(array, nullptr), 0);
         }},
        {"GetArrayLength", [&] { env->GetArrayLength(array); }},
        {"NewString", [&] { env->NewString(nullptr, 0); }},
        {"ThrowNew", [&] { env->ThrowNew(other, "second"); }},
    };
    // The first exception is never cleared, so each barred call runs with it still pending. The
    // call's violation must be the first one added after the count taken before the call.
    for (const Case &c : barred) {
        SCOPED_TRACE(c.name);
        size_t before = vm.violations().size();
        c.call();
        ASSERT_GT(vm.violations().size(), before);
        EXPECT_EQ(vm.violations()[before],
                  std::string(c.name) + " called with java/io/IOException pending");
    }
}

// Two VMs side by side: a failed FindClass on one leaves the other's exception state and call
// counts untouched.
TEST(HostVmReferences, EachEnvBelongsToItsOwnVm) {
    HostVm first;
    HostVm second;
    ASSERT_NE(first.env(), second.env());
    first.env()->FindClass("no/Such");
    EXPECT_TRUE(first.exceptionPending());
    EXPECT_FALSE(second.exceptionPending());
    EXPECT_EQ(first.calls(JniOp::FIND_CLASS), 1);
    EXPECT_EQ(second.calls(JniOp::FIND_CLASS), 0);
}

// Runs one call of op against the VM and says whether it produced a result.
bool runOp(HostVm &vm, JniOp op) {
    JNIEnv *env = vm.env();
    switch (op) {
        case JniOp::FIND_CLASS:
            return env->FindClass("java/io/IOException") != nullptr;
        // Whatever it gets is released, so a run leaves no outstanding borrow, and a failed one
        // records none.
        case JniOp::GET_STRING_CHARS: {
            jstring string = vm.newString(u"ab");
            const jchar *chars = env->GetStringChars(string, nullptr);
            if (chars != nullptr) {
                env->ReleaseStringChars(string, chars);
            }
            return chars != nullptr;
        }
        case JniOp::GET_LONG_ARRAY_ELEMENTS: {
            jlongArray array = vm.newLongArray({1});
            jlong *elements = env->GetLongArrayElements(array, nullptr);
            if (elements != nullptr) {
                // JNI_ABORT is used because nothing was changed, so nothing needs copying back.
                env->ReleaseLongArrayElements(array, elements, JNI_ABORT);
            }
            return elements != nullptr;
        }
        case JniOp::NEW_STRING: {
            const jchar units[] = {'a'};
            return env->NewString(units, 1) != nullptr;
        }
        // COUNT is not an operation, so it falls through to false.
        case JniOp::COUNT:
            break;
    }
    return false;
}

// Counting starts when failNth is called, so the call made before arming does not count. The first
// call after arming succeeds and the second fails with OutOfMemoryError pending. A call made after
// clearing succeeds again: four calls and one fault in all.
TEST(HostVmFaults, TheKthCallOfAnOperationFailsWithTheVmsError) {
    const JniOp ops[] = {JniOp::FIND_CLASS, JniOp::GET_STRING_CHARS, JniOp::GET_LONG_ARRAY_ELEMENTS,
                         JniOp::NEW_STRING};
    for (JniOp op : ops) {
        SCOPED_TRACE(host::jniOpName(op));
        HostVm vm;
        EXPECT_TRUE(runOp(vm, op));
        vm.failNth(op, 2);
        EXPECT_TRUE(runOp(vm, op));
        EXPECT_FALSE(vm.exceptionPending());
        EXPECT_FALSE(runOp(vm, op));
        EXPECT_EQ(vm.exceptionClass(), "java/lang/OutOfMemoryError");
        vm.clearException();
        EXPECT_TRUE(runOp(vm, op)) << "only the k-th call fails";
        EXPECT_EQ(vm.calls(op), 4);
        EXPECT_EQ(vm.faultsInjected(), 1);
        EXPECT_EQ(vm.outstandingBorrows(), 0);
        EXPECT_TRUE(vm.violations().empty()) << allViolations(vm);
    }
}

// A k of 0 disarms the earlier failNth(..., 1), so the next call succeeds and no fault is counted.
TEST(HostVmFaults, DisarmedSwitchFailsNothing) {
    HostVm vm;
    vm.failNth(JniOp::NEW_STRING, 1);
    vm.failNth(JniOp::NEW_STRING, 0);
    EXPECT_TRUE(runOp(vm, JniOp::NEW_STRING));
    EXPECT_EQ(vm.faultsInjected(), 0);
}

// One VM runs the sequence without failures to count its fallible calls: 5, one per runOp. Then
// one VM per failure point fails only that call, whichever operation it is, and every other call
// still produces a result.
TEST(HostVmFaults, AFailurePointSweepReachesEveryFallibleCall) {
    const JniOp sequence[] = {JniOp::GET_STRING_CHARS, JniOp::NEW_STRING, JniOp::FIND_CLASS,
                              JniOp::GET_LONG_ARRAY_ELEMENTS, JniOp::GET_STRING_CHARS};
    HostVm counting;
    for (JniOp op : sequence) {
        runOp(counting, op);
    }
    const int n = counting.fallibleCalls();
    ASSERT_EQ(n, 5);

    for (int point = 1; point <= n; ++point) {
        SCOPED_TRACE("failure point " + std::to_string(point));
        HostVm vm;
        vm.failNthFallible(point);
        for (int i = 0; i < n; ++i) {
            bool produced = runOp(vm, sequence[i]);
            EXPECT_EQ(produced, i + 1 != point);
            // Clearing after each call keeps the failed call's OutOfMemoryError from still being
            // pending when the next call runs.
            vm.clearException();
        }
        EXPECT_EQ(vm.faultsInjected(), 1);
    }
}

}  // namespace
