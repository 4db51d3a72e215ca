// The Java extension kqjni: OpenJDK in this process through JNI. At first use libjvm is
// opened (the build's, or -o JVMLIB=); without it or without our jar (-o JVMJAR=) the
// extension is not there. One JVM per process, made on a thread of its own and never
// destroyed; archives join the system class path once each; a class's static main runs
// with its exception left pending for the caller to describe.
#include <dlfcn.h>
#include <jni.h>
#include <jvmti.h>
#include <pthread.h>
#include <sys/stat.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/status.h"
#include "jvm_paths.h"
#include "minihost/kernel/kernel.h"
#include "minihost/log.h"
#include "minihost/session.h"

namespace mh {
namespace {

using CreateFn = jint (*)(JavaVM**, void**, void*);
using CreatedFn = jint (*)(JavaVM**, jsize, jsize*);

struct Jvm {
  std::mutex lock;
  void* library = nullptr;
  std::string library_path;
  CreateFn create = nullptr;
  CreatedFn created = nullptr;
  JavaVM* vm = nullptr;
  std::string jar;
  std::set<std::string> archives;  // on the class path already
  bool checks = false;             // -Xcheck:jni
};
Jvm& jvm() {
  static Jvm j;
  return j;
}

bool isFile(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string optionText(const char* name, const char* fallback) {
  if (Session::active())
    if (Option* o = Session::current().options().byName(name); o && o->is_text && !o->text.empty())
      return o->text;
  return fallback;
}

// Opens libjvm once; later sessions may name another jar but the library stays.
bool openLibrary() {
  Jvm& j = jvm();
  std::string lib = optionText("JVMLIB", QOV_JVM_LIBRARY);
  std::string jar = optionText("JVMJAR", QOV_JAR);
  if (!isFile(jar) || !isFile(lib)) return false;
  if (j.library) return true;  // one JVM per process: the library first opened stays
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) return false;
  j.create = reinterpret_cast<CreateFn>(dlsym(h, "JNI_CreateJavaVM"));
  j.created = reinterpret_cast<CreatedFn>(dlsym(h, "JNI_GetCreatedJavaVMs"));
  if (!j.create || !j.created) {
    dlclose(h);
    return false;
  }
  j.library = h;
  j.library_path = lib;
  j.jar = jar;
  return true;
}

struct CreateArgs {
  std::vector<std::string> options;
  JavaVM* vm = nullptr;
};

void* createOnThread(void* p) {
  auto* a = static_cast<CreateArgs*>(p);
  std::vector<JavaVMOption> opts;
  for (std::string& o : a->options) opts.push_back({o.data(), nullptr});
  JavaVMInitArgs init{};
  init.version = JNI_VERSION_10;
  init.nOptions = static_cast<jint>(opts.size());
  init.options = opts.data();
  init.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  void* env = nullptr;
  if (jvm().create(&vm, &env, &init) == JNI_OK) {
    vm->DetachCurrentThread();
    a->vm = vm;
  }
  return nullptr;
}

void releaseJni(qov::KqJni*) {}

void* createVm(qov::KqJni*, int32_t count, const char* const* options, int32_t) {
  Jvm& j = jvm();
  std::lock_guard<std::mutex> hold(j.lock);
  if (j.vm) return j.vm;
  JavaVM* found = nullptr;
  jsize n = 0;
  if (j.created(&found, 1, &n) == JNI_OK && n > 0) return j.vm = found;
  CreateArgs args;
  args.options = {"-Djava.class.path=" + j.jar, "-Djava.awt.headless=true", "-Xrs"};
  if (j.checks) args.options.push_back("-Xcheck:jni");
  for (int32_t i = 0; options && i < count; ++i)
    if (options[i]) args.options.emplace_back(options[i]);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 << 20);
  pthread_t t;
  if (pthread_create(&t, &attr, createOnThread, &args) == 0) pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  if (!args.vm) logLine("ERROR: The Java virtual machine could not be created.");
  j.archives.insert(j.jar);
  return j.vm = args.vm;
}

int32_t addArchive(qov::KqJni*, void* env, const char* archive, int64_t, int64_t) {
  Jvm& j = jvm();
  if (!j.vm || !archive) return qov::kNotFound;
  std::lock_guard<std::mutex> hold(j.lock);
  // A bare file name is one of the archives beside our jar.
  std::string path(archive);
  if (path.find('/') == std::string::npos) path = j.jar.substr(0, j.jar.rfind('/') + 1) + path;
  if (j.archives.count(path)) return 0;
  if (!isFile(path)) return qov::kNotFound;
  archive = path.c_str();
  jvmtiEnv* ti = nullptr;
  if (j.vm->GetEnv(reinterpret_cast<void**>(&ti), JVMTI_VERSION_1_2) != JNI_OK || !ti)
    return qov::kUnsupported;
  jvmtiError e = ti->AddToSystemClassLoaderSearch(archive);
  ti->DisposeEnvironment();
  if (e != JVMTI_ERROR_NONE) return qov::kNotFound;
  j.archives.insert(path);
  return 0;
}

// -2 the class is missing, -6 it has no static main(String[]), -1 the arguments could not
// be made; otherwise 0 with *exception set when main ended with one (left pending).
int32_t runMain(qov::KqJni*, void* e, const char* class_name, int32_t argc,
                const char* const* argv, uint8_t* exception) {
  auto* env = static_cast<JNIEnv*>(e);
  if (exception) *exception = 0;
  if (!env || !class_name) return -1;
  std::string slashed(class_name);
  for (char& c : slashed)
    if (c == '.') c = '/';
  jclass cls = env->FindClass(slashed.c_str());
  if (!cls) {
    env->ExceptionClear();
    return -2;
  }
  jmethodID main = env->GetStaticMethodID(cls, "main", "([Ljava/lang/String;)V");
  if (!main) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return -6;
  }
  jclass string_class = env->FindClass("java/lang/String");
  jobjectArray args = string_class ? env->NewObjectArray(argc > 0 ? argc : 0, string_class, nullptr) : nullptr;
  for (int32_t i = 0; args && i < argc; ++i) {
    jstring s = env->NewStringUTF(argv && argv[i] ? argv[i] : "");
    if (!s) break;
    env->SetObjectArrayElement(args, i, s);
    env->DeleteLocalRef(s);
  }
  if (!args || env->ExceptionCheck()) {
    env->ExceptionClear();
    if (args) env->DeleteLocalRef(args);
    if (string_class) env->DeleteLocalRef(string_class);
    env->DeleteLocalRef(cls);
    return -1;
  }
  env->CallStaticVoidMethod(cls, main, args);
  bool thrown = env->ExceptionCheck();
  if (exception) *exception = thrown ? 1 : 0;
  if (!thrown) {
    env->DeleteLocalRef(args);
    env->DeleteLocalRef(string_class);
    env->DeleteLocalRef(cls);
  }
  return 0;
}

constexpr qov::KqJniOps kJniOps = {releaseJni, addArchive, runMain, createVm};
qov::KqJni g_jni{&kJniOps};

const KernelExtension jniExtension(U"kqjni", [](qov::KernelHandle*) -> void* {
  std::lock_guard<std::mutex> hold(jvm().lock);
  return openLibrary() ? &g_jni : nullptr;
});

}  // namespace

void setJniChecks(bool on) { jvm().checks = on; }

}  // namespace mh
