/* Machine-dependent JNI types for Windows, as the mingw-w64 i686 and x86_64
 * compilers and clang for ARM64 Windows see them. jni.h includes this file
 * by name, so its directory must be searched before any other jni_md.h.
 *
 * JNIEXPORT deliberately carries no __declspec(dllexport): with it, mingw
 * exports a 32-bit __stdcall function under its name without the leading
 * underscore as well. Quillstead's module-definition file names every export
 * with its exact name instead, on every architecture.
 *
 * x86-64 and ARM64 have one calling convention, so JNICALL is empty there;
 * jint stays long, which Windows keeps at 32 bits on all three. */
#ifndef QUILLSTEAD_WIN32_JNI_MD_H
#define QUILLSTEAD_WIN32_JNI_MD_H

#define JNIEXPORT
#define JNIIMPORT __declspec(dllimport)
#ifdef _WIN64
#define JNICALL
#else
#define JNICALL __stdcall
#endif

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
