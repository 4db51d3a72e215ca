// Shared pieces of the macro word dispatcher and the open-code statements: token and text
// guards over the host's token objects and counted strings, token tests, the service-table
// entries of this subsystem, the handler slots that other modules fill, and the message
// numbers of set 157 that these statements write.
#pragma once
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "frame/frame.h"
#include "host/eval.h"
#include "host/macro_state.h"
#include "host/scanner.h"
#include "host/services.h"
#include "shell/symbols/symtab.h"

QOV_EXPORT void* xmactbl[62];

extern "C" {
const char* yjgetkw(int32_t* count);
int32_t yjoch(qov::TaskCtx* task, qov::Token* token);
int32_t yjput(qov::TaskCtx* task, qov::Token* buffer, int32_t run_now, int32_t mode);
int32_t yjlet(qov::TaskCtx* task, qov::Token* buffer, int32_t run_now, int32_t mode);
int32_t yjlooka(qov::TaskCtx* task, const char* text, int32_t length, int32_t mode, int32_t blanks,
                void* buffer, int32_t kind, int32_t subkind);
int32_t yjevstr(qov::TaskCtx* task, qov::EvalRequest* text, void* buffer, int32_t mode);
int32_t yjglolo(qov::TaskCtx* task, void* buffer, int32_t run_now, int32_t mode);
int32_t yjsymdel(qov::TaskCtx* task, void* buffer, int32_t run_now);
int32_t yjsymexist(qov::TaskCtx* task, int32_t code, qov::Token* token, qov::MacroString* result);
}

namespace oc {

using qov::MacroState;
using qov::MacroString;
using qov::TaskCtx;
using qov::Token;
using symtab::kErrorStatus;
using symtab::kSet;

// A run-now %LET of name (one valid name, NUL-terminated): the input's top level holds
// only the value and its ";" (let.cpp; the interpreter's assignment records).
int32_t letNamed(TaskCtx* task, const char* name, int32_t name_length);
using symtab::kWarningStatus;

// Messages of set 157 that only this build writes (numbers past the standard texts).
inline constexpr int32_t kMsgNotProvided = 901;   // a handler slot is still empty
inline constexpr int32_t kMsgTextTooLong = 902;   // a collected text beyond 65535 bytes
inline constexpr int32_t kMsgOperandTooLong = 903;  // an old-style command operand over 8
inline constexpr int32_t kMsgNoInvocation = 904;  // a macro call while invocation is missing

// ---- tokens ----
inline std::string_view text(const Token* t) {
  return t && t->text ? std::string_view(t->text, t->length) : std::string_view();
}
inline bool isChar(const Token* t, char c) {
  return t && t->length == 1 && t->text[0] == c && t->kind != qov::kTokString;
}
// The token ends the statement: ";" that is not soft, the end of the input, or the marker.
inline bool endsStatement(const Token* t) {
  return (t->kind == qov::kTokEndStatement && t->subkind != qov::kSubSoftSemicolon) ||
         t->kind == qov::kTokEndInput || t->subkind == qov::kSubEndMarker;
}
inline bool endOfInput(const Token* t) {
  return t->kind == qov::kTokEndInput || t->subkind == qov::kSubEndMarker;
}
inline bool isName(const Token* t) { return t->kind == qov::kTokName; }
// Tracks the quoting delimiters of %STR, %BQUOTE and their kin in a statement's tokens: a
// ";" inside quoted text is text, not the end of the statement.
// Set when a refused statement pushed its ";" back: that ";" ends the statement being read
// even inside quoted text. The first reader that meets it takes it; the next word clears it.
bool takeRefusedEnd();
void setRefusedEnd(bool pending);

class QuoteDepth {
 public:
  explicit QuoteDepth(const uint8_t* quote_class) : class_(quote_class) {}
  void see(const Token* t) {
    if (t->kind != qov::kTokQuoting || t->length != 1 || !class_) return;
    int k = class_[static_cast<uint8_t>(t->text[0])];
    if (k == 1 || k == 3 || k == 4 || k == 5 || k == 6) ++depth_;
    else if ((k == 2 || k == 8) && depth_ > 0) --depth_;
  }
  bool ends(const Token* t) const {
    if (!endsStatement(t)) return false;
    return !(depth_ > 0 && t->kind == qov::kTokEndStatement) || takeRefusedEnd();
  }
  // Takes in the token just read; true while the statement goes on.
  bool more(const Token* t) {
    see(t);
    return !ends(t);
  }
  // A delimiter byte (class 1 to 8): it contributes nothing to unquoted text.
  bool delimiter(const Token* t) const {
    if (!class_ || !t->length) return false;
    int k = class_[static_cast<uint8_t>(t->text[0])];
    return k >= 1 && k <= 8;
  }

