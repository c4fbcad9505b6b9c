// quill-bridge: serves the Java side's ProcessNatives over its standard
// input and output, calling Quillstead.dll and QuillsteadIO.dll from its own
// folder through the VM stand-in, so that Java tests on the build machine's
// VM drive the real libraries under Wine. Test equipment; never shipped.
//
//   quill-bridge --stdin FILE --stdout FILE --stderr FILE
//
// The protocol (frames.h) keeps the handles the bridge was started with;
// the process's standard handles become the three files, so a child given
// the bridge's own handles (Redirect.INHERIT) reads and writes those files,
// where a test can look, and can never write into the protocol. Requests
// besides the natives (natives.h): "interrupt" (no reply) signals a
// channel's interrupt event, "end" (no reply) ends a channel's thread,
// "handles" answers with the handle values open in the bridge, u32 count
// then u64 values, "openProcess" (u32 pid) answers with a handle to that
// process (i64, 0 if it cannot be opened) and the error (u32), for the
// natives to wait on, end and close like a child's, and "terminateSelf"
// (u32 exit code, no reply) ends the bridge at once, as a VM killed from
// outside ends.
#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "channels.h"
#include "frames.h"
#include "handle_count.h"
#include "natives.h"
#include "text_forms.h"

namespace {

constexpr int EXIT_USAGE = 2;

void say(HANDLE diagnostics, const std::string &text) {
    const std::string line = "quill-bridge: " + text + "\n";
    DWORD wrote = 0;
    WriteFile(diagnostics, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
}

bool readExactly(HANDLE from, void *to, DWORD size) {
    char *at = static_cast<char *>(to);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(from, at, size, &got, nullptr) || got == 0) {
            return false;
        }
        at += got;
        size -= got;
    }
    return true;
}

// The protocol's handles must reach no child: a child holding the output
// pipe would keep it open after the bridge died.
bool keepToSelf(DWORD which, HANDLE *handle) {
    *handle = GetStdHandle(which);
    return *handle != nullptr && *handle != INVALID_HANDLE_VALUE &&
           SetHandleInformation(*handle, HANDLE_FLAG_INHERIT, 0);
}

// The bridge's new standard handle: a file shared so that the test can read
// it while children write; output files are appended to.
bool standardFile(DWORD which, const wchar_t *path) {
    const bool input = which == STD_INPUT_HANDLE;
    HANDLE file = CreateFileW(path, input ? GENERIC_READ : FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              input ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE && SetStdHandle(which, file);
}

void answerHandles(bridge::Output &output, uint32_t call) {
    const std::vector<uintptr_t> values = common::openHandleValues();
    bridge::Writer body;
    body.u32(static_cast<uint32_t>(values.size()));
    for (uintptr_t value : values) {
        body.u64(value);
    }
    output.send(call, bridge::Status::OK, body);
}

// A process the tests did not start (a child's child, found by the id the
// child printed): a handle keeps its id from being reused while the test
// asks whether it has ended.
void answerOpenProcess(bridge::Output &output, uint32_t call, bridge::Reader &request) {
    const DWORD pid = request.u32();
    const HANDLE process = OpenProcess(
        SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    const DWORD error = process == nullptr ? GetLastError() : ERROR_SUCCESS;
    bridge::Writer body;
    body.i64(static_cast<int64_t>(reinterpret_cast<uintptr_t>(process)));
    body.u32(error);
    output.send(call, bridge::Status::OK, body);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    HANDLE protocolIn = nullptr;
    HANDLE protocolOut = nullptr;
    HANDLE diagnostics = nullptr;
    if (!keepToSelf(STD_INPUT_HANDLE, &protocolIn) ||
        !keepToSelf(STD_OUTPUT_HANDLE, &protocolOut) ||
        !keepToSelf(STD_ERROR_HANDLE, &diagnostics)) {
        return EXIT_USAGE;
    }
    const struct {
        const wchar_t *option;
        DWORD which;
    } FILES[] = {{L"--stdin", STD_INPUT_HANDLE},
                 {L"--stdout", STD_OUTPUT_HANDLE},
                 {L"--stderr", STD_ERROR_HANDLE}};
    if (argc != 7) {
        say(diagnostics, "usage: quill-bridge --stdin FILE --stdout FILE --stderr FILE");
        return EXIT_USAGE;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (wcscmp(argv[1 + 2 * i], FILES[i].option) != 0 ||
            !standardFile(FILES[i].which, argv[2 + 2 * i])) {
            say(diagnostics, "cannot use " + common::toUtf8(common::units(argv[1 + 2 * i])) + " " +
                                 common::toUtf8(common::units(argv[2 + 2 * i])) + ", error " +
                                 std::to_string(GetLastError()));
            return EXIT_USAGE;
        }
    }

    bridge::Libraries libraries;
    if (!libraries.process.load() || !libraries.io.load()) {
        say(diagnostics, libraries.process.error() + libraries.io.error());
        return EXIT_USAGE;
    }
    bridge::Output output(protocolOut, diagnostics);
    bridge::Channels channels(libraries, output);

    // Requests in the order they came. End of input: the Java side is done.
    uint8_t prefix[4];
    while (readExactly(protocolIn, prefix, sizeof prefix)) {
        const uint32_t length =
            static_cast<uint32_t>(prefix[0]) << 24 | prefix[1] << 16 | prefix[2] << 8 | prefix[3];
        std::vector<uint8_t> body(length);
        if (!readExactly(protocolIn, body.data(), length)) {
            break;
        }
        bridge::Reader request(std::move(body));
        const uint32_t call = request.u32();
        const uint32_t channel = request.u32();
        const uint8_t flags = request.u8();
        const std::string name = request.ascii();
        if (!request.ok()) {
            output.fatal(call, "malformed request");
        }
        if (name == "interrupt") {
            channels.interrupt(channel);
        } else if (name == "end") {
            channels.end(channel);
        } else if (name == "handles") {
            answerHandles(output, call);
        } else if (name == "openProcess") {
            answerOpenProcess(output, call, request);
        } else if (name == "terminateSelf") {
            // No detach, no cleanup: only what Windows itself does when a
            // process ends (closing its handles) happens.
            TerminateProcess(GetCurrentProcess(), request.u32());
        } else if (const bridge::Native *native = bridge::findNative(name)) {
            channels.call(channel, bridge::Request{call, flags, native, std::move(request)});
        } else {
            output.fatal(call, "no such method: " + name);
        }
    }
    ExitProcess(0);
}
