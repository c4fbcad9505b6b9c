// The child program the tests launch: a small interpreter of commands given
// as arguments, run in order, so one launch can combine them:
//
//   quill_child out hello err oops exit 3
//
//   out TEXT    write TEXT and a newline to standard output
//   err TEXT    write TEXT and a newline to standard error
//   echo        copy standard input to standard output until end-of-file
//   bytes N     write N bytes of the test pattern (common/byte_pattern.h) to
//               standard output, in writes of up to 1 MiB
//   drain       read standard input to end-of-file and print how many bytes
//               came and whether they were the test pattern: "N pattern", or
//               "N differ at K" with the first position that differs
//   pid         print this process's id
//   sleep MS    sleep MS milliseconds
//   exit CODE   exit now with CODE (decimal, or hex with 0x; may exceed 2^31)
//   env         print the environment block, one entry a line
//   pwd         print the current directory, plainly (UTF-8)
//   getenv NAME print NAME=VALUE plainly, or "NAME is not set"
//   handles     print every pipe and file handle open in this process with a
//               value below 0x1000 (folders left out: Wine holds the current
//               directory open), one a line: its value in hex,
//               "pipe" or "file PATH" (PATH in the escaped form), and "stdin", "stdout" or "stderr"
//               if it is one of this process's standard handles
//   args        print the arguments the C runtime split from the command line
//               (all of them, this program's name included), one a line
//   spawn CMDS  start another quill_child with the commands CMDS (one
//               argument: quote it), sharing none of this one's handles so
//               that this one's pipes still end with it, and print its id;
//               given first, it is this child's first act
//   touch PATH  create the file PATH (empty), or fail with exit code 121
//
// The texts env and args print are escaped so that any UTF-16 string
// survives as ASCII: backslash as \\, printable ASCII as itself, every other
// unit as \uXXXX.
// With no commands it exits 0.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>

#include <algorithm>
#include <vector>

#include "byte_pattern.h"
#include "handle_count.h"
#include "environment_text.h"
#include "pipe_io.h"
#include "text_forms.h"

namespace {

// A child that cannot report what it was asked for must not look as if it
// had: a failed write ends it with this code.
constexpr UINT WRITE_FAILED_EXIT_CODE = 120;
// Likewise a grandchild that could not be started, or a file not made.
constexpr UINT ACT_FAILED_EXIT_CODE = 121;

void writeTo(DWORD stdHandle, const std::string &text) {
    if (!common::writeAll(GetStdHandle(stdHandle), text)) {
        ExitProcess(WRITE_FAILED_EXIT_CODE);
    }
}

std::string narrow(const wchar_t *text) {
    std::string result;
    for (; *text != 0; ++text) {
        result.push_back(static_cast<char>(*text));
    }
    return result;
}

// The Windows texts this program prints, in the two forms of the shared
// helpers: plain UTF-8, and the escaped form.
std::string utf8(const wchar_t *text, size_t length) {
    return common::toUtf8(common::units(std::wstring(text, length)));
}

std::string escape(const wchar_t *text, size_t length) {
    return common::escape(common::units(std::wstring(text, length)));
}

void echoStdin() {
    if (!common::copyToEnd(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE))) {
        ExitProcess(WRITE_FAILED_EXIT_CODE);
    }
}

// Large pieces: the reader then takes whatever its reads can hold. The
// bytes are all made before the first write, so that the child never holds
// up a reader that is being timed.
constexpr size_t PATTERN_PIECE_BYTES = 1 << 20;
constexpr DWORD DRAIN_BUFFER_BYTES = 256 * 1024;

void writePattern(uint64_t count) {
    const std::string bytes = common::patternBytes(0, static_cast<size_t>(count));
    for (size_t done = 0; done < bytes.size(); done += PATTERN_PIECE_BYTES) {
        if (!common::writeAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data() + done,
                              std::min(bytes.size() - done, PATTERN_PIECE_BYTES))) {
            ExitProcess(WRITE_FAILED_EXIT_CODE);
        }
    }
}

void drainStdin() {
    std::vector<char> buffer(DRAIN_BUFFER_BYTES);
    uint64_t count = 0;
    uint64_t firstDifference = UINT64_MAX;
    DWORD got = 0;
    // A broken pipe is end-of-file too: the writer has gone.
    while (
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer.data(), DRAIN_BUFFER_BYTES, &got, NULL) &&
        got > 0) {
        const size_t at = common::patternMismatch(buffer.data(), got, count);
        if (at < got && firstDifference == UINT64_MAX) {
            firstDifference = count + at;
        }
        count += got;
    }
    writeTo(STD_OUTPUT_HANDLE,
            std::to_string(count) +
                (firstDifference == UINT64_MAX ? std::string(" pattern")
                                               : " differ at " + std::to_string(firstDifference)) +
                "\n");
}

void printCurrentDirectory() {
    wchar_t directory[32768];
    const DWORD length = GetCurrentDirectoryW(32768, directory);
    writeTo(STD_OUTPUT_HANDLE, utf8(directory, length) + "\n");
}