 private:
  const uint8_t* class_;
  int depth_ = 0;
};

// Equality without regard to case of a word the user wrote and an upper-case keyword.
bool sameWord(std::string_view written, std::string_view upper);
bool startsWord(std::string_view written, std::string_view upper);

// A token object of the host, freed when the guard ends.
class TokenGuard {
 public:
  explicit TokenGuard(TaskCtx* task) : task_(task), t_(ytokal(task, 0, 0, nullptr, 0, 0)) {
    if (!t_) ytnomem(task);
  }
  ~TokenGuard() { ytokfr(task_, t_); }
  TokenGuard(const TokenGuard&) = delete;
  TokenGuard& operator=(const TokenGuard&) = delete;
  Token* get() const { return t_; }
  Token* operator->() const { return t_; }

 private:
  TaskCtx* task_;
  Token* t_;
};

// A growing text (yjstrct) whose buffer is released when the guard ends, unless taken.
class TextGuard {
 public:
  explicit TextGuard(qov::MemoryPool* pool = nullptr) { s_.pool = pool; }
  ~TextGuard() { clear(); }
  TextGuard(const TextGuard&) = delete;
  TextGuard& operator=(const TextGuard&) = delete;
  MacroString* get() { return &s_; }
  const char* data() const { return s_.text ? s_.text : ""; }
  int32_t length() const { return s_.length; }
  std::string_view view() const { return {data(), static_cast<size_t>(s_.length)}; }
  // Appends or ends the step through ytnomem.
  void append(TaskCtx* task, std::string_view t);
  void appendBlanks(TaskCtx* task, int32_t n);
  void appendToken(TaskCtx* task, const Token* t, bool with_blanks) {
    if (with_blanks) appendBlanks(task, t->blanks);
    append(task, text(t));
  }
  // Hands the buffer over: the caller frees it into the pool the guard was made with.
  char* take() {
    char* p = s_.text;
    s_.text = nullptr;
    s_.length = s_.capacity = 0;
    return p;
  }
  void clear();

 private:
  MacroString s_{};
};

// A statement's text collected token by token, in a buffer of the statement itself while
// it fits (no allocation for the common statement), else in blocks of the global pool.
// Always NUL-ended. A failed allocation ends the step through ytnomem.
template <int32_t Inline>
class LocalText {
 public:
  explicit LocalText(TaskCtx* task) : task_(task) { inline_[0] = 0; }
  ~LocalText() {
    if (p_ != inline_) vmfree_handler(qov::gcb()->global_pool, p_, capacity_, 0);
  }
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;
  const char* data() const { return p_; }
  char* data() { return p_; }
  int32_t length() const { return length_; }
  std::string_view view() const { return {p_, static_cast<size_t>(length_)}; }
  void append(std::string_view t) {
    if (t.empty() || !room(t.size())) return;
    std::memcpy(p_ + length_, t.data(), t.size());
    length_ += static_cast<int32_t>(t.size());
    p_[length_] = 0;
  }
  void appendBlanks(int32_t n) {
    if (n <= 0 || !room(static_cast<size_t>(n))) return;
    std::memset(p_ + length_, ' ', static_cast<size_t>(n));
    length_ += n;
    p_[length_] = 0;
  }
  void appendToken(const Token* t, bool with_blanks) {
    if (with_blanks) appendBlanks(t->blanks);
    append(text(t));
  }

 private:
  // Room for n more bytes and the NUL; false (after ytnomem) when it cannot be had.
  bool room(size_t n) {
    size_t need = static_cast<size_t>(length_) + n + 1;
    if (need <= static_cast<size_t>(capacity_)) return true;
    size_t grown = static_cast<size_t>(capacity_) * 2;
    if (grown < need) grown = (need + 63) / 64 * 64;
    if (grown > INT32_MAX) grown = need;
    if (need > INT32_MAX) {
      ytnomem(task_);
      return false;
    }
    auto* q = static_cast<char*>(vmalcp_handler(qov::gcb()->global_pool, grown, qov::kPoolText));
    if (!q) {
      ytnomem(task_);
      return false;
    }
    std::memcpy(q, p_, static_cast<size_t>(length_) + 1);
    if (p_ != inline_) vmfree_handler(qov::gcb()->global_pool, p_, capacity_, 0);
    p_ = q;
    capacity_ = static_cast<int32_t>(grown);
    return true;
  }

