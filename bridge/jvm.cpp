// The Java bridge: attaches the calling host task to the one JVM of the process through the
// kernel's kqjni, puts the renderer's archives on the class path, captures Java's standard
// output into the log, runs a class's main method, and keeps the task record's counters.
// A thread is attached only when the JVM does not know it, and detached only when the
// bridge's own attachment of it ends.
#include "bridge/jvm.h"

#include <cstring>

#include "frame/text.h"
#include "host/services.h"

namespace {

// Every renderer archive the lists name is our one jar, which the JVM has on its class path.
constexpr const char* kJar = "qovbridge.jar";
struct ArchiveList {
  int32_t count;
};
// jstartup: mode 2, modes 3 and 4 and any other; jexecuteMain: modes 2, 3, 4, other.
constexpr ArchiveList kStartupLists[] = {{12}, {2}};
constexpr ArchiveList kExecuteLists[] = {{11}, {6}, {2}, {27}};

int32_t startupCount(int32_t mode) { return kStartupLists[mode == 2 ? 0 : 1].count; }
int32_t executeCount(int32_t mode) {
  return kExecuteLists[mode == 2 ? 0 : mode == 3 ? 1 : mode == 4 ? 2 : 3].count;
}

// The bridge's attachment of the calling thread.
struct Attachment {
  int32_t uses;
  bool own;  // attached by the bridge (else by someone else before it)
};
thread_local Attachment t_attach;

qov::KernelHandle* kernel() { return static_cast<qov::KernelHandle*>(Exported_KQHandle); }

qov::KqJni* loadJni() {
  qov::KernelHandle* kh = kernel();
  return kh ? static_cast<qov::KqJni*>(kh->ops->load_extension(kh, U"kqjni", 5)) : nullptr;
}

// Attaches when needed; the JNI environment or null.
JNIEnv* attach(JavaVM* vm) {
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
  if (rc == JNI_EDETACHED) {
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) < 0) return nullptr;
    t_attach.own = true;
  } else if (rc != JNI_OK) {
    return nullptr;
  }
  ++t_attach.uses;
  return env;
}

void detach(JavaVM* vm) {
  if (t_attach.uses > 0 && --t_attach.uses == 0 && t_attach.own) {
    t_attach.own = false;
    vm->DetachCurrentThread();
  }
}

qov::TaskRecord* task() { return qov::gcb()->current_task; }

void counterRule() {
  qov::TaskRecord* t = task();
  if (!t) return;
  if (--t->java_users == 0 && t->poll_word) wtpoll();
  if (--t->java_refs == 0) {
    if (t->delete_when_idle) wtdelet(t, 0, 0);
    else if (t->poll_word) wtpoll();
  }
}

// Steps shared by jstartup and jexecuteMain: the extension, the JVM, the attachment, the
// archives, the counters and output capture.
int32_t start(qov::KqJni** ext, JavaVM** vm, JNIEnv** env, int32_t archives) {
  *ext = loadJni();
  if (!*ext) return -7;
  *vm = jstartJVM(*ext, 0, nullptr);
  if (!*vm) {
    (*ext)->ops->release(*ext);
    return 255;
  }
  *env = attach(*vm);
  if (!*env) {
    (*ext)->ops->release(*ext);
    return 254;
  }
  for (int32_t i = 0; i < archives; ++i) (*ext)->ops->add_archive(*ext, *env, kJar, 0, 0);
  if (qov::TaskRecord* t = task()) ++t->java_users, ++t->java_refs;
  setStdErr(*env);
  setStdOut(*env);
  setStdIn(*env);
  return 0;
}

}  // namespace

int32_t jstartup(qov::KqJni** extension, JavaVM** jvm, JNIEnv** env, int32_t mode) {
  qov::KqJni* ext = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* e = nullptr;
  if (int32_t rc = start(&ext, &vm, &e, startupCount(mode)); rc != 0) return rc;
  if (extension) *extension = ext;
  if (jvm) *jvm = vm;
  if (env) *env = e;
  return 0;
}

void jshutdown(qov::KqJni* extension, JavaVM* jvm, JNIEnv* env) {
  if (env) {
    restoreStdout(env);
    restoreStderr(env);
  }
  if (jvm) detach(jvm);
  if (extension) extension->ops->release(extension);
  counterRule();
}

int32_t jexecuteMain(void*, const char* class_name, const char* const* argv, int32_t argc,
                     int32_t mode) {
  qov::KqJni* ext = nullptr;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (int32_t rc = start(&ext, &vm, &env, executeCount(mode)); rc != 0) return rc;
  uint8_t thrown = 0;
  int32_t result = ext->ops->run_main(ext, env, class_name, argc, argv, &thrown);
  if (thrown) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    result = 250;
  }
  restoreStdout(env);
  restoreStderr(env);
  detach(vm);
  ext->ops->release(ext);
  counterRule();
  return result;
}

int32_t jcall(void* ignored, const char* class_name, const char* const* argv, int32_t argc,
              int32_t mode) {
  int32_t rc = jexecuteMain(ignored, class_name, argv, argc, mode);
  if (rc != 0) xpmlog(580, rc == -7 ? 615 : rc == -6 ? 614 : rc == -2 ? 613 : rc == -1 ? 612 : 616);
  return rc;
}

JavaVM* jstartJVM(qov::KqJni* extension, int32_t count, const char* const* options) {
  if (!extension) return nullptr;
  qov::MemoryPool* pool = nullptr;
  if (wmtpc(task(), &pool, 4096, 4096, 16512) < 0 || !pool) return nullptr;
  int32_t n = 0;
  const char** copy = getArgs(pool, count, options, &n);
  jsetDisplay();
  JavaVM* vm = n >= 0 ? static_cast<JavaVM*>(extension->ops->create_vm(extension, n, copy, 1)) : nullptr;
  wmpoold(pool);
  return vm;
}

int32_t jstopJVM() { return 0; }

const char** getArgs(qov::MemoryPool* pool, int32_t count, const char* const* options,
                     int32_t* out_count) {
  if (!out_count) return nullptr;
  if (!pool) {
    *out_count = -1;
    return nullptr;
  }
  *out_count = 0;
  if (count <= 0 || !options) return nullptr;
  auto* v = static_cast<const char**>(vmalcp_handler(pool, uint64_t(count) * 8, 0x2006));
  if (!v) return nullptr;
  std::memcpy(v, options, size_t(count) * 8);
  *out_count = count;
  return v;
}
