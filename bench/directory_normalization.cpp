// Benchmark 2: what the working-directory rewrite costs, as a share of one
// launch through create. The rewrite works in place, so both loops first copy
// each input into the same scratch buffer; the measured loop then rewrites
// it, the baseline loop does nothing more, and the difference is the
// rewrite. The launch is timed here too, so that this benchmark alone gives
// the share.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench.h"
#include "clock.h"
#include "directory_corpus.h"
#include "internal.h"
#include "library_launch.h"
#include "watchdog.h"

namespace bench {

namespace {

constexpr int ROUNDS = 41;
constexpr int CORPUS_PASSES = 1500;
constexpr int LONGEST_CALLS = 20000;
constexpr int WARM_UP_LAUNCHES = 3;
constexpr int LAUNCHES = 31;
constexpr DWORD LAUNCHES_LIMIT_MS = 120000;
constexpr double PARTS_PER_MILLION = 1e6;

// Keeps the compiler from dropping a copy whose result nothing reads.
inline void touched(void *buffer) {
    asm volatile("" : : "r"(buffer) : "memory");
}

// Nanoseconds per directory for `passes` passes over the texts: a copy into
// scratch, then, if asked, the rewrite.
double nanosecondsPerDirectory(const std::vector<std::u16string> &texts, int passes, jchar *scratch,
                               bool rewrite) {
    const int64_t start = ticks();
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::u16string &text : texts) {
            memcpy(scratch, text.c_str(), (text.size() + 1) * sizeof(jchar));
            touched(scratch);
            if (rewrite) {
                normalizeWorkingDirectory(scratch);
                touched(scratch);
            }
        }
    }
    return ticksToNanoseconds(ticks() - start) / (static_cast<double>(passes) * texts.size());
}

struct RewriteCost {
    std::vector<double> withCopy;  // ns per directory, one value a round
    std::vector<double> alone;     // the same less the round's copy time
};

// Rounds alternate which loop goes first, so neither always runs on caches
// the other has just warmed.
RewriteCost measureRewrite(const std::vector<std::u16string> &texts, int passes) {
    size_t longest = 0;
    for (const std::u16string &text : texts) {
        longest = std::max(longest, text.size() + 1);
    }
    std::vector<jchar> scratch(longest);
    nanosecondsPerDirectory(texts, passes, scratch.data(), true);
    RewriteCost cost;
    for (int round = 0; round < ROUNDS; ++round) {
        const bool rewriteFirst = round % 2 == 0;
        const double first = nanosecondsPerDirectory(texts, passes, scratch.data(), rewriteFirst);
        const double second = nanosecondsPerDirectory(texts, passes, scratch.data(), !rewriteFirst);
        const double both = rewriteFirst ? first : second;
        const double copy = rewriteFirst ? second : first;
        cost.withCopy.push_back(both);
        cost.alone.push_back(both - copy);
    }
    return cost;
}

// Milliseconds of each full launch through the library (create to the last
// closeHandle) of quill_child.exe exit 0, in the program's directory written
// with forward slashes and a trailing one, so the launch includes a rewrite.
std::vector<double> launchMilliseconds(Context &context, std::string *failure) {
    std::wstring directory = context.programDirectory;
    std::replace(directory.begin(), directory.end(), L'\\', L'/');
    LibraryLauncher launcher(context.library.api(), units(childCommand(L"exit 0")),
                             units(directory));
    host::Watchdog watchdog("the launches of the directory benchmark", LAUNCHES_LIMIT_MS);
    std::vector<double> times;
    for (int i = 0; i < WARM_UP_LAUNCHES + LAUNCHES; ++i) {
        jlongArray slots = launcher.newSlots();
        LibraryLaunch launch;
        jint exitCode = -1;
        const int64_t start = ticks();
        if (!launcher.start(slots, &launch) || !launcher.reap(launch, &exitCode)) {
            *failure = launcher.error();
            return {};
        }
        const int64_t elapsed = ticks() - start;
        if (exitCode != 0) {
            *failure = "the child exited " + std::to_string(exitCode);
            return {};
        }
        if (i >= WARM_UP_LAUNCHES) {
            times.push_back(ticksToMilliseconds(elapsed));
        }
    }
    return times;
}

// Each round's rewrite cost against the median launch, in parts per million.
std::vector<double> sharesOfLaunch(const std::vector<double> &nanoseconds, double launchMs) {
    std::vector<double> shares;
    for (double ns : nanoseconds) {
        shares.push_back(ns / (launchMs * 1e6) * PARTS_PER_MILLION);
    }
    return shares;
}

}  // namespace

void runDirectoryNormalization(Context &context, Report &report) {
    say("\n[2] Working-directory normalization\n");
    const std::vector<std::u16string> corpus = directoryCorpus();
    const std::u16string longest = *std::max_element(
        corpus.begin(), corpus.end(),
        [](const std::u16string &a, const std::u16string &b) { return a.size() < b.size(); });
    say("  corpus: %u directories; %d rounds of %d passes, and of %d calls on the longest "
        "(%u units)\n",
        static_cast<unsigned>(corpus.size()), ROUNDS, CORPUS_PASSES, LONGEST_CALLS,
        static_cast<unsigned>(longest.size()));
    const RewriteCost mean = measureRewrite(corpus, CORPUS_PASSES);
    const RewriteCost worst = measureRewrite({longest}, LONGEST_CALLS);

    say("  %d launches of quill_child.exe exit 0 through create ...\n", LAUNCHES);
    std::string failure;
    const std::vector<double> launches = launchMilliseconds(context, &failure);
    report.check("every directory-benchmark launch exited 0", failure.empty(),
                 failure.empty() ? std::to_string(LAUNCHES) + " launches" : failure);
    report.add({"directory rewrite, corpus mean", "ns", summarise(mean.alone), NO_GOAL, 1});
    report.add({"  with the copy create makes first", "ns", summarise(mean.withCopy), NO_GOAL, 1});
    report.add({"  longest directory (" + std::to_string(longest.size()) + " units)", "ns",
                summarise(worst.alone), NO_GOAL, 1});
    if (!failure.empty()) {
        return;
    }
    const double launchMs = summarise(launches).median;
    report.add(
        {"one launch: create+wait+exit code+4 closes", "ms", summarise(launches), NO_GOAL, 2});
    report.add({"rewrite's share of one launch, corpus mean", "ppm",
                summarise(sharesOfLaunch(mean.alone, launchMs)), NO_GOAL, 2});
    report.add({"  longest directory", "ppm", summarise(sharesOfLaunch(worst.alone, launchMs)),
                NO_GOAL, 2});
}

}  // namespace bench
