// The launch behind create and createInJobs: starts a child process with its
// command line, environment, working directory and standard streams, and
// hands its handle to Java. One source for both DLLs, so that the two natives
// cannot drift apart.
#include "internal.h"

#include <stdlib.h>
#include <string.h>

namespace {

// No console window for the child, and the environment block is UTF-16
// whether one is given or not.
constexpr DWORD CREATION_FLAGS = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;

jchar *copyJavaString(JNIEnv *env, jstring string) {
    return copyJavaChars(env, string, 1);
}

// An environment block ends in two NUL units. The caller's string should hold
// them already; two more make sure Windows stops inside the copy even when
// it does not.
jchar *copyEnvironmentBlock(JNIEnv *env, jstring block) {
    return copyJavaChars(env, block, 2);
}

// A caller that breaks the contract gets an exception, not a crash; checked
// before anything is acquired.
bool argumentsAccepted(JNIEnv *env, jstring commandLine, jlongArray stdHandleSlots) {
    if (commandLine == NULL) {
        throwJavaException(env, NULL_POINTER_EXCEPTION, "commandLine must not be null");
        return false;
    }
    if (stdHandleSlots == NULL) {
        throwJavaException(env, NULL_POINTER_EXCEPTION, "stdHandleSlots must not be null");
        return false;
    }
    if (env->GetArrayLength(stdHandleSlots) < SLOT_COUNT) {
        throwJavaException(env, ILLEGAL_ARGUMENT_EXCEPTION,
                           "stdHandleSlots must have at least 3 elements");
        return false;
    }
    return true;
}

void closeIfOpen(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
}

}  // namespace

jlong launchChild(JNIEnv *env, jstring commandLine, jstring envBlock, jstring directory,
                  jlongArray stdHandleSlots, jboolean mergeStderr,
                  const SuspendedLaunch *suspended) {
    jchar *commandLineCopy = NULL;
    jchar *directoryCopy = NULL;
    jchar *environmentCopy = NULL;
    jlong *slots = NULL;
    StdPipes pipes = NO_PIPES;
    jlong result = 0;
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;

    if (!argumentsAccepted(env, commandLine, stdHandleSlots)) {
        return 0;
    }

    commandLineCopy = copyJavaString(env, commandLine);
    if (commandLineCopy == NULL) {
        goto release;
    }
    if (directory != NULL) {
        directoryCopy = copyJavaString(env, directory);
        if (directoryCopy == NULL) {
            goto release;
        }
        normalizeWorkingDirectory(directoryCopy);
    }
    if (envBlock != NULL) {
        environmentCopy = copyEnvironmentBlock(env, envBlock);
        if (environmentCopy == NULL) {
            goto release;
        }
    }
    slots = env->GetLongArrayElements(stdHandleSlots, NULL);
    if (slots == NULL) {
        goto release;
    }

    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!wireStandardStreams(env, slots, mergeStderr, &pipes, &startup)) {
        goto release;
    }

    if (!CreateProcessW(NULL, reinterpret_cast<LPWSTR>(commandLineCopy), NULL, NULL, TRUE,
                        CREATION_FLAGS | (suspended != NULL ? CREATE_SUSPENDED : 0),
                        environmentCopy, reinterpret_cast<LPCWSTR>(directoryCopy), &startup,
                        &process)) {
        throwLastError(env, "CreateProcess");
        goto release;
    }
    if (suspended != NULL &&
        !suspended->admit(env, process.hProcess, process.hThread, suspended->context)) {
        // The child never ran a single instruction of its own: it ends here,
        // and the launch fails as if it had never been made.
        TerminateProcess(process.hProcess, TERMINATED_EXIT_CODE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        goto release;
    }
    CloseHandle(process.hThread);
    // Ownership moves to Java: the process handle as the result, the parent's
    // pipe ends through the slots. Forget them here so the release below
    // leaves them open.
    result = handleToJava(process.hProcess);
    pipes.inputWrite = INVALID_HANDLE_VALUE;
    pipes.outputRead = INVALID_HANDLE_VALUE;
    pipes.errorRead = INVALID_HANDLE_VALUE;

release:
    // Still set only when the launch failed. Their values stay in the slots,
    // as handles already closed.
    closeIfOpen(pipes.inputWrite);
    closeIfOpen(pipes.outputRead);
    closeIfOpen(pipes.errorRead);
    // The child has its own copies now (or never will): the parent's copies
    // of the child's ends must go, or the parent never sees end-of-file.
    closeIfOpen(pipes.inputRead);
    closeIfOpen(pipes.outputWrite);
    closeIfOpen(pipes.errorWrite);
    if (commandLineCopy != NULL) {
        free(commandLineCopy);
    }
    if (directoryCopy != NULL) {
        free(directoryCopy);
    }
    if (environmentCopy != NULL) {
        free(environmentCopy);
    }
    if (slots != NULL) {
        // Mode 0: the slots' new values are written back, on failure too.
        env->ReleaseLongArrayElements(stdHandleSlots, slots, 0);
    }
    return result;
}
