// The entry of the scanner initialisation module: it registers the service table yasrtbl
// with the host, which then calls its slots to set up an environment's scanner blocks.
#include "frame/frame.h"
#include "host/services.h"
#include "host/status.h"
#include "sup/init.h"

using SlotFn = void*;

QOV_EXPORT void* const yasrtbl[11];
void* const yasrtbl[11] = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    reinterpret_cast<SlotFn>(&yasrtrm),
    reinterpret_cast<SlotFn>(&yasrini),
    reinterpret_cast<SlotFn>(&yhqinit),
    reinterpret_cast<SlotFn>(&yhsini),
    nullptr,
    reinterpret_cast<SlotFn>(&ytdinit),
    reinterpret_cast<SlotFn>(&ytinit),
};
static_assert(sizeof(yasrtbl) == 88);

int32_t bootprep(int64_t, int64_t, int64_t, int64_t a4, int64_t a5, int64_t a6) {
  return hiexprt(qov::kBootprepTableCode, const_cast<void**>(yasrtbl), v_global_pidb_anchor, a4, a5,
                 a6);
}

QOV_EXPORT int32_t yasrmai(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6)
    __attribute__((alias("bootprep")));

int32_t yasrtrm(int64_t, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6) {
  return wideprt(qov::kBootprepTableCode, a2, a3, a4, a5, a6);
}

// All blocks of an environment; the supervisor queue only for an environment that is its
// own root. Stops at the first nonzero status; blocks made before it stay in place.
int32_t yasrini(qov::EnvCtx* env) {
  if (int32_t rc = ytinit(env); rc != 0) return rc;
  if (sup::isOwnRoot(env))
    if (int32_t rc = yhqinit(env); rc != 0) return rc;
  if (int32_t rc = yhsini(env); rc != 0) return rc;
  return ytdinit(env);
}
