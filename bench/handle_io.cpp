// Benchmark 5: read and write through QuillsteadIO.dll against the same
// ReadFile and WriteFile loops written by hand, through the pipes of a child
// that create started: its standard output, where it writes the test
// pattern, and its standard input, where it reads the pattern and checks it.
//
// On a machine shared with other work, the throughput of a pipe under Wine
// swings by a third from one half-second to the next, which would drown a
// comparison of whole transfers made one after the other. So the two sides
// take turns on one stream instead: 4 MiB slices, library and by hand
// alternately (which goes first alternating from pair to pair), 16 MiB for
// each side per child, and each pair's ratio is taken from two slices that
// ran within a few tens of milliseconds of each other.
#include <algorithm>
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

constexpr jint SLICE_BYTES = 4 << 20;
constexpr int PAIRS_PER_CHILD = 4;  // 16 MiB for each side
constexpr int CHILDREN = 12;        // per direction and call size
// Before the pairs, one slice moved untimed: the child is starting up.
constexpr int64_t STREAM_BYTES = static_cast<int64_t>(SLICE_BYTES) * (1 + 2 * PAIRS_PER_CHILD);
// The size of one read or write call, as a Java stream's buffer would be.
constexpr jint CALL_SIZES[] = {8 << 10, 64 << 10, 256 << 10};
constexpr double THROUGHPUT_GOAL = 0.9;
constexpr DWORD PHASE_LIMIT_MS = 300000;
constexpr char HANDLE_IO_CLASS[] = "com/brennock/process/WindowsHandleIO";

enum class Direction { READ, WRITE };

jint callBytes(jint size, jint offset) {
    return std::min(size, SLICE_BYTES - offset);
}

// One side's turn: the ticks it took, and whether the slice moved whole.
struct Slice {
    int64_t ticks = 0;
    bool moved = false;
};

// A Java caller's side: the calls through the library's exports, on a VM
// of the stream's own, reading into and writing from a Java array that
// holds one slice, at advancing offsets.
class LibrarySide {
public:
    explicit LibrarySide(const host::QuillsteadIOApi &io)
        : io_(io),
          owner_(vm_.classObject(HANDLE_IO_CLASS)),
          array_(vm_.newByteArray(std::vector<jbyte>(SLICE_BYTES))) {}

    Slice read(jlong handle, jint size, int64_t position) {
        Slice slice;
        jint offset = 0;
        const int64_t start = ticks();
        while (offset < SLICE_BYTES) {
            const jint got =
                io_.read(vm_.env(), owner_, handle, array_, offset, callBytes(size, offset));
            if (got < 0 || vm_.exceptionPending()) {
                break;
            }
            offset += got;
        }
        slice.ticks = ticks() - start;
        const std::vector<jbyte> bytes = vm_.byteArrayElements(array_);
        slice.moved = offset == SLICE_BYTES &&
                      common::patternMismatch(reinterpret_cast<const char *>(bytes.data()),
                                              bytes.size(), position) == bytes.size();
        return slice;
    }

    Slice write(jlong handle, jint size, int64_t position) {
        // Java's array holds the bytes before the writing starts.
        const std::string bytes = common::patternBytes(position, SLICE_BYTES);
        vm_.env()->SetByteArrayRegion(array_, 0, SLICE_BYTES,
                                      reinterpret_cast<const jbyte *>(bytes.data()));
        Slice slice;
        const int64_t start = ticks();
        for (jint offset = 0; offset < SLICE_BYTES && !vm_.exceptionPending();
             offset += callBytes(size, offset)) {
            io_.write(vm_.env(), owner_, handle, array_, offset, callBytes(size, offset));
        }
        slice.ticks = ticks() - start;
        slice.moved = !vm_.exceptionPending();
        return slice;
    }

    // What the library raised, if it raised anything.
    std::string failure() const {
        return vm_.exceptionPending() ? vm_.exceptionClass() + ": " + vm_.exceptionMessage()
                                      : std::string();
    }

private:
    const host::QuillsteadIOApi &io_;
    host::HostVm vm_;
    jclass owner_;
    jbyteArray array_;
};

// The same loops by hand: ReadFile into, WriteFile from, a slice-sized
// buffer of the program's own, at advancing offsets.
class HandSide {
public:
    HandSide() : buffer_(SLICE_BYTES) {}

    Slice read(HANDLE handle, jint size, int64_t position) {
        Slice slice;
        jint offset = 0;
        DWORD got = 0;
        const int64_t start = ticks();
        // The pipe's end is a failed read (ERROR_BROKEN_PIPE).
        while (offset < SLICE_BYTES &&
               ReadFile(handle, buffer_.data() + offset, callBytes(size, offset), &got, NULL) &&
               got > 0) {
            offset += got;
        }
        slice.ticks = ticks() - start;
        slice.moved = offset == SLICE_BYTES &&
                      common::patternMismatch(buffer_.data(), SLICE_BYTES, position) ==
                          static_cast<size_t>(SLICE_BYTES);
        return slice;
    }

    Slice write(HANDLE handle, jint size, int64_t position) {
        const std::string bytes = common::patternBytes(position, SLICE_BYTES);
        std::copy(bytes.begin(), bytes.end(), buffer_.begin());
        Slice slice;
        bool written = true;
        const int64_t start = ticks();
        for (jint offset = 0; offset < SLICE_BYTES && written; offset += callBytes(size, offset)) {
            written = common::writeAll(handle, buffer_.data() + offset, callBytes(size, offset));
        }
        slice.ticks = ticks() - start;
        slice.moved = written;
        return slice;
    }

private:
    std::vector<char> buffer_;
};