  TaskCtx* task_;
  char* p_ = inline_;
  int32_t length_ = 0;
  int32_t capacity_ = Inline;
  char inline_[Inline];
};

// Frees a block of the environment's pool (evaluator results, yjcatb buffers, values).
void freeEnvText(TaskCtx* task, void* block);

// ---- messages ----
// A message of set 157 with the error or warning status (0: none).
template <typename... A>
void report(int32_t status, int32_t number, A... args) {
  ypmrlog(kSet, number, args...);
  if (status) yyesxc(status);
}
inline int32_t len(std::string_view s) { return static_cast<int32_t>(s.size()); }

// ---- handlers of other modules, reached through the service table ----
enum HandlerSlot : int {
  kSlotDo = 5, kSlotEnd = 7, kSlotEval = 8, kSlotFirst = 10, kSlotGoto = 12, kSlotIf = 13,
  kSlotIntrp = 15, kSlotInvok = 16, kSlotLabel = 18, kSlotMacst = 19,
  kSlotMdnst = 20, kSlotMend = 21, kSlotAutoc = 23, kSlotText = 27, kSlotSysf = 29,
  kSlotCopy = 52, kSlotSysmsc = 58,
};
template <typename F>
F* handler(int slot) {
  return reinterpret_cast<F*>(xmactbl[slot]);
}
// Writes 157/901 with the word and the error status: the handler is not part of this build.
void notProvided(std::string_view word);

// ---- scanner state ----
inline MacroState* macroState(TaskCtx* task) { return symtab::nearestState(task->env); }
// The innermost running macro's frame (the ring's last), or null in open code.
inline qov::ExecFrame* innermostFrame(MacroState* ms) { return ms->frame_ring ? ms->frame_ring->prev : nullptr; }

// Raises the open-code nesting count for the guard's lifetime.
class NestingGuard {
 public:
  explicit NestingGuard(TaskCtx* task) : st_(task->state) { ++st_->open_code_nesting; }
  ~NestingGuard() { --st_->open_code_nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  qov::ScannerState* st_;
};

// Clears the text-collect flag for the guard's lifetime.
class CollectOff {
 public:
  explicit CollectOff(TaskCtx* task) : st_(task->state), saved_(st_->text_collect) { st_->text_collect = 0; }
  ~CollectOff() { st_->text_collect = saved_; }
  CollectOff(const CollectOff&) = delete;
  CollectOff& operator=(const CollectOff&) = delete;

 private:
  qov::ScannerState* st_;
  uint8_t saved_;
};

// Reads the next token without collecting it as definition text (yjnext mode 0).
inline int32_t nextToken(TaskCtx* task, Token* t) { return yjnext(task, t, nullptr, 0); }
// Reads the next token with its delimiters (yjdelta mode 0).
inline int32_t nextDelta(TaskCtx* task, Token* t, int32_t mode = 0) { return yjdelta(task, t, nullptr, mode); }

// The word-scanner settings the dispatcher tests.
inline bool macroOn(TaskCtx* task) { return !task->scanner || task->scanner->macro_on; }
inline bool warnNames(TaskCtx* task) { return task->scanner && task->scanner->warn_names; }
inline bool warnRefs(TaskCtx* task) { return task->scanner && task->scanner->warn_refs; }

// ---- the dispatcher's per-word context, shared with the functions it evaluates ----
struct WordCtx {
  TaskCtx* task;
  MacroState* ms;
  Token* token;              // the scanner's token
  Token* word;               // the word read after the "%"
  qov::MarkRecord marks{};
  int64_t invocation = 0;
  Token* saved = nullptr;
  MacroString* output = nullptr;  // the word's output text
  int32_t restore_start = 0, restore_end = 0;
  int32_t entry_blanks = 0;  // leading blanks of the entry
  int32_t trailing = 0;      // trailing blanks of the text before the word
  bool in_dq = false;        // the word stands inside a double-quoted string
  bool literal_at_entry = false;
  char word_text[34]{};       // the word as written (at most 32 characters kept)
  int32_t word_length = 0;
};

// Output text helpers of the word.
void outAppend(WordCtx& w, std::string_view t);
// work_name := the word as written (at most 16 characters for keywords).
void setWorkName(WordCtx& w);
// Statement marks (yjmark).
inline void setMarks(WordCtx& w) { yjmark(w.task, &w.marks); }

// What the function evaluators return to the dispatcher.
enum class Outcome { Consumed, Result, FunctionResult, Left };

// yjevstr with a report of where mode 2 stopped: at_comma is set when a comma ended it.
int32_t collectArgument(TaskCtx* task, qov::EvalRequest* record, int32_t mode, bool* at_comma);

// Functions and utility statements the dispatcher carries out itself.
Outcome strFunction(WordCtx& w, bool nr);
Outcome quoteFunction(WordCtx& w, bool nr);
Outcome bquoteFunction(WordCtx& w, bool nr);
Outcome unquoteFunction(WordCtx& w);
Outcome superqFunction(WordCtx& w);
Outcome evalFunction(WordCtx& w);
Outcome sysevalfFunction(WordCtx& w);
Outcome functionKeyword(WordCtx& w, int32_t code);
Outcome windowStatement(WordCtx& w, bool display);
Outcome osCommand(WordCtx& w, bool cms);
Outcome listStatement(WordCtx& w);
Outcome runStatement(WordCtx& w);
Outcome oldCommand(WordCtx& w, int32_t code);

}  // namespace oc
