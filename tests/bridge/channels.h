// The bridge's threads: one per Java thread (a channel), as JNI ties an env
// to one thread, so that a read or a wait blocked for one Java thread never
// holds up another. Replies leave through one Output, a frame at a time.
#ifndef QUILL_BRIDGE_CHANNELS_H
#define QUILL_BRIDGE_CHANNELS_H

#include <windows.h>

#include <stdint.h>

#include <map>
#include <string>

#include "frames.h"
#include "natives.h"

namespace bridge {

// The exit code of a bridge that ended on a broken JNI rule or a malformed
// request.
constexpr UINT FATAL_EXIT_CODE = 4;

class Output {
public:
    Output(HANDLE protocol, HANDLE diagnostics) : protocol_(protocol), diagnostics_(diagnostics) {}

    void send(uint32_t call, Status status, const Writer &body);
    // Sends a FATAL reply, says the same on the diagnostics handle and ends
    // the process.
    [[noreturn]] void fatal(uint32_t call, const std::string &text);

private:
    HANDLE protocol_;
    HANDLE diagnostics_;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

struct Request {
    uint32_t call;
    uint8_t flags;
    const Native *native;
    Reader arguments;
};

class Channels {
public:
    Channels(const Libraries &libraries, Output &output) : libraries_(libraries), output_(output) {}

    // Hands the request to the channel's thread, started on first use.
    void call(uint32_t channel, Request request);
    // Signals the event of the channel's thread, as Thread.interrupt()
    // signals the VM's event of a Java thread.
    void interrupt(uint32_t channel);
    // Ends the channel's thread once it has answered what it was given.
    void end(uint32_t channel);

private:
    struct Worker;
    static DWORD WINAPI run(void *worker);

    const Libraries &libraries_;
    Output &output_;
    // Only the thread that reads requests touches this.
    std::map<uint32_t, Worker *> workers_;
};

}  // namespace bridge

#endif
