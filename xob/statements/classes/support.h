// Small helpers of the axis, legend, entry and scatter-matrix classes: a pool text buffer
// and a held object released when their scope ends, collection reads, and the declaration
// of a boolean whose storage an ancestor keeps.
#pragma once
#include <cstdint>
#include <cstring>

#include "frame/frame.h"
#include "host/atoms.h"
#include "host/objects.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/classdef.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {

inline int32_t len32(const char* s) { return static_cast<int32_t>(std::strlen(s)); }

struct PoolBuffer {
  StgBuffer b{};
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  PoolBuffer() = default;
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;
  ~PoolBuffer() {
    if (b.capacity > 0) stgFreeBuffer(&b, pool);
  }
  // An upper-cased copy of the text (the text itself is not changed).
  int32_t upcase(const char* text, int32_t length) {
    if (int32_t rc = stgInitBuffer(&b, static_cast<uint32_t>(length > 0 ? length : 1), pool); rc < 0) return rc;
    b.used = static_cast<uint32_t>(stgUpcaseCopyBuf(text, length, b.data, length));
    return 0;
  }
};

struct Held {
  qov::HostObject* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (object) release(object);
  }
};

inline int32_t countOf(qov::HostObject* coll, int32_t* count) {
  qov::pblk v = qov::pbInt32(qov::A_COUNT, 0);
  int32_t rc = qov::getAttributes(coll, 1, &v);
  *count = rc < 0 || v.status == qov::PBS_NOTSET || v.type != qov::PBT_INT32 ? 0 : v.value.i32;
  return rc;
}

inline int32_t readObject(qov::HostObject* o, int16_t atom, qov::HostObject** value) {
  qov::pblk v = qov::pbObject(atom, nullptr);
  int32_t rc = qov::getAttributes(o, 1, &v);
  *value = v.status == qov::PBS_NOTSET || v.type != qov::PBT_OBJECT ? nullptr : static_cast<qov::HostObject*>(v.value.p);
  return rc;
}

constexpr qov::AttrDecl ancestorBool(int32_t atom, int32_t bit) {
  qov::AttrDecl a = boolAttr(atom, bit);
  a.storage = -1;
  return a;
}

}  // namespace xob::stmt