struct Samples {
    std::vector<double> ratios;   // library's throughput / the hand's, per pair
    std::vector<double> library;  // MiB/s per slice
    std::vector<double> hand;
};

class Runner {
public:
    Runner(Context &context, Report &report)
        : report_(report),
          io_(context.ioLibrary.api()),
          reader_(context.library.api(),
                  units(childCommand(L"bytes " + std::to_wstring(STREAM_BYTES))),
                  units(context.programDirectory)),
          drainer_(context.library.api(), units(childCommand(L"drain")),
                   units(context.programDirectory)) {}

    void measure(Direction direction, jint size) {
        Samples samples;
        for (int child = 0; child < CHILDREN; ++child) {
            runChild(direction, size, &samples);
        }
        const bool reading = direction == Direction::READ;
        const std::string label =
            std::string(reading ? "read" : "write") + " " + std::to_string(size >> 10) + " KiB";
        report_.add({label + ": throughput A/B", "x", summarise(samples.ratios),
                     atLeast(THROUGHPUT_GOAL), 3});
        report_.add({std::string("  A: ") + (reading ? "read" : "write") + " through QuillsteadIO",
                     "MiB/s", summarise(samples.library), NO_GOAL, 1});
        report_.add(
            {std::string("  B: the same ") + (reading ? "ReadFile" : "WriteFile") + " loop by hand",
             "MiB/s", summarise(samples.hand), NO_GOAL, 1});
    }

    void reportChecks() {
        report_.check("handle I/O: every slice moved whole, as the pattern has it", failures_ == 0,
                      std::to_string(slices_ - failures_) + " of " + std::to_string(slices_) +
                          (firstFailure_.empty() ? std::string() : "; first: " + firstFailure_));
        report_.check(
            "handle I/O: every child exited 0, the drains with the whole pattern",
            childFailures_ == 0,
            std::to_string(children_ - childFailures_) + " of " + std::to_string(children_) +
                (firstChildFailure_.empty() ? std::string() : "; first: " + firstChildFailure_));
    }

private:
    // One child, one stream: the untimed slice, then the pairs.
    void runChild(Direction direction, jint size, Samples *samples) {
        const bool reading = direction == Direction::READ;
        LibraryLauncher &launcher = reading ? reader_ : drainer_;
        LibraryLaunch launch;
        ++children_;
        if (!launcher.start(launcher.newSlots(), &launch)) {
            childFailed("create: " + launcher.error());
            return;
        }
        LibrarySide library(io_);
        HandSide hand;
        const jlong stream = reading ? launch.output : launch.input;
        int64_t position = 0;
        auto turn = [&](bool byLibrary) {
            const Slice slice =
                reading ? (byLibrary ? library.read(stream, size, position)
                                     : hand.read(handleFromJava(stream), size, position))
                        : (byLibrary ? library.write(stream, size, position)
                                     : hand.write(handleFromJava(stream), size, position));
            position += SLICE_BYTES;
            tally(slice, byLibrary ? library.failure() : std::string("by hand"));
            return slice;
        };
        turn(false);
        for (int pair = 0; pair < PAIRS_PER_CHILD; ++pair) {
            const bool libraryFirst = pair % 2 == 0;
            const Slice first = turn(libraryFirst);
            const Slice second = turn(!libraryFirst);
            const Slice &a = libraryFirst ? first : second;
            const Slice &b = libraryFirst ? second : first;
            if (a.moved && b.moved) {
                const double mebibytes = SLICE_BYTES / 1048576.0;
                samples->library.push_back(mebibytes / ticksToSeconds(a.ticks));
                samples->hand.push_back(mebibytes / ticksToSeconds(b.ticks));
                samples->ratios.push_back(static_cast<double>(b.ticks) /
                                          static_cast<double>(a.ticks));
            }
        }
        finishChild(launcher, launch, reading);
    }

    void finishChild(LibraryLauncher &launcher, LibraryLaunch &launch, bool reading) {
        if (!reading) {
            // The child reports what it read once its input ends.
            launcher.closeInput(&launch);
            std::string said;
            common::readToEnd(handleFromJava(launch.output), &said);
            if (said != std::to_string(STREAM_BYTES) + " pattern\n") {
                childFailed("the child read: " + said);
            }
        }
        jint exitCode = -1;
        if (!launcher.reap(launch, &exitCode) || exitCode != 0) {
            childFailed("the child: " + launcher.error() + " exit code " +
                        std::to_string(exitCode));
        }
    }

    void tally(const Slice &slice, const std::string &side) {
        ++slices_;
        if (!slice.moved && failures_++ == 0) {
            firstFailure_ = side;
        }
    }

    void childFailed(const std::string &why) {
        if (childFailures_++ == 0) {
            firstChildFailure_ = why;
        }
    }

    Report &report_;
    const host::QuillsteadIOApi &io_;
    LibraryLauncher reader_;
    LibraryLauncher drainer_;
    int slices_ = 0;
    int failures_ = 0;
    std::string firstFailure_;
    int children_ = 0;
    int childFailures_ = 0;
    std::string firstChildFailure_;
};

}  // namespace

void runHandleIo(Context &context, Report &report) {
    say("\n[5] Handle I/O: a child's pipes, 4 MiB slices taken in turns\n");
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
