// Finding the blocks the graphics services keep in an environment's task slots: the slot's
// owner environment, the graph control block and the value of a named resource slot.
#include "bridge/bridge.h"
#include "host/services.h"

namespace bridge {

qov::EnvCtx* slotEnv(qov::EnvCtx* env, const char* name, int32_t length) {
  if (!env) env = qov::currentEnv();
  if (!env) return nullptr;
  qov::EnvCtx* owner = nullptr;
  if (xytngo(env, name, length, &owner) == 0 && owner) return owner;
  return env;
}

qov::GraphControlBlock* controlBlock(qov::EnvCtx* env) {
  static constexpr char kGraph[] = "__GCB_GRAPH";
  env = slotEnv(env, kGraph, sizeof kGraph - 1);
  if (!env) return nullptr;
  int64_t v = 0;
  if (xytngl(env, kGraph, sizeof kGraph - 1, &v) != 0) return nullptr;
  return reinterpret_cast<qov::GraphControlBlock*>(v);
}

qov::ResourceSlot* namedResource(qov::EnvCtx* env, const char* name, int32_t length) {
  if (!env) env = qov::currentEnv();
  if (!env) return nullptr;
  int64_t v = 0;
  if (xytngl(env, name, length, &v) != 0) return nullptr;
  return reinterpret_cast<qov::ResourceSlot*>(v);
}

}  // namespace bridge
