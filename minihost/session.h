// One minihost session: the global control block with its vector tables, the global pool,
// the kernel handle, the options and registry, the environments and the current task.
// Modules bound in a session get its control block as their first anchor.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gcb.h"
#include "minihost/log.h"
#include "minihost/options.h"
#include "minihost/pools.h"
#include "minihost/registry.h"
#include "minihost/slots.h"

namespace mh {

class Environment {
 public:
  Environment(Environment* parent, uint32_t number);
  ~Environment();
  qov::EnvCtx* ctx() { return &ctx_; }
  Pool& pool() { return *pool_; }
  qov::EnvAnchors& anchors() { return anchors_; }
  Environment* parent() const { return parent_; }
  static Environment* of(qov::EnvCtx* e) { return static_cast<Environment*>(e->host); }

 private:
  Environment* parent_;
  qov::EnvCtx ctx_{};
  qov::EnvAnchors anchors_{};
  std::unique_ptr<Pool> pool_;
};

class Session;

// The kernel handle's operations; families fill theirs from a Provider.
qov::KernelOps& kernelOps();

// A family that hangs blocks on every environment registers a hook; hooks run in order of
// their rank (lower first) when the session makes an environment, the root included.
// A hook returns 0 or a status; a failing hook's status is logged and the rest still run.
using EnvironmentHookFn = int32_t (*)(Session& session, Environment& env);
struct EnvironmentHook {
  EnvironmentHook(int rank, const char* name, EnvironmentHookFn fn);
};

struct SessionConfig {
  std::string module_dir;                   // empty: the build's module folder
  std::vector<std::string> option_settings;  // "NAME=VALUE" as on the command line
  bool run_environment_hooks = true;          // false: bare environments (frame tests)
};

uint64_t nextSessionSerial();

class Session {
 public:
  explicit Session(SessionConfig config = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  static Session& current();  // the session whose services are being called
  static bool active();
  // The upper-casing table of the current session's control block (a plain one without a session).
  static const uint8_t* upcase();

  qov::GlobalControlBlock* gcb() { return &gcb_; }
  SlotTable& slots() { return slots_; }
  Pool& globalPool() { return *global_pool_; }
  Options& options() { return options_; }
  Registry& registry() { return registry_; }
  Log& log() { return sessionLog(); }
  const SessionConfig& config() const { return config_; }
  // Distinct for every session of the process (a new one may reuse an old one's address).
  uint64_t serial() const { return serial_; }

  Environment& root() { return *root_; }
  // A nested environment under parent (the root when null). Owned by the session.
  Environment& makeEnvironment(Environment* parent = nullptr);
  void releaseEnvironment(Environment& env);
  template <typename Fn>
  void forEachEnvironment(Fn&& fn) {
    if (root_) fn(*root_);
    for (auto& e : nested_) fn(*e);
  }
  // Makes env the current task's environment.
  void setCurrent(Environment& env);
  qov::TaskRecord& task() { return task_; }

  // Locale and language (wztxgcli, wzsxglc).
  std::string locale = "en_US";
  std::string language = "EN";
  // Multi-byte session: routes the support library's case-blind work to vector 4.
  void setMultibyte(bool on) {
    encoding_.multibyte = on ? 1 : 0;
    encoding_.id = on ? 20 : 1001;  // UTF-8, or Latin-1 (host/encodings.h)
    encoding_.name = on ? "utf-8" : "latin1";
  }

 private:
  SessionConfig config_;
  uint64_t serial_ = nextSessionSerial();
  qov::GlobalControlBlock gcb_{};
  SlotTable slots_;
  std::unique_ptr<Pool> global_pool_;
  Options options_;
  Registry registry_;
  qov::EncodingDesc encoding_{};
  qov::KernelHandle kernel_{};
  qov::KernelThread main_thread_{};
  qov::TaskRecord task_{};
  std::unique_ptr<Environment> root_;
  std::vector<std::unique_ptr<Environment>> nested_;
  uint32_t next_env_ = 1;
  Session* previous_ = nullptr;
};

}  // namespace mh
