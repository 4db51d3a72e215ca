// The open-code utility statements the dispatcher carries out through host services:
// %WINDOW and %DISPLAY, %CMS and %TSO, %LIST, %RUN and the old-style macro commands (ACT,
// DEACT, DEL, LISTM and their long forms). Each raises the open-code nesting count once
// while it runs.
#include "shell/compiler/keywords.h"
#include "shell/compiler/opencode.h"

namespace oc {
namespace {

constexpr int32_t kRunModeWindowing = 1002;
constexpr int32_t kDisplayShow = 3, kDisplayFinish = 4;

bool macroRunning(MacroState* ms) { return ms->scope_array && ms->scope_array[0].depth > 0; }

// Reads a number token of %LIST; false when the token is not a number.
bool lineNumber(const Token* t, int64_t* value) {
  return t->kind == qov::kTokNumber && wzrlchr(t->text, t->length, 0, value) == 0;
}

}  // namespace

Outcome windowStatement(WordCtx& w, bool display) {
  TaskCtx* task = w.task;
  qov::ScannerState* st = task->state;
  if (st->special[11]) {
    st->handler_running = 0;
    report(kErrorStatus, 164);
    yjdr(task, 0);
    return Outcome::Consumed;
  }
  bool other_task = task->scanner && task->scanner->task && task->scanner->task != task;
  qov::ExecFrame* inner = innermostFrame(w.ms);
  bool invoked_by_display = display && inner && task->scanner && task->scanner->display_task &&
                            inner->caller_ctx == task->scanner->display_task;
  if (other_task || invoked_by_display) {
    report(kErrorStatus, 178);
    yjdr(task, 0);
    return Outcome::Consumed;
  }
  if (!display) {
    ytokcop(task, w.token);
    yttksvf(task, 'S');
    int32_t settings[2] = {st->token_settings[0], st->token_settings[1]};
    st->token_settings[0] = 0;
    uint8_t field = st->macro_byte;
    st->macro_byte = 0;
    qov::EnvCtx* env = task->env;
    yyixcmp("QOVXWIND", 1, &env, 0);
    st->macro_byte = field;
    st->token_settings[0] = settings[0];
    st->token_settings[1] = settings[1];
    yttksvf(task, 'R');
    ytokres(task, w.token, 2);
  } else {
    yttksvf(task, 'S');
    double mode = 0;
    yyrngef("RUNMODE", 7, 0, 0, qov::kOptionReadByName, &mode, nullptr, task->env);
    bool windowing = static_cast<int32_t>(mode) == kRunModeWindowing;
    if (windowing) yytdspt(task, kDisplayShow);
    else yjdisp(task);
    yttksvf(task, 'R');
    if (!macroRunning(w.ms)) {
      if (windowing) yytdspt(task, kDisplayFinish);
      else yjdispt(task->env);
    }
  }
  st->handler_running = 0;
  yhqrel(task, -1, 4);
  return Outcome::Consumed;
}

Outcome osCommand(WordCtx& w, bool cms) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  char* scp = nullptr;
  int32_t length = 0;
  yjsymgc(task, "SYSSCP", 6, &scp, &length, 'N', nullptr);
  std::string_view system(scp ? scp : "", static_cast<size_t>(length));
  bool runs = system == (cms ? "CMS" : "OS");
  freeEnvText(task, scp);
  if (!runs) {
    yjdr(task, 0);
    return Outcome::Consumed;
  }
  // The command is the statement's text with its macro quoting removed: a quoted ";"
  // belongs to the command, and no quoting byte reaches the system.
  TokenGuard t(task);
  char* command = nullptr;
  TextGuard joined;
  QuoteDepth quotes(w.ms->quote_class);
  for (nextToken(task, t.get()); quotes.more(t.get()); nextToken(task, t.get())) {
    if (quotes.delimiter(t.get())) {
      if (joined.length() > 0) joined.appendBlanks(task, t->blanks);
      continue;
    }
    yjundlt(task, t.get());
    joined.appendToken(task, t.get(), joined.length() > 0);
  }
  if (joined.length() > 0) command = joined.get()->text;
  yzoscmd(task, command, &w.ms->rc_value);
  return Outcome::Consumed;
}

