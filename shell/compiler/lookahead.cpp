// yjlooka (slot 47) looks at the next token (or the one after a percent sign) and pushes
// everything it read back with its spacing; yjevstr (slot 9) collects the text of a
// condition or of a function argument. Collection counts 32 bits and refuses a text that
// the record's 16-bit length cannot hold.
#include <optional>

#include "shell/compiler/opencode.h"

namespace oc {
namespace {

// Pushes n blanks as a new level (kPushBack).
void pushBlanks(TaskCtx* task, int32_t n) {
  char local[1536];
  char* area = local;
  if (n > static_cast<int32_t>(sizeof local)) {
    area = static_cast<char*>(vmalcp_handler(symtab::envPool(task->env), static_cast<uint64_t>(n), qov::kPoolText));
    if (!area) ytnomem(task);
  }
  std::memset(area, ' ', static_cast<size_t>(n));
  yjcrel2(task, area, n, qov::kPushBack, 1);
  if (area != local) freeEnvText(task, area);
}

}  // namespace
}  // namespace oc

int32_t yjlooka(qov::TaskCtx* task, const char* word, int32_t length, int32_t mode, int32_t blanks,
                void* buffer, int32_t kind, int32_t subkind) {
  using namespace oc;
  yjnopar(task, 1);
  TokenGuard first(task);
  TokenGuard second(task);
  bool two = false;
  {
    CollectOff off(task);
    yjdelta(task, first.get(), buffer, 3);
    if (mode == 1 && isChar(first.get(), '%')) {
      yjdelta(task, second.get(), buffer, 3);
      two = true;
    }
  }
  Token* seen = two ? second.get() : first.get();
  int32_t match = 0;
  if (mode != 1 || two) {
    if (length > 0) match = seen->length == length && wzsxeqn(seen->text, seen->length, word, length) ? 1 : 0;
    else match = seen->kind == kind && seen->subkind == subkind ? 1 : 0;
  }
  Token* f = first.get();
  bool at_end = endOfInput(f);
  if (mode == 0 && blanks > 0) {
    pushBlanks(task, blanks);
    yhsdqb(task, task->input, "%", 1);
    if (!at_end) yhsdqb(task, task->input, f->text, f->length);
  } else if (mode == 0) {
    yjcrel2(task, "%", 1, qov::kPushBack, 1);
    if (!at_end) {
      TextGuard again(symtab::envPool(task->env));
      again.appendToken(task, f, true);
      yhsdqb(task, task->input, again.data(), again.length());
    }
  } else if (!at_end) {
    if (f->blanks > 0) {
      pushBlanks(task, f->blanks);
      yhsdqb(task, task->input, f->text, f->length);
    } else {
      yjcrel2(task, f->text, f->length, qov::kPushBack, 1);
    }
  }
  if (two && !endOfInput(second.get())) {
    TextGuard again(symtab::envPool(task->env));
    again.appendToken(task, second.get(), true);
    yhsdqb(task, task->input, again.data(), again.length());
  }
  yjnopar(task, -1);
  return match;
}

namespace oc {
int32_t collectText(TaskCtx* task, qov::EvalRequest* record, void* buffer, int32_t mode, bool* at_comma,
                    Token* token = nullptr);
}

int32_t yjevstr(qov::TaskCtx* task, qov::EvalRequest* record, void* buffer, int32_t mode) {
  bool at_comma = false;
  return oc::collectText(task, record, buffer, mode, &at_comma);
}

namespace oc {

int32_t collectArgument(TaskCtx* task, qov::EvalRequest* record, int32_t mode, bool* at_comma) {
  return collectText(task, record, nullptr, mode, at_comma);
}

namespace {

// The text being collected: in the frame while it is short (most conditions and
// expressions), in a pool text past that.
class Collected {
 public:
  explicit Collected(TaskCtx* task) : task_(task), spill_(symtab::envPool(task->env)) {}
  int32_t length() const { return spilled_ ? spill_.length() : n_; }
  void appendToken(const Token* t) {
    int32_t need = t->blanks + t->length;
    if (!spilled_ && need <= kRoom - n_) {
      std::memset(local_ + n_, ' ', t->blanks);
      std::memcpy(local_ + n_ + t->blanks, t->text, t->length);
      n_ += need;
      return;
    }
    if (!spilled_) {
      spilled_ = true;
      if (n_ > 0) spill_.append(task_, std::string_view(local_, static_cast<size_t>(n_)));
    }
    spill_.appendToken(task_, t, true);
  }
  void append(const char* p, int32_t n) {
    if (!spilled_ && n <= kRoom - n_) {
      std::memcpy(local_ + n_, p, static_cast<size_t>(n));
      n_ += n;
      return;
    }
    if (!spilled_) {
      spilled_ = true;
      if (n_ > 0) spill_.append(task_, std::string_view(local_, static_cast<size_t>(n_)));
    }
    spill_.append(task_, std::string_view(p, static_cast<size_t>(n)));
  }
  // The text as a block of the environment's pool (NUL-terminated).
  char* take() {
    if (spilled_) return spill_.take();
    auto* p = static_cast<char*>(vmalcp_handler(symtab::envPool(task_->env), static_cast<uint64_t>(n_) + 1, qov::kPoolText));
    if (!p) ytnomem(task_);
    std::memcpy(p, local_, static_cast<size_t>(n_));
    p[n_] = 0;
    return p;
  }

