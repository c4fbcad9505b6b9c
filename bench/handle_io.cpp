// Benchmark 5: read and write through QuillsteadIO.dll against the same
// ReadFile and WriteFile loops written by hand, moving 16 MiB through the
// pipes of a child that create started: its standard output (the child
// writes the test pattern) and its standard input (the child reads it and
// checks it). Both sides use the same child, pipes and sizes of call.
#include <stdlib.h>

#include <memory>
#include <vector>

#include "bench.h"
#include "byte_pattern.h"
#include "clock.h"
#include "host_vm.h"
#include "library_launch.h"
#include "pipe_io.h"
#include "watchdog.h"

namespace bench {

namespace {

constexpr jint TRANSFER_BYTES = 16 << 20;
// The size of one read or write call, as a Java stream's buffer would be.
constexpr jint CALL_SIZES[] = {8 << 10, 64 << 10, 256 << 10};
constexpr int PAIRS = 9;
constexpr double THROUGHPUT_GOAL = 0.9;
constexpr DWORD PHASE_LIMIT_MS = 300000;

enum class Direction { READ, WRITE };

// What one transfer gave: its time, and whether it moved the bytes it should.
struct Transfer {
    int64_t ticks = 0;
    bool complete = false;  // every byte moved, each as the pattern has it where checked
    std::string failure;
};

// The side that calls the library: a VM of its own per transfer, as each
// Java stream lives on some thread's JNIEnv, and the array Java would pass.
class LibrarySide {
public:
    explicit LibrarySide(const host::QuillsteadIOApi &io) : io_(io) {}

    Transfer read(jlong handle, jint size, bool check) {
        host::HostVm vm;
        jclass owner = vm.classObject(HANDLE_IO_CLASS);
        jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(size));
        Transfer transfer;
        int64_t total = 0;
        bool matches = true;
        const int64_t start = ticks();
        for (;;) {
            const jint got = io_.read(vm.env(), owner, handle, buffer, 0, size);
            if (got < 0 || vm.exceptionPending()) {
                break;
            }
            if (check) {
                const std::vector<jbyte> bytes = vm.byteArrayElements(buffer);
                matches &= common::patternMismatch(reinterpret_cast<const char *>(bytes.data()),
                                                   got, total) == static_cast<size_t>(got);
            }
            total += got;
        }
        transfer.ticks = ticks() - start;
        return finish(vm, transfer, total, matches);
    }

    Transfer write(jlong handle, jint size, const std::string &source) {
        host::HostVm vm;
        jclass owner = vm.classObject(HANDLE_IO_CLASS);
        // Java writes from its own array: all 16 MiB, a range per call.
        jbyteArray buffer = vm.newByteArray(std::vector<jbyte>(source.begin(), source.end()));
        Transfer transfer;
        int64_t total = 0;
        const int64_t start = ticks();
        for (jint offset = 0; offset < TRANSFER_BYTES && !vm.exceptionPending(); offset += size) {
            io_.write(vm.env(), owner, handle, buffer, offset, size);
            total += vm.exceptionPending() ? 0 : size;
        }
        transfer.ticks = ticks() - start;
        return finish(vm, transfer, total, true);
    }

private:
    static constexpr char HANDLE_IO_CLASS[] = "com/brennock/process/WindowsHandleIO";

    static Transfer finish(host::HostVm &vm, Transfer transfer, int64_t total, bool matches) {
        transfer.complete =
            total == TRANSFER_BYTES && matches && !vm.exceptionPending() && vm.violations().empty();
        if (vm.exceptionPending()) {
            transfer.failure = vm.exceptionClass() + ": " + vm.exceptionMessage();
        } else if (!transfer.complete) {
            transfer.failure = "moved " + std::to_string(total) + " bytes" +
                               (matches ? std::string() : ", not the pattern");
        }
        return transfer;
    }

    const host::QuillsteadIOApi &io_;
};

// The same loops by hand: ReadFile into, WriteFile from, a buffer of the
// program's own.
Transfer readByHand(HANDLE handle, jint size, bool check) {
    std::vector<char> buffer(size);
    Transfer transfer;
    int64_t total = 0;
    bool matches = true;
    DWORD got = 0;
    const int64_t start = ticks();
    // The pipe's end is a failed read (ERROR_BROKEN_PIPE).
    while (ReadFile(handle, buffer.data(), static_cast<DWORD>(size), &got, NULL) && got > 0) {
        if (check) {
            matches &= common::patternMismatch(buffer.data(), got, total) == got;
        }
        total += got;
    }
    transfer.ticks = ticks() - start;
    transfer.complete = total == TRANSFER_BYTES && matches;
    if (!transfer.complete) {
        transfer.failure = "read " + std::to_string(total) + " bytes by hand";
    }
    return transfer;
}

Transfer writeByHand(HANDLE handle, jint size, const std::string &source) {
    Transfer transfer;
    bool written = true;
    const int64_t start = ticks();
    for (jint offset = 0; offset < TRANSFER_BYTES && written; offset += size) {
        written = common::writeAll(handle, source.data() + offset, static_cast<size_t>(size));
    }
    transfer.ticks = ticks() - start;
    transfer.complete = written;
    if (!written) {
        transfer.failure = "WriteFile failed by hand, error " + std::to_string(GetLastError());
    }
    return transfer;
}

class Runner {
public:
    Runner(Context &context, Report &report)
        : report_(report),
          library_(context.ioLibrary.api()),
          source_(common::patternBytes(0, TRANSFER_BYTES)),
          reader_(context.library.api(),
                  units(childCommand(L"bytes " + std::to_wstring(TRANSFER_BYTES))),
                  units(context.programDirectory)),
          drainer_(context.library.api(), units(childCommand(L"drain")),
                   units(context.programDirectory)) {}

