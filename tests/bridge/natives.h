// The bridge's table of native methods: one entry per method of the Java
// side's ProcessNatives, each decoding its arguments from a request, calling
// the library's export on a HostVm and encoding what came back. A method the
// libraries gain is one more entry here and one more method in WineNatives.
#ifndef QUILL_BRIDGE_NATIVES_H
#define QUILL_BRIDGE_NATIVES_H

#include <string>

#include "frames.h"
#include "host_vm.h"
#include "quillstead_library.h"

namespace bridge {

struct Libraries {
    host::QuillsteadLibrary process;
    host::QuillsteadIOLibrary io;
};

// One call in progress. An entry writes its result to result (sent only
// when no exception is pending afterwards) and its out-parameters to out
// (sent either way, as a Java caller sees an array the native wrote to
// whether it then threw or not).
struct Call {
    const Libraries &libraries;
    host::HostVm &vm;
    Reader &arguments;
    Writer &result;
    Writer &out;
};

struct Native {
    const char *name;
    // Waits on the calling thread's interrupt event: the event is set or
    // cleared to match the Java thread's interrupt status before the call.
    bool interruptible;
    void (*run)(Call &call);
};

// The entry of that name, or nullptr.
const Native *findNative(const std::string &name);

}  // namespace bridge

#endif
