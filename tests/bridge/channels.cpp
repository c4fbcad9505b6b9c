#include "channels.h"

#include <deque>
#include <memory>

#include "jvm_control.h"

namespace bridge {

void Output::send(uint32_t call, Status status, const Writer &body) {
    Writer frame;
    frame.u32(static_cast<uint32_t>(4 + 1 + body.bytes().size()));
    frame.u32(call);
    frame.u8(static_cast<uint8_t>(status));
    frame.append(body);
    const std::vector<uint8_t> &bytes = frame.bytes();
    AcquireSRWLockExclusive(&lock_);
    for (size_t done = 0; done < bytes.size();) {
        DWORD wrote = 0;
        if (!WriteFile(protocol_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &wrote, nullptr)) {
            // The Java side has gone: nobody is left to answer.
            ExitProcess(0);
        }
        done += wrote;
    }
    ReleaseSRWLockExclusive(&lock_);
}

void Output::fatal(uint32_t call, const std::string &text) {
    Writer body;
    body.text(text);
    send(call, Status::FATAL, body);
    const std::string line = "quill-bridge: " + text + "\n";
    DWORD wrote = 0;
    WriteFile(diagnostics_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr);
    ExitProcess(FATAL_EXIT_CODE);
}

// Slim locks and condition variables hold no handle: a thread of the bridge
// adds nothing to the handle values a test compares before and after.
struct Channels::Worker {
    const Libraries *libraries;
    Output *output;
    DWORD threadId = 0;
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE ready = CONDITION_VARIABLE_INIT;
    // A null request ends the thread.
    std::deque<std::unique_ptr<Request>> queue;

    void post(std::unique_ptr<Request> request) {
        AcquireSRWLockExclusive(&lock);
        queue.push_back(std::move(request));
        ReleaseSRWLockExclusive(&lock);
        WakeConditionVariable(&ready);
    }

    std::unique_ptr<Request> take() {
        AcquireSRWLockExclusive(&lock);
        while (queue.empty()) {
            SleepConditionVariableSRW(&ready, &lock, INFINITE, 0);
        }
        std::unique_ptr<Request> request = std::move(queue.front());
        queue.pop_front();
        ReleaseSRWLockExclusive(&lock);
        return request;
    }
};

void Channels::call(uint32_t channel, Request request) {
    Worker *&worker = workers_[channel];
    if (worker == nullptr) {
        worker = new Worker;
        worker->libraries = &libraries_;
        worker->output = &output_;
        HANDLE thread = CreateThread(nullptr, 0, run, worker, 0, &worker->threadId);
        if (thread == nullptr) {
            output_.fatal(request.call,
                          "cannot start a thread, error " + std::to_string(GetLastError()));
        }
        CloseHandle(thread);
    }
    if (request.native->interruptible) {
        // Set here, in request order, not on the worker: an interrupt that
        // follows this request must not be undone by it. The stand-in makes
        // the event on first use and keeps it for the bridge's life.
        HANDLE event = jvmStubInterruptEvent(worker->threadId);
        if ((request.flags & FLAG_INTERRUPTED) != 0) {
            SetEvent(event);
        } else {
            ResetEvent(event);
        }
    }
    worker->post(std::unique_ptr<Request>(new Request(std::move(request))));
}

void Channels::interrupt(uint32_t channel) {
    auto found = workers_.find(channel);
    if (found != workers_.end()) {
        jvmStubInterrupt(found->second->threadId);
    }
}

void Channels::end(uint32_t channel) {
    auto found = workers_.find(channel);
    if (found == workers_.end()) {
        return;
    }
    // The worker frees itself once it takes the null request.
    Worker *worker = found->second;
    workers_.erase(found);
    worker->post(nullptr);
}

DWORD WINAPI Channels::run(void *argument) {
    std::unique_ptr<Worker> worker(static_cast<Worker *>(argument));
    while (true) {
        std::unique_ptr<Request> request = worker->take();
        if (request == nullptr) {
            return 0;
        }
        // A VM per call, as a native's local references end with it: what
        // one call made cannot pile up over a thread's thousands of calls.
        host::HostVm vm;
        Writer result;
        Writer out;
        Call call{*worker->libraries, vm, request->arguments, result, out};
        request->native->run(call);
        const std::string name = request->native->name;
        if (!request->arguments.ok()) {
            worker->output->fatal(request->call, "malformed arguments for " + name);
        }
        if (!vm.violations().empty() || vm.outstandingBorrows() != 0) {
            std::string text = "JNI violation in " + name + ":";
            for (const std::string &violation : vm.violations()) {
                text += " " + violation + ";";
            }
            if (vm.outstandingBorrows() != 0) {
                text += " " + std::to_string(vm.outstandingBorrows()) + " buffer(s) not released";
            }
            worker->output->fatal(request->call, text);
        }
        Writer body;
        if (vm.exceptionPending()) {
            body.text(vm.exceptionClass());
            body.text(vm.exceptionMessage());
            body.append(out);
            worker->output->send(request->call, Status::EXCEPTION, body);
        } else {
            body.append(result);
            body.append(out);
            worker->output->send(request->call, Status::OK, body);
        }
    }
}

}  // namespace bridge
