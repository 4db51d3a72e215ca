// Finding, storing and deleting macro variables: the search through the scopes of an
// environment and its ancestors, the choice of the scope a store goes to, the text,
// number and integer stores, the reads as text or number, deletion, and the split of a
// name token at its period.
#include <cmath>
#include <cstring>

#include "frame/text.h"
#include "shell/symbols/spill.h"

using qov::EnvCtx;
using qov::MacroState;
using qov::ScopeRecord;
using qov::SymbolNode;
using namespace symtab;

namespace {

// Longest text that store keeps; a longer one is cut to this after message 339.
constexpr int32_t kMaxValue = 65534;

// Turns a scope into the code callers see. With depth 2, scope 0 gives 2, scope 1 gives 4 and
// scope 2 gives 3; with depth 0 the global scope gives 1. Scope 0 is tested first, since at depth
// 0 it would also match the innermost scope.
int32_t codeForScope(MacroState* ms, int32_t scope) {
  int32_t depth = depthOf(ms);
  if (scope == 0) return depth ? 2 : 1;
  return scope == depth ? 3 : 4;
}

// The next environment outward that has a macro state block, or null.
EnvCtx* outerEnvironment(EnvCtx* env) {
  // The walk starts at the parent and steps through the principal of each parent, so environments
  // without a macro state are passed over.
  for (EnvCtx* e = env->parent ? env->parent->principal : nullptr; e;
       e = e->parent ? e->parent->principal : nullptr)
    if (qov::macroStateOf(e)) return e;
  return nullptr;
}

// The messages of a refused name (yjvalid's results -1 to -4).
void reportInvalidName(int32_t rc, const char* name, int32_t length, char* error_buffer,
                       bool log_minus4) {
  switch (rc) {
    case -1: note(error_buffer, kErrorBufferCapacity, kErrorStatus, 13, length, name); break;
    case -2: note(error_buffer, kErrorBufferCapacity, kErrorStatus, 104); break;
    case -3: note(error_buffer, kErrorBufferCapacity, kErrorStatus, 11, length, name); break;
    default:
      // Without a buffer, a refused store logs message 12 while a refused read stays silent,
      // because get_var passes false for log_minus4.
      if (error_buffer)
        note(error_buffer, kErrorBufferCapacity, 0, 246, length, name);
      else if (log_minus4)
        note(nullptr, 0, kErrorStatus, 12, length, name);
  }
}

// Tells where a reference ends: a name followed by one of these characters is part of a longer
// name.
bool isNameChar(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// True when value, outside single quotes, refers to &name.
bool refersToItself(EnvCtx* env, const char* value, int32_t length, const char* name,
                    int32_t name_length) {
  // Holds values of up to 1535 bytes and their NUL; longer ones are copied to the pool and freed
  // before the return.
  char stack[1536];
  char* upper = length + 1 <= static_cast<int32_t>(sizeof stack)
                    ? stack
                    : static_cast<char*>(allocOrEnd(envPool(env), static_cast<uint64_t>(length + 1), qov::kPoolTextZeroed));
  std::memcpy(upper, value, static_cast<size_t>(length));
  upper[length] = 0;
  // The name comes from nameBuffer in upper case, so the value must be too before the bytes are
  // compared.
  wzstrup(upper, length);
  bool found = false;
  int quotes = 0;
  for (int32_t i = 0; i < length && !found; ++i) {
    if (upper[i] == '\'') ++quotes;
    // An odd count of quotes means the position is inside a quoted string. A doubled quote adds
    // two and leaves that unchanged: in 'it''s &X' the count at the ampersand is 3, so the
    // reference is skipped.
    if (upper[i] != '&' || (quotes & 1)) continue;
    if (i + 1 + name_length > length) continue;
    if (std::memcmp(upper + i + 1, name, static_cast<size_t>(name_length)) != 0) continue;
    int32_t after = i + 1 + name_length;
    // For the name AB, the texts &AB, &AB. and &AB- refer to it, while &ABC does not.
    found = after == length || upper[after] == '.' || !isNameChar(static_cast<uint8_t>(upper[after]));
  }
  if (upper != stack) vmfree_handler(envPool(env), upper, -1, qov::kFreeUnsized);
  return found;
}

int32_t findVar(EnvCtx* env, const char* name, int32_t name_length, int32_t search_mode,
                uint64_t* flags, int32_t* where, EnvCtx** found_env, SymbolNode** found_node);

// True when the value may hold a reference (an ampersand): only then can it refer to itself.
bool mayRefer(const char* value, int32_t length) {
  // A cheap test that spares most values the copy and the upper-casing in refersToItself.
  return std::memchr(value, '&', static_cast<size_t>(length)) != nullptr;
}

// What the caller supplied, which is not the type the variable ends up with: store converts
// between the two where they differ.
enum class PutKind { kText, kNumber, kInteger };

// Only the field that belongs to kind is read. A null value for a text means an empty text, and a
// scope_override below 0 leaves the choice of scope to whichtab.
struct Put {
  PutKind kind;
  const char* value;  // kText
  int32_t length;
  double number;      // kNumber
  int64_t integer;    // kInteger
  int32_t scope_override;
};

// The common store of yjsympc, yjsympn and yjsympm.
int32_t store(qov::TaskCtx* task, const char* name_in, int32_t name_in_length, int32_t mode,
              char* error_buffer, Put put) {
  // Works in stages: automatic variables, name check, search, choice of type and scope, %DO cell,
  // memory, and last the catalog. Returns 1 when stored, -1 for a bad name, -2 for a global store
  // refused by whichtab, -3 without symbol tables or when storeValue says so, -4 for a read-only
  // variable and -5 for a catalog failure. For an automatic name, a nonzero result of yjsymps is
  // returned as it is.
  EnvCtx* env = task->env;
  MacroState* ms = qov::macroStateOf(env);
  // The tables may not have been set up yet; the array is tested again afterwards in case the
  // setup did not produce one.
  if (ms && !ms->scope_array) yjsymin(env);
  if (!ms || !ms->scope_array) {
    note(nullptr, 0, kErrorStatus, 10);
    return -3;
  }
  char name[34];
  int32_t nlen = nameBuffer(name_in, name_in_length, true, name);
  // Integer stores skip this step and treat such a name like any other.
  if (put.kind != PutKind::kInteger && hasAutomaticPrefix(name, nlen)) {
    double zero = 0;
    int32_t rc;
    if (put.kind == PutKind::kText) {
      // A null text pointer stores the number 0 in an automatic variable, though it means an empty
      // text for an ordinary one. The type letter depends on both the mode and whether there is a
      // text.
      int32_t type = mode == 'K' ? (put.value ? 'K' : 'D') : (put.value ? 'C' : 'N');
      rc = put.value ? yjsymps(task, name, const_cast<char*>(put.value), put.length, type)
                     : yjsymps(task, name, reinterpret_cast<char*>(&zero), 8, type);
    } else {
      rc = yjsymps(task, name, reinterpret_cast<char*>(&put.number), 8, mode == 'K' ? 'D' : 'N');
    }
    // Zero means that yjsymps did not take the name, and the store goes on as for an ordinary
    // variable.
    if (rc != 0) return rc;
  }
  const char* value = put.value ? put.value : "";
  int32_t vlen = put.value ? put.length : 0;
  if (put.kind == PutKind::kText && vlen > kMaxValue) {
    // A text of 70000 bytes is reported and its first 65534 bytes are still stored.
    note(error_buffer, kErrorBufferCapacity, kErrorStatus, 339, nlen, name, vlen, kMaxValue);
    vlen = kMaxValue;
  }
  if (int32_t rc = yjvalid(name, nlen); rc != 0) {
    reportInvalidName(rc, name, nlen, error_buffer, true);
    return -1;
  }
  if (ms->symbol_trace_hook)
    ms->symbol_trace_hook(name, nlen, put.kind == PutKind::kText ? 1 : put.kind == PutKind::kNumber ? 2 : 3,
                          mode, ms->frame_ring != nullptr);

  uint64_t flags = 0;
  int32_t where = 0;
  EnvCtx* found = env;
  SymbolNode* node = nullptr;
  // Modes G and K begin the search at this environment's global scope, the others at its innermost
  // one.
  int32_t code = findVar(env, name, nlen, (mode == 'G' || mode == 'K') ? 'Y' : 'N', &flags,
                         &where, &found, &node);
  // The scope that holds the node found (find_var leaves it as the search scope).
  const int32_t found_scope = node ? qov::macroStateOf(found)->search_scope : -1;
  // Applies in every mode: a read-only variable found in an outer scope also stops a local store
  // of the same name.
  if (code > 0 && (flags & qov::kNodeReadOnly)) {
    note(error_buffer, kErrorBufferCapacity, 0, 380, nlen, name);
    return -4;
  }
  if (code == -5) return -5;
  // New variables are numeric only for a number store; an integer store creates a character
  // variable.
  const int32_t new_type = put.kind == PutKind::kNumber ? 'N' : 'C';
  // An existing variable keeps its type, and the new value is converted to it. The branches below
  // replace this type wherever the store makes a new variable.
  int32_t type = (flags & qov::kNodeCharacter) ? 'C' : 'N';
  EnvCtx* target = found;
  if (code < 0) {
    type = new_type;
    if (mode == 'G') target = env;
  } else if (mode == 'L') {
    // Codes 2 and 4 mean the variable found is not in the innermost scope, so the local store
    // makes a new one and takes the type of the new value.
    if (code == 2 || code == 4) type = new_type;
    // The innermost scope of another environment is not this one's local scope, so the hit counts
    // as not found.
    if (code == 3 && found != env) {
      type = new_type;
      code = -1;
    }
    target = env;
  } else if ((code == 3 || code == 4) && found != env) {
    if (mode == 'F' || mode == 'S') target = env;
    // Code -1 makes whichtab take the innermost scope of the target, and the type follows the new
    // value.
    if (code == 3) {
      code = -1;
      type = new_type;
    }
  }
  int32_t scope = 0;
  if (int32_t rc = whichtab(target, mode, code, error_buffer, name, type, &scope); rc != 0) return rc;
  // Replaces the scope only now, so the search above has already settled the read-only check and
  // the type.
  if (put.kind == PutKind::kInteger && put.scope_override >= 0) scope = put.scope_override;

  if (put.kind == PutKind::kText && vlen > 0 && mayRefer(value, vlen) &&
      refersToItself(env, value, vlen, name, nlen)) {
    char upper[kErrorBufferCapacity + 1];
    // The message shows at most 255 bytes of the value, the room there is in upper beside one
    // spare byte.
    int32_t shown = vlen < kErrorBufferCapacity ? vlen : kErrorBufferCapacity;
    std::memcpy(upper, value, static_cast<size_t>(shown));
    wzstrup(upper, shown);
    note(error_buffer, kErrorBufferCapacity, kErrorStatus, 27, shown, upper, nlen, name);
    // The store still goes ahead, but with an empty value.
    vlen = 0;
  }
  // The bytes that are stored: a text, or an 8-byte number.
  double number = 0;
  // A text going into a numeric variable is converted first. One that is not a number becomes a
  // missing value, and the store does not fail for it.
  if (type == 'N' && put.kind == PutKind::kText && yfxin(value, vlen, &number) != 0)
    number = missingValue();
  // A %DO index variable takes whole numbers into its cell instead.
  if (put.kind == PutKind::kText &&
      (type == 'N' ? yjsymru(target, name, nlen, scope, 'N', &number, 8)
                   : yjsymru(target, name, nlen, scope, 'C', value, vlen)) == 0)
    return 1;

  // From here data and dlen describe the bytes to store. A numeric variable gets the 8 bytes of
  // number, and a number or integer meant for a character variable is first written out as text in
  // this buffer.
  char text_buffer[200];
  const void* data = value;
  int64_t dlen = vlen;
  if (type == 'N') {
    if (put.kind == PutKind::kNumber)
      number = put.number;
    else if (put.kind == PutKind::kInteger)
      number = static_cast<double>(put.integer);
    data = &number;
    dlen = 8;
  } else if (put.kind == PutKind::kNumber) {
    dlen = formatNumber(ms, put.number);
    // number_text belongs to the macro state and the next formatNumber overwrites it, so the text
    // is copied out before it is used.
    std::memcpy(text_buffer, ms->number_text, static_cast<size_t>(dlen));
    data = text_buffer;
  } else if (put.kind == PutKind::kInteger) {
    dlen = integerText(put.integer, text_buffer);
    data = text_buffer;
  }
  // The read-only setting comes from the calling environment's state, even when the variable goes
  // into an outer one.
  uint64_t store_flags = (type == 'N' ? qov::kNodeNumeric : qov::kNodeCharacter) |
                         (ms->readonly_create ? qov::kNodeReadOnly : 0);
  EnvCtx* store_env = mode == 'L' ? env : target;
  // A variable that already lives in a catalog is written back there without trying memory. A
  // local store that found it in an outer scope makes a new variable, so it does try memory first.
  bool in_spill = where == 2 && code > 0 && store_env == found &&
                  (mode != 'L' || (code != 2 && code != 4));
  if (!in_spill) {
    // A store into the scope that holds the node found writes into that node.
    SymbolNode* known = code > 0 && where == 1 && store_env == found && scope == found_scope ? node : nullptr;
    // Zero means stored and -3 ends the store; any other result sends the value on to the catalog.
    int32_t rc = symtab::storeValue(store_env, name, nlen, scope, known, data, dlen, store_flags);
    if (rc == -3) return -3;
    if (rc == 0) return 1;
  }
  // openxl pads the name in place, so it gets a copy with room for the 33 bytes it writes.
  char padded[34];
  std::memcpy(padded, name, sizeof padded);
  void* catalog = nullptr;
  void* member_handle = nullptr;
  if (openxl(store_env, scope, padded, &catalog, &member_handle, error_buffer) != 0) return -5;
  // number is passed beside data because yjswxl takes a numeric value from it and ignores the
  // pointer.
  if (int32_t rc = yjswxl(store_env, data, dlen, store_flags, &catalog, &member_handle, number); rc < 0) {
    // A value that could not be written is reported, never taken as stored.
    yprrlog(0, rc);
    return -5;
  }
  return 1;
}

// A fresh copy of the integer as text (21 bytes), for reads of %DO index variables.
char* integerCopy(EnvCtx* env, int64_t value, int32_t* length) {
  // 20 characters and a NUL, which is enough for -9223372036854775808. The copy belongs to the
  // caller.
  auto* copy = static_cast<char*>(allocOrEnd(envPool(env), 21, qov::kPoolTextZeroed));
  *length = integerText(value, copy);
  return copy;
}

// Hands a value to the caller of get_var as a text copy and/or a number.
void answer(EnvCtx* env, MacroState* ms, const char* value, int64_t vlen, bool numeric, char** text,
            int32_t* length, double* number) {
  // The text is a fresh copy from env's pool, so the caller may keep it after the node changes or
  // the spilled value is freed. A numeric value is formatted first; asked for a length without a
  // text, it answers 8.
  if (text) {
    if (numeric) {
      double d;
      // Copied byte by byte, since value is a character pointer with no promise of alignment for a
      // double.
      std::memcpy(&d, value, 8);
      int32_t n = formatNumber(ms, d);
      *text = copyText(envPool(env), ms->number_text, n, qov::kPoolText);
      if (length) *length = n;
    } else {
      *text = copyText(envPool(env), value, vlen, qov::kPoolText);
      if (length) *length = static_cast<int32_t>(vlen);
    }
  } else if (length) {
    *length = static_cast<int32_t>(numeric ? 8 : vlen);
  }
  // Filled independently of text, so a caller can ask for both. A text that cannot be read as a
  // number gives a missing value.
  if (number) {
    if (numeric) {
      std::memcpy(number, value, 8);
    } else if (yfxin(value, static_cast<int32_t>(vlen), number) != 0) {
      *number = missingValue();
    }
  }
}

}  // namespace

namespace {

// find_var, also handing back the node when the variable is in a tree (where 1), so that
// the caller does not look it up a second time.
int32_t findVar(EnvCtx* env, const char* name, int32_t name_length, int32_t search_mode,
                uint64_t* flags, int32_t* where, EnvCtx** found_env, SymbolNode** found_node) {
  *found_node = nullptr;
  *flags = 32;
  *where = 0;
  *found_env = env;
  // The key: the name blank-padded to 33 (vzmp's result, made here directly).
  char key[33];
  // Names are cut to 33 bytes, and a null or empty name leaves a key of blanks.
  int32_t n = name && name_length > 0 ? (name_length < 33 ? name_length : 33) : 0;
  std::memset(key, ' ', sizeof key);
  if (n > 0) std::memcpy(key, name, static_cast<size_t>(n));
  // Made once, because the same hash serves maybeLocal and the lookup in each scope.
  const uint64_t hash = symtab::keyHash(key);
  EnvCtx* cur = env;
  MacroState* ms = qov::macroStateOf(cur);
  // An environment without a macro state starts the search at the next outer one that has it.
  if (!ms) {
    cur = outerEnvironment(env);
    if (!cur) return -1;
    ms = qov::macroStateOf(cur);
    *found_env = cur;
  }
  if (!ms->scope_array) {
    ms->search_scope = -1;
  } else {
    // search_scope is the loop variable and also a result: at a hit it stays on the scope found,
    // where yjsrxl, whichtab and store read it. Another search in between would change what they
    // see.
    ms->search_scope = search_mode == 'Y' ? 0 : depthOf(ms);
  }
  // A name no local scope ever held is looked for in the global scope only.
  const bool global_only = !maybeLocal(key, hash);
  for (;;) {
    // Repeated for each environment, since every outer one starts again at its own depth.
    if (global_only && ms->search_scope > 0) ms->search_scope = 0;
    while (ms->search_scope >= 0) {
      int32_t s = ms->search_scope;
      ScopeRecord& sc = ms->scope_array[s];
      // Memory is looked at before the catalog, so a node hides a spilled member of the same name
      // in the same scope.
      SymbolNode* node = sc.root ? symtab::findNode(sc, key, hash) : nullptr;  // yjinmg's search
      int32_t status;
      if (node) {
        *flags = node->flags;
        *where = 1;
        *found_node = node;
        status = 0;
      } else if (!ms->scope_array[s].table_exists) {
        // A scope without a table counts as a miss and costs no catalog call.
        status = qov::kMemberNotFound;
      } else {
        // Reads the scope from cur's search_scope, which equals s at this point.
        status = yjsrxl(cur, key, flags);
        if (status == 0) *where = 2;
      }
      uint32_t m = qov::masked(status);
      if (m == 0) {
        *found_env = cur;
        // An inner scope is tried before an outer one, so the first hit is the variable that is
        // visible.
        return codeForScope(ms, s);
      }
      if (m == qov::masked(qov::kCatalogInUse)) {
        // A busy catalog is reported, and the search then goes on outward as if the name were not
        // there.
        note(nullptr, 0, kErrorStatus, 18, name_length, name);
      } else if (m != qov::masked(qov::kMemberNotFound)) {
        // Any other failure ends the whole search: going on could turn up an outer variable that
        // the unreadable one hides.
        yprrlog(0, status);
        return -5;
      }
      ms->search_scope = s - 1;
    }
    cur = outerEnvironment(cur);
    if (!cur) {
      *found_env = env;
      return -1;
    }
    ms = qov::macroStateOf(cur);
    // Outer environments are searched from their innermost scope, also when search_mode Y began at
    // the global scope here.
    ms->search_scope = ms->scope_array ? depthOf(ms) : -1;
  }
}

}  // namespace

int32_t find_var(EnvCtx* env, const char* name, int32_t name_length, int32_t search_mode,
                 uint64_t* flags, int32_t* where, EnvCtx** found_env) {
  SymbolNode* node;
  return findVar(env, name, name_length, search_mode, flags, where, found_env, &node);
}

int32_t whichtab(EnvCtx* env, int32_t store_mode, int32_t find_code, char* error_buffer,
                 const char* name, int32_t type, int32_t* scope) {
  // Picks the scope a store goes to from the mode and the find code. In modes other than G and L
  // it relies on the search_scope left by findVar, so it has to follow that search with the same
  // environment.
  MacroState* ms = qov::macroStateOf(env);
  int32_t depth = depthOf(ms);
  if (store_mode == 'G') {
    // Codes 3 and 4 are local scopes, so a global store is refused with -2 when the search met a
    // local variable of the name.
    if (find_code > 2) {
      note(error_buffer, 100, kErrorStatus, 34, wzstrip(name, 32), name);
      return -2;
    }
    *scope = 0;
  } else if (store_mode == 'L') {
    *scope = depth;
  } else {
    // A name not found goes to the innermost scope, a name found to the scope where it was met.
    int32_t s = find_code == -1 ? depth : (ms->search_scope < 0 ? 0 : ms->search_scope);
    // Mode S moves outward to a scope that already has a table. From scope 3 with a table only in
    // scope 1, it goes 3, 2, 1.
    if (store_mode == 'S' && s > 0) {
      while (s > 1 && !ms->scope_array[s].table_exists) --s;
      // The loop stops at 1 without knowing whether that scope has a table, so this decides
      // between 1 and the global scope.
      if (s == 1 && !ms->scope_array[1].table_exists) s = 0;
    }
    *scope = s;
  }
  return 0;
}

int32_t yjsympc(qov::TaskCtx* task, const char* name, int32_t name_length, const char* value,
                int32_t value_length, int32_t store_mode, char* error_buffer) {
  // The -1 leaves the choice of scope to whichtab.
  return store(task, name, name_length, store_mode, error_buffer,
               {PutKind::kText, value, value_length, 0, 0, -1});
}

int32_t yjsympn(qov::TaskCtx* task, const char* name, int32_t name_length, int32_t store_mode,
                char* error_buffer, double number) {
  return store(task, name, name_length, store_mode, error_buffer,
               {PutKind::kNumber, nullptr, 0, number, 0, -1});
}

int32_t yjsympm(qov::TaskCtx* task, const char* name, int32_t name_length, int64_t value,
                int32_t store_mode, char* error_buffer, int32_t scope) {
  // A scope of 0 or more is where the value goes, whatever the search found; a negative one leaves
  // the choice to whichtab.
  return store(task, name, name_length, store_mode, error_buffer,
               {PutKind::kInteger, nullptr, 0, 0, value, scope});
}

int32_t get_var(qov::TaskCtx* task, const char* name_in, int32_t name_in_length, char** text,
                int32_t* length, double* number, int32_t search_mode, char* error_buffer) {
  EnvCtx* env = task->env;
  MacroState* ms = nearestState(env);
  // The results are preset, so a return without a value leaves a null text, length 0 and a missing
  // number.
  if (text) *text = nullptr;
  if (length) *length = 0;
  if (number) *number = missingValue();
  if (!ms) return -1;
  // Runs before the name is normalized or checked, so the hook sees it as the caller passed it; in
  // store it sees the cleaned name.
  if (ms->symbol_trace_hook)
    ms->symbol_trace_hook(name_in, name_in_length, 0, search_mode, ms->frame_ring != nullptr);
  char name[34];
  // Trailing blanks are kept here, unlike in store, and reach yjvalid as part of the name.
  int32_t nlen = nameBuffer(name_in, name_in_length, false, name);

  if (hasAutomaticPrefix(name, nlen)) {
    char* value = nullptr;
    int32_t vlen = 0, aux = 0, type = 0;
    int32_t rc = yjsymgs(task, name, &value, &vlen, &aux, &type);
    // 1 means that yjsymgs produced a value. answer copies it, and the original is freed here; 0
    // falls through to the ordinary variables.
    if (rc == 1) {
      answer(env, ms, value, vlen, type == 'N', text, length, number);
      vmfree_handler(envPool(env), value, -1, qov::kFreeUnsized);
      return 1;
    }
    if (rc != 0) return rc;
  }
  if (int32_t rc = yjvalid(name, nlen); rc != 0) {
    reportInvalidName(rc, name, nlen, error_buffer, false);
    return -2;
  }
  uint64_t flags = 0;
  int32_t where = 0;
  EnvCtx* found = env;
  SymbolNode* found_node = nullptr;
  int32_t code = findVar(env, name, nlen, search_mode == 'Y' ? 'Y' : 'N', &flags, &where, &found,
                         &found_node);
  if (code == -5 || code == -1) return code;
  int32_t scope = 0;
  if (int32_t rc = whichtab(found, 'F', code, error_buffer, name, 'C', &scope); rc != 0) return rc;
  MacroState* fms = qov::macroStateOf(found);
  // Both the state the read started from and the one that owns the variable remember where it was
  // found.
  ms->last_find_env = found;
  fms->last_find_env = found;
  fms->search_scope = scope;

  // While a %DO index runs with whole numbers its current value is in the cell, so the cell is
  // asked before the node. One marked not_integer is read from the variable itself.
  if (qov::DoIndexCell* cell = yjsymrl(found, name, nlen, scope); cell && !cell->not_integer) {
    if (number) *number = static_cast<double>(cell->value);
    if (text) {
      int32_t n = 0;
      *text = integerCopy(env, cell->value, &n);
      if (length) *length = n;
    }
    return code;
  }

  char* value = nullptr;
  int64_t vlen = 0;
  bool numeric = false;
  SpilledValue spilled;
  if (where == 1) {
    // The node find_var met: the scope whichtab names is the one it was found in.
    SymbolNode* node = found_node;
    // Points into the node and is not a copy, so it must not be freed here; answer makes the
    // caller's copy.
    value = node->value;
    vlen = node->value_length;
    numeric = node->flags & qov::kNodeNumeric;
    ms->found_readonly = (node->flags & qov::kNodeReadOnly) != 0;
  } else {
    char key[33];
    vzmp(name, nlen, key, 33);
    SpillStage stage;
    int32_t rc = readSpilled(found, scope, key, &spilled, &stage);
    if (rc < 0) {
      // The search has just seen this member, so its absence now, or a failed read of it, ends the
      // step. Other failures to find or open it are reported and return -5.
      bool missing = qov::masked(rc) == qov::masked(qov::kMemberNotFound);
      if (stage == SpillStage::kRead || missing) {
        if (!missing) note(error_buffer, kErrorBufferCapacity, kErrorStatus, 57, nlen, name);
        abortSequence(found, rc);
      }
      note(error_buffer, kErrorBufferCapacity, kErrorStatus, 57, nlen, name);
      yprrlog(0, rc);
      return -5;
    }
    value = spilled.value;
    vlen = spilled.length;
    numeric = !(spilled.flags & qov::kNodeCharacter);
    ms->found_readonly = (spilled.flags & qov::kNodeReadOnly) != 0;
  }
  // A value that is exactly &NAME (or &NAME.) would resolve to itself forever.
  if (!numeric && vlen >= nlen + 1 && vlen <= nlen + 2 && value[0] == '&') {
    // For the name X the candidates are &X with 2 bytes and &X. with 3. A name has at most 33
    // bytes, so at most 35 are copied here.
    char upper[36];
    std::memcpy(upper, value, static_cast<size_t>(vlen));
    wzstrup(upper, static_cast<int32_t>(vlen));
    if (std::memcmp(upper + 1, name, static_cast<size_t>(nlen)) == 0 &&
        (vlen == nlen + 1 || upper[nlen + 1] == '.')) {
      note(error_buffer, kErrorBufferCapacity, kErrorStatus, 27, static_cast<int32_t>(vlen), value,
           nlen, name);
      // The caller gets an empty value; the stored variable is not changed.
      vlen = 0;
    }
  }
  answer(env, ms, value, vlen, numeric, text, length, number);
  // Freed only after answer has made its copies, and to the pool of the environment it was read
  // from.
  if (spilled.value) vmfree_handler(envPool(found), spilled.value, -1, qov::kFreeUnsized);
  return codeForScope(fms, fms->search_scope);
}

int32_t yjsymgc(qov::TaskCtx* task, const char* name, int32_t name_length, char** text,
                int32_t* length, int32_t search_mode, char* error_buffer) {
  return get_var(task, name, name_length, text, length, nullptr, search_mode, error_buffer);
}

int32_t yjsymgn(qov::TaskCtx* task, const char* name, int32_t name_length, double* number,
                int32_t search_mode, char* error_buffer) {
  // With no text or length asked for, get_var makes no text copy and only fills in the number.
  return get_var(task, name, name_length, nullptr, nullptr, number, search_mode, error_buffer);
}

int32_t yjsymuq(qov::TaskCtx* task, const char* name, int32_t name_length, char** text,
                int32_t* length, int32_t search_mode, char* error_buffer) {
  int32_t rc = get_var(task, name, name_length, text, length, nullptr, search_mode, error_buffer);
  // yjundll works on the copy that get_var made, so the stored variable is untouched. When it
  // returns nonzero the length is measured again.
  if ((rc > 0 || (text && *text)) && text && *text && length && *length > 0 &&
      yjundll(*text, *length) != 0)
    *length = wzstlen(*text);
  return rc;
}

int32_t del_var(EnvCtx* env, const char* name, int32_t name_length, int32_t search_mode,
                int32_t options, char* error_buffer) {
  char key[33];
  vzmp(name, name_length, key, 33);
  bool first_env = true;
  // Goes outward through the environments and, in each, from the inner scopes to the global one.
  // The first variable met is deleted or refused, and the walk ends there.
  for (EnvCtx* cur = qov::macroStateOf(env) ? env : outerEnvironment(env); cur;
       cur = outerEnvironment(cur)) {
    MacroState* ms = qov::macroStateOf(cur);
    if (!ms->scope_array) continue;
    // Mode Y looks at scope 0 alone in every environment, while findVar applies it only to the
    // first.
    int32_t first = search_mode == 'Y' ? 0 : depthOf(ms);
    if (first_env) {
      // A %DO index slot of the name gives up one registration first.
      releaseSlot(cur, first, name, name_length);
      first_env = false;
    }
    for (int32_t s = first; s >= 0; --s) {
      ScopeRecord& sc = ms->scope_array[s];
      if (!sc.table_exists) continue;
      SymbolNode* node = nullptr;
      if (yjinmg(cur, key, s, &node) == 0) {
        // A read-only variable stops the walk with -3, so an outer one of the same name is not
        // deleted in its place.
        if (node->flags & qov::kNodeReadOnly) {
          note(error_buffer, kErrorBufferCapacity, 0, 381, name_length, name);
          return -3;
        }
        // The node leaves the tree and the index before it is cleared, because both still need its
        // key.
        symtab::removeNode(sc, key);
        if (node->value) vmfree_handler(sc.scope_pool, node->value, -1, qov::kFreeUnsized);
        // The capacity is given back to the memory count before the memset below wipes it.
        ms->memory_bytes -= node->capacity;
        std::memset(node, 0, sizeof *node);
        // The cleared node goes on the scope's free list and is not returned to the pool.
        node->free_next = sc.free_nodes;
        sc.free_nodes = node;
        --sc.variable_count;
        return 1;
      }
      // 1 and -3 end the walk; 0 means no such member, and the next scope is tried.
      if (int32_t rc = deleteSpilled(cur, s, key, error_buffer); rc != 0) return rc;
    }
  }
  // With option bit 1 a variable that does not exist counts as deleted, so yjsymd gives no warning
  // 262.
  return (options & 1) ? 1 : 0;
}

int32_t yjsymd(qov::TaskCtx* task, const char* name_in, int32_t name_in_length, int32_t search_mode,
               int32_t options, char* error_buffer) {
  EnvCtx* env = task->env;
  MacroState* ms = nearestState(env);
  char name[34];
  int32_t nlen = nameBuffer(name_in, name_in_length, true, name);
  // Checked before the name, so while deletes are barred even a bad name gets message 271 and the
  // result 0.
  if (ms && ms->delete_barred) {
    note(error_buffer, kErrorBufferCapacity, kErrorStatus, 271, nlen, name);
    return 0;
  }
  if (int32_t rc = yjvalid(name, nlen); rc != 0) {
    if (rc == -4) {
      int32_t lead = 0;
      while (lead < nlen && name[lead] == ' ') ++lead;
      // The message leaves out leading blanks: a name of two blanks and AB has lead 2 and is shown
      // with length 2.
      note(error_buffer, kErrorBufferCapacity, 0, 246, nlen - lead, name + lead);
    } else {
      reportInvalidName(rc, name, nlen, error_buffer, false);
    }
    return -1;
  }
  if (!ms || !ms->scope_array) {
    note(error_buffer, kErrorBufferCapacity, kWarningStatus, 262, nlen, name);
    return 0;
  }
  // Option bit 2 lets a caller delete a name with the automatic prefix; without it the delete is
  // refused with -2.
  if (hasAutomaticPrefix(name, nlen) && !(options & 2)) {
    note(error_buffer, kErrorBufferCapacity, kErrorStatus, 263, nlen, name);
    return -2;
  }
  int32_t rc = del_var(env, name, nlen, search_mode, options, error_buffer);
  if (rc == 0) note(error_buffer, kErrorBufferCapacity, kWarningStatus, 262, nlen, name);
  if (rc == -5) note(error_buffer, kErrorBufferCapacity, kErrorStatus, 264, nlen, name);
  return rc;
}

int32_t yjsymdt(qov::TaskCtx* task, const qov::TokenText* token, qov::MacroString* first,
                qov::MacroString* second) {
  int32_t dot = wzstpos(token->text, token->length, '.');
  if (dot < 0) {
    // No period: the whole text is the second part and the first stays empty.
    yjstrct(first, token->text, 0);
    yjstrct(second, token->text, token->length);
    return 0;
  }
  yjstrct(first, token->text, dot);
  // A.B gives A and B. For a text that ends in its period, such as ABC., second is not touched, so
  // the caller must have set it up beforehand.
  if (dot + 1 < token->length) yjstrct(second, token->text + dot + 1, token->length - dot - 1);
  return 0;
}