void printVariable(const wchar_t *name) {
    std::wstring value(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, &value[0], 32767);
    const DWORD error = GetLastError();
    const std::string text = utf8(name, wcslen(name));
    if (length == 0 && error == ERROR_ENVVAR_NOT_FOUND) {
        writeTo(STD_OUTPUT_HANDLE, text + " is not set\n");
    } else {
        writeTo(STD_OUTPUT_HANDLE, text + "=" + utf8(value.c_str(), length) + "\n");
    }
}

void spawnGrandchild(const wchar_t *commands) {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(NULL, program, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(program, length) + L"\" " + commands;
    // No standard handles at all: without STARTF_USESTDHANDLES, Wine hands a
    // console child this one's, pipes included, even with inheritance off.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION grandchild = {};
    if (length == 0 || !CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, CREATE_NO_WINDOW, NULL,
                                       NULL, &startup, &grandchild)) {
        writeTo(STD_ERROR_HANDLE,
                "quill_child: spawn failed, error " + std::to_string(GetLastError()) + "\n");
        ExitProcess(ACT_FAILED_EXIT_CODE);
    }
    CloseHandle(grandchild.hThread);
    CloseHandle(grandchild.hProcess);
    writeTo(STD_OUTPUT_HANDLE, std::to_string(grandchild.dwProcessId) + "\n");
}

void touchFile(const wchar_t *path) {
    HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        ExitProcess(ACT_FAILED_EXIT_CODE);
    }
    CloseHandle(file);
}

void printEnvironment() {
    for (const std::u16string &entry : common::blockEntries(common::ownEnvironmentBlock())) {
        writeTo(STD_OUTPUT_HANDLE, common::escape(entry) + "\n");
    }
}

// Inherited handles keep their parent's values. The parents that ask, the
// Java tests' bridge, hold a few hundred handles, and a probe of every value
// up to 64 Ki takes seconds under 64-bit Wine: the test checks that the
// bridge's own handles stay below this.
constexpr uintptr_t INHERITED_HANDLE_LIMIT = 0x1000;

// A handle the child did not make is one it inherited: a test starting many
// children at once looks here for another launch's pipe end or file.
void printHandles() {
    const struct {
        DWORD which;
        const char *name;
    } STANDARD[] = {
        {STD_INPUT_HANDLE, "stdin"}, {STD_OUTPUT_HANDLE, "stdout"}, {STD_ERROR_HANDLE, "stderr"}};
    std::string text;
    for (uintptr_t value : common::openHandleValues(INHERITED_HANDLE_LIMIT)) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        const DWORD type = GetFileType(handle);
        char hex[32];
        snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(value));
        std::string line = hex;
        if (type == FILE_TYPE_PIPE) {
            line += " pipe";
        } else if (type == FILE_TYPE_DISK) {
            BY_HANDLE_FILE_INFORMATION information;
            if (!GetFileInformationByHandle(handle, &information) ||
                (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                continue;
            }
            wchar_t path[32768];
            const DWORD length = GetFinalPathNameByHandleW(handle, path, 32768, 0);
            line += " file " + (length > 0 && length < 32768 ? escape(path, length) : "?");
        } else {
            continue;
        }
        for (const auto &standard : STANDARD) {
            if (GetStdHandle(standard.which) == handle) {
                line += std::string(" ") + standard.name;
            }
        }
        text += line + "\n";
    }
    writeTo(STD_OUTPUT_HANDLE, text);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string command = narrow(argv[i]);
        const wchar_t *operand = i + 1 < argc ? argv[i + 1] : L"";
        if (command == "out" || command == "err") {
            const std::string text = narrow(operand) + "\n";
            writeTo(command == "out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, text);
            ++i;
        } else if (command == "echo") {
            echoStdin();
        } else if (command == "bytes") {
            writePattern(wcstoull(operand, NULL, 10));
            ++i;
        } else if (command == "drain") {
            drainStdin();
        } else if (command == "pid") {
            writeTo(STD_OUTPUT_HANDLE, std::to_string(GetCurrentProcessId()) + "\n");
        } else if (command == "sleep") {
            Sleep(wcstoul(operand, NULL, 10));
            ++i;
        } else if (command == "exit") {
            ExitProcess(wcstoul(operand, NULL, 0));
        } else if (command == "pwd") {
            printCurrentDirectory();
        } else if (command == "getenv") {
            printVariable(operand);
            ++i;
        } else if (command == "spawn") {
            spawnGrandchild(operand);
            ++i;
        } else if (command == "touch") {
            touchFile(operand);
            ++i;
        } else if (command == "env") {
            printEnvironment();
        } else if (command == "handles") {
            printHandles();
        } else if (command == "args") {
            for (int a = 0; a < argc; ++a) {
                writeTo(STD_OUTPUT_HANDLE, escape(argv[a], wcslen(argv[a])) + "\n");
            }
            return 0;
        } else {
            writeTo(STD_ERROR_HANDLE, "quill_child: unknown command " + command + "\n");
            return 2;
        }
    }
    return 0;
}
