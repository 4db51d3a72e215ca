// The functions the dispatcher evaluates where they stand: the quoting functions (%STR,
// %NRSTR, %QUOTE, %NRQUOTE, %BQUOTE, %NRBQUOTE, %UNQUOTE, %SUPERQ), %EVAL and %SYSEVALF
// (through the evaluator's slot 8) and the glue of the function keywords (slot 29).
#include "shell/compiler/keywords.h"
#include "shell/compiler/opencode.h"

namespace oc {
int32_t collectText(TaskCtx* task, qov::EvalRequest* record, void* buffer, int32_t mode, bool* at_comma,
                    Token* token);
namespace {

using EvalFn = int32_t(TaskCtx*, qov::EvalRequest*, void*, int32_t);
using SysfFn = void(TaskCtx*, int32_t, Token*, MacroString*);

char quoteChar(const WordCtx& w, int index) { return static_cast<char>(w.ms->quote_chars[index]); }

// Pushes a text as the word's result (rescanned by the scanner).
void pushResult(TaskCtx* task, std::string_view t) {
  if (!t.empty()) yjcrel2(task, t.data(), len(t), qov::kPushRescan, 1);
}

struct ConversionType {
  char name[10];
  uint16_t length;
  uint32_t code;
};
static_assert(sizeof(ConversionType) == 16);
constexpr ConversionType kConversions[] = {
    {"TRUNCATE", 8, qov::kConvTruncate}, {"INTEGER", 7, qov::kConvInteger},
    {"BOOLEAN", 7, qov::kConvBoolean},   {"FLOOR", 5, qov::kConvFloor},
    {"CEIL", 4, qov::kConvCeil},         {"ROUND", 5, qov::kConvRound},
    {"DEFAULT", 7, qov::kConvDefault},
};

// The conversion code of a %SYSEVALF type: the first entry the (upper-cased) type begins.
uint32_t conversionCode(std::string_view type) {
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  for (const ConversionType& c : kConversions) {
    size_t n = type.size() < c.length ? type.size() : c.length;
    if (type.size() <= c.length && std::string_view(c.name, n) == type.substr(0, n)) return c.code;
  }
  return 0;
}

// Evaluates a collected expression through slot 8 and appends its result to the output.
void evaluate(WordCtx& w, qov::EvalRequest& expr, uint32_t flags, std::string_view word) {
  auto* eval = handler<EvalFn>(kSlotEval);
  if (!eval) {
    freeEnvText(w.task, expr.text);
    expr.text = nullptr;
    notProvided(word);
    return;
  }
  eval(w.task, &expr, nullptr, static_cast<int32_t>(flags));
  if (expr.result) outAppend(w, std::string_view(expr.result, expr.result_length));
  freeEnvText(w.task, expr.result);
  freeEnvText(w.task, expr.text);
}

// Saves scanner special settings and restores them when the guard ends.
class SpecialSettings {
 public:
  SpecialSettings(TaskCtx* task, std::initializer_list<std::pair<int32_t, int32_t>> set) : task_(task) {
    for (auto [k, v] : set) {
      saved_[n_++] = {k, yttkqsp(task, k)};
      yttksp(task, k, v);
    }
  }
  ~SpecialSettings() {
    while (n_ > 0) {
      --n_;
      yttksp(task_, saved_[n_].first, saved_[n_].second);
    }
  }
  SpecialSettings(const SpecialSettings&) = delete;
  SpecialSettings& operator=(const SpecialSettings&) = delete;