    // One transfer of 16 MiB in calls of size bytes, through the library or
    // by hand, with a child started for it through create and reaped after.
    Transfer run(Direction direction, jint size, bool library, bool check) {
        LibraryLauncher &launcher = direction == Direction::READ ? reader_ : drainer_;
        LibraryLaunch launch;
        if (!launcher.start(launcher.newSlots(), &launch)) {
            return failed("create: " + launcher.error());
        }
        Transfer transfer;
        if (direction == Direction::READ) {
            transfer = library ? library_.read(launch.output, size, check)
                               : readByHand(handleFromJava(launch.output), size, check);
        } else {
            transfer = library ? library_.write(launch.input, size, source_)
                               : writeByHand(handleFromJava(launch.input), size, source_);
            // The child reports what it read once its input ends. closeHandle
            // of NO_HANDLE at the reap is then a no-op.
            launcher.closeInput(&launch);
            std::string report;
            common::readToEnd(handleFromJava(launch.output), &report);
            const std::string expected = std::to_string(TRANSFER_BYTES) + " pattern\n";
            if (transfer.complete && report != expected) {
                transfer.complete = false;
                transfer.failure = "the child read: " + report;
            }
        }
        jint exitCode = -1;
        if (!launcher.reap(launch, &exitCode) || exitCode != 0) {
            return failed("the child: " + launcher.error() + " exit code " +
                          std::to_string(exitCode));
        }
        return transfer;
    }

    void measure(Direction direction, jint size) {
        const char *verb = direction == Direction::READ ? "read" : "write";
        const std::string label = std::string(verb) + " " + std::to_string(size >> 10) + " KiB";
        // A checked pair first, each side's bytes compared with the pattern;
        // it warms both up too.
        tally(run(direction, size, true, true));
        tally(run(direction, size, false, true));
        std::vector<double> ratios, library, hand;
        for (int pair = 0; pair < PAIRS; ++pair) {
            // Alternate which side goes first.
            const bool libraryFirst = pair % 2 == 0;
            const Transfer first = run(direction, size, libraryFirst, false);
            const Transfer second = run(direction, size, !libraryFirst, false);
            tally(first);
            tally(second);
            const Transfer &a = libraryFirst ? first : second;
            const Transfer &b = libraryFirst ? second : first;
            const double mebibytes = TRANSFER_BYTES / 1048576.0;
            library.push_back(mebibytes / ticksToSeconds(a.ticks));
            hand.push_back(mebibytes / ticksToSeconds(b.ticks));
            ratios.push_back(library.back() / hand.back());
        }
        report_.add(
            {label + ": throughput A/B", "x", summarise(ratios), atLeast(THROUGHPUT_GOAL), 3});
        report_.add({std::string("  A: ") + verb + " through QuillsteadIO", "MiB/s",
                     summarise(library), NO_GOAL, 1});
        report_.add({std::string("  B: the same ") +
                         (direction == Direction::READ ? "ReadFile" : "WriteFile") +
                         " loop by hand",
                     "MiB/s", summarise(hand), NO_GOAL, 1});
    }

    void reportChecks() {
        report_.check("handle I/O: every transfer moved 16 MiB, and the pattern where checked",
                      failures_ == 0,
                      std::to_string(transfers_ - failures_) + " of " + std::to_string(transfers_) +
                          (firstFailure_.empty() ? std::string() : "; first: " + firstFailure_));
    }

private:
    static Transfer failed(const std::string &why) {
        Transfer transfer;
        transfer.failure = why;
        return transfer;
    }

    void tally(const Transfer &transfer) {
        ++transfers_;
        if (!transfer.complete) {
            if (failures_++ == 0) {
                firstFailure_ = transfer.failure;
            }
        }
    }

    Report &report_;
    LibrarySide library_;
    const std::string source_;
    LibraryLauncher reader_;
    LibraryLauncher drainer_;
    int transfers_ = 0;
    int failures_ = 0;
    std::string firstFailure_;
};

}  // namespace

void runHandleIo(Context &context, Report &report) {
    say("\n[5] Handle I/O: 16 MiB through a child's pipes\n");
    host::Watchdog watchdog("the handle I/O benchmark", PHASE_LIMIT_MS);
    Runner runner(context, report);
    for (Direction direction : {Direction::READ, Direction::WRITE}) {
        for (jint size : CALL_SIZES) {
            runner.measure(direction, size);
        }
    }
    runner.reportChecks();
}

}  // namespace bench
