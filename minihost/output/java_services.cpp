// The output subsystem's Java services: initjvm attaches the calling thread to the JVM of the
// kernel's Java extension (made on first use) and fills the output context, with the Java
// side's standard output captured for the log from then on; gtclsldr makes the renderer
// classes (our jar, already on the class path) ready.
#include <jni.h>

#include "host/kernel.h"
#include "host/output.h"
#include "host/status.h"
#include "minihost/failcall.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

int32_t initjvm(void* context) {
  auto* octx = static_cast<qov::OutputContext*>(context);
  if (!octx) return kBadArgument;
  if (failCallHere()) return kFailCall;
  qov::KernelHandle* kh = Session::current().gcb()->kernel;
  auto* ext = static_cast<qov::KqJni*>(kh->ops->load_extension(kh, U"kqjni", 5));
  if (!ext) {
    logLine("ERROR: The Java virtual machine is not available.");
    return qov::kNotFound;
  }
  auto* vm = static_cast<JavaVM*>(ext->ops->create_vm(ext, 0, nullptr, 0));
  if (!vm) return qov::kNotFound;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK &&
      vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
    return qov::kNotFound;
  // The capture class's initialiser points System.out at the buffer the log is filled from;
  // what was written before is dropped.
  if (jclass capture = env->FindClass("qov/bridge/logOutput")) {
    if (jmethodID m = env->GetStaticMethodID(capture, "snapLog", "()[B"))
      if (jobject a = env->CallStaticObjectMethod(capture, m)) env->DeleteLocalRef(a);
    env->DeleteLocalRef(capture);
  }
  env->ExceptionClear();
  octx->jvm = vm;
  octx->jnienv = env;
  return 0;
}

int32_t gtclsldr(void* context, const char*) {
  auto* octx = static_cast<qov::OutputContext*>(context);
  if (!octx) return kBadArgument;
  if (!octx->jvm || !octx->jnienv) return qov::kNotFound;
  octx->loader_flags |= qov::kLoaderReady;
  return 0;
}

namespace {
const Provider provideJavaServices([](SlotTable& t) {
  MH_PROVIDE(t, initjvm);
  MH_PROVIDE(t, gtclsldr);
});
}  // namespace

}  // namespace mh