 private:
  TaskCtx* task_;
  std::pair<int32_t, int32_t> saved_[4];
  int n_ = 0;
};

// 157/205 with the function as written, percent sign first.
void missingParenthesis(const WordCtx& w) {
  char name[34] = "%";
  std::memcpy(name + 1, w.word_text, static_cast<size_t>(w.word_length < 32 ? w.word_length : 32));
  report(kErrorStatus, 205, w.word_length + 1, name);
}

// Discards the rest of a statement in error; inside another statement (a %PUT or %LET
// reading its text) the ";" stays, so that the enclosing statement ends there too.
void discardKeepingEnd(TaskCtx* task, const Token* t) {
  if (endsStatement(t)) {
    if (t->kind == qov::kTokEndStatement && task->state->handler_running) yjcrel2(task, ";", 1, qov::kPushBack, 1);
    return;
  }
  yjdr(task, 0);
  if (task->state->handler_running) yjcrel2(task, ";", 1, qov::kPushBack, 1);
}

// Reads the "(" of %EVAL or %SYSEVALF with macro calls switched off and leaves them off
// for the caller to collect the expression; without "(" it writes the message, switches
// them back on, discards the statement and gives false.
// t: the token to read with.
bool openExpression(TaskCtx* task, int32_t status, int32_t number, Token* t) {
  yjfoff(task);
  yjdelne(task, t, nullptr, 0);
  if (isChar(t, '(')) return true;
  report(status, number);
  yjfon(task);
  discardKeepingEnd(task, t);
  return false;
}

bool openExpression(TaskCtx* task, int32_t status, int32_t number) {
  TokenGuard t(task);
  return openExpression(task, status, number, t.get());
}

}  // namespace

Outcome strFunction(WordCtx& w, bool nr) {
  TaskCtx* task = w.task;
  qov::ScannerState* st = task->state;
  // A %STR inside the argument of another gives the outer one its mode and flag back.
  struct Restore {
    MacroState* ms;
    qov::ScannerState* st;
    int32_t mode;
    uint8_t nrstr;
    ~Restore() {
      ms->quote_mode = mode;
      st->nrstr = nrstr;
    }
  } restore{w.ms, st, w.ms->quote_mode, st->nrstr};
  w.ms->quote_mode = nr ? 2 : 1;
  yjnopar(task, 1);
  CollectOff off(task);
  TokenGuard t(task);
  yjdelne(task, t.get(), nullptr, 0);
  if (!isChar(t.get(), '(')) {
    yjnopar(task, -1);
    report(kErrorStatus, 14);
    ++w.ms->def_errors;
    setMarks(w);
    w.ms->quote_mode = 0;
    return Outcome::Consumed;
  }
  yjfoff(task);
  TextGuard arg;
  arg.appendBlanks(task, w.trailing);
  int32_t open_at = arg.length();
  arg.append(task, "(");
  if (nr) st->nrstr = 1;
  bool closed = false, quote_end = false;
  for (int32_t depth = 1;;) {
    yjdelta(task, t.get(), nullptr, 1);
    if (endOfInput(t.get())) break;
    if (w.in_dq && isChar(t.get(), '"')) {
      quote_end = true;
      break;
    }
    arg.appendToken(task, t.get(), true);
    if (isChar(t.get(), '(')) ++depth;
    if (isChar(t.get(), ')') && --depth < 1) {
      closed = true;
      break;
    }
  }
  st->nrstr = 0;
  if (!closed) {
    if (quote_end) yjcrel2(task, "\"", 1, qov::kPushBack, 1);
    missingParenthesis(w);
  }
  yjnopar(task, -1);
  yjfon(task);
  yjfapls(task, arg.get(), nr ? 2 : 1, nr && w.in_dq ? 3 : 1);
  w.ms->quote_mode = 0;
  // An unclosed argument keeps its last character and gets the closing delimiter after it.
  if (closed) {
    arg.get()->text[arg.length() - 1] = quoteChar(w, qov::kQStrClose);
  } else {
    char close = quoteChar(w, qov::kQStrClose);
    arg.append(task, std::string_view(&close, 1));
  }
  arg.get()->text[open_at] = quoteChar(w, qov::kQStrOpen);
  setWorkName(w);
  pushResult(task, arg.view());
  setMarks(w);
  return Outcome::Consumed;
}

Outcome quoteFunction(WordCtx& w, bool nr) {
  NestingGuard nesting(w.task);
  int32_t c = static_cast<uint8_t>(quoteChar(w, nr ? qov::kQNrquote : qov::kQQuote));
  if (yjfbgin(w.task, w.token, 0, c, w.in_dq ? 1 : 0) == 1) return Outcome::Consumed;
  return Outcome::Result;
}

Outcome bquoteFunction(WordCtx& w, bool nr) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  yjnopar(task, 1);
  TokenGuard t(task);
  yjdelne(task, t.get(), nullptr, 0);
  if (!isChar(t.get(), '(')) {
    yjnopar(task, -1);
    report(kErrorStatus, 14);
    return Outcome::Consumed;
  }
  yttsquo(task, 1);
  yttssq(task, 1);
  CollectOff off(task);
  // The argument is read once, resolved as it is read, as if its text had been pushed to be
  // resolved: macro calls act whatever the caller switched off, and only parentheses of the
  // argument's own text count (not those of values or results pushed above it). Reading it
  // raw first and then again resolved would read a nested argument once per level.
  yjnopar(task, -1);
  int32_t saved_calls_off = task->state->calls_off;
  task->state->calls_off = 0;
  int32_t base = task->input ? task->input->depth : 0;
  TextGuard resolved;
  resolved.append(task, "(");
  for (int32_t depth = 1; depth > 0;) {
    yjdelta(task, t.get(), nullptr, 0);
    if (endOfInput(t.get())) {
      // The error path leaves what the normal path leaves: the suspension levels and the
      // caller's switched-off macro calls.
      task->state->calls_off = saved_calls_off;
      yttssq(task, -1);
      yttsquo(task, -1);
      missingParenthesis(w);
      return Outcome::Consumed;
    }
    resolved.appendToken(task, t.get(), true);
    bool own = !task->input || task->input->depth <= base;
    if (own && isChar(t.get(), '(')) ++depth;
    if (own && isChar(t.get(), ')')) --depth;
  }
  task->state->calls_off = saved_calls_off;
  yjfapls(task, resolved.get(), nr ? 6 : 4, 1);
  yttssq(task, -1);
  yttsquo(task, -1);
  if (resolved.length() >= 2) {
    resolved.get()->text[resolved.length() - 1] = quoteChar(w, qov::kQBquoteClose);
    resolved.get()->text[0] = quoteChar(w, nr ? qov::kQNrbquoteOpen : qov::kQBquoteOpen);
  }
  setWorkName(w);
  pushResult(task, resolved.view());
  setMarks(w);
  return Outcome::Consumed;
}

