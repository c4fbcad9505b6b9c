// What every benchmark shares: the library as a VM loads it, the child
// program, and the report that collects the figures.
#ifndef QUILL_BENCH_BENCH_H
#define QUILL_BENCH_BENCH_H

#include <windows.h>

#include <string>

#include "library_run.h"
#include "quillstead_contract.h"
#include "quillstead_library.h"
#include "report.h"
#include "text_forms.h"

namespace bench {

using common::childCommand;
using common::units;

// The Java class create and its siblings are declared in.
constexpr char PROCESS_CLASS[] = "com/brennock/process/WindowsProcessImpl";
constexpr char ENVIRONMENT_CLASS[] = "com/brennock/process/WindowsProcessEnvironment";

struct Context {
    host::QuillsteadLibrary library;
    host::QuillsteadIOLibrary ioLibrary;
    std::wstring programDirectory;  // ends in '\'
};

void runLaunchOverhead(Context &context, Report &report);
void runTreeLaunch(Context &context, Report &report);
void runDirectoryNormalization(Context &context, Report &report);
void runEnvironmentSnapshot(Context &context, Report &report);
void runConcurrentLaunches(Context &context, Report &report);
void runHandleIo(Context &context, Report &report);

}  // namespace bench

#endif
