// The host's scope services of the macro symbol tables: the scope array with the global
// scope (yjsymin), pushing and popping local scopes (yjlocal), the name check (yjvalid),
// macro unquoting, counted strings and buffer growth.
#include <algorithm>
#include <climits>
#include <cstring>

#include "host/status.h"
#include "minihost/macro/macro.h"
#include "minihost/slots.h"

namespace mh {

int32_t ypmrlog(int32_t set, int32_t number, ...);
int32_t yyesxc(int32_t status);

namespace {
constexpr int32_t kNestingRefused = 1;  // yjlocal: no further scope; the task ends
}  // namespace

namespace {

constexpr int32_t kInitialScopes = 8;

Pool& poolOf(qov::EnvCtx* env) { return *Pool::of(env->principal->pool); }

// Bytes of value buffers held by a scope's tree (walked along the right threads).
int64_t heldBytes(const qov::ScopeRecord& sc) {
  int64_t bytes = 0;
  auto* n = sc.root;
  if (!n) return 0;
  while (!(n->left & 1)) n = reinterpret_cast<qov::SymbolNode*>(n->left);
  while (n) {
    bytes += n->capacity;
    uint64_t r = n->right;
    if (r & 1) {
      n = reinterpret_cast<qov::SymbolNode*>(r & ~uint64_t{1});
    } else {
      n = reinterpret_cast<qov::SymbolNode*>(r);
      while (!(n->left & 1)) n = reinterpret_cast<qov::SymbolNode*>(n->left);
    }
  }
  return bytes;
}

// Removes the macro quoting bytes (1 to 8) in place; the length that remains. A text that
// shrank is NUL-ended at its new length; the byte after the text is never touched.
int32_t unquote(char* text, int32_t length) {
  int32_t out = 0;
  for (int32_t i = 0; i < length; ++i)
    if (!(static_cast<uint8_t>(text[i]) >= 1 && static_cast<uint8_t>(text[i]) <= 8))
      text[out++] = text[i];
  if (out < length) text[out] = 0;
  return out;
}

}  // namespace

int32_t makeScopeArray(qov::MacroState* ms, qov::EnvCtx* env) {
  if (!ms->scope_array) {
    auto* a = static_cast<qov::ScopeRecord*>(
        poolOf(env).allocate(sizeof(qov::ScopeRecord) * kInitialScopes, qov::kPoolBlockZeroed));
    if (!a) return qov::kNoMemory;
    a[0].capacity = kInitialScopes;
    ms->scope_array = a;
  }
  qov::ScopeRecord& first = ms->scope_array[0];
  if (!first.parent_pool) first.parent_pool = env->principal->pool;
  return 0;
}

int32_t yjsymin(qov::EnvCtx* env) {
  qov::MacroState* ms = qov::macroStateOf(env);
  if (!ms) return qov::kNotFound;
  return makeScopeArray(ms, env);
}

int32_t yjlocal(qov::EnvCtx* env, int32_t direction) {
  qov::MacroState* ms = qov::macroStateOf(env);
  if (!ms) return qov::kNotFound;
  if (int32_t rc = makeScopeArray(ms, env); rc != 0) return rc;
  qov::ScopeRecord* a = ms->scope_array;
  int32_t depth = a[0].depth;
  if (direction > 0) {
    if (depth + 1 > macroSettings().max_scopes) {  // runaway recursion
      ypmrlog(157, 907, "Macro calls");
      yyesxc(1012);
      return kNestingRefused;
    }
    if (depth + 1 >= a[0].capacity) {
      int32_t capacity = a[0].capacity * 2;
      auto* grown = static_cast<qov::ScopeRecord*>(
          poolOf(env).allocate(sizeof(qov::ScopeRecord) * static_cast<size_t>(capacity), qov::kPoolBlockZeroed));
      if (!grown) return qov::kNoMemory;
      std::memcpy(grown, a, sizeof(qov::ScopeRecord) * static_cast<size_t>(a[0].capacity));
      poolOf(env).release(a);
      grown[0].capacity = capacity;
      ms->scope_array = a = grown;
    }
    a[0].depth = depth + 1;
    return 0;
  }
  if (depth == 0) return qov::kNotFound;
  qov::ScopeRecord& sc = a[depth];
  ms->memory_bytes -= heldBytes(sc);
  if (sc.scope_pool) Pool::of(a[0].parent_pool)->releaseChild(Pool::of(sc.scope_pool));
  if (auto* first = static_cast<qov::DoSlotBlock*>(sc.slot_ring)) {
    qov::DoSlotBlock* b = first;
    do {
      qov::DoSlotBlock* next = b->next;
      poolOf(env).release(b);
      b = next;
    } while (b != first);
  }
  // The spill catalog's handles stay, so the next use of this scope number empties it.
  sc.catalog_open = 0;
  sc.table_exists = 0;
  sc.root = nullptr;
  sc.slot_ring = nullptr;
  sc.variable_count = 0;
  sc.scope_pool = nullptr;
  sc.free_nodes = nullptr;
  a[0].depth = depth - 1;
  return 0;
}

// 0 valid; -1 the first character is not a letter or "_"; -2 no name; -3 longer than 32
// characters; -4 a later character is not a letter, digit or "_".
int32_t yjvalid(const char* name, int32_t length) {
  if (!name || length <= 0) return -2;
  if (length > 32) return -3;
  const uint8_t* cls = Session::current().gcb()->char_class;
  auto c = [&](int32_t i) { return cls[static_cast<uint8_t>(name[i])]; };
  if (!(c(0) & (qov::kClassLetter | qov::kClassUnderscore)) || (static_cast<uint8_t>(name[0]) > 127))
    return -1;
  for (int32_t i = 1; i < length; ++i)
    if (!(c(i) & (qov::kClassLetter | qov::kClassDigit | qov::kClassUnderscore)) ||
        static_cast<uint8_t>(name[i]) > 127)
      return -4;
  return 0;
}

int32_t yjundll(char* text, int32_t length) {
  if (!text || length <= 0) return 0;
  return unquote(text, length) != length;
}

int32_t yjundls(char* text, int32_t length, int32_t* new_length) {
  int32_t n = text && length > 0 ? unquote(text, length) : 0;
  if (new_length) *new_length = n;
  return n != length;
}

int32_t yjstrct(qov::MacroString* s, const char* text, int32_t length) {
  if (!s || length < 0) return qov::kNotFound;
  if (s->text && length < s->capacity - s->length) {  // it fits, with the NUL after it
    if (length > 0) std::memcpy(s->text + s->length, text, static_cast<size_t>(length));
    s->length += length;
    s->text[s->length] = 0;
    return 0;
  }
  qov::MemoryPool* pool = s->pool ? s->pool : Session::current().gcb()->global_pool;
  int32_t need = s->length + length + 1;
  if (!s->text || need > s->capacity) {
    // Doubling keeps appending linear; a text never needs more than the 32-bit capacity.
    int64_t doubled = std::max<int64_t>(int64_t{s->capacity} * 2, (int64_t{need} + 63) / 64 * 64);
    if (doubled > INT32_MAX) doubled = need;
    int32_t capacity = static_cast<int32_t>(doubled);
    auto* grown = static_cast<char*>(Pool::of(pool)->allocate(static_cast<uint64_t>(capacity), qov::kPoolBlockZeroed));
    if (!grown) return qov::kNoMemory;
    if (s->text) {
      std::memcpy(grown, s->text, static_cast<size_t>(s->length));
      Pool::of(pool)->release(s->text);
    }
    s->text = grown;
    s->capacity = capacity;
    s->pool = pool;
  }
  if (length > 0) std::memcpy(s->text + s->length, text, static_cast<size_t>(length));
  s->length += length;
  s->text[s->length] = 0;
  return 0;
}

// Grows (or shrinks) a block; on failure the old block stays as it was and null returns.
void* ymrealc(qov::MemoryPool* pool, void* block, int64_t old_size, int64_t new_size, int32_t flags) {
  if (!pool || new_size <= 0) return nullptr;
  Pool* p = Pool::of(pool);
  void* grown = p->allocate(static_cast<uint64_t>(new_size), flags);
  if (!grown) return nullptr;
  if (block) {
    int64_t keep = old_size < new_size ? old_size : new_size;
    if (keep > 0) std::memcpy(grown, block, static_cast<size_t>(keep));
    p->release(block);
  }
  return grown;
}

namespace {
const Provider provideScopes([](SlotTable& t) {
  MH_PROVIDE(t, yjsymin);
  MH_PROVIDE(t, yjlocal);
  MH_PROVIDE(t, yjvalid);
  MH_PROVIDE(t, yjundll);
  MH_PROVIDE(t, yjundls);
  MH_PROVIDE(t, yjstrct);
  MH_PROVIDE(t, ymrealc);
});
}  // namespace

}  // namespace mh
