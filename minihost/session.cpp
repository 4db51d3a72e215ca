// The session: control block, tables, environments and the current task. One session is
// current at a time; the services reach it through Session::current().
#include "minihost/session.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "host/encodings.h"
#include "host/status.h"
#include "minihost/exports.h"
#include "minihost/files/filerefs.h"
#include "minihost/graphics/graphics.h"
#include "minihost/kernel/kernel.h"

namespace mh {
namespace {

// Builds each session in a fixed order: it becomes current, fills its vectors and control block,
// then the pool, kernel handle and options, and last the root environment, whose hooks can use all
// of these. Environments store their own address in their control block, so the session holds them
// by pointer and they stay in place. Teardown ends the environments first and finally makes the
// earlier session current again, so overlapping sessions must end in reverse order of creation.
Session* g_current = nullptr;

// Only the count and the objects reach the wait; the other arguments have no effect.
int32_t threadWait(qov::KernelThread* thread, int32_t count, void* objects, int64_t value,
                   uint8_t flag, int32_t value2) {
  return waitKernelObjects(count, objects);
}
constexpr qov::KernelThreadOps kThreadOps = {threadWait};

// Works on ASCII alone: bytes from 128 up keep class 0 and map to themselves. For example 'f' is
// letter, lower and hex digit, and upcase turns its 102 into 70.
void fillTables(qov::GlobalControlBlock& g) {
  for (int c = 0; c < 256; ++c) {
    uint8_t b = static_cast<uint8_t>(c);
    g.upcase[c] = static_cast<uint8_t>((b >= 'a' && b <= 'z') ? b - 32 : b);
    uint8_t cls = 0;
    if (b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\f' || b == '\v')
      cls |= qov::kClassBlank;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) cls |= qov::kClassLetter;
    if (b >= 'A' && b <= 'Z') cls |= qov::kClassUpper;
    if (b >= 'a' && b <= 'z') cls |= qov::kClassLower;
    if (b >= '0' && b <= '9') cls |= qov::kClassDigit | qov::kClassHexDigit;
    if ((b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F')) cls |= qov::kClassHexDigit;
    if (b == '_') cls |= qov::kClassUnderscore;
    if (b > ' ' && b < 127 && !(cls & (qov::kClassLetter | qov::kClassDigit)) && b != '_')
      cls |= qov::kClassPunct;
    g.char_class[c] = cls;
    // 0 and 1: the session's two transport translations (identity in a Latin session);
    // 2: upper case; 3: lower case; 4: identity.
    g.xlate[0][c] = b;
    g.xlate[1][c] = b;
    g.xlate[2][c] = g.upcase[c];
    g.xlate[3][c] = static_cast<uint8_t>((b >= 'A' && b <= 'Z') ? b + 32 : b);
    g.xlate[4][c] = b;
  }
}

struct HookRow {
  int rank;
  const char* name;
  EnvironmentHookFn fn;
};
// A static inside the function is built at its first use, so hooks can register during static
// initialization whatever the order of the files.
std::vector<HookRow>& hooks() {
  static std::vector<HookRow> h;
  return h;
}

void runHooks(Session& s, Environment& env) {
  if (!s.config().run_environment_hooks) return;
  // Sorts a copy, so the list keeps its registration order, which decides between hooks of equal
  // rank.
  std::vector<HookRow> sorted = hooks();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HookRow& a, const HookRow& b) { return a.rank < b.rank; });
  for (const HookRow& h : sorted)
    if (int32_t rc = h.fn(s, env); rc != 0)
      logLine("ERROR: Setting up environment " + std::to_string(env.ctx()->number) + " failed in " +
              h.name + " with status " + std::to_string(rc) + ".");
}

}  // namespace

qov::KernelOps& kernelOps() {
  static qov::KernelOps ops{};
  return ops;
}

EnvironmentHook::EnvironmentHook(int rank, const char* name, EnvironmentHookFn fn) {
  hooks().push_back({rank, name, fn});
}

Environment::Environment(Environment* parent, uint32_t number) : parent_(parent) {
  pool_ = std::make_unique<Pool>("environment " + std::to_string(number));
  ctx_.parent = parent ? parent->ctx() : nullptr;
  ctx_.root = parent ? parent->ctx()->root : &ctx_;
  ctx_.principal = &ctx_;  // in minihost every environment is its own principal
  ctx_.pool = pool_->record();
  ctx_.number = number;
  ctx_.anchors = &anchors_;
  ctx_.host = this;
}

Environment::~Environment() {
  endEnvironmentSlots(&ctx_);
  // The macro processor releases its cipher extension when its environment ends (slot 55).
  if (anchors_.macro_state)
    if (auto eamu = reinterpret_cast<int32_t (*)(qov::EnvCtx*)>(exportedSlot(131112, 55))) eamu(&ctx_);
  // Comes last because the steps above can still reach the pool through ctx_.pool.
  pool_->releaseAll();
}

Session::Session(SessionConfig config) : config_(std::move(config)) {
  previous_ = g_current;
  // Set this early so that Session::current() already answers for this session while providers and
  // hooks run.
  g_current = this;
  runProviders(slots_);
  // Copies pointers to the slot arrays, not the slots: a later set() in an existing vector shows
  // through gcb_, but a vector first allocated after this loop would not.
  for (int v = 0; v < qov::kVectorCount; ++v)
    gcb_.vectors[v] = slots_.vectors()[v];
  fillTables(gcb_);
  global_pool_ = std::make_unique<Pool>("global");
  gcb_.global_pool = global_pool_->record();
  encoding_.id = qov::kEncodingLatin1;
  encoding_.name = "latin1";
  gcb_.encoding = &encoding_;
  if (kernelOps().make_transcoder)
    encoding_.converter =
        static_cast<qov::Transcoder*>(kernelOps().make_transcoder(&kernel_, encoding_.id));
  main_thread_.ops = &kThreadOps;
  kernel_.ops = &kernelOps();
  kernel_.current_thread = &main_thread_;
  kernel_.default_thread = &main_thread_;
  gcb_.kernel = &kernel_;
  gcb_.host = this;
  // Parsed before the root environment exists, so its hooks find the settings in place.
  for (const std::string& s : config_.option_settings) options_.parseSetting(s);
  root_ = std::make_unique<Environment>(nullptr, 0);
  task_.env = root_->ctx();
  gcb_.current_task = &task_;
  runHooks(*this, *root_);
}

Session::~Session() {
  // Nested environments point to the root, so they go before it. Exports are cleared after both,
  // since ~Environment looks up an exported slot.
  nested_.clear();
  root_.reset();
  closeSourceHandles();
  global_pool_->releaseAll();
  endSessionFiles();
  clearExports();
  g_current = previous_;
}

Session& Session::current() {
  if (!g_current) throw std::logic_error("no minihost session");
  return *g_current;
}

bool Session::active() { return g_current != nullptr; }

const uint8_t* Session::upcase() {
  if (g_current) return g_current->gcb_.upcase;
  static const qov::GlobalControlBlock* plain = [] {
    static qov::GlobalControlBlock g{};
    fillTables(g);
    return &g;
  }();
  return plain->upcase;
}

// Numbers count up from 1 (the root is 0) and are not reused after a release. Switching the task
// to the new environment takes a separate setCurrent().
Environment& Session::makeEnvironment(Environment* parent) {
  nested_.push_back(std::make_unique<Environment>(parent ? parent : root_.get(), next_env_++));
  runHooks(*this, *nested_.back());
  return *nested_.back();
}

void Session::releaseEnvironment(Environment& env) {
  // Without this the task would keep a pointer into the destroyed environment.
  if (task_.env == env.ctx()) task_.env = root_->ctx();
  for (auto it = nested_.begin(); it != nested_.end(); ++it)
    if (it->get() == &env) {
      nested_.erase(it);
      return;
    }
}

void Session::setCurrent(Environment& env) { task_.env = env.ctx(); }

}  // namespace mh
