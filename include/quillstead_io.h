/* The native methods that QuillsteadIO.dll exports, in JNI form: reading,
 * writing and waiting on the handles Quillstead.dll hands out, opening
 * files and taking the VM's own standard handles for a child's streams, and
 * starting a child inside job objects (createInJobs is create's launch, the
 * same code, with the child put into its jobs before it runs).
 *
 * Exported as Quillstead.dll's are: on 32-bit Windows each is a __stdcall
 * function under its decorated name, for example
 * _Java_com_brennock_process_WindowsHandleIO_read@28; on x86-64 under its
 * plain name, Java_com_brennock_process_WindowsHandleIO_read. Handles cross
 * the boundary as jlong, zero-extended on the way out and taken by their
 * pointer-sized low part on the way in; a value whose pointer-sized part is
 * INVALID_HANDLE_VALUE (NO_HANDLE among them) reaches Windows as NULL, so
 * the call fails with ERROR_INVALID_HANDLE instead of acting on the calling
 * process. The modes of openFile are in quillstead_contract.h. */
#ifndef QUILLSTEAD_IO_H
#define QUILLSTEAD_IO_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

/* com.brennock.process.WindowsHandleIO */

JNIEXPORT jint JNICALL Java_com_brennock_process_WindowsHandleIO_read(JNIEnv *env, jclass clazz,
                                                                      jlong handle,
                                                                      jbyteArray buffer,
                                                                      jint offset, jint length);

JNIEXPORT void JNICALL Java_com_brennock_process_WindowsHandleIO_write(JNIEnv *env, jclass clazz,
                                                                       jlong handle,
                                                                       jbyteArray buffer,
                                                                       jint offset, jint length);

JNIEXPORT jint JNICALL Java_com_brennock_process_WindowsHandleIO_available(JNIEnv *env,
                                                                           jclass clazz,
                                                                           jlong handle);

JNIEXPORT jboolean JNICALL Java_com_brennock_process_WindowsHandleIO_waitFor(JNIEnv *env,
                                                                             jclass clazz,
                                                                             jlong handle,
                                                                             jint millis);

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_processId(JNIEnv *env,
                                                                            jclass clazz,
                                                                            jlong handle);

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_standardHandle(JNIEnv *env,
                                                                                 jclass clazz,
                                                                                 jint which);

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_openFile(JNIEnv *env,
                                                                           jclass clazz,
                                                                           jstring path, jint mode);

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_createInJobs(
    JNIEnv *env, jclass clazz, jstring commandLine, jstring envBlock, jstring directory,
    jlongArray stdHandleSlots, jboolean mergeStderr, jlong job, jlong secondJob);

JNIEXPORT jlong JNICALL Java_com_brennock_process_WindowsHandleIO_createJob(JNIEnv *env,
                                                                            jclass clazz,
                                                                            jboolean killOnClose);

JNIEXPORT void JNICALL Java_com_brennock_process_WindowsHandleIO_terminateJob(JNIEnv *env,
                                                                              jclass clazz,
                                                                              jlong job,
                                                                              jint exitCode);

#ifdef __cplusplus
}
#endif

#endif
