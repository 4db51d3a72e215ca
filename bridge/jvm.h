// The Java bridge's exported entries: attaching host tasks to the JVM through the kernel's
// kqjni, the class path, running a class's main, the display, and output capture.
#pragma once
#include <jni.h>

#include "bridge/bridge.h"

QOV_EXPORT int32_t jstartup(qov::KqJni** extension, JavaVM** jvm, JNIEnv** env, int32_t mode);
QOV_EXPORT void jshutdown(qov::KqJni* extension, JavaVM* jvm, JNIEnv* env);
QOV_EXPORT int32_t jcall(void* ignored, const char* class_name, const char* const* argv,
                         int32_t argc, int32_t mode);
QOV_EXPORT int32_t jexecuteMain(void* ignored, const char* class_name, const char* const* argv,
                                int32_t argc, int32_t mode);
QOV_EXPORT JavaVM* jstartJVM(qov::KqJni* extension, int32_t count, const char* const* options);
QOV_EXPORT int32_t jstopJVM();
QOV_EXPORT const char** getArgs(qov::MemoryPool* pool, int32_t count, const char* const* options,
                                int32_t* out_count);
QOV_EXPORT int32_t jsetDisplay();

QOV_EXPORT void* setStdOut(JNIEnv* env, ...);
QOV_EXPORT int32_t setStdErr(JNIEnv* env, ...);
QOV_EXPORT void setStdIn(JNIEnv* env);
QOV_EXPORT void restoreStdout(JNIEnv* env, ...);
QOV_EXPORT void restoreStderr(JNIEnv* env);
QOV_EXPORT void jflush(JNIEnv* env);
QOV_EXPORT int32_t jsetout(JNIEnv* env, int32_t type, ...);
QOV_EXPORT int32_t printLines(JNIEnv* env, jclass cls, char* bytes, int32_t count);
QOV_EXPORT void toLog(const char* line);
