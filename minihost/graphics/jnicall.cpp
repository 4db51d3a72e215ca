// jnicall, the host's Java call service: runs the static main of a renderer class with an
// argument vector through the kernel's Java extension, on the calling thread. Only a class of
// our renderer package whose simple name is letters and digits is run, since the name comes
// from a stored template; any other name is refused with a message, and nothing runs.
#include <jni.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/kernel.h"
#include "minihost/failcall.h"
#include "minihost/graphics/jnicall.h"
#include "minihost/log.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {
namespace {

std::vector<JniCallRecord> g_calls;

bool simpleName(std::string_view n) {
  if (n.empty() || n.size() > 64) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

const std::vector<JniCallRecord>& jniCalls() { return g_calls; }
void clearJniCalls() { g_calls.clear(); }

int32_t jnicall(void*, const char* renderer, const char* components, const char* const* argv, int32_t argc) {
  if (failCallHere()) return kFailCall;
  const std::string name = renderer ? renderer : "";
  if (!simpleName(name)) {
    logLine("ERROR: The renderer \"" + name + "\" is not a renderer class; it is not run.");
    return kRendererRefused;
  }
  JniCallRecord rec{name, components ? components : "", {}};
  for (int32_t i = 0; argv && i < argc; ++i) rec.args.emplace_back(argv[i] ? argv[i] : "");
  g_calls.push_back(rec);
  qov::KernelHandle* kh = Session::current().gcb()->kernel;
  auto* ext = static_cast<qov::KqJni*>(kh->ops->load_extension(kh, U"kqjni", 5));
  if (!ext) return kJniCallNoJvm;
  auto* vm = static_cast<JavaVM*>(ext->ops->create_vm(ext, 0, nullptr, 0));
  if (!vm) return kJniCallNoJvm;
  JNIEnv* env = nullptr;
  bool attached = false;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return kJniCallNoJvm;
    attached = true;
  }
  uint8_t thrown = 0;
  const std::string cls = std::string(kRendererPackage) + name;
  int32_t rc = ext->ops->run_main(ext, env, cls.c_str(), argc, argv, &thrown);
  int32_t status = 0;
  if (rc == -2) {
    logLine("ERROR: The renderer class " + name + " is not found.");
    status = kRendererRefused;
  } else if (rc != 0) {
    status = kJniCallFailed;
  } else if (thrown) {
    jthrowable t = env->ExceptionOccurred();
    env->ExceptionClear();
    std::string text = "a Java exception";
    if (t) {
      jclass c = env->FindClass("java/lang/Throwable");
      jmethodID m = c ? env->GetMethodID(c, "toString", "()Ljava/lang/String;") : nullptr;
      auto s = m ? static_cast<jstring>(env->CallObjectMethod(t, m)) : nullptr;
      if (s && !env->ExceptionCheck()) {
        const char* chars = env->GetStringUTFChars(s, nullptr);
        if (chars) text = chars, env->ReleaseStringUTFChars(s, chars);
      }
      env->ExceptionClear();
      if (s) env->DeleteLocalRef(s);
      if (c) env->DeleteLocalRef(c);
      env->DeleteLocalRef(t);
    }
    logLine("ERROR: The renderer " + name + " ended with " + text + ".");
    status = kJniCallFailed;
  }
  if (attached) vm->DetachCurrentThread();
  return status;
}

namespace {
const Provider provideJnicall([](SlotTable& t) { MH_PROVIDE(t, jnicall); });
}  // namespace

}  // namespace mh
