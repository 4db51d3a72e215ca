// The graph options block of an environment: made with its defaults on first use in the
// resource slot "__GCB_GOPTIONS", linked to the graph control block and the substitution
// library, copied deeply on request, and read from a catalog member.
#include <algorithm>
#include <cstring>

#include "bridge/bridge.h"
#include "frame/text.h"
#include "host/services.h"

namespace {

using qov::GraphOptions;
using namespace qov::gopt;

constexpr char kOptionsSlot[] = "__GCB_GOPTIONS";
constexpr char kGraphSlot[] = "__GCB_GRAPH";
constexpr int32_t kBlockFlags = 0x2006;  // zero-filled

// Counted texts: a 16-bit length and its characters, each in an area of fixed capacity.
struct CountedText {
  uint16_t offset;
  uint16_t capacity;
};
constexpr CountedText kCountedTexts[] = {
    {0x0558, 34},  {0x0580, 256}, {0x0682, 256}, {0x0784, 256}, {0x0886, 256},
    {0x09F0, 256}, {0x0AF2, 256}, {0x0C08, 256}, {0x0D0A, 256}, {0x0E20, 256},
    {0x0F22, 256}, {0x1024, 256}, {0x1130, 256}, {0x123E, 256}, {0x1340, 256},
    {0x1442, 256}, {0x1546, 256}, {0x1676, 256}, {0x177E, 256},
};
// Areas a private copy leaves zero: first offset and length.
constexpr CountedText kNotCopied[] = {
    {0x0078, 0x10}, {0x00B0, 0x50}, {0x0228, 0x10}, {0x0282, 2}, {0x02FA, 1},
    {0x0301, 0x19}, {0x0324, 6},
};
// Parts a copy duplicates: the pointer and its 16-bit length.
struct Part {
  uint16_t pointer, length;
};
constexpr Part kSizedParts[] = {
    {0x09A8, 0x09A0}, {0x09B8, 0x09B0}, {0x09C8, 0x09C0}, {0x09D8, 0x09D0}, {0x09E8, 0x09E0},
    {0x0090, 0x026E}, {0x0098, 0x0270}, {0x00A0, 0x0272}, {0x00A8, 0x0274},
};

void* pointerAt(const GraphOptions* g, uint32_t off) { return qov::goptGet<void*>(g, off); }

void copyDevice(GraphOptions* g, bool only_when_set) {
  const char* device = xoptcgt("DEVICE");
  int32_t n = device ? wzstlen(device) : 0;
  if (only_when_set && n == 0) return;
  vzmp(device, n, reinterpret_cast<char*>(g->bytes + kDevice), 8);
}

qov::EnvCtx* optionsEnv() { return bridge::slotEnv(nullptr, kGraphSlot, sizeof kGraphSlot - 1); }

// The block of the slot "__GCB_GOPTIONS" of env, the slot made (with the defaults in a new
// block) when absent. Null when the slot or the block cannot be had.
GraphOptions* slotBlock(qov::EnvCtx* env) {
  qov::ResourceSlot* slot = bridge::namedResource(env, kOptionsSlot, sizeof kOptionsSlot - 1);
  if (!slot) {
    qov::FuncDesc* handle = nullptr;
    if (vir2g(reinterpret_cast<void*>(&goptcln), &handle, nullptr, v_global_pidb_anchor) < 0 ||
        !handle)
      return nullptr;
    if (wtrscrt(env, handle, &slot) < 0 || !slot) return nullptr;
    xytnsl(env, kOptionsSlot, sizeof kOptionsSlot - 1, reinterpret_cast<int64_t>(slot));
  }
  auto* g = static_cast<GraphOptions*>(slot->value);
  if (!g) {
    g = static_cast<GraphOptions*>(vmalcp_handler(env->pool, sizeof(GraphOptions), kBlockFlags));
    if (!g) {
      xmemmsg(0);
      return nullptr;
    }
    ggzinit(g);
    wtrsset(slot, g);
  }
  qov::goptSet<qov::EnvCtx*>(g, kOwner, env);
  return g;
}

}  // namespace

int32_t ggzinit(GraphOptions* block) {
  if (!block) return 0;
  for (const qov::OptionDefault& d : qov::kGraphOptionDefaults) {
    uint8_t* at = block->bytes + d.offset;
    switch (d.kind) {
      case qov::DefaultKind::Int: {
        int64_t v = d.value;
        // Little-endian: the low bytes of the value are the field.
        std::memcpy(at, &v, d.width);
        break;
      }
      case qov::DefaultKind::Double: std::memcpy(at, &d.real, 8); break;
      case qov::DefaultKind::Text: vzmp(d.text, wzstlen(d.text), reinterpret_cast<char*>(at), d.width); break;
      case qov::DefaultKind::Bits: *at |= static_cast<uint8_t>(d.value); break;
    }
  }
  return 0;
}

// The block in use of the current environment, with DEVICE refreshed: the control block's
// when it has one, else the slot's. Null when the control block is missing or memory fails.
GraphOptions* ggzread() {
  qov::EnvCtx* env = optionsEnv();
  qov::GraphControlBlock* cb = bridge::controlBlock(env);
  if (!env || !cb) return nullptr;
  GraphOptions* g = cb->options ? cb->options : slotBlock(env);
  if (!g) return nullptr;
  copyDevice(g, false);
  return g;
}

