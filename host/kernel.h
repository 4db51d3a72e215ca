// Records of the kernel's resource slots and extensions: a task resource slot with its
// destructor, the program launcher (kqels) with its request and entry records, the kernel
// objects the launcher waits on and the pool object, and the Java extension (kqjni).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

struct EnvCtx;
struct FuncDesc;

// A resource slot made by wtrscrt: its destructor (a host-callable handle whose code is
// void(EnvCtx*, ResourceSlot*)) runs when the environment or the session ends.
struct ResourceSlot {
  void* value;           // 0: stored by wtrsset
  FuncDesc* destructor;  // 8
  EnvCtx* env;           // 16: the environment it belongs to
  void* host;            // 24
};
static_assert(sizeof(ResourceSlot) == 32 && offsetof(ResourceSlot, value) == 0);
using ResourceDestructor = void (*)(EnvCtx* env, ResourceSlot* slot);

// Every kernel object starts with its operations; the first is release.
struct KernelObject;
struct KernelObjectOps {
  void (*release)(KernelObject* object);
};
struct KernelObject {
  const KernelObjectOps* ops;
};

// The pool object "kqmemtst": allocate (pool, size, 0), free (pool, block), destroy (frees
// every block still held).
struct KernelPool;
struct KernelPoolOps {
  void* (*allocate)(KernelPool* pool, int64_t size, int32_t flags);
  void (*free)(KernelPool* pool, void* block);
  void (*destroy)(KernelPool* pool);
};
struct KernelPool {
  const KernelPoolOps* ops;
};

// One argument or environment entry of a launch (wide texts without a terminating zero).
struct LaunchEntry {
  const char32_t* name;  // 0: null for an argument
  int64_t name_length;   // 8: characters
  const char32_t* value; // 16
  int64_t value_length;  // 24: characters
};
static_assert(sizeof(LaunchEntry) == 32 && offsetof(LaunchEntry, value) == 16);

inline constexpr int kLaunchEntryLimit = 40;

struct LaunchRequest {
  int64_t r0;                 // 0: 0
  const char32_t* program;    // 8: wide path with its terminating zero
  int32_t env_count;          // 16
  int32_t pad20;
  const LaunchEntry* env;     // 24
  int32_t arg_count;          // 32
  int32_t pad36;
  const LaunchEntry* args;    // 40
  int64_t r48, r56;           // 48, 56: 0
  KernelObject* launcher;     // 64: the object the caller waits on
  int32_t one;                // 72: 1
  int32_t pad76;
  int64_t r80;                // 80: 0
  int32_t zero88;             // 88: 0
  int32_t pad92;
  int64_t r96, r104;          // 96, 104: 0
};
static_assert(sizeof(LaunchRequest) == 112);
static_assert(offsetof(LaunchRequest, program) == 8 && offsetof(LaunchRequest, env_count) == 16 &&
              offsetof(LaunchRequest, env) == 24 && offsetof(LaunchRequest, arg_count) == 32 &&
              offsetof(LaunchRequest, args) == 40 && offsetof(LaunchRequest, launcher) == 64 &&
              offsetof(LaunchRequest, one) == 72 && offsetof(LaunchRequest, zero88) == 88);

// The launcher extension kqels.
struct KqEls;
struct KqElsOps {
  void (*release)(KqEls* ext);
  // op "launch": starts the program of the request; *process receives the process object.
  int32_t (*call)(KqEls* ext, const LaunchRequest* request, const char* op, int64_t flags,
                  KernelObject** process);
};
struct KqEls {
  const KqElsOps* ops;
};

// The Java extension kqjni. env is a JNIEnv*, vm a JavaVM* (declared opaque here).
struct KqJni;
struct KqJniOps {
  void (*release)(KqJni* ext);
  int32_t (*add_archive)(KqJni* ext, void* env, const char* archive, int64_t a4, int64_t a5);
  int32_t (*run_main)(KqJni* ext, void* env, const char* class_name, int32_t argc,
                      const char* const* argv, uint8_t* exception);
  void* (*create_vm)(KqJni* ext, int32_t count, const char* const* options, int32_t flag);
};
struct KqJni {
  const KqJniOps* ops;
};

// Status codes of the kernel side.
inline constexpr int32_t kKernelNoObject = static_cast<int32_t>(0x803fc009);
inline constexpr int32_t kKernelNoMemory = static_cast<int32_t>(0x803fc002);
inline constexpr int32_t kEnvShortBuffer = static_cast<int32_t>(0x803fc268);
// How a launched program ended when it did not end with exit code 0.
inline constexpr int32_t kLaunchExitCode = static_cast<int32_t>(0x803fc301);
inline constexpr int32_t kLaunchSignal = static_cast<int32_t>(0x803fc302);
inline constexpr int32_t kLaunchTimedOut = static_cast<int32_t>(0x803fc303);
inline constexpr int32_t kLaunchNoProgram = static_cast<int32_t>(0x803fc304);
inline constexpr int32_t kLaunchFailed = static_cast<int32_t>(0x803fc305);

}  // namespace qov
