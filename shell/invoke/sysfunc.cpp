// %SYSFUNC, %QSYSFUNC, %SYSCALL and the text functions (%LENGTH, %SUBSTR, ...) over the
// host's function library: yjsysf (slot 29) parses the arguments (yjarg) into a function
// argument block, converts them by the library's descriptors, calls the function under the
// arithmetic trap, applies the optional format and appends the result to the output text.
// Argument blocks of up to 12 entries and string records come from pools of the state block.
#include <cstring>
#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "host/functions.h"
#include "host/services.h"
#include "shell/compiler/opencode.h"
#include "shell/invoke/eval.h"
#include "shell/symbols/symtab.h"

#include "shell/invoke/sysfunc.h"

namespace {

using namespace qov;
using oc::report;
using symtab::kErrorStatus;
using symtab::kWarningStatus;

// Keyword codes of the functions this slot serves.
constexpr int32_t kcLength = 25, kcIndex = 26, kcSubstr = 27, kcScan = 28, kcUpcase = 29,
                  kcSysfunc = 30, kcQsubstr = 34, kcSysget = 44, kcSyscall = 56, kcKlength = 68,
                  kcKsubstr = 70, kcKupcase = 72, kcQksubstr = 75;
constexpr int32_t kMaxName = 35;
// Requests for up to 12 entries are served from a free list that grows by 39 blocks at a time.
// String records come in chunks of 129.
constexpr int64_t kPooledEntries = 12, kPoolBlocks = 39, kPoolRecords = 129;
constexpr int64_t kMaxArgument = 65534;  // a string record's length is 16 bits
constexpr int32_t kMsgTooLong = eval::kMsgTooLong;
constexpr uint32_t kPushStatementEnd = 0x8020000;
// Read as a double, these bits are a NaN. It compares unequal even to itself, so a test with ==
// cannot find it.
constexpr uint64_t kMissingBits = 0xFFFFFE0000000000ull;

MacroState* stateOf(EnvCtx* env) { return symtab::nearestState(env); }
MemoryPool* poolOf(EnvCtx* env) { return symtab::envPool(env); }

// Callers use the result without a null test, so they depend on ytnomem not coming back.
void* allocate(EnvCtx* env, int64_t size, int64_t flags) {
  void* p = vmalcp_handler(poolOf(env), static_cast<uint64_t>(size), flags);
  if (!p) ytnomem(env);
  return p;
}
void release(EnvCtx* env, void* p) {
  if (p) vmfree_handler(poolOf(env), p, 0, 0);
}

bool textFunction(int32_t code) { return code != kcSysfunc && code != kcSyscall; }
// The message of the text functions or of %SYSFUNC and %SYSCALL.
int32_t pick(int32_t code, int32_t text_msg, int32_t sysf_msg) {
  return textFunction(code) ? text_msg : sysf_msg;
}

// The name token's text, upper-cased, at most 35 characters (longer matches nothing).
struct Name {
  char text[kMaxName + 1]{};
  int32_t length = 0;
  bool too_long = false;
  void set(const Token* t) {
    int32_t n = t && t->text ? t->length : 0;
    // The cut text could equal a real name, so the overflow is remembered and yjsysf skips the
    // lookup when it is set.
    too_long = n > kMaxName;
    length = n > kMaxName ? kMaxName : n;
    if (length) std::memcpy(text, t->text, static_cast<size_t>(length));
    text[length] = 0;
    wzstrup(text, length);
  }
  std::string_view view() const { return {text, static_cast<size_t>(length)}; }
};

// The quoting forms share the library function of the plain form, so QSUBSTR is looked up as
// SUBSTR. Only the name changes: the keyword code stays as it was, and later tests on kcQsubstr
// still work. The comparison needs the upper-cased text that set leaves.
void mapQuotedName(Name& n) {
  static constexpr std::pair<std::string_view, std::string_view> kMap[] = {
      {"QSUBSTR", "SUBSTR"}, {"QSCAN", "SCAN"},     {"QUPCASE", "UPCASE"},
      {"QSYSFUNC", "SYSFUNC"}, {"QKSUBSTR", "KSUBSTR"}, {"QKSCAN", "KSCAN"},
      {"QKUPCASE", "KUPCASE"}, {"QKLEFT", "KLEFT"}, {"QKCMPRES", "KCMPRES"}};
  for (auto [from, to] : kMap)
    if (n.view() == from) {
      std::memcpy(n.text, to.data(), to.size());
      n.length = static_cast<int32_t>(to.size());
      n.text[n.length] = 0;
      return;
    }
}

// ---- pools ----
struct BlockNode {
  // One node for each pooled block, kept whether the block is free or in use. This list is how
  // pooled recognises a block, since the block itself carries no mark of its origin.
  BlockNode* next;
  FncArgBlock* block;
};

void refillBlocks(EnvCtx* env, MacroState* ms) {
  for (int64_t i = 0; i < kPoolBlocks; ++i) {
    auto* b = static_cast<FncArgBlock*>(allocate(env, qov::fncBlockSize(kPooledEntries), 8196));
    auto* node = static_cast<BlockNode*>(allocate(env, sizeof(BlockNode), 8196));
    node->block = b;
    node->next = static_cast<BlockNode*>(ms->arg_block_list);
    ms->arg_block_list = node;
    // While a block is free its count field holds the link to the next free block, so count means
    // a number of entries only between yjfncpara and yjfncparf.
    b->count = reinterpret_cast<int64_t>(ms->arg_block_free);
    ms->arg_block_free = b;
  }
}

bool pooled(MacroState* ms, const FncArgBlock* block) {
  for (auto* n = static_cast<BlockNode*>(ms->arg_block_list); n; n = n->next)
    if (n->block == block) return true;
  return false;
}

// A text of the environment's pool holding a copy (NUL-terminated).
char* copyText(EnvCtx* env, std::string_view s) {
  auto* p = static_cast<char*>(allocate(env, static_cast<int64_t>(s.size()) + 1, 8196));
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = 0;
  return p;
}

// The previous value of the entry is overwritten without being released, so an entry that already
// holds one must go through freeValue first. The type is replaced too, which drops
// kFncArgPrepared. The length is stored in 16 bits, so the text must not exceed 65535 bytes.
StringRecord* stringEntry(EnvCtx* env, FncArg* a, std::string_view s) {
  StringRecord* r = yjxstra(env);
  r->text = copyText(env, s);
  r->length = static_cast<uint16_t>(s.size());
  r->capacity = static_cast<uint16_t>(s.size());
  a->type = kFncArgChar;
  a->value = r;
  return r;
}

void freeValue(EnvCtx* env, FncArg* a) {
  if (!a->value) return;
  // The low two bits of the type tell what value points to: a string record with its own text, or
  // a bare 8-byte cell. Flags may be or-ed in above them, hence the mask. The type must still
  // match the value here, so callers change it only afterwards.
  if ((a->type & 3) == kFncArgChar) {
    auto* r = static_cast<StringRecord*>(a->value);
    release(env, r->text);
    yjxstrf(env, r);
  } else {
    release(env, a->value);
  }
  a->value = nullptr;
}

// The view points into the entry's own record and dies with freeValue. A numeric or absent entry
// reads as empty text.
std::string_view argText(FncArg* a) {
  if (!a->value || (a->type & 3) != kFncArgChar) return {};
  auto* r = static_cast<StringRecord*>(a->value);
  return {r->text ? r->text : "", r->length};
}

// The number as the macro processor writes it: code 99, width 32, left-justified.
void appendNumber(TaskCtx* task, MacroString* out, double v) {
  char buf[40];
  std::memset(buf, ' ', sizeof buf);
  zfmt(&v, 8, 99, 32, buf);
  int32_t n = wzstjus(buf, 32, 'l');
  if (yjstrct(out, buf, n) < 0) ytnomem(task);
}
void appendText(TaskCtx* task, MacroString* out, std::string_view s) {
  if (yjstrct(out, s.data() ? s.data() : "", static_cast<int32_t>(s.size())) < 0) ytnomem(task);
}

// Pushes ";" back when a refused call stopped at the end of the statement.
void pushEnd(TaskCtx* task, const Token* t) {
  // The refused call has already consumed the ";", which the statement around it still needs. Any
  // other token is simply left consumed.
  if (oc::endsStatement(t) && t->kind == kTokEndStatement) yjcrel2(task, ";", 1, kPushStatementEnd, 1);
}

// Evaluates a copy of text; 0 and the result (owned by the caller), or a failure.
int32_t evaluateText(TaskCtx* task, std::string_view text, int32_t flags, std::string* result) {
  EvalRequest r{};
  r.text = copyText(task->env, text);
  r.length = static_cast<uint16_t>(text.size());
  int32_t rc = yjeval(task, &r, nullptr, flags);
  // The text is copied out before its block is released, and also when rc reports a failure, so a
  // caller must look at rc before it uses the result.
  result->assign(r.result ? r.result : "", r.result ? r.result_length : 0);
  release(task->env, r.result);
  release(task->env, r.text);
  return rc;
}

// Owns what one call holds: both blocks, the handles and a format buffer.
struct CallState {
  // yjsysf has many early returns and relies on this destructor for all of them. The pointers
  // start null and are filled as the call proceeds, so a return at any step releases just what
  // exists by then.
  TaskCtx* task;
  FncArgBlock* args = nullptr;
  FncArgBlock* values = nullptr;
  void* handle = nullptr;
  void* format_handle = nullptr;
  char* format_buffer = nullptr;
  ~CallState() {
    if (handle) yfrdel(handle);
    if (format_handle) yfrdel(format_handle);
    yjsysffp(task, args);
    yjsysffp(task, values);
    release(task->env, format_buffer);
  }
};

// Runs the library call with the trap armed; the trap's value replaces an interrupted result.
int32_t trappedCall(TaskCtx* task, MacroState* ms, void* handle, FncArgBlock* block, void* result,
                    bool numeric, StringRecord* text) {
  // Cleared before arming, so that a trap left over from an earlier call is not taken for one in
  // this call.
  ms->math_fired = 0;
  yytmath(static_cast<FuncDesc*>(ms->math_trap));
  int32_t status = yfxfn(task->env->principal, handle, block, result);
  yytmath(nullptr);
  if (ms->math_fired) {
    ms->math_fired = 0;
    // A fired trap counts as success: a numeric result takes the value the trap left in
    // math_result and a character result becomes empty. For %SYSCALL, which has neither, only the
    // status is reset.
    status = 0;
    if (numeric) *static_cast<double*>(result) = ms->math_result;
    else if (text) text->length = 0;
  }
  return status;
}

}  // namespace

