/*
 * Serves each native method request: decodes its arguments from the frame into objects of the
 * call's VM, calls the matching export of Quillstead.dll or QuillsteadIO.dll, and encodes what
 * came back. Each entry reads its arguments in the exact order the request lays them out, since
 * the Reader only moves forward. Return values go to result, while arrays the native may have
 * written go to out, and are read back from the VM after the call. findNative looks an entry up by
 * its request name in the NATIVES table.
 */
#include "natives.h"

#include <string.h>

#include <vector>

namespace bridge {

namespace {

// ---- Arguments, decoded into objects of the call's VM ----

jstring stringArgument(Call &call) {
    // A negative length stands for a null Java string. Otherwise length counts UTF-16 units, each
    // read as a big-endian u16.
    const int32_t length = call.arguments.i32();
    if (length < 0) {
        return nullptr;
    }
    std::u16string units;
    units.reserve(static_cast<size_t>(length));
    // The loop stops as soon as a read has run past the end, so a truncated frame yields a shorter
    // string rather than a long run of zero units.
    for (int32_t i = 0; i < length && call.arguments.ok(); ++i) {
        units.push_back(static_cast<char16_t>(call.arguments.u16()));
    }
    return call.vm.newString(units);
}

// Same layout as a string: a negative length means null, then length big-endian 64-bit elements,
// stopping early on a truncated frame.
jlongArray longsArgument(Call &call) {
    const int32_t length = call.arguments.i32();
    if (length < 0) {
        return nullptr;
    }
    std::vector<jlong> elements;
    for (int32_t i = 0; i < length && call.arguments.ok(); ++i) {
        elements.push_back(call.arguments.i64());
    }
    return call.vm.newLongArray(elements);
}

// A byte[] as the Java caller holds it: the whole array (zeros outside the
// range, which the native never touches), the range's bytes in place.
struct ByteRange {
    jbyteArray array;
    jint offset;
    jint length;
};

// All five fields are consumed even for a null array, so the arguments that follow stay aligned in
// the frame.
ByteRange byteRangeArgument(Call &call) {
    const int32_t arrayLength = call.arguments.i32();
    // Braced initializers are evaluated left to right, so offset is read right after the array
    // length; length is read on the next line.
    ByteRange range{nullptr, call.arguments.i32(), 0};
    range.length = call.arguments.i32();
    const std::vector<uint8_t> bytes = call.arguments.raw(call.arguments.u32());
    if (arrayLength < 0) {
        return range;
    }
    std::vector<jbyte> elements(static_cast<size_t>(arrayLength));
    // The check subtracts instead of adding offset to the size, so it cannot overflow. Example: an
    // array of 10 with offset 8 and 3 bytes fails because 3 > 10 - 8, and the array stays all
    // zeros.
    if (!bytes.empty() && range.offset >= 0 &&
        static_cast<size_t>(range.offset) <= elements.size() &&
        bytes.size() <= elements.size() - static_cast<size_t>(range.offset)) {
        memcpy(elements.data() + range.offset, bytes.data(), bytes.size());
    }
    range.array = call.vm.newByteArray(elements);
    return range;
}

// create's arguments, which createInJobs takes first.
struct LaunchArguments {
    jstring commandLine;
    jstring envBlock;
    jstring directory;
    jlongArray slots;
    jboolean mergeStderr;
};

// Reads the arguments in wire order: command line, environment block, directory, slots, then
// mergeStderr.
LaunchArguments launchArguments(Call &call) {
    LaunchArguments launch{};
    launch.commandLine = stringArgument(call);
    launch.envBlock = stringArgument(call);
    launch.directory = stringArgument(call);
    launch.slots = longsArgument(call);
    launch.mergeStderr = call.arguments.u8();
    return launch;
}

// ---- Results and out-parameters ----

void writeString(Writer &to, const std::u16string &units) {
    // The unit count comes first, then each unit high byte first, the same form stringArgument
    // reads.
    to.i32(static_cast<int32_t>(units.size()));
    for (char16_t unit : units) {
        to.u8(static_cast<uint8_t>(unit >> 8));
        to.u8(static_cast<uint8_t>(unit));
    }
}

// The slots go to out, not result, so the caller sees what the native stored even if it threw. A
// length of -1 marks null, as in the arguments.
void writeLongs(Call &call, jlongArray array) {
    if (array == nullptr) {
        call.out.i32(-1);
        return;
    }
    const std::vector<jlong> elements = call.vm.longArrayElements(array);
    call.out.i32(static_cast<int32_t>(elements.size()));
    for (jlong element : elements) {
        call.out.i64(element);
    }
}

// The count bytes a read stored at the range's start.
void writeReadBytes(Call &call, const ByteRange &range, jint count) {
    // No bytes are sent for a null array, a count of zero or below, or a pending exception.
    // Otherwise count bytes are taken from range.offset. Example: offset 4 and count 3 send
    // elements 4 to 6.
    if (range.array == nullptr || count <= 0 || call.vm.exceptionPending()) {
        call.out.u32(0);
        return;
    }
    const std::vector<jbyte> elements = call.vm.byteArrayElements(range.array);
    call.out.u32(static_cast<uint32_t>(count));
    call.out.raw(elements.data() + range.offset, static_cast<size_t>(count));
}

// Only waitForInterruptibly is marked interruptible, so only it has the channel's interrupt event
// set to the Java thread's status before it runs.
const Native NATIVES[] = {
    // Quillstead.dll: WindowsProcessImpl and WindowsProcessEnvironment.
    {"create", false,
     [](Call &call) {
         const LaunchArguments launch = launchArguments(call);
         call.result.i64(call.libraries.process.api().create(
             call.vm.env(), nullptr, launch.commandLine, launch.envBlock, launch.directory,
             launch.slots, launch.mergeStderr));
         // Sent whether or not create succeeded, because the native may have filled slots before
         // failing.
         writeLongs(call, launch.slots);
     }},
    {"waitForInterruptibly", true,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         call.libraries.process.api().waitForInterruptibly(call.vm.env(), nullptr, handle);
     }},
    {"getExitCodeProcess", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         call.result.i32(
             call.libraries.process.api().getExitCodeProcess(call.vm.env(), nullptr, handle));
     }},
    {"terminateProcess", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         call.libraries.process.api().terminateProcess(call.vm.env(), nullptr, handle);
     }},
    {"closeHandle", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         call.libraries.process.api().closeHandle(call.vm.env(), nullptr, handle);
     }},
    {"environmentBlock", false,
     [](Call &call) {
         const jstring block =
             call.libraries.process.api().environmentBlock(call.vm.env(), nullptr);
         // writeString has no null form, so a null block is sent as an empty string.
         writeString(call.result, block == nullptr ? std::u16string() : call.vm.stringUnits(block));
     }},
    // QuillsteadIO.dll: WindowsHandleIO.
    {"read", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         const ByteRange range = byteRangeArgument(call);
         // The count goes to result and the bytes to out, so the Java caller sees the bytes it
         // read only when the call did not throw.
         const jint count = call.libraries.io.api().read(call.vm.env(), nullptr, handle,
                                                         range.array, range.offset, range.length);
         call.result.i32(count);
         writeReadBytes(call, range, count);
     }},
    {"write", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         const ByteRange range = byteRangeArgument(call);
         call.libraries.io.api().write(call.vm.env(), nullptr, handle, range.array, range.offset,
                                       range.length);
     }},
    {"available", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         call.result.i32(call.libraries.io.api().available(call.vm.env(), nullptr, handle));
     }},
    {"waitFor", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         const jint millis = call.arguments.i32();
         // The jboolean travels as one byte.
         call.result.u8(call.libraries.io.api().waitFor(call.vm.env(), nullptr, handle, millis));
     }},
    {"processId", false,
     [](Call &call) {
         const jlong handle = call.arguments.i64();
         call.result.i64(call.libraries.io.api().processId(call.vm.env(), nullptr, handle));
     }},
    {"standardHandle", false,
     [](Call &call) {
         const jint which = call.arguments.i32();
         call.result.i64(call.libraries.io.api().standardHandle(call.vm.env(), nullptr, which));
     }},
    {"openFile", false,
     [](Call &call) {
         const jstring path = stringArgument(call);
         const jint mode = call.arguments.i32();
         call.result.i64(call.libraries.io.api().openFile(call.vm.env(), nullptr, path, mode));
     }},
    {"createInJobs", false,
     [](Call &call) {
         const LaunchArguments launch = launchArguments(call);
         // The two jobs follow the launch arguments, in the order createInJobs takes them.
         const jlong job = call.arguments.i64();
         const jlong secondJob = call.arguments.i64();
         call.result.i64(call.libraries.io.api().createInJobs(
             call.vm.env(), nullptr, launch.commandLine, launch.envBlock, launch.directory,
             launch.slots, launch.mergeStderr, job, secondJob));
         writeLongs(call, launch.slots);
     }},
    {"createJob", false,
     [](Call &call) {
         const jboolean killOnClose = call.arguments.u8();
         call.result.i64(call.libraries.io.api().createJob(call.vm.env(), nullptr, killOnClose));
     }},
    {"terminateJob", false,
     [](Call &call) {
         const jlong job = call.arguments.i64();
         const jint exitCode = call.arguments.i32();
         call.libraries.io.api().terminateJob(call.vm.env(), nullptr, job, exitCode);
     }},
};

}  // namespace

// The search is linear and returns the first entry whose name matches exactly. A nullptr result
// makes the bridge answer with a fatal "no such method".
const Native *findNative(const std::string &name) {
    for (const Native &native : NATIVES) {
        if (name == native.name) {
            return &native;
        }
    }
    return nullptr;
}

}  // namespace bridge