 private:
  static constexpr int32_t kRoom = 512;
  TaskCtx* task_;
  char local_[kRoom];
  int32_t n_ = 0;
  bool spilled_ = false;
  TextGuard spill_;
};

}  // namespace

// token: a token object of the caller's to read with (else one of its own).
int32_t collectText(TaskCtx* task, qov::EvalRequest* record, void* buffer, int32_t mode, bool* at_comma,
                    Token* token) {
  qov::ScannerState* st = task->state;
  MacroState* ms = macroState(task);
  st->condition_collect = 1;
  ++st->condition_nesting;
  uint8_t saved_byte = st->evstr_byte;
  st->evstr_byte = 0;
  std::optional<TokenGuard> own;
  if (!token) token = own.emplace(task).get();
  struct {
    Token* tok;
    Token* get() const { return tok; }
    Token* operator->() const { return tok; }
  } t{token};
  auto read = [&](int32_t read_mode) {
    CollectOff off(task);
    int16_t field = st->collect_field;
    st->collect_field = 0;
    yjdelta(task, t.get(), buffer, read_mode);
    st->collect_field = field;
  };
  Collected text(task);
  bool stopped_at_semicolon = false;
  read(0);
  t->blanks = 0;
  bool collect = true;
  if (mode == 0 && (isChar(t.get(), ';') || endsStatement(t.get()))) {
    collect = false;
    stopped_at_semicolon = t->kind == qov::kTokEndStatement;
  }
  if (mode == 2 && isChar(t.get(), ',')) {
    collect = false;
    *at_comma = true;
  }
  if (mode != 0 && endOfInput(t.get())) collect = false;
  int32_t depth = mode == 0 ? 0 : 1;
  while (collect) {
    if (endOfInput(t.get())) break;
    if (mode == 0 && t->kind == qov::kTokEndStatement) {
      stopped_at_semicolon = true;
      break;
    }
    if (mode == 2 && isChar(t.get(), ',')) {  // at any depth
      *at_comma = true;
      break;
    }
    bool single = t->length == 1 && t->kind != qov::kTokString;
    if (single && t->text[0] == '(') ++depth;
    if (single && t->text[0] == ')') --depth;
    if (single && t->text[0] == '%') {
      // The look-ahead puts the percent sign and the next word back on the input.
      bool then = yjlooka(task, "THEN", 4, 0, t->blanks, buffer, 0, 0) != 0;
      if (then && mode == 0 && depth <= 0) break;  // %THEN stays for the %IF compiler
      read(3);
    }
    if (mode != 0 && depth <= 0) break;  // the closing parenthesis
    // Past the limit the rest is read to its end but no longer kept.
    if (text.length() <= 0xffff) text.appendToken(t.get());
    // A run of plain characters after it is the text its tokens would give.
    const char* run = nullptr;
    int32_t run_length;
    {
      CollectOff off(task);
      run_length = yjplain(task, &run, &run_length);
    }
    if (run_length > 0 && text.length() <= 0xffff) text.append(run, run_length);
    read(0);
  }
  int32_t result = mode == 2 && isChar(t.get(), ')') ? 1 : 0;
  record->text = nullptr;
  record->length = 0;
  if (text.length() > 0xffff) {
    report(kErrorStatus, kMsgTextTooLong);
  } else if (text.length() > 0) {
    record->length = static_cast<uint16_t>(text.length());
    record->text = text.take();
  }
  st->condition_collect = 0;
  st->evstr_byte = saved_byte;
  if (mode == 0 && stopped_at_semicolon) {
    report(0, 141);
    if (ms && !ms->not_compiled_noted) report(0, 105);
    yyesxc(kErrorStatus);
    if (ms) {
      ms->not_compiled_noted = 1;
      ms->autocall_reading = 0;
    }
    st->handler_running = 0;
  }
  --st->condition_nesting;
  return result;
}

}  // namespace oc