extern "C" {

// The block comes back zeroed with room for n entries and belongs to the caller until yjfncparf. A
// pooled block has its full 12-entry size whatever n is. Larger requests, and calls without a
// state block, are allocated singly: n = 22 takes 16 * 22 + 56 = 408 bytes.
FncArgBlock* yjfncpara(EnvCtx* env, int64_t n) {
  MacroState* ms = stateOf(env);
  FncArgBlock* b = nullptr;
  if (n <= kPooledEntries && ms) {
    if (!ms->arg_block_free) refillBlocks(env, ms);
    b = static_cast<FncArgBlock*>(ms->arg_block_free);
    ms->arg_block_free = reinterpret_cast<void*>(b->count);
    std::memset(b, 0, static_cast<size_t>(qov::fncBlockSize(kPooledEntries)));
  } else {
    b = static_cast<FncArgBlock*>(allocate(env, 16 * n + 56, 8198));
    std::memset(b, 0, static_cast<size_t>(16 * n + 56));
  }
  return b;
}

// Only the block itself goes back. Its values must have been freed or moved before, because for a
// pooled block the next line replaces count, the only record of how many entries there are.
void yjfncparf(EnvCtx* env, FncArgBlock* block) {
  if (!block) return;
  MacroState* ms = stateOf(env);
  if (ms && pooled(ms, block)) {
    block->count = reinterpret_cast<int64_t>(ms->arg_block_free);
    ms->arg_block_free = block;
  } else {
    release(env, block);
  }
}

StringRecord* yjxstra(EnvCtx* env) {
  MacroState* ms = stateOf(env);
  if (!ms) return static_cast<StringRecord*>(allocate(env, sizeof(StringRecord), 8198));
  if (!ms->string_record_free) {
    auto* chunk = static_cast<StringRecord*>(allocate(env, 16 * kPoolRecords, 8196));
    for (int64_t i = 0; i < kPoolRecords; ++i) {
      // A free record keeps the link to the next one in its text field. The loop chains each
      // record to the one before it, so the last of the chunk is handed out first.
      chunk[i].text = static_cast<char*>(ms->string_record_free);
      ms->string_record_free = &chunk[i];
    }
  }
  auto* r = static_cast<StringRecord*>(ms->string_record_free);
  ms->string_record_free = r->text;
  // This also wipes the link out of text; otherwise freeValue could release the next free record
  // as if it were this record's text.
  std::memset(r, 0, sizeof *r);
  return r;
}

// The text pointer is overwritten by the free-list link, so the text has to be released before the
// record, as freeValue does.
void yjxstrf(EnvCtx* env, StringRecord* record) {
  if (!record) return;
  MacroState* ms = stateOf(env);
  if (!ms) return release(env, record);
  record->text = static_cast<char*>(ms->string_record_free);
  ms->string_record_free = record;
}

void yjsysffp(TaskCtx* task, FncArgBlock* block) {
  if (!block) return;
  // Entries are numbered from 1. The values go before the block, since returning a pooled block
  // destroys count.
  for (int64_t i = 1; i <= block->count; ++i) freeValue(task->env, fncArg(block, i));
  yjfncparf(task->env, block);
}

// Writes what a call leaves in the output when it has no usable result. A character function gives
// the text passed in, or nothing. A numeric one gives the missing value under %SYSFUNC and 0 for
// the text functions, unless empty is set. %SYSCALL and an unknown function write nothing.
void yjsysfer(TaskCtx* task, int32_t code, const FncDescription* description, MacroString* output,
              const void* value, int32_t warn, int32_t empty) {
  if (code == kcSyscall || !description) return;
  if (description->flags & kFncCharResult) {
    if (const auto* r = static_cast<const StringRecord*>(value); r && r->text)
      appendText(task, output, {r->text, r->length});
    return;
  }
  if (code == kcSysfunc) {
    double v = value ? *static_cast<const double*>(value) : std::bit_cast<double>(kMissingBits);
    appendNumber(task, output, v);
    if (warn) report(0, 228);
    return;
  }
  if (!empty) appendText(task, output, "0");
}

// Reads "(", the arguments and ")" into a block that the caller then owns. maximum only sets the
// starting capacity, and split 0 keeps commas as text. A missing "(" or an overlong argument gives
// null with status 1. A list cut off by the end of input only draws warning 106: the arguments
// completed so far are returned, without the unfinished one.
FncArgBlock* yjarg(TaskCtx* task, Token* token, int32_t maximum, int32_t split, int32_t* status) {
  *status = 0;
  EnvCtx* env = task->env;
  Name name;
  name.set(token);
  oc::TokenGuard t(task);
  yjnext(task, t.get(), nullptr, 3);
  if (!oc::isChar(t.get(), '(')) {
    report(kErrorStatus, 14);
    pushEnd(task, t.get());
    *status = 1;
    return nullptr;
  }
  yjfoff(task);
  ScannerState* st = task->state;
  // The scanner state is changed for the length of the list and put back after the loop. There is
  // no return in between, and a new one would have to undo yjfoff, evstr_byte and
  // condition_nesting.
  uint8_t saved = st->evstr_byte;
  st->evstr_byte = 0;
  ++st->condition_nesting;
  // With the usual maximum of -1 the capacity is 10, and the 12 entries asked for are just what a
  // pooled block holds.
  int64_t capacity = maximum < 10 ? 10 : maximum;
  FncArgBlock* b = yjfncpara(env, capacity + 2);
  b->kind = kFncCallFunction;
  oc::TextGuard current;
  bool started = false, any_token = false, closed = false;
  int32_t too_long = 0;  // the length of an argument the string records cannot hold
  int32_t depth = 0;
  auto finish = [&](bool last) {
    // "()" gives no argument at all, whereas "(,)" gives two empty ones, because the comma has set
    // any_token and raised the count.
    if (last && !any_token && b->count == 0 && current.length() == 0) return;  // "()"
    // At capacity 10 eleven arguments fit. The twelfth makes 12 > 11, so the list moves to a block
    // for capacity 20, which is too big for the pool.
    if (b->count + 1 > capacity + 1) {
      int64_t grown = capacity + 10;
      FncArgBlock* nb = yjfncpara(env, grown + 2);
      // The entries move with their value pointers, so the old block is given back without freeing
      // the values.
      std::memcpy(nb, b, static_cast<size_t>(qov::fncBlockSize(b->count)));
      yjfncparf(env, b);
      b = nb;
      capacity = grown;
    }
    ++b->count;
    if (current.length() > kMaxArgument) {
      // The length is noted and an empty entry takes the argument's place. Reading goes on to the
      // closing parenthesis, so the rest of the list is not left in the input; the error follows
      // after the loop.
      too_long = current.length();
      stringEntry(env, fncArg(b, b->count), {});
    } else {
      stringEntry(env, fncArg(b, b->count), current.view());
    }
    current.clear();
    started = false;
  };
  for (;;) {
    yjdelta(task, t.get(), nullptr, 0);
    if (oc::endOfInput(t.get())) break;
    bool quoting = t->kind == kTokQuoting;
    // String tokens are excluded, so a quoted comma or parenthesis is ordinary argument text.
    if (!quoting && t->kind != kTokString && t->length == 1) {
      char ch = t->text[0];
      if (ch == '(') {
        ++depth;
      } else if (ch == ')' && depth > 0) {
        --depth;
      } else if (ch == ')') {
        int32_t k = yjfclos(task, t.get());
        // With these answers from yjfclos the ")" does not end the list. It is dropped, and only
        // the blanks before it are kept, if the argument has already begun.
        if (k == 1 || k == 2 || k == 3 || k == 5) {
          if (started) current.appendBlanks(task, t->blanks);
          continue;
        }
        finish(true);
        closed = true;
        break;
      } else if (ch == ',' && split) {
        any_token = true;
        finish(false);
        continue;
      }
    }
    any_token = true;
    // A quoting token adds no text of its own, only the blanks before it, yet it has made the list
    // count as non-empty.
    if (quoting) {
      if (started) current.appendBlanks(task, t->blanks);
      continue;
    }
    yjundlt(task, t.get());
    current.appendToken(task, t.get(), started);
    started = true;
  }
  if (!closed || depth != 0) report(kWarningStatus, 106, name.length, name.text);
  yjfon(task);
  st->evstr_byte = saved;
  --st->condition_nesting;
  if (too_long) {
    report(kErrorStatus, kMsgTooLong, too_long);
    yjsysffp(task, b);
    *status = 1;
    return nullptr;
  }
  return b;
}

// The text functions and %SYSCALL arrive with the name token already read, while %SYSFUNC first
// reads its own "(" and the name. All then share yjarg, the count check, the conversion and the
// call. Most refusals still write a substitute result through yjsysfer.
void yjsysf(TaskCtx* task, int32_t code, Token* token, MacroString* output) {
  MacroState* ms = stateOf(task->env);
  if (!ms) return;
  EnvCtx* env = task->env;
  // 1: the trap handle, made once.
  if (!ms->math_trap) {
    // The handle is kept in the state block for later calls. If it cannot be made it stays null,
    // and the next call tries again.
    FuncDesc* handle = nullptr;
    if (vir2g(reinterpret_cast<void*>(&yjmath), &handle, task, v_global_pidb_anchor) == 0)
      ms->math_trap = handle;
  }
  CallState cs{task};
  // 2, 3: the function's name.
  oc::TokenGuard nameTok(task);
  // nameTok is declared outside the branch because name_token may point into it and is used again
  // when yjarg runs.
  Token* name_token = token;
  if (code == kcSysfunc) {
    oc::TokenGuard t(task);
    yjnext(task, t.get(), nullptr, 3);
    if (!oc::isChar(t.get(), '(')) {
      report(kErrorStatus, 14);
      pushEnd(task, t.get());
      return;
    }
    yjnext(task, nameTok.get(), nullptr, 2);
    name_token = nameTok.get();
  }
  if ((code == kcSysfunc || code == kcSyscall) && !oc::isName(name_token)) {
    report(kErrorStatus, code == kcSysfunc ? 243 : 244);
    pushEnd(task, name_token);
    return;
  }
  Name name;
  name.set(name_token);
  mapQuotedName(name);
  // 4: find it.
  void* raw_desc = nullptr;
  // A name that is not found is not reported yet. The arguments, and for %SYSFUNC the format, are
  // read first, so that the refused call does not leave its own text in the input.
  int32_t found = name.too_long ? 1
                                : yfrname(env->principal, name.text, name.length,
                                          code == kcSyscall ? 'b' : 'u', &raw_desc, &cs.handle);
  const auto* desc = found == 0 ? static_cast<const FncDescription*>(raw_desc) : nullptr;
  // 5: the arguments.
  int32_t status = 0;
  cs.args = yjarg(task, name_token, -1, desc && (desc->flags & kFncOneArgument) ? 0 : 1, &status);
  if (status == 1) return;
  // 6: format and IGNFNCERR.
  Name format;
  bool ignore = false;
  // After the inner ")" the list may go on with a format and an option. In "f(x),,IGNFNCERR)" the
  // second comma shows that the format was left out. An option with another name is read over
  // without a message.
  if (code == kcSysfunc) {
    oc::TokenGuard t(task);
    yjnext(task, t.get(), nullptr, 3);
    if (oc::isChar(t.get(), ',')) {
      yjnext(task, t.get(), nullptr, 3);
      if (!oc::isChar(t.get(), ')') && !oc::isChar(t.get(), ',')) {
        format.set(t.get());
        yjnext(task, t.get(), nullptr, 3);
      }
      if (oc::isChar(t.get(), ',')) {
        yjnext(task, t.get(), nullptr, 3);
        Name opt;
        opt.set(t.get());
        if (opt.view() == "IGNFNCERR") ignore = true;
        if (opt.length) yjnext(task, t.get(), nullptr, 3);
      }
    }
    if (!oc::isChar(t.get(), ')')) {
      report(kErrorStatus, 205, 7, "SYSFUNC");
      pushEnd(task, t.get());
      return;
    }
  }
  // 7: not found, or not callable this way.
  if (!desc) {
    report(kErrorStatus, code == kcSysfunc ? 213 : code == kcSyscall ? 257 : 85, name.length, name.text);
    return;
  }
  if (desc->flags & kFncNotCallable) {
    report(kErrorStatus, 219, name.length, name.text);
    yjsysfer(task, code, desc, output, nullptr, 0, 0);
    return;
  }
  // 8: the argument count.
  int64_t count = cs.args->count;
  if (count < desc->min_args) {
    // For these four functions too few arguments, as in an empty "()", is not an error: they go
    // straight to yjsysfer without a message.
    bool quiet = code == kcLength || code == kcKlength || code == kcUpcase || code == kcKupcase;
    if (!quiet) report(kErrorStatus, pick(code, 81, 215), name.length, name.text);
    yjsysfer(task, code, desc, output, nullptr, 0, 0);
    return;
  }
  // A maximum below the minimum means that there is no upper limit.
  if (desc->max_args >= desc->min_args && count > desc->max_args) {
    report(kErrorStatus, pick(code, 80, 214), name.length, name.text);
    // Unlike too few arguments, too many make a numeric text function write nothing instead of 0,
    // and the innermost running frame is asked to stop.
    yjsysfer(task, code, desc, output, nullptr, 0, textFunction(code));
    if (ExecFrame* f = oc::innermostFrame(ms)) f->abort_requested = 1;
    return;
  }
  // 9: the header; %SYSCALL reads the variables' values into a second block.
  cs.args->env = env->principal;
  cs.args->kind = kFncCallFunction;
  cs.args->marker = kFncBlockMarker;
  // call is the block the library sees and owns nothing. For %SYSCALL it becomes cs.values, while
  // cs.args keeps the variable names for writing the results back.
  FncArgBlock* call = cs.args;
  bool arg_error = false;
  if (code == kcSyscall) {
    cs.args->kind = kFncCallRoutine;
    cs.values = yjfncpara(env, count + 2);
    cs.values->env = env->principal;
    cs.values->kind = kFncCallRoutine;
    cs.values->marker = kFncBlockMarker;
    cs.values->count = count;
    for (int64_t i = 1; i <= count; ++i) {
      std::string_view var = argText(fncArg(cs.args, i));
      char* value = nullptr;
      int32_t vlen = 0;
      char error[256] = {};
      int32_t rc = yjsymgc(task, var.data(), static_cast<int32_t>(var.size()), &value, &vlen, 'N', error);
      // A return of -1 is accepted, and a null value becomes empty text. Anything lower is an
      // error, but the loop goes on so that the other variables get their messages too.
      if (rc >= -1) {
        stringEntry(env, fncArg(cs.values, i), {value ? value : "", static_cast<size_t>(vlen > 0 ? vlen : 0)});
      } else {
        if (error[0]) ypsllog("%s", 2, error);
        arg_error = true;
      }
    }
    call = cs.values;
  }
  // 10: convert each argument by its descriptor.
  int32_t eval_flags = textFunction(code) ? 1 : ignore ? 14 : 6;
  for (int64_t i = 1; i <= count && !arg_error; ++i) {
    FncArg* a = fncArg(call, i);
    uint32_t d = fncDescriptor(desc, i);
    std::string_view txt = argText(a);
    // For such a function an empty argument is passed as absent, with type 0 and no value, rather
    // than as a text of length zero.
    if ((desc->flags & kFncEmptyAbsent) && a->value && txt.empty()) {
      freeValue(env, a);
      a->type = 0;
      continue;
    }
    if (d == kDescChar) {
      if (code != kcSyscall) a->type |= kFncArgPrepared;
      continue;
    }
    std::string result;
    yjfoff(task);
    // An empty variable of %SYSCALL is not evaluated but counted as a failure, which leaves result
    // empty and leads to the numeric error or to empty text below.
    int32_t rc = code == kcSyscall && (!a->value || txt.empty()) ? -1
                                                                 : evaluateText(task, txt, eval_flags, &result);
    yjfon(task);
    // With IGNFNCERR no evaluation failure counts. If the result is empty, number keeps the
    // missing value it starts with, and that is what the function receives.
    if (ignore) rc = 0;
    // This descriptor accepts either kind: text that does not evaluate is passed on as written.
    if (rc != 0 && d == kDescEvalOrText) {
      a->flags = 0;
      if (code != kcSyscall) a->type |= kFncArgPrepared;
      continue;
    }
    if (rc != 0) result.clear();
    // A plain integer of fewer than ten characters cannot lie outside plus or minus 2 to the power
    // 53, so the two extra evaluations are spared. For 9007199254741000 the second comparison
    // gives 1, and the call ends with warning 165 and no output.
    if (textFunction(code) && d == kDescNumeric && result.size() >= 10) {
      std::string low, high;
      evaluateText(task, result + " < -9007199254740992", 1, &low);
      evaluateText(task, result + " > 9007199254740992", 1, &high);
      if ((!low.empty() && low[0] == '1') || (!high.empty() && high[0] == '1')) {
        report(kWarningStatus, 165, static_cast<int32_t>(i), name.length, name.text);
        return;
      }
    }
    double number = std::bit_cast<double>(kMissingBits);
    // An empty text (an empty argument, or an evaluation that failed) is no number.
    int32_t conv = result.empty() ? -1
                                  : yfxbin(nullptr, result.data(), static_cast<int32_t>(result.size()), &number);
    if (conv == 0 || ignore) {
      freeValue(env, a);
      auto* cell = static_cast<double*>(allocate(env, 8, 8196));
      *cell = number;
      a->type = kFncArgNumber;
      a->value = cell;
    } else if (d == kDescNumeric) {
      freeValue(env, a);
      report(0, pick(code, 86, 216), static_cast<int32_t>(i), name.length, name.text);
      arg_error = true;
    } else {
      freeValue(env, a);
      stringEntry(env, a, result);
    }
    // Set last, because storing a number or a new text has just replaced the type.
    if (code != kcSyscall && a->value) a->type |= kFncArgPrepared;
  }
  // 11: an argument could not be prepared.
  if (arg_error) {
    if (!textFunction(code)) report(0, 234, name.length, name.text);
    yyesxc(kErrorStatus);
    yjsysfer(task, code, desc, output, nullptr, 0, 0);
    return;
  }
  // 12, 13: the result and the call.
  bool numeric = code != kcSyscall && !(desc->flags & kFncCharResult);
  bool character = code != kcSyscall && !numeric;
  double number = std::bit_cast<double>(kMissingBits);
  StringRecord text{};
  if (character) {
    if (!ms->sysfunc_buffer) {
      ms->sysfunc_buffer = static_cast<char*>(allocate(env, 65536, 8198));
      std::memset(ms->sysfunc_buffer, 0, 65536);
    }
    uint16_t preset = 0;
    // Some functions expect the result to start with the length of their first argument, so that
    // length is preset; for the others it starts at 0.
    if ((desc->flags & kFncPresetLength) && count >= 1) preset = static_cast<uint16_t>(argText(fncArg(call, 1)).size());
    text.capacity = preset == 65535 ? 65535 : 65534;
    text.length = preset;
    text.text = ms->sysfunc_buffer;
  }
  void* result = numeric ? static_cast<void*>(&number) : character ? static_cast<void*>(&text) : nullptr;
  uint32_t fstatus = static_cast<uint32_t>(trappedCall(task, ms, cs.handle, call, result, numeric, &text));
  // 14: the library's status.
  if (fstatus != 0 && !ignore) {
    if (code == kcSysget && fstatus == kFncOutOfRange) {
      report(kWarningStatus, 184, name.length, name.text);
    } else if (fstatus == kFncOutOfRange) {
      bool flagged = false;
      for (int64_t i = 1; i <= count; ++i)
        if (fncArg(call, i)->flags & kFncArgOutOfRange) {
          flagged = true;
          report(0, pick(code, 165, 210), static_cast<int32_t>(i), name.length, name.text);
        }
      if (!flagged) report(0, pick(code, 241, 240), name.length, name.text);
      yyesxc(kWarningStatus);
    } else if (fstatus != kFncMissingResult && fstatus != kFncNoResult) {
      report(kErrorStatus, pick(code, 87, 211), name.length, name.text);
    }
    if (fstatus == kFncOutOfRange) {
      bool keep = false;
      // A third argument that is out of range but positive does not void the result. If
      // %SUBSTR(abc,2,9) has its 9 flagged, the text the library returned is still used; with a
      // flagged 0 the output stays empty.
      if (code == kcSubstr || code == kcQsubstr || code == kcKsubstr || code == kcQksubstr) {
        FncArg* third = count >= 3 ? fncArg(call, 3) : nullptr;
        keep = third && (third->flags & kFncArgOutOfRange) && (third->type & 3) == kFncArgNumber &&
               third->value && *static_cast<double*>(third->value) > 0;
      }
      if (!keep) {
        yjsysfer(task, code, desc, output, nullptr, code == kcSysfunc, 0);
        return;
      }
    } else if (fstatus == kFncInvalidDate || fstatus == kFncInvalidArgument) {
      report(kErrorStatus, pick(code, 156, 212), name.length, name.text);
      yjsysfer(task, code, desc, output, nullptr, 0, 0);
      return;
    }
  }
  // 15: the format.
  if (code == kcSysfunc && format.length) {
    const char* applier = numeric ? "PUTN" : "PUTC";
    if (yfrname(env->principal, applier, 4, 'U', nullptr, &cs.format_handle) != 0) {
      report(kErrorStatus, 213, 4, applier);
      return;
    }
    // This block is not held by cs, so it must be freed by hand, and no return may be added before
    // that happens.
    FncArgBlock* fb = yjfncpara(env, 2);
    fb->env = env->principal;
    fb->kind = kFncCallFunction;
    fb->marker = kFncBlockMarker;
    fb->count = 2;
    FncArg* a1 = fncArg(fb, 1);
    if (numeric) {
      // The number is copied into a pool cell because yjsysffp will release whatever the entry
      // points to; the address of the local variable must not be stored here.
      auto* cell = static_cast<double*>(allocate(env, 8, 8196));
      *cell = number;
      a1->type = kFncArgNumber | kFncArgPrepared;
      a1->value = cell;
    } else {
      stringEntry(env, a1, {text.text, text.length});
      a1->type |= kFncArgPrepared;
    }
    stringEntry(env, fncArg(fb, 2), format.view());
    int64_t cap = character && text.capacity > 256 ? text.capacity : 256;
    cs.format_buffer = static_cast<char*>(allocate(env, cap + 1, 8198));
    StringRecord out{static_cast<uint16_t>(cap), 0, 0, cs.format_buffer};
    int32_t rc = trappedCall(task, ms, cs.format_handle, fb, &out, false, &out);
    if (rc == 0) {
      // From here the result counts as text, even for a numeric function, and it lives in
      // cs.format_buffer. When the format call fails these lines are skipped and the unformatted
      // value is written.
      numeric = false;
      character = true;
      text = out;
    } else {
      report(0, fncArg(fb, 2)->flags & kFncArgOutOfRange ? 235 : 220, format.length, format.text);
    }
    yjsysffp(task, fb);
  }
  // 16: the output.
  if (code == kcSyscall) {
    // Every argument is written back, changed or not: the name comes from cs.args and the value
    // from the block the routine worked on. A failure stops the loop, but variables already
    // written keep their new values.
    for (int64_t i = 1; i <= count; ++i) {
      FncArg* a = fncArg(call, i);
      std::string_view var = argText(fncArg(cs.args, i));
      char buf[40];
      std::string_view value;
      if ((a->type & 3) == kFncArgNumber && a->value) {
        std::memset(buf, ' ', sizeof buf);
        zfmt(static_cast<double*>(a->value), 8, 99, 32, buf);
        value = {buf, static_cast<size_t>(wzstjus(buf, 32, 'l'))};
      } else {
        value = argText(a);
      }
      char error[256] = {};
      if (yjsympc(task, var.data(), static_cast<int32_t>(var.size()), value.data(),
                          static_cast<int32_t>(value.size()), 'N', error) < -1) {
        if (error[0]) ypsllog("%s", 2, error);
        yyesxc(kErrorStatus);
        return;
      }
    }
  } else if (numeric) {
    appendNumber(task, output, number);
  } else if (character) {
    appendText(task, output, {text.text, text.length});
    // Only the used part of the shared buffer is cleared, plus one byte: a result of length 5
    // clears 6. A formatted result lies in another buffer and is skipped by the test.
    if (text.text == ms->sysfunc_buffer) std::memset(ms->sysfunc_buffer, 0, std::min<size_t>(text.length + 1u, 65536));
  }
}

}  // extern "C"