Outcome unquoteFunction(WordCtx& w) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  yjnopar(task, 1);
  CollectOff off(task);
  TokenGuard t(task);
  yjnext(task, t.get(), nullptr, 0);
  if (!isChar(t.get(), '(')) {
    yjnopar(task, -1);
    report(kErrorStatus, 14);
    return Outcome::Consumed;
  }
  QuoteDepth quotes(w.ms->quote_class);
  yjfpush(task, 8);
  bool level_open = true;
  int32_t depth = 1;
  for (bool first = true;; first = false) {
    yjdelta(task, t.get(), nullptr, 0);
    if (endOfInput(t.get())) break;
    if (isChar(t.get(), ')') && t->kind == qov::kTokSpecial && depth == 1) {
      yjfclos(task, t.get());  // closes the function's own level
      level_open = false;
      break;
    }
    if (isChar(t.get(), '(')) ++depth;
    if (isChar(t.get(), ')')) --depth;
    for (int32_t b = first ? 0 : t->blanks; b > 0; --b) outAppend(w, " ");
    if (quotes.delimiter(t.get())) continue;  // a delimiter gives only its blanks
    yjundlt(task, t.get());
    outAppend(w, text(t.get()));
  }
  if (level_open && yjftop(task) == 8) yjfclos(task, t.get());
  yjnopar(task, -1);
  setMarks(w);
  return Outcome::Result;
}

