// create: Quillstead.dll's launch. The child runs from the moment Windows
// has made it.
#include "internal.h"

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsProcessImpl_create(
    JNIEnv *env, jclass, jstring commandLine, jstring envBlock, jstring directory,
    jlongArray stdHandleSlots, jboolean mergeStderr) {
    return launchChild(env, commandLine, envBlock, directory, stdHandleSlots, mergeStderr, NULL);
}