GraphOptions* ggzge_t(qov::GraphSubLib* library, qov::EnvCtx* env) {
  qov::GraphControlBlock* cb = bridge::controlBlock(env);
  if (!cb) return nullptr;
  if (!cb->options) cb->options = ggzread();
  if (!library) library = ggxget(nullptr);
  if (library && !library->options) library->options = cb->options;
  return cb->options;
}

qov::GraphSubLib* ggxget(qov::EnvCtx* env) {
  if (!env) env = qov::currentEnv();
  if (!env) return nullptr;
  for (const char* name : {"__YRD_GSUBLIB", "__GCB_GSUBLIB"}) {
    qov::ResourceSlot* slot = bridge::namedResource(env, name, wzstlen(name));
    if (slot && slot->value) return static_cast<qov::GraphSubLib*>(slot->value);
  }
  return nullptr;
}

GraphOptions* localgzcom() {
  qov::MemoryPool* global = qov::gcb()->global_pool;
  auto* copy = static_cast<GraphOptions*>(vmalcp_handler(global, sizeof(GraphOptions), kBlockFlags));
  if (!copy) {
    xmemmsg(0);
    return nullptr;
  }
  std::memset(copy->bytes + kTail, ' ', 8);
  qov::EnvCtx* env = optionsEnv();
  qov::GraphControlBlock* cb = bridge::controlBlock(env);
  GraphOptions* src = cb && cb->options ? cb->options : env ? slotBlock(env) : nullptr;
  if (!src) {
    ggzinit(copy);
    return copy;
  }
  copyDevice(src, true);

  std::memcpy(copy->bytes, src->bytes, sizeof(GraphOptions));
  std::memset(copy->bytes + kTail, ' ', 8);
  for (const CountedText& a : kNotCopied) std::memset(copy->bytes + a.offset, 0, a.capacity);
  for (const CountedText& t : kCountedTexts) {
    // A block read from a catalog may claim more than its area holds.
    uint16_t n = std::min(qov::goptGet<uint16_t>(src, t.offset), t.capacity);
    qov::goptSet<uint16_t>(copy, t.offset, n);
    std::memset(copy->bytes + t.offset + 2, 0, t.capacity);
    std::memcpy(copy->bytes + t.offset + 2, src->bytes + t.offset + 2, n);
  }
  for (uint16_t off : qov::kGraphOptionParts) qov::goptSet<void*>(copy, off, nullptr);
  qov::goptSet<int16_t>(copy, kField028C, 0);
  qov::goptSet<void*>(copy, kOwner, nullptr);

  qov::MemoryPool* heap = xymheap();
  auto duplicate = [&](uint32_t pointer, uint64_t bytes) -> bool {
    const void* from = pointerAt(src, pointer);
    if (!from || bytes == 0) return true;
    void* to = vmalcp_handler(heap, bytes, kBlockFlags);
    if (!to) return false;
    std::memcpy(to, from, bytes);
    qov::goptSet<void*>(copy, pointer, to);
    return true;
  };
  uint16_t entries = qov::goptGet<uint16_t>(src, kPartCount0100);
  if (!duplicate(0x0100, uint64_t{entries} * 16)) {
    xmemmsg(0);
    ggzinit(copy);
    return copy;
  }
  for (const Part& p : kSizedParts)
    if (!duplicate(p.pointer, qov::goptGet<uint16_t>(src, p.length))) xexit(1016, 0);
  uint16_t tail = qov::goptGet<uint16_t>(src, 0x165A);
  if (tail && !duplicate(0x1660, uint64_t{tail} + 1)) xexit(1016, 0);
  return copy;
}

int32_t ggzrd2(void* member, void** buffer, int64_t* length) {
  if (!buffer || !length || *length <= 0) return 0;
  *buffer = vmalcp_handler(qov::gcb()->global_pool, static_cast<uint64_t>(*length), kBlockFlags);
  if (!*buffer) {
    xmemmsg(0);
    *length = 0;
    return 0;
  }
  int64_t got = 0;
  if (xlmread(member, *buffer, *length, &got) >= 0) return 0;
  if (GraphOptions* g = ggzge_t(nullptr, nullptr)) {
    int32_t status = qov::goptGet<int32_t>(g, kReadStatus);
    if (g->bytes[kReadFlags] & 0x40) status = 0;
    else if (status < 1012) status = 1012;
    qov::goptSet<int32_t>(g, kReadStatus, status);
  }
  xpmlog(228, 1);
  return 1;
}

void goptcln(qov::EnvCtx* env, qov::ResourceSlot* slot) {
  if (!env) env = qov::currentEnv();
  qov::GraphControlBlock* cb = bridge::controlBlock(env);
  if (slot && slot->value) {
    auto* g = static_cast<GraphOptions*>(slot->value);
    qov::MemoryPool* heap = xymheap();
    for (uint16_t off : qov::kGraphOptionParts)
      if (void* part = pointerAt(g, off)) vmfree_handler(heap, part, -1, 4);
    vmfree_handler(slot->env ? slot->env->pool : env->pool, g, -1, 4);
    slot->value = nullptr;
  }
  if (cb) cb->options = nullptr;
}