Outcome superqFunction(WordCtx& w) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  TokenGuard t(task);
  yjdelne(task, t.get(), nullptr, 3);
  if (!isChar(t.get(), '(')) {
    report(kErrorStatus, 14);
    return Outcome::Result;
  }
  TextGuard name;
  yjdelne(task, t.get(), nullptr, 3);
  bool is_name = isName(t.get()) && t->length <= 32;
  name.appendToken(task, t.get(), false);
  if (!isChar(t.get(), ')') && !endOfInput(t.get())) yjdelta(task, t.get(), nullptr, 3);
  if (is_name && isChar(t.get(), ')')) {
    char* value = nullptr;
    int32_t length = 0;
    int32_t rc = yjsymgc(task, name.data(), name.length(), &value, &length, 'N', nullptr);
    if (rc > 0) {
      TextGuard quoted;
      quoted.append(task, std::string_view(value ? value : "", static_cast<size_t>(length)));
      freeEnvText(task, value);
      yjfapls(task, quoted.get(), 6, 0);
      char close = quoteChar(w, qov::kQBquoteClose), open = quoteChar(w, qov::kQNrbquoteOpen);
      quoted.append(task, std::string_view(&close, 1));
      setWorkName(w);
      yjcrel2(task, &open, 1, qov::kPushRescan, 1);
      yhsdqb(task, task->input, quoted.data(), quoted.length());
      setMarks(w);
      return Outcome::FunctionResult;
    }
    freeEnvText(task, value);
    if (warnRefs(task)) report(kWarningStatus, 8, name.length(), name.data());
    return Outcome::Consumed;
  }
  // Not a single name: the argument up to ")" is the message's text.
  while (!isChar(t.get(), ')') && !endOfInput(t.get())) {
    name.appendToken(task, t.get(), true);
    yjdelta(task, t.get(), nullptr, 3);
  }
  report(kErrorStatus, 35, name.length(), name.data());
  return Outcome::Consumed;
}

Outcome evalFunction(WordCtx& w) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  TokenGuard t(task);  // reads the "(" and then the expression
  if (!openExpression(task, kErrorStatus, 6, t.get())) return Outcome::Consumed;
  qov::EvalRequest expr{};
  bool at_comma = false;
  collectText(task, &expr, nullptr, 1, &at_comma, t.get());
  {
    SpecialSettings settings(task, {{14, 1}});
    evaluate(w, expr, qov::kEvalInteger, "EVAL");
    yjfon(task);
  }
  setMarks(w);
  return Outcome::Result;
}

Outcome sysevalfFunction(WordCtx& w) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  if (!openExpression(task, 0, 218)) return Outcome::Consumed;
  qov::EvalRequest expr{}, type{};
  bool at_comma = false;
  collectArgument(task, &expr, 2, &at_comma);
  if (at_comma) {
    at_comma = false;
    collectArgument(task, &type, 2, &at_comma);
    if (at_comma) {
      qov::EvalRequest rest{};
      yjevstr(task, &rest, nullptr, 1);
      report(0, 242);
      freeEnvText(task, rest.text);
    }
  }
  SpecialSettings settings(task, {{14, 1}});
  uint32_t code = 0;
  if (type.text && type.length > 0) {
    wzstrup(type.text, type.length);
    code = conversionCode(std::string_view(type.text, type.length));
    if (!code) report(0, 223, static_cast<int32_t>(type.length), type.text);
  }
  freeEnvText(task, type.text);
  evaluate(w, expr, code | qov::kEvalFloat, "SYSEVALF");
  yjfon(task);
  setMarks(w);
  return Outcome::Result;
}

Outcome functionKeyword(WordCtx& w, int32_t code) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  bool quoted = (code >= kwQSUBSTR && code <= kwQSYSFUNC) || (code >= kwQKSUBSTR && code <= kwQKLEFT);
  int32_t base = code >= kwQSUBSTR && code <= kwQSYSFUNC ? code - 7 : code >= kwQKSUBSTR ? code - 5 : code;
  auto* sysf = handler<SysfFn>(kSlotSysf);
  if (!sysf) {
    notProvided(std::string_view(w.word_text, static_cast<size_t>(w.word_length)));
    return Outcome::Consumed;
  }
  TextGuard result;
  {
    SpecialSettings settings(task, {{14, 1}, {27, 0}, {28, 0}, {3, 0}});
    sysf(task, base, w.word, result.get());
  }
  if (!quoted) {
    outAppend(w, result.view());
  } else {
    yjfapls(task, result.get(), 6, 0);
    setWorkName(w);
    char open = quoteChar(w, qov::kQNrbquoteOpen), close = quoteChar(w, qov::kQBquoteClose);
    yjcrel2(task, &open, 1, qov::kPushRescan, 1);
    result.append(task, std::string_view(&close, 1));
    yhsdqb(task, task->input, result.data(), result.length());
  }
  setMarks(w);
  return Outcome::FunctionResult;
}

}  // namespace oc