Outcome listStatement(WordCtx& w) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  TokenGuard t(task);
  int64_t from = -1, to = -1;
  nextToken(task, t.get());
  if (lineNumber(t.get(), &from)) {
    nextToken(task, t.get());
    if (isChar(t.get(), '-') || isChar(t.get(), ':')) {
      nextToken(task, t.get());
      if (lineNumber(t.get(), &to)) nextToken(task, t.get());
    }
  }
  if (!(t->kind == qov::kTokEndStatement)) {
    report(kErrorStatus, 171, static_cast<int32_t>(t->length), t->text);
    if (!endsStatement(t.get())) yjdr(task, 0);
    return Outcome::Consumed;
  }
  int64_t held = task->input ? task->input->lines_read : 0;
  auto held32 = static_cast<int32_t>(held);
  if (from > held) {
    report(kErrorStatus, 170, held32);
    return Outcome::Consumed;
  }
  if (from == -1 && to == -1) {
    from = 1;
    to = held;
  } else if (to == -1) {
    to = from;
  } else if (from == -1) {
    from = 1;
  }
  if (from < 1) {
    report(kErrorStatus, 172, held32);
    return Outcome::Consumed;
  }
  // No line lies past the held ones, so a larger end is the last held line; this also
  // keeps the end inside the 32-bit range the listing service takes.
  if (to > held) to = held;
  for (int64_t n = from;; ++n) {
    const char* line = nullptr;
    int32_t line_length = 0;
    int32_t rc = yhqrsl(task->env, static_cast<int32_t>(n), static_cast<int32_t>(to), 0, &line, &line_length);
    if (rc == 0) {
      char digits[24];
      int32_t width = zlwidth(static_cast<uint64_t>(n));
      wzclchr(n, digits, width);
      ypsllog("%8h  %*s %*s", 12, width, digits, line_length, line);
      continue;
    }
    if (rc == 2) break;
    yyesxc(kErrorStatus);
    if (rc == 1) report(0, 174);
    else if (rc > 2) report(0, 173);
    else if (rc == -1) report(0, 172, held32);
    else if (rc == -4) report(0, 177);
    else if (rc != -3) report(0, 170, held32);
    break;
  }
  return Outcome::Consumed;
}

Outcome runStatement(WordCtx& w) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  TokenGuard t(task);
  nextToken(task, t.get());
  // This host has no interactive or included collection for %RUN to end: any text after
  // it before ";" is the only thing it checks.
  if (t->kind != qov::kTokEndStatement && t->kind != qov::kTokEndInput && t->subkind != qov::kSubEndMarker) {
    report(kWarningStatus, 185);
    yjdr(task, 0);
  }
  return Outcome::Consumed;
}

Outcome oldCommand(WordCtx& w, int32_t code) {
  TaskCtx* task = w.task;
  NestingGuard nesting(task);
  qov::ScannerState* st = task->state;
  st->command_operand = 1;
  using OldFn = int32_t(TaskCtx*, const char*);
  OldFn* action = code == kwACT || code == kwACTIVATE         ? ytoldac
                  : code == kwDEACT || code == kwDEACTIVATE ? ytoldda
                  : code == kwDEL || code == kwDELETE       ? ytolddl
                                                            : ytoldls;
  bool lists = code == kwLISTM || code == kwMLIST;
  TokenGuard t(task);
  int operands = 0;
  QuoteDepth quotes(w.ms->quote_class);
  for (nextToken(task, t.get()); quotes.more(t.get()); nextToken(task, t.get())) {
    if (quotes.delimiter(t.get())) continue;
    ++operands;
    // An operand longer than a name field is refused: its first 8 characters may name
    // another macro.
    if (t->length > 8) {
      report(kErrorStatus, kMsgOperandTooLong, static_cast<int32_t>(t->length), t->text);
      continue;
    }
    char name[9] = "        ";
    std::memcpy(name, t->text, t->length);
    action(task, name);
  }
  if (operands == 0) {
    if (lists) ytoldls(task, nullptr);
    else report(kErrorStatus, 206);
  }
  st->command_operand = 0;
  st->command_neighbour = 0;
  return Outcome::Consumed;
}

}  // namespace oc
