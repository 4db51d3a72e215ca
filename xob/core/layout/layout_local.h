// Helpers that StgLayout's class and event units share: the method context, the object made
// for one call, logging where a failure is first met, integer and count reads.
#pragma once
#include <cstdint>

#include "frame/method.h"
#include "host/atoms.h"
#include "host/objects.h"
#include "host/services.h"

namespace xob::layout {

inline const qov::MethodCtx* ctxOf(void* ctx) { return static_cast<const qov::MethodCtx*>(ctx); }

// Writes the message of a failure and passes the status on.
inline int32_t logged(int32_t rc) {
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

// An object made for one call (a bag, an iterator), released once on every path.
struct Temporary {
  qov::HostObject* object = nullptr;
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (object) qov::callEntry(object->node->destruct, object->node->destruct_ctx, object, qov::kOpDestruct, 0, nullptr);
  }
};

// An integer attribute; -1 when it is not set.
inline int32_t readInt(qov::HostObject* o, int16_t atom, int32_t* value) {
  qov::pblk v = qov::pbInt32(atom, -1);
  int32_t rc = qov::getAttributes(o, 1, &v);
  *value = v.status == qov::PBS_NOTSET ? -1 : v.value.i32;
  return rc;
}

// The item count of a collection; 0 when it cannot be read.
inline int32_t countOf(qov::HostObject* coll, int32_t* count) {
  qov::pblk v = qov::pbInt32(qov::A_COUNT, 0);
  int32_t rc = qov::getAttributes(coll, 1, &v);
  *count = rc < 0 || v.status == qov::PBS_NOTSET ? 0 : v.value.i32;
  return rc;
}

}  // namespace xob::layout
