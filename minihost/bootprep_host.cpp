// Scanner initialisation in minihost: an environment hook binds bootprep once per session
// and calls its slot 5 for every environment; the services the initialisers call live here.
#include "minihost/bootprep_host.h"

#include <cstring>

#include "host/scanner_blocks.h"
#include "host/status.h"
#include "minihost/exports.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace mh {
namespace {

using BootprepEntry = int32_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);
using EnvSlot = int32_t (*)(qov::EnvCtx*);
constexpr int kInitAllSlot = 5;

// The state lives as long as the session's global pool; a new session starts afresh.
std::unique_ptr<InitHost>& statePtr() {
  // Null until the first initHost call and again after the pool's release hook resets it, so
  // callers go through initHost rather than here.
  static std::unique_ptr<InitHost> s;
  return s;
}

// Binds the module if needed, then runs its slot 5 on env inside a task. A failed bind leaves
// bound false, so the next environment tries again.
int32_t initEnvironment(Session& session, Environment& env) {
  if (!initHost().bound) {
    std::string error;
    if (int32_t rc = bindBootprep(&error); rc != 0) {
      logLine(error);
      return rc;
    }
  }
  // Only a root without a cache gets one, and it must be in place before slot 5 runs on the
  // environment.
  if (env.parent() == nullptr && !env.anchors().title_cache) attachTitleCache(env);
  auto init = reinterpret_cast<EnvSlot>(exportedSlot(qov::kBootprepTableCode, kInitAllSlot));
  if (!init) return qov::kNotFound;
  TaskEnd ended{};
  int32_t rc = runTask([&] { return init(env.ctx()); }, &ended);
  // A result of -1 gives way to the code in ended when that is nonzero; with rc -1 and code 0 the
  // caller still gets -1.
  return rc == -1 && ended.code ? ended.code : rc;
}

const EnvironmentHook bootprepHook(10, "bootprep", initEnvironment);

}  // namespace

InitHost& initHost() {
  auto& s = statePtr();
  if (!s) {
    s = std::make_unique<InitHost>();
    // Registered once per InitHost, since this branch runs only when the state is null.
    Session::current().globalPool().onRelease([] { statePtr().reset(); });
  }
  return *s;
}

int32_t bindBootprep(std::string* error) {
  LoadedModule* m = loadModule("bootprep", error, Session::current().config().module_dir);
  if (!m) return qov::kBadModule;
  auto entry = reinterpret_cast<BootprepEntry>(m->entry);
  if (!entry) {
    *error = "ERROR: The module bootprep has no entry.";
    return qov::kBadModule;
  }
  if (int32_t rc = entry(0, 0, 0, 0, 0, 0); rc != 0) {
    *error = "ERROR: The module bootprep could not register its service table.";
    return rc;
  }
  // Set last, after the entry has returned 0, because initEnvironment skips binding once it is
  // true.
  initHost().bound = true;
  return 0;
}

void attachTitleCache(Environment& env) {
  // The block must start zeroed: a null text is what marks the title as not yet read.
  env.anchors().title_cache = env.pool().allocate(sizeof(qov::TitleCache), qov::kPoolBlockZeroed);
}

// ---- services

int32_t xzpopen(qov::EnvCtx* env, void** object, int32_t kind, int32_t mode, int32_t size) {
  if (!object) return qov::kNotFound;
  auto w = std::make_unique<WorkObject>(WorkObject{kind, mode, size});
  *object = w.get();
  // Both arguments are evaluated before emplace moves from w, so the key is still the object's
  // address, the same one the caller received.
  initHost().work_objects.emplace(w.get(), std::move(w));
  return 0;
}

int32_t xzpclos(void* object, int32_t flag) {
  // Erasing also destroys the WorkObject; an unknown or already closed handle erases 0 entries and
  // yields kNotFound.
  return initHost().work_objects.erase(object) ? 0 : qov::kNotFound;
}

int32_t yhqrst(qov::EnvCtx* env, int32_t spool) {
  initHost().spool_resets.push_back(spool);
  return 0;
}

int32_t ytdset(qov::EnvCtx* env) {
  ++initHost().ytdset_calls;
  return 0;
}

int32_t ytrtreg(qov::EnvCtx* env, int32_t kind, int64_t argument) {
  initHost().resources.push_back(kind);
  return 0;
}

int32_t ytrakin(qov::EnvCtx* env) {
  ++initHost().ytrakin_calls;
  return 0;
}

int32_t ggtfdst(qov::EnvCtx* env, const char* text, int32_t length, int32_t length2) {
  // Null text is accepted only with length 0, which stores an empty title.
  if (length < 0 || (length > 0 && !text)) return qov::kNotFound;
  InitHost& h = initHost();
  h.default_title.assign(text ? text : "", static_cast<size_t>(length));
  ++h.title_writes;
  return 0;
}

// The session's translation table is the control block's table 0.
int32_t wztxtri(qov::EnvCtx* env, void** table, int32_t encoding, int32_t count, void* status) {
  if (!table) return qov::kNotFound;
  *table = Session::current().gcb()->xlate[0];
  // status is optional; when given, its first 12 bytes are cleared, so the caller must supply at
  // least that many.
  if (status) std::memset(status, 0, 12);
  return 0;
}

namespace {
const Provider provideInit([](SlotTable& t) {
  MH_PROVIDE(t, xzpopen);
  MH_PROVIDE(t, xzpclos);
  MH_PROVIDE(t, yhqrst);
  MH_PROVIDE(t, ytdset);
  MH_PROVIDE(t, ytrtreg);
  MH_PROVIDE(t, ytrakin);
  MH_PROVIDE(t, ggtfdst);
  MH_PROVIDE(t, wztxtri);
});
}  // namespace

}  // namespace mh
