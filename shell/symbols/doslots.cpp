// %DO index slots: per scope, a ring of blocks of four slots that tie a variable name to
// the interpreter's %DO index value cell, so reads take the integer from the cell and
// whole-number stores go into it. Names are upper-cased in every entry, so "%do i=" and
// "&I" meet the same slot.
#include <cmath>
#include <cstring>

#include "frame/text.h"
#include "shell/symbols/spill.h"

using qov::DoSlot;
using qov::DoSlotBlock;
using qov::EnvCtx;
using qov::MacroState;
using namespace symtab;

namespace {

struct SlotName {
  char text[34];
  int32_t length;
  SlotName(const char* name, int32_t n) { length = nameBuffer(name, n, true, text); }
};

bool matches(const DoSlot& slot, const SlotName& name) {
  return slot.use_count && slot.name_length == name.length &&
         std::memcmp(slot.name, name.text, static_cast<size_t>(name.length)) == 0;
}

// Reads the variable so that last_find_env and search_scope name the scope that holds
// it; false when it is not found.
bool locate(qov::TaskCtx* task, const SlotName& name, EnvCtx** env, int32_t* scope) {
  char* text = nullptr;
  int32_t length = 0;
  int32_t rc = get_var(task, name.text, name.length, &text, &length, nullptr, 'N', nullptr);
  if (text) vmfree_handler(envPool(task->env), text, -1, qov::kFreeUnsized);
  MacroState* ms = nearestState(task->env);
  if (rc <= 0 || !ms || !ms->last_find_env) return false;
  *env = ms->last_find_env;
  *scope = qov::macroStateOf(*env)->search_scope;
  return true;
}

DoSlotBlock* newBlock(EnvCtx* env) {
  auto* b = static_cast<DoSlotBlock*>(allocOrEnd(envPool(env), sizeof(DoSlotBlock), qov::kPoolTextZeroed));
  std::memset(b, 0, sizeof *b);
  b->next = b->prev = b;
  return b;
}

DoSlotBlock* ringOf(EnvCtx* env, int32_t scope) {
  MacroState* ms = qov::macroStateOf(env);
  if (!ms || !ms->scope_array || scope < 0 || scope > depthOf(ms)) return nullptr;
  return static_cast<DoSlotBlock*>(ms->scope_array[scope].slot_ring);
}

DoSlot* findSlot(EnvCtx* env, int32_t scope, const SlotName& name) {
  DoSlotBlock* first = ringOf(env, scope);
  if (!first) return nullptr;
  // The newest block first, then the ring from its start.
  for (DoSlot& s : first->prev->slots)
    if (matches(s, name)) return &s;
  for (DoSlotBlock* b = first; b != first->prev; b = b->next)
    for (DoSlot& s : b->slots)
      if (matches(s, name)) return &s;
  return nullptr;
}

}  // namespace

void yjsymrg(qov::TaskCtx* task, const char* name, int32_t name_length, qov::DoIndexCell* cell) {
  SlotName n(name, name_length);
  EnvCtx* env = task->env;
  MacroState* ms = qov::macroStateOf(env);
  int32_t scope = depthOf(ms);
  locate(task, n, &env, &scope);
  MacroState* sms = qov::macroStateOf(env);
  if (!sms || !sms->scope_array) return;
  qov::ScopeRecord& sc = sms->scope_array[scope];
  if (!sc.slot_ring) sc.slot_ring = newBlock(env);
  auto* first = static_cast<DoSlotBlock*>(sc.slot_ring);
  DoSlot* free_slot = nullptr;
  DoSlotBlock* b = first;
  do {
    for (DoSlot& s : b->slots) {
      if (matches(s, n)) {
        ++s.use_count;
        return;
      }
      if (!s.use_count && !free_slot) free_slot = &s;
    }
    b = b->next;
  } while (b != first);
  if (!free_slot) {
    DoSlotBlock* added = newBlock(env);
    added->prev = first->prev;
    added->next = first;
    first->prev->next = added;
    first->prev = added;
    free_slot = &added->slots[0];
  }
  vzmp(n.text, n.length, free_slot->name, 32);
  free_slot->name_length = n.length;
  free_slot->use_count = 1;
  free_slot->cell = cell;
}

void yjsymrx(qov::TaskCtx* task, const char* name, int32_t name_length) {
  SlotName n(name, name_length);
  EnvCtx* env = nullptr;
  int32_t scope = 0;
  if (locate(task, n, &env, &scope)) releaseSlot(env, scope, n.text, n.length);
}

qov::DoIndexCell* yjsymrf(qov::TaskCtx* task, const char* name, int32_t name_length) {
  SlotName n(name, name_length);
  EnvCtx* env = nullptr;
  int32_t scope = 0;
  return locate(task, n, &env, &scope) ? yjsymrl(env, n.text, n.length, scope) : nullptr;
}

qov::DoIndexCell* yjsymrl(EnvCtx* env, const char* name, int32_t name_length, int32_t scope) {
  if (!ringOf(env, scope)) return nullptr;  // the common case: the scope has no %DO index
  DoSlot* s = findSlot(env, scope, SlotName(name, name_length));
  return s ? s->cell : nullptr;
}

int32_t yjsymru(EnvCtx* env, const char* name, int32_t name_length, int32_t scope, int32_t type,
                const void* value, int64_t value_length) {
  if (!ringOf(env, scope)) return 1;
  DoSlot* s = findSlot(env, scope, SlotName(name, name_length));
  if (!s || !s->cell) return 1;
  qov::DoIndexCell* cell = s->cell;
  if (type == 'N') {
    double d;
    std::memcpy(&d, value, 8);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Missing, NaN or outside the int64 range: the stored value stays the variable's own.
    if ((bits >> 48) == 0xFFFF || std::isnan(d) || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
      cell->not_integer = 1;
      return 1;
    }
    cell->value = static_cast<int64_t>(std::trunc(d));
    cell->not_integer = 0;
    return 0;
  }
  const char* text = static_cast<const char*>(value);
  int32_t length = static_cast<int32_t>(value_length);
  int64_t v = 0;
  int32_t used = 0;
  int32_t rc = wzrmchr(text, length, 1, &v, &used);
  int32_t digit = 0;
  while (digit < length && !(text[digit] >= '0' && text[digit] <= '9')) ++digit;
  if (rc != 0 || used != length || (digit < length && text[digit] == '0')) {
    cell->not_integer = 1;
    return 1;
  }
  cell->value = v;
  cell->not_integer = 0;
  return 0;
}

namespace symtab {

void releaseSlot(EnvCtx* env, int32_t scope, const char* name, int32_t name_length) {
  SlotName n(name, name_length);
  DoSlotBlock* first = ringOf(env, scope);
  if (!first) return;
  DoSlotBlock* b = first;
  do {
    for (DoSlot& s : b->slots)
      if (matches(s, n)) {
        --s.use_count;
        return;
      }
    b = b->next;
  } while (b != first);
}

}  // namespace symtab
