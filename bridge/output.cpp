// Java output capture: the class logOutput buffers what Java writes to standard output;
// these functions fetch the buffer over JNI and write it to the log line by line. Bytes
// after the last line separator wait (per thread, up to 64 KiB) for the next flush.
#include <jni.h>

#include <cstring>

#include "bridge/bridge.h"
#include "bridge/jvm.h"
#include "host/services.h"

namespace {

constexpr char kLogOutput[] = "qov/bridge/logOutput";
constexpr int64_t kRemainderLimit = 64 * 1024;

struct Remainder {
  char bytes[kRemainderLimit];
  int64_t length;
};
thread_local Remainder t_rest;

jclass findLogOutput(JNIEnv* env) {
  jclass c = env->FindClass(kLogOutput);
  if (!c) env->ExceptionClear();
  return c;
}

// Calls snapLog; null (exception cleared) when it is missing or failed.
jbyteArray snap(JNIEnv* env, jclass c) {
  jmethodID m = env->GetStaticMethodID(c, "snapLog", "()[B");
  if (!m) {
    env->ExceptionClear();
    return nullptr;
  }
  auto a = static_cast<jbyteArray>(env->CallStaticObjectMethod(c, m));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return a;
}

void writeRemainder() {
  if (t_rest.length == 0) return;
  t_rest.bytes[t_rest.length < kRemainderLimit ? t_rest.length : kRemainderLimit - 1] = '\0';
  t_rest.length = 0;
  toLog(t_rest.bytes);
}

void flush(JNIEnv* env, bool final) {
  if (!env) return;
  jclass c = findLogOutput(env);
  if (!c) return;
  if (jbyteArray a = snap(env, c)) {
    jsize n = env->GetArrayLength(a);
    if (n > 0) {
      if (jbyte* b = env->GetByteArrayElements(a, nullptr)) {
        printLines(env, c, reinterpret_cast<char*>(b), n);
        env->ReleaseByteArrayElements(a, b, JNI_ABORT);
      } else {
        env->ExceptionClear();
      }
    }
    env->DeleteLocalRef(a);
  }
  env->DeleteLocalRef(c);
  if (final) writeRemainder();
}

}  // namespace

void* setStdOut(JNIEnv* env, ...) {
  if (!env) return nullptr;
  jclass c = findLogOutput(env);
  if (!c) return nullptr;
  // Output written before capture started is dropped.
  if (jbyteArray a = snap(env, c)) env->DeleteLocalRef(a);
  env->DeleteLocalRef(c);
  t_rest.length = 0;
  return reinterpret_cast<void*>(1);
}

int32_t setStdErr(JNIEnv*, ...) { return 0; }
void setStdIn(JNIEnv*) {}
void restoreStderr(JNIEnv*) {}
void restoreStdout(JNIEnv* env, ...) { flush(env, true); }
void jflush(JNIEnv* env) { flush(env, false); }

int32_t jsetout(JNIEnv* env, int32_t type, ...) {
  if (type == 1) return setStdOut(env) ? 0 : 1;
  if (type == 2) {
    restoreStdout(env);
    return 0;
  }
  return 1;
}

// Splits the remainder of the last flush and count new bytes at each whole separator;
// returns the number of lines written, -1 without a separator.
int32_t printLines(JNIEnv* env, jclass cls, char* bytes, int32_t count) {
  if (!env || !cls || (!bytes && count > 0) || count < 0) return -1;
  jmethodID m = env->GetStaticMethodID(cls, "getSeparationChars", "()[B");
  if (!m) {
    env->ExceptionClear();
    return -1;
  }
  auto sepArray = static_cast<jbyteArray>(env->CallStaticObjectMethod(cls, m));
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (!sepArray) return -1;
  jsize seplen = env->GetArrayLength(sepArray);
  jbyte* sep = seplen > 0 ? env->GetByteArrayElements(sepArray, nullptr) : nullptr;
  if (!sep) {
    env->ExceptionClear();
    env->DeleteLocalRef(sepArray);
    return -1;
  }
  // One working copy: the bytes kept from the last flush, then the new ones, then a NUL.
  int64_t total = t_rest.length + count;
  auto* work = static_cast<char*>(vmalcp_handler(qov::gcb()->global_pool, static_cast<uint64_t>(total + 1), 0x2002));
  int32_t lines = -1;
  if (work) {
    std::memcpy(work, t_rest.bytes, static_cast<size_t>(t_rest.length));
    if (count) std::memcpy(work + t_rest.length, bytes, static_cast<size_t>(count));
    work[total] = '\0';
    t_rest.length = 0;
    lines = 0;
    int64_t start = 0;
    for (int64_t i = 0; i + seplen <= total;) {
      if (std::memcmp(work + i, sep, static_cast<size_t>(seplen)) == 0) {
        work[i] = '\0';
        toLog(work + start);
        ++lines;
        i += seplen;
        start = i;
      } else {
        ++i;
      }
    }
    int64_t rest = total - start;
    if (rest >= kRemainderLimit) {  // too long to wait: it is a line of its own
      toLog(work + start);
      ++lines;
    } else {
      std::memcpy(t_rest.bytes, work + start, static_cast<size_t>(rest));
      t_rest.length = rest;
    }
    vmfree_handler(qov::gcb()->global_pool, work, -1, 4);
  }
  env->ReleaseByteArrayElements(sepArray, sep, JNI_ABORT);
  env->DeleteLocalRef(sepArray);
  return lines;
}

// One line to the log of the current environment; the line is always an argument.
void toLog(const char* line) {
  if (!line || line[0] == '\r') return;
  if (line[0] == '\t') {
    xpsnlog("     %s", line + 1);
    return;
  }
  if (line[0] == '%') {
    size_t n = 0;
    if (line[1] >= '1' && line[1] <= '3' && line[2] == 'z') n = 3;
    else if (line[1] == '-' && line[2] >= '1' && line[2] <= '3' && line[3] == 'z') n = 4;
    else if (line[1] >= '0' && line[1] <= '8' && line[2] == 'h') n = 3;
    if (n) {
      char format[8];
      std::memcpy(format, line, n);
      std::memcpy(format + n, "%s", 3);
      xpsnlog(format, line + n);
      return;
    }
  }
  xpsnlog("%s", line);
}
