// The supervisor-queue, source-stack and scanner-default blocks of an environment. Each is
// allocated zero-filled from the principal environment's pool and hung in its anchors.
#include <cstring>

#include "frame/frame.h"
#include "host/services.h"
#include "host/status.h"
#include "sup/init.h"

namespace sup {

int64_t runMode(qov::EnvCtx* env) {
  static constexpr char kSlot[] = "__EXECUTIVE_RUNMODE";
  int64_t mode = 0;
  if (yytngl(env, kSlot, sizeof kSlot - 1, &mode) != 0) return 0;
  return mode;
}

namespace {

constexpr int32_t kByName = qov::kOptionReadByName;
constexpr int32_t kSpoolResetFlags = 0x9000004;

// SPOOL types that the queue cannot spool to: the option is switched off instead.
bool spoolIsReset(int32_t type) { return type == 0x1000000 || type == 0x7000000; }

// Opens the work object and works out the queue flags and the SPOOL value for yhqrst.
int32_t fillQueue(qov::EnvCtx* p, qov::QueueBlock* q) {
  void* object = nullptr;
  if (int32_t rc = xzpopen(p, &object, 32912, 2, 8192); rc != 0) return rc;
  q->work_object = object;
  q->word_1088 = 0;
  q->word_1208 = 0;
  q->word_1160 = 1;

  int64_t mode = runMode(p);
  int32_t flags = (mode & 2) ? qov::kQueueRunMode2 : 0;
  double value = 0;
  int32_t type = 0;
  if (int32_t rc = yyrngef("FORMATLOG", 9, 0, 0, kByName, &value, &type, p); rc < 0) return rc;
  if (value != 0) flags |= qov::kQueueFormatLog;
  if (mode & 1) flags = (flags | qov::kQueueRunMode1) & ~qov::kQueueRunMode2;

  value = 0;
  type = 0;
  if (int32_t rc = yyrngef("SPOOL", 5, 0, 0, kByName, &value, &type, p); rc < 0) return rc;
  int32_t spool = 0;
  if (value != 0) {
    if (spoolIsReset(type)) {
      if (int32_t rc = yyrnset("SPOOL", 5, 0, 0, kSpoolResetFlags, 0.0, p); rc < 0) return rc;
    } else {
      flags |= qov::kQueueSpool;
      spool = truncToInt32(value);
    }
  }
  q->flags = flags;
  return yhqrst(p, spool);
}

}  // namespace
}  // namespace sup

int32_t yhqinit(qov::EnvCtx* env) {
  qov::EnvCtx* p = sup::principalOf(env);
  auto* q = sup::hangBlock<qov::QueueBlock>(p, &qov::EnvAnchors::queue_block);
  if (!q) return qov::kNoMemory;
  if (int32_t rc = sup::fillQueue(p, q); rc != 0) {
    if (q->work_object) xzpclos(q->work_object, 1);
    vmfree_handler(p->pool, q, -1, sup::kFreeUnsized);
    p->anchors->queue_block = nullptr;
    return rc;
  }
  return 0;
}

int32_t yhsini(qov::EnvCtx* env) {
  qov::EnvCtx* p = sup::principalOf(env);
  auto* s = sup::hangBlock<qov::SourceStackBlock>(p, &qov::EnvAnchors::source_stack);
  if (!s) return qov::kNoMemory;
  s->fill = ' ';
  int64_t mode = sup::runMode(env);
  s->run_mode_code = (mode & 3)    ? qov::kRunCodeMode1or2
                     : (mode & 8)  ? qov::kRunCodeMode8
                     : (mode & 16) ? qov::kRunCodeMode16
                                   : qov::kRunCodeOther;
  return 0;
}

int32_t ytdinit(qov::EnvCtx* env) {
  qov::EnvCtx* p = sup::principalOf(env);
  if (!sup::hangBlock<qov::ScannerDefaultBlock>(p, &qov::EnvAnchors::scanner_defaults))
    return qov::kNoMemory;
  ytdset(env);
  return 0;
}
