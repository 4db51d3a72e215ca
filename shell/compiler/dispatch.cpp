// yjoch, the macro word dispatcher (slot 46): called by the word scanner at every macro
// trigger, it reads the word after the percent sign and executes, compiles, evaluates or
// leaves it. Handlers of other modules are reached through their service-table slots; a null
// slot is reported as "not provided" and the statement is discarded.
#include <cstdio>
#include <cstring>

#include "shell/compiler/compile.h"
#include "shell/compiler/keywords.h"
#include "shell/compiler/opencode.h"
#include "shell/symbols/nesting.h"

namespace oc {
namespace {

using qov::ExecFrame;
using qov::NameRecord;
using qov::ScannerState;

using IncFn = int32_t(TaskCtx*, Token*, int32_t, int32_t);
using MacstFn = int32_t(TaskCtx*, Token*, void*, void**, void**, int32_t, const char*);
using MendFn = int32_t(TaskCtx*);
using IfDoFn = int32_t(TaskCtx*, void*, void*, void*);
using EndFn = int32_t(TaskCtx*, void*, void*);
using GotoFn = int32_t(TaskCtx*, void*, int32_t);
using LabelFn = int32_t(TaskCtx*, NameRecord*);
using InvokFn = int32_t(TaskCtx*, void**, NameRecord*);
using FirstFn = int32_t(TaskCtx*, void*, int32_t, NameRecord*);
using AutocFn = int32_t(TaskCtx*, NameRecord*);
using IntrpFn = int32_t(TaskCtx*, int32_t);
using TextFn = int32_t(TaskCtx*, Token*);
using CopyFn = int32_t(TaskCtx*, Token*, void*, int32_t, const char*);
using SysmscFn = int32_t(TaskCtx*, Token*, void*, int32_t);
using HookFn = void(TaskCtx*, Token*, int32_t);
}  // namespace
}  // namespace oc
extern "C" {
int32_t yjsysmex(qov::TaskCtx* task, qov::Token* token, qov::MacroString* result);
int32_t yjsysmxi(qov::TaskCtx* task, qov::Token* token, qov::MacroString* result);
int32_t yjsysmdl(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t run_now);
}
namespace oc {
namespace {

// An empty text counts as blank too, so callers need no separate test for it.
bool allBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ') return false;
  return true;
}

// Set when open code refuses a nested statement and pushes a ";" back, so that the reader of the
// outer statement can learn why it ended. It is kept per thread and lasts only until it is taken
// or the next dispatch starts.
thread_local bool refused_end = false;

// The words that read a parenthesised argument, in which further macro words nest.
bool functionWord(int32_t code) {
  // nameWord() lets only these words act inside a %STR or %NRSTR argument, and keyword() counts
  // function nesting by them. A function handled in keyword() but not listed here remains plain
  // text in such an argument.
  switch (code) {
    case kwEVAL: case kwSYSEVALF: case kwSTR: case kwNRSTR: case kwQUOTE: case kwNRQUOTE:
    case kwBQUOTE: case kwNRBQUOTE: case kwUNQUOTE: case kwSUPERQ:
    case kwLENGTH: case kwINDEX: case kwSUBSTR: case kwSCAN: case kwUPCASE: case kwSYSFUNC:
    case kwSYSGET: case kwLOOKTHRU: case kwKLENGTH: case kwKINDEX: case kwKSUBSTR: case kwKSCAN:
    case kwKUPCASE: case kwKCMPRES: case kwKLEFT: case kwQSUBSTR: case kwQSCAN: case kwQUPCASE:
    case kwQSYSFUNC: case kwQKSUBSTR: case kwQKSCAN: case kwQKUPCASE: case kwQKCMPRES: case kwQKLEFT:
      return true;
    default:
      return false;
  }
}

// Only addresses are compared and f itself is not read, so the test also works for a frame that
// has already been released. The walk ends at a null link or back at the head.
bool frameAlive(MacroState* ms, const ExecFrame* f) {
  ExecFrame* head = ms->frame_ring;
  if (!head || !f) return false;
  ExecFrame* p = head;
  do {
    if (p == f) return true;
    p = p->next;
  } while (p && p != head);
  return false;
}

// One dispatch: the state of the word between entry and finishing.
class Dispatch {
 public:
  Dispatch(TaskCtx* task, MacroState* ms, Token* token) : w_{task, ms, token, nullptr}, st_(task->state) {}
  ~Dispatch() {
    if (output_.text)
      vmfree_handler(output_.pool ? output_.pool : qov::gcb()->global_pool, output_.text, output_.capacity, 0);
  }
  Dispatch(const Dispatch&) = delete;
  Dispatch& operator=(const Dispatch&) = delete;
  int32_t run();

 private:
  // finish() acts on these. Consumed drops the word and its statement, and Result and
  // FunctionResult both push the output for scanning again. Left rewinds the input so that the
  // word is read as text, and DiscardSemicolon drops the statement and yields a single ";".
  enum class End { Consumed, Result, FunctionResult, Left, DiscardSemicolon };

  void entry();
  bool readWord(bool first_pass);
  End specialWord();
  End nameWord(int32_t code);
  End keyword(int32_t code, int32_t exact);
  End macroCall();
  int32_t finish(End how);

  // Re-entry guard: runs body under the handler-running flag, or reports the re-entry.
  template <typename F>
  End guarded(F&& body);
  End reentry();

  End discardWith(int32_t number, bool with_word, int32_t status = kErrorStatus) {
    if (with_word) report(status, number, w_.word_length, w_.word_text);
    else report(status, number);
    yjdr(w_.task, 0);
    return End::Consumed;
  }
  End notProvidedDiscard() {
    notProvided(word());
    yjdr(w_.task, 0);
    return End::Consumed;
  }
  // The flag limits message 105 to one per definition, however many of its statements fail.
  void once105() {
    if (!w_.ms->not_compiled_noted) {
      report(0, 105);
      w_.ms->not_compiled_noted = 1;
    }
  }
  void hook(int32_t what) {
    if (w_.ms->event_hook) reinterpret_cast<HookFn*>(w_.ms->event_hook)(w_.task, w_.token, what);
  }
  std::string_view word() const { return {w_.word_text, static_cast<size_t>(w_.word_length)}; }
  bool open() const { return st_->open_code != 0; }

  // w_ has to stay declared ahead of word_tok_, whose initializer uses w_.task, because members
  // are initialized in the order of their declaration.
  WordCtx w_;
  ScannerState* st_;
  TokenGuard word_tok_{w_.task};
  MacroString output_{};
  void* start_mark_ = nullptr;
  char saved_menv_ = 0;
  bool mend_handled_ = false;
  bool macro_in_dq_ = false;
  bool function_word_ = false;
  bool then_refused_ = false;
  bool include_allowed_ = false;  // the first token setting at entry
};

void Dispatch::entry() {
  TaskCtx* task = w_.task;
  Token* token = w_.token;
  // The literal mark works once: specialWord() sets it for a quoted percent sign, and the next
  // dispatch takes it here and clears it.
  w_.literal_at_entry = st_->literal_percent != 0;
  st_->literal_percent = 0;
  std::string_view before = text(token);
  w_.in_dq = !before.empty() && before[0] == '"';
  bool blanks_in_position = task->input && task->input->current &&
                            (task->input->current->flags & qov::kSourceBlanksInPosition);
  // Inside a definition the text before the word goes to the text handler first, which keeps it
  // ahead of anything the word emits. Emptying the token afterwards prevents the same text from
  // being written twice.
  if (!w_.in_dq && st_->text_collect && !allBlank(before)) {
    if (auto* add = handler<TextFn>(kSlotText)) add(task, token);
    token->length = 0;
    token->blanks = 0;
    w_.entry_blanks = 0;
  } else {
    w_.entry_blanks = token->blanks;
    if (blanks_in_position && task->scanner) {
      w_.entry_blanks = task->scanner->blanks;
      token->blanks = static_cast<uint16_t>(task->scanner->blanks);
    }
    if (!w_.in_dq && !blanks_in_position) {
      size_t n = before.size(), k = 0;
      while (k < n && before[n - 1 - k] == ' ') ++k;
      // Trailing blanks are counted from the end. "ab" followed by two blanks gives 2; a text of
      // two blanks alone, in a token with 3 leading blanks, gives 2 + 3 = 5.
      w_.trailing = k == n ? static_cast<int32_t>(n) + token->blanks : static_cast<int32_t>(k);
    }
  }
  // This is read before the token settings are saved and changed for the word, so %INCLUDE is
  // judged by the setting the caller had.
  include_allowed_ = st_->token_settings[0] != 0;
  yttksav(task);
  yttksee(task, 0);
  if (yjstart(task, &w_.marks, &w_.invocation, &w_.saved, &output_, &w_.restore_start, &w_.restore_end) == -3)
    ytnomem(task);
  // Two marks are kept apart from here on. start_mark_ is the place finish() rewinds to when the
  // word is left, while w_.marks is emptied so that setMarks() can later note the place behind the
  // word.
  start_mark_ = w_.marks.start;
  w_.marks.start = w_.marks.end = nullptr;
  w_.output = &output_;
  saved_menv_ = w_.ms->menv_text;
  bool display = task->scanner && task->scanner->display_task &&
                 task->scanner->display_task == static_cast<void*>(qov::gcb()->current_task);
  w_.ms->menv_text = display ? 'D' : 'S';
}

// Reads the word after the percent sign into word_tok_ and word_text.
bool Dispatch::readWord(bool first_pass) {
  TaskCtx* task = w_.task;
  Token* t = word_tok_.get();
  auto read = [&](int32_t mode) {
    if (!first_pass) return yjnext(task, t, nullptr, mode);
    // Each setting raised for the read is lowered again in reverse order. The yjnopar pair stands
    // under the same test both times, so it stays balanced after a literal percent sign as well.
    yttsquo(task, 1);
    yttssq(task, 1);
    if (!w_.literal_at_entry) yjnopar(task, 1);
    int32_t k;
    {
      CollectOff off(task);
      yjfsqpc(task, 1);
      k = yjnext(task, t, nullptr, mode);
      yjfsqpc(task, 0);
    }
    if (!w_.literal_at_entry) yjnopar(task, -1);
    yttssq(task, -1);
    yttsquo(task, -1);
    return k;
  };
  read(6);
  if (!w_.literal_at_entry && isChar(t, '&') && t->blanks == 0) {
    yjcrel2(task, "&", 1, qov::kPushBack, 1);
    read(2);
  }
  // A quoted parenthesis ends the name (a call inside %STR's argument, whose parentheses
  // are quoted): what follows it is read again after the name.
  if (t->kind == qov::kTokName || t->kind == qov::kTokNamePeriod || t->kind == qov::kTokNameDotted) {
    std::string_view s = text(t);
    size_t at = s.find_first_of(std::string_view(reinterpret_cast<const char*>(w_.ms->quote_chars) + qov::kQOpenParen, 2));
    // A mark at position 0 is not cut off, since that would leave an empty name. For abc followed
    // by a quoted parenthesis the name becomes abc and the rest is pushed back.
    if (at != std::string_view::npos && at > 0) {
      yjcrel2(task, s.data() + at, len(s.substr(at)), qov::kPushBack, 1);
      t->length = static_cast<uint16_t>(at);
      t->kind = qov::kTokName;
    }
  }
  // From a name such as abc.x the part ".x" goes back to the input. The token's kind is
  // deliberately not changed: nameWord() uses it to treat a name with a period as a macro call
  // even when it spells a keyword.
  if ((t->kind == qov::kTokNamePeriod || t->kind == qov::kTokNameDotted) && t->blanks == 0) {
    std::string_view s = text(t);
    size_t dot = s.find('.');
    if (dot != std::string_view::npos) {
      yjcrel2(task, s.data() + dot, len(s.substr(dot)), qov::kPushBack, 1);
      t->length = static_cast<uint16_t>(dot);
    }
  }
  // The word buffer of the state block is reused and grows in steps of 64.
  int64_t need = t->length + 1;
  MacroState* ms = w_.ms;
  // The old content is not needed, so the buffer is freed before a larger one is requested. A word
  // of 70 characters needs 71 bytes and gets (71 + 63) / 64 * 64 = 128. If that fails, the
  // capacity is set to 0 first, so that it matches the null pointer when the task ends.
  if (need >= ms->word_buffer_capacity) {
    if (ms->word_buffer) vmfree_handler(qov::gcb()->global_pool, ms->word_buffer, ms->word_buffer_capacity, 0);
    int64_t cap = (need + 63) / 64 * 64;
    ms->word_buffer = static_cast<char*>(vmalcp_handler(qov::gcb()->global_pool, static_cast<uint64_t>(cap), qov::kPoolTextZeroed));
    if (!ms->word_buffer) {
      ms->word_buffer_capacity = 0;
      ytnomem(task);
    }
    ms->word_buffer_capacity = cap;
  }
  std::memset(ms->word_buffer, 0, static_cast<size_t>(need));
  std::memcpy(ms->word_buffer, t->text ? t->text : "", t->length);
  w_.word = t;
  // A length of 33 stands for "longer than 32": a word of 40 characters gets 33, while only its
  // first 32 characters are copied. macroCall() refuses names by this value.
  w_.word_length = t->length < 33 ? t->length : 33;
  std::memset(w_.word_text, 0, sizeof w_.word_text);
  std::memcpy(w_.word_text, t->text ? t->text : "", static_cast<size_t>(w_.word_length < 32 ? w_.word_length : 32));
  return true;
}

// The handler-running flag and the open-code nesting count of a guarded handler; both are
// put back when the handler returns or its task ends.
class HandlerRunning {
 public:
  HandlerRunning(ScannerState* st, bool open) : st_(st), open_(open) {
    st_->handler_running = 1;
    // The open-code state is remembered at construction because the body may change it: %MACRO
    // clears open_code while it runs. Testing the current state in the destructor would then leave
    // the nesting count one too high.
    if (open_) ++st_->open_code_nesting;
  }
  ~HandlerRunning() {
    // Resetting to 0 instead of to an earlier value is enough, as guarded() creates this object
    // only while the flag is off.
    st_->handler_running = 0;
    if (open_) --st_->open_code_nesting;
  }
  HandlerRunning(const HandlerRunning&) = delete;
  HandlerRunning& operator=(const HandlerRunning&) = delete;

 private:
  ScannerState* st_;
  bool open_;
};

// The body is not run at all when a handler is already active; the word then takes the path of
// reentry().
template <typename F>
Dispatch::End Dispatch::guarded(F&& body) {
  if (st_->handler_running) return reentry();
  HandlerRunning running(st_, open());
  return body();
}

Dispatch::End Dispatch::reentry() {
  if (open()) {
    // The refused statement is dropped to its ";", which then ends the statement being read
    // too: the refusal costs those two statements, never the program text after them.
    End e = discardWith(88, false);
    yjcrel2(w_.task, ";", 1, qov::kPushBack, 1);
    setRefusedEnd(true);
    return e;
  }
  report(0, 147, w_.word_length, w_.word_text);
  if (w_.ms->def_active) once105();
  yyesxc(kErrorStatus);
  // While a condition is being read the word is simply dropped. Otherwise finish() discards the
  // rest of the statement, leaves a ";" in its place and clears the running flag.
  if (st_->condition_nesting) return End::Consumed;
  return End::DiscardSemicolon;
}

Dispatch::End Dispatch::specialWord() {
  Token* t = w_.word;
  char c = t->length ? t->text[0] : 0;
  // A percent sign directly followed by "*" starts a comment statement. With a blank between them,
  // inside double quotes or in a restricted scan, the characters stay text.
  if (c == '*' && t->blanks == 0 && !st_->handler_running && macroOn(w_.task)) {
    if (w_.in_dq || st_->restricted) return End::Left;
    ++st_->discard;
    yjdr(w_.task, 0);
    MacroState* ms = w_.ms;
    ms->def_line_span = ms->def_line_offset = t->last_line - ms->def_base_line;
    if (ms->def_active) yjemtlno(w_.task->env, t->first_line - ms->def_base_line, ms->def_line_offset, 1);
    --st_->discard;
    return End::Consumed;
  }
  if (t->blanks != 0 || w_.literal_at_entry || t->subkind == qov::kSubSoftSemicolon || !macroOn(w_.task))
    return End::Left;
  // A percent sign escapes a character only within the argument of a quoting function. There %(
  // becomes the mark for a quoted parenthesis, which no longer counts in matching the argument's
  // own parentheses. Elsewhere both characters are left as they are.
  bool protected_ctx = w_.ms->quote_mode == 2 || yjfwher(w_.task, 5) >= 0;
  bool plain_ctx = !protected_ctx && (w_.ms->quote_mode == 1 || yjfwher(w_.task, 3) >= 0);
  if (!protected_ctx && !plain_ctx) return End::Left;
  const uint8_t* q = w_.ms->quote_chars;
  char out;
  switch (c) {
    case '"': out = static_cast<char>(q[qov::kQDoubleQuote]); break;
    case '\'': out = static_cast<char>(q[qov::kQApostrophe]); break;
    case '(': out = static_cast<char>(q[qov::kQOpenParen]); break;
    case ')': out = static_cast<char>(q[qov::kQCloseParen]); break;
    case '%':  // quoted, so that it never starts a word when the text is read again
      out = static_cast<char>(q[qov::kQPercent]);
      // The mark makes the next dispatch treat its word as literal, so the character after the
      // quoted percent sign is not escaped as well.
      if (plain_ctx) st_->literal_percent = 1;
      break;
    default: return End::Left;
  }
  outAppend(w_, std::string_view(&out, 1));
  setMarks(w_);
  return End::Result;
}

// The keyword code of a name word (-1: no keyword).
int32_t keywordCode(const Token* t) {
  // A word longer than the keyword field never matches a keyword.
  if (t->length > kKeywordWidth) return -1;
  char padded[kKeywordWidth];
  // The whole field is blanked before the copy, so that a short word such as LET is looked up with
  // trailing blanks over the full keyword width.
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, t->text, t->length);
  return zlkupcs(padded, keywordTable(), kKeywordCount, kKeywordWidth);
}

// The statements that always end consumed and never restore to the mark after the word.
bool statementWord(int32_t code) {
  return code == kwLET || code == kwSYSRPUT || code == kwSYSLPUT || code == kwPUT;
}

// The tests run from the broadest to the narrowest: quoting, macro processing switched off,
// restricted scanning, then names that are no keyword. What passes all of them goes to keyword();
// a name without a keyword is a macro call in open code and possibly a label in a definition.
Dispatch::End Dispatch::nameWord(int32_t code) {
  Token* t = w_.word;
  // In the argument of %STR or %NRSTR the function words act (%str(%eval(1+2)) is 3); every
  // other word, a macro call included, is text of the argument.
  if (w_.ms->quote_mode != 0 && !functionWord(code)) return End::Left;
  if (ytqforc(w_.task)) {
    if (code == kwMEND) {
      if (auto* f = handler<MendFn>(kSlotMdnst)) f(w_.task);
      return End::Left;
    }
    if (code != kwMACRO && code != kwSTR && code != kwNRSTR) return End::Left;
  }
  // Codes above kwABEND share one case in keyword(). exact keeps the original code, from which
  // that case chooses its message.
  int32_t exact = code;
  if (code > kwABEND) code = kwABEND;
  if (!macroOn(w_.task) && !(code == kwINC || code == kwINCLUDE || (code == kwRUN && !st_->restricted)))
    return End::Left;
  if (st_->restricted && code != kwSTR && code != kwNRSTR) return End::Left;
  if (t->kind == qov::kTokNamePeriod || t->kind == qov::kTokNameDotted || code < 0) {
    if (open()) return macroCall();
    // Inside a definition an unknown word is a label only if the next token is a colon, so that
    // token is read ahead. If it is something else it is pushed back and the word is left as text.
    if (code < 0 && t->length <= 32) {
      TokenGuard colon(w_.task);
      yjdelne(w_.task, colon.get(), nullptr, 3);
      bool is_label = isChar(colon.get(), ':');
      if (!is_label) yjcrel2(w_.task, colon->text, colon->length, qov::kPushBack, 1);
      if (is_label) {
        auto* label = handler<LabelFn>(kSlotLabel);
        if (!label) return notProvidedDiscard();
        NameRecord name{};
        std::memset(name.text, ' ', sizeof name.text);
        name.length = t->length;
        std::memcpy(name.text, t->text, t->length);
        return label(w_.task, &name) == 0 ? End::Consumed : End::Left;
      }
    }
    return End::Left;
  }
  // The span only grows here, so a word on an earlier line cannot take it back.
  if (!open() && t->last_line - w_.ms->def_base_line > w_.ms->def_line_span)
    w_.ms->def_line_span = t->last_line - w_.ms->def_base_line;
  return keyword(code, exact);
}

// Macro call by name (open code): the sound loop holds the frame the call made.
Dispatch::End Dispatch::macroCall() {
  MacroState* ms = w_.ms;
  if (w_.word_length > 32 || ms->def_active) return End::Left;
  hook(3);
  auto* invok = handler<InvokFn>(kSlotInvok);
  if (!invok) {
    if (warnNames(w_.task)) report(kWarningStatus, kMsgNoInvocation, w_.word_length, w_.word_text);
    return End::Left;
  }
  // The lookup name is upper-cased and padded with blanks, so %MyMac and %MYMAC both ask for
  // MYMAC.
  NameRecord name{};
  std::memset(name.text, ' ', sizeof name.text);
  name.length = static_cast<uint16_t>(w_.word_length);
  std::memcpy(name.text, w_.word_text, static_cast<size_t>(w_.word_length));
  for (char& ch : name.text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  bool is_in = sameWord(word(), "IN");
  void* member = nullptr;
  int32_t rc = invok(w_.task, &member, &name);
  if (rc == 2) {
    // The warning about an unknown name is held back for a token marked as standing in double
    // quotes, where a percent sign before a name may be ordinary text.
    if (warnNames(w_.task) && (!w_.in_dq || !(w_.token->flags & qov::kTokFlagInDoubleQuotes))) {
      if (is_in) report(0, 283);
      report(kWarningStatus, 21, w_.word_length, w_.word_text);
    }
    return End::Left;
  }
  if (rc == 1) {
    // The settings saved at entry are put back for the autocall and saved anew, which leaves
    // finish() one saved set to restore.
    yttksss(w_.task);
    yttksav(w_.task);
    auto* autoc = handler<AutocFn>(kSlotAutoc);
    if (!autoc) {
      notProvided(word());
      return End::Consumed;
    }
    autoc(w_.task, &name);
    // The scanner keeps the entry's blank count and the text before the word.
    qov::WordScanner* ws = w_.task->scanner;
    ws->blanks = w_.entry_blanks;
    if (ws->text_field) vmfree_handler(symtab::envPool(w_.task->env), ws->text_field, 0, 0);
    ws->text_field = nullptr;
    ws->text_length = 0;
    if (w_.saved && w_.saved->length > 0 && w_.saved->text) {
      auto* t = static_cast<char*>(symtab::allocOrEnd(symtab::envPool(w_.task->env), w_.saved->length + 1u, 0x2004));
      std::memcpy(t, w_.saved->text, w_.saved->length);
      t[w_.saved->length] = 0;
      ws->text_field = t;
      ws->text_length = w_.saved->length;
    }
    // The text before the word has just been given back to the scanner. Emptying the output keeps
    // finish() from pushing it into the input a second time.
    output_.length = 0;
    return End::Consumed;
  }
  if (rc != 0) return End::Consumed;
  ExecFrame* called = innermostFrame(ms);  // the frame the call pushed: the loop holds it
  if (ExecFrame* f = called) {
    f->style = 'N';
    f->saved_scan = reinterpret_cast<void*>(w_.invocation);
  }
  if (is_in) report(0, 283);
  std::string_view out(output_.text ? output_.text : "", static_cast<size_t>(output_.length));
  int32_t blanks = allBlank(out) ? w_.entry_blanks : 0;
  auto* first = handler<FirstFn>(kSlotFirst);
  auto* intrp = handler<IntrpFn>(kSlotIntrp);
  if (!first || !intrp) {
    notProvided(word());
    return End::Consumed;
  }
  if (first(w_.task, member, blanks, &name) != 0) return End::Consumed;
  // The started frame is normally the innermost: one step, at the same cost at any depth.
  // Only otherwise is the ring searched for it.
  while (innermostFrame(ms) != called && frameAlive(ms, called)) {
    int32_t r = intrp(w_.task, 1);
    // A step that did nothing or failed would leave the ring unchanged, and without this exit the
    // loop might never end.
    if (r == qov::kIntrpNothing || r == qov::kIntrpFailed) return End::Consumed;
  }
  // This test also covers a started frame that has already ended: then it is no longer innermost
  // and no step is taken.
  if (innermostFrame(ms) == called) intrp(w_.task, 1);
  return End::Consumed;
}

Dispatch::End Dispatch::keyword(int32_t code, int32_t exact) {
  TaskCtx* task = w_.task;
  MacroState* ms = w_.ms;
  int32_t run_now = open() ? 1 : 0;
  // The object lives until keyword() returns, so the nesting count covers everything a function
  // reads, including the functions inside its argument.
  symtab::FunctionNesting nesting(functionWord(code));
  auto qrel = [&](int32_t what) {
    if (run_now) yhqrel(task, what, 4);
  };
  auto asFunction = [&](Outcome o) {
    function_word_ = true;
    switch (o) {
      case Outcome::Consumed: return End::Consumed;
      case Outcome::Result: return End::Result;
      case Outcome::FunctionResult: return End::FunctionResult;
      case Outcome::Left: return End::Left;
    }
    return End::Consumed;
  };
  // A statement handler run under the re-entry guard, then the host's release of the
  // statement (yhqrel in open code) with the given code.
  auto statement = [&](auto&& call, int32_t release) {
    End e = guarded([&] {
      call();
      return End::Consumed;
    });
    // The release also follows a refused re-entry, because guarded() returns normally in both
    // cases. qrel() does nothing inside a definition.
    qrel(release);
    return e;
  };
  switch (code) {
    case kwINC:
    case kwINCLUDE: {
      if (!run_now || !include_allowed_ || st_->include_field != 0) return End::Left;
      setMarks(w_);
      // A re-entry is refused here, ahead of statement(), so it returns without the release call.
      if (st_->handler_running) return reentry();
      if (w_.in_dq) return End::Left;
      return statement([&] { yjinc(task, nullptr, 1, 0); }, -2);
    }
    case kwLET:
    case kwSYSRPUT:
    case kwSYSLPUT: {
      int32_t mode = code == kwLET ? 1 : code == kwSYSRPUT ? 0 : 2;
      return statement([&] { yjlet(task, nullptr, run_now, mode); }, -2);
    }
    case kwPUT:
      return statement([&] { yjput(task, nullptr, run_now, 0); }, -2);
    case kwSYSCALL:
      return statement([&] { yjsysc(task, nullptr, run_now, 0); }, -2);
    // Inside a definition the function is not evaluated but left as text, so it becomes part of
    // what the macro holds. The other functions that test run_now work the same way.
    case kwEVAL: return run_now ? asFunction(evalFunction(w_)) : End::Left;
    case kwSYSEVALF: return run_now ? asFunction(sysevalfFunction(w_)) : End::Left;
    case kwSTR:
    case kwNRSTR: return asFunction(strFunction(w_, code == kwNRSTR));
    case kwMACRO: {
      hook(1);
      auto* macst = handler<MacstFn>(kSlotMacst);
      if (!macst) return notProvidedDiscard();
      End e = guarded([&] {
        if (run_now) {
          ms->def_base_line = w_.word->first_line - 1;
          ms->def_line_offset = 1;
          ms->def_line_span = 1;
          ms->last_line_recorded = 0;
        }
        uint8_t saved = st_->macro_byte;
        st_->macro_byte = 0;
        macst(task, w_.token, nullptr, &ms->branch_pending, &ms->control_stack, run_now, keywordTable());
        st_->macro_byte = saved;
        // From here on text belongs to the definition. run_now was taken before this change, so
        // the return value and the release still follow the state in which the word was met.
        st_->open_code = 0;
        st_->text_collect = 1;
        return run_now ? End::Consumed : End::Left;
      });
      qrel(-1);
      // When %MACRO stands inside double quotes, finish() holds the text before it until %MEND.
      // Pushed back at once, it would be read as the start of the definition.
      macro_in_dq_ = run_now && w_.in_dq;
      return e;
    }
    case kwMEND: {
      if (w_.in_dq) return End::Left;
      // %MEND has its own branch because it reports 147 and 105 in open code too, where reentry()
      // would report 88.
      if (st_->handler_running) {
        report(0, 147, w_.word_length, w_.word_text);
        once105();
        yyesxc(kErrorStatus);
        if (run_now) yjdr(task, 0);
        return st_->condition_nesting ? End::Consumed : End::DiscardSemicolon;
      }
      // A %THEN is still waiting for its clause. The word is left and finish() supplies a ";" as
      // an empty clause, after which %MEND is read again.
      if (st_->then_pending) {
        then_refused_ = true;
        return End::Left;
      }
      auto* mend = handler<MendFn>(kSlotMend);
      if (!mend) return notProvidedDiscard();
      st_->open_code = 1;
      st_->text_collect = 0;
      mend(task);
      ms->def_line_offset = ms->def_base_line = ms->def_line_span = ms->pend_first_line = 0;
      // finish() takes this as the sign that text deferred at the %MACRO may now go back to the
      // input.
      mend_handled_ = true;
      hook(2);
      return End::Consumed;
    }
    case kwIF: {
      if (w_.in_dq) return End::Left;
      if (run_now) return discardWith(51, false);
      if (st_->handler_running) return reentry();
      auto* f = handler<IfDoFn>(kSlotIf);
      if (!f) return notProvidedDiscard();
      CollectOff off(task);
      // The flag is set by hand and not through guarded(), because it must outlast this call: it
      // stays on until %THEN clears it, so a guarded statement between %IF and %THEN is refused.
      st_->handler_running = 1;
      f(task, nullptr, ms->branch_pending, ms->control_stack);
      return End::Consumed;
    }
    case kwTHEN: {
      if (w_.in_dq) return End::Left;
      // In open code the statement is discarded; leaving the word afterwards would rewind
      // this host's input over the discarded text, so the word counts as consumed.
      if (run_now) return discardWith(52, false);
      st_->handler_running = 0;
      auto thenFails = [&] {
        report(kErrorStatus, 59);
        once105();
        ++ms->def_errors;
        ms->autocall_reading = 0;
      };
      if (qov::ControlEntry* top = topEntry(ms)) {
        // spare notes that this %IF has had its %THEN. A second one fails the definition unless a
        // condition is being collected.
        if (top->spare && !st_->condition_collect) {
          thenFails();
          return End::Consumed;
        }
        top->spare = 1;
      }
      // This stays on until a clause begins or ends. While it is on, %ELSE, %END and %MEND are
      // refused as the start of the clause.
      st_->then_pending = 1;
      if (st_->condition_collect) return End::Left;
      if (matching_if(task->env)) {
        st_->text_collect = 1;
        return End::Consumed;
      }
      thenFails();
      st_->then_pending = 0;
      return End::DiscardSemicolon;
    }
    case kwELSE:
      if (w_.in_dq) return End::Left;
      if (run_now) return discardWith(53, false);
      if (st_->then_pending) {
        then_refused_ = true;
        return End::Left;
      }
      // form is 0 in a new %IF entry and becomes 1 with its first %ELSE, so a second %ELSE for the
      // same %IF ends in message 39, as does one without an %IF.
      if (qov::ControlEntry* top = topEntry(ms); top && top->kind == 'I' && top->form == 0 && matching_if(task->env)) {
        top->form = 1;
        st_->text_collect = 1;
        yjemtlno(task->env, ms->def_line_span, 0, 0);
        return End::Consumed;
      }
      report(kErrorStatus, 39);
      once105();
      ++ms->def_errors;
      ms->autocall_reading = 0;
      return End::Consumed;
    case kwDO:
    case kwEND: {
      if (w_.in_dq) return End::Left;
      if (run_now) {
        if (st_->handler_running) return reentry();
        return discardWith(code == kwDO ? 54 : 55, false);
      }
      if (code == kwEND && st_->then_pending) {
        then_refused_ = true;
        return End::Left;
      }
      if (code == kwDO) {
        auto* f = handler<IfDoFn>(kSlotDo);
        if (!f) return notProvidedDiscard();
        return guarded([&] {
          // A %DO group is a valid clause, so the waiting %THEN is satisfied before the handler
          // pushes its entry.
          st_->then_pending = 0;
          f(task, nullptr, ms->branch_pending, ms->control_stack);
          return End::Consumed;
        });
      }
      if (st_->handler_running) return reentry();
      auto* f = handler<EndFn>(kSlotEnd);
      if (!f) return notProvidedDiscard();
      f(task, nullptr, ms->branch_pending);
      return End::Consumed;
    }
    case kwWINDOW:
    case kwDISPLAY: {
      if (!run_now) {
        return guarded([&] {
          yjcwd(task, code == kwWINDOW ? 22 : 23);
          return End::Consumed;
        });
      }
      // The statement clears the flag and calls yhqrel(task, -1, 4) itself.
      End e = guarded([&] { return asFunction(windowStatement(w_, code == kwDISPLAY)); });
      // asFunction() marked the word as a function. The mark is removed because these are
      // statements, and finish() would otherwise record them as the last function.
      function_word_ = false;
      return e;
    }
    case kwGLOBAL:
      return statement([&] { yjglolo(task, nullptr, run_now, 'G'); }, -1);
    case kwLOCAL: {
      if (w_.in_dq) return End::Left;
      if (run_now) {
        End e = st_->handler_running ? reentry() : discardWith(102, false);
        qrel(-1);
        return e;
      }
      return guarded([&] {
        yjglolo(task, nullptr, 0, 'L');
        return End::Consumed;
      });
    }
    case kwINPUT:
      return statement([&] { yjinput(task, nullptr, run_now); }, -1);
    case kwQUOTE:
    case kwNRQUOTE: return run_now ? asFunction(quoteFunction(w_, code == kwNRQUOTE)) : End::Left;
    case kwBQUOTE:
    case kwNRBQUOTE: return run_now ? asFunction(bquoteFunction(w_, code == kwNRBQUOTE)) : End::Left;
    case kwUNQUOTE: return run_now ? asFunction(unquoteFunction(w_)) : End::Left;
    case kwGOTO:
    case kwGO: {
      if (w_.in_dq) return End::Left;
      if (run_now) return discardWith(103, false);
      auto* f = handler<GotoFn>(kSlotGoto);
      if (!f) return notProvidedDiscard();
      f(task, nullptr, code == kwGO ? 1 : 0);
      return End::Consumed;
    }
    case kwLENGTH: case kwINDEX: case kwSUBSTR: case kwSCAN: case kwUPCASE: case kwSYSFUNC:
    case kwSYSGET: case kwLOOKTHRU: case kwKLENGTH: case kwKINDEX: case kwKSUBSTR: case kwKSCAN:
    case kwKUPCASE: case kwKCMPRES: case kwKLEFT: case kwQSUBSTR: case kwQSCAN: case kwQUPCASE:
    case kwQSYSFUNC: case kwQKSUBSTR: case kwQKSCAN: case kwQKUPCASE: case kwQKCMPRES: case kwQKLEFT:
      return run_now ? asFunction(functionKeyword(w_, code)) : End::Left;
    // yjdo reads the %TO of its own statement, so one that arrives here stands alone and is
    // dropped without a message.
    case kwTO: return End::Consumed;
    case kwSUPERQ: return run_now ? asFunction(superqFunction(w_)) : End::Left;
    case kwCMS:
    case kwTSO: return run_now ? asFunction(osCommand(w_, code == kwCMS)) : End::Left;
    case kwKEYDEF: return discardWith(258, false, 0);
    case kwLIST: return run_now ? asFunction(listStatement(w_)) : End::Left;
    case kwRUN: return run_now ? asFunction(runStatement(w_)) : End::Left;
    case kwSYSEXEC:
      return statement([&] { yjsyse(task, nullptr, run_now, 0); }, -1);
    case kwACT: case kwACTIVATE: case kwDEACTIVATE: case kwDEACT: case kwDEL: case kwDELETE:
    case kwLISTM: case kwMLIST:
      return run_now ? asFunction(oldCommand(w_, code)) : End::Left;
    case kwSYMDEL:
      return statement([&] { yjsymdel(task, nullptr, run_now); }, -1);
    case kwABORT:
      if (w_.in_dq) return End::Left;
      if (run_now) return st_->handler_running ? reentry() : discardWith(276, false);
      return guarded([&] {
        yjabort(task, 0, 0);
        return End::Consumed;
      });
    case kwRETURN:
      if (w_.in_dq) return End::Left;
      if (st_->handler_running) return reentry();
      if (run_now) return discardWith(280, false);
      yjreturn(task, 0, 0);
      return End::Consumed;
    case kwUNTIL:
    case kwWHILE:
      // %DO reads its %WHILE or %UNTIL itself, so the word reaches this case only when it stands
      // somewhere else.
      report(kErrorStatus, 261, w_.word_length, w_.word_text);
      if (!run_now && ms->def_active) once105();
      return End::Left;
    case kwCOPY: {
      if (w_.in_dq) return End::Left;
      auto* f = handler<CopyFn>(kSlotCopy);
      if (!f) {
        notProvided(word());
        if (!run_now) once105();  // the definition is not stored without the statement
        yjdr(w_.task, 0);
        return End::Consumed;
      }
      return statement([&] { f(task, w_.token, nullptr, run_now, keywordTable()); }, -2);
    }
    case kwSYMEXIST:
    case kwSYMLOCAL:
    case kwSYMGLOBL: {
      if (!run_now) return End::Left;
      yjfoff(task);
      TextGuard result;
      // The letter is computed from the keyword code, 'A' for %SYMEXIST. The codes of the other
      // two words must therefore keep their distance from kwSYMEXIST.
      yjsymexist(task, 'A' + (code - kwSYMEXIST), w_.word, result.get());
      yjfon(task);
      outAppend(w_, result.view());
      setMarks(w_);
      function_word_ = true;
      return End::Result;
    }
    case kwSYSMEXECDEPTH:
    case kwSYSMEXECNAME:
      if (!run_now) return End::Left;
      if (code == kwSYSMEXECDEPTH) yjsysmed(task, 0);
      else yjsysmen(task, 0);
      return End::Consumed;
    case kwSYSMSTORECLEAR: {
      if (w_.in_dq) return End::Left;
      auto* f = handler<SysmscFn>(kSlotSysmsc);
      if (!f) {
        notProvided(word());
        if (!run_now) once105();
        yjdr(w_.task, 0);
        return End::Consumed;
      }
      return guarded([&] {
        f(task, w_.token, nullptr, run_now);
        return End::Consumed;
      });
    }
    case kwSYSMACDELETE:
      if (w_.in_dq) return End::Left;
      return guarded([&] {
        yjsysmdl(task, w_.token, nullptr, run_now);
        return End::Consumed;
      });
    case kwSYSMACEXEC:
    case kwSYSMACEXIST: {
      if (!run_now) return End::Left;
      yjfoff(task);
      TextGuard result;
      if (code == kwSYSMACEXEC) yjsysmex(task, w_.word, result.get());
      else yjsysmxi(task, w_.word, result.get());
      yjfon(task);
      outAppend(w_, result.view());
      setMarks(w_);
      function_word_ = true;
      return End::Result;
    }
    case kwABEND: {
      bool alone = exact == kwBYexact || exact == kwEDITexact || exact == kwRESOLVEexact ||
                   exact == kwNRBQUOTEexact;
      report(kErrorStatus, alone ? 261 : 138, w_.word_length, w_.word_text);
      if (!run_now) {
        once105();
        ms->autocall_reading = 0;
      }
      return End::Left;
    }
    default: return End::Left;
  }
}

int32_t Dispatch::finish(End how) {
  TaskCtx* task = w_.task;
  MacroState* ms = w_.ms;
  int32_t rc = 0;
  if (how == End::DiscardSemicolon) {
    yjdr(task, 0);
    setMarks(w_);
    // Whatever was gathered before the failure is dropped, so that the ";" alone becomes the
    // result.
    output_.length = 0;
    outAppend(w_, ";");
    st_->handler_running = 0;
    how = End::Result;
  }
  switch (how) {
    case End::Result:
    case End::FunctionResult: {
      // Reading goes on at the mark behind the word. The result is pushed after this step, so it
      // is read before the remaining input and may itself contain macro words.
      if (w_.marks.end) yjrest(task, w_.marks.end);
      yjfrest(task, w_.in_dq ? st_->function_mark : w_.restore_end);
      if (output_.length > 0) yjcrel2(task, output_.text, output_.length, qov::kPushRescan, 1);
      if (function_word_) {
        setWorkName(w_);
        if (task->input && task->input->current)
          std::memcpy(task->input->current->last_function, &ms->work_name, sizeof ms->work_name);
      }
      yjuninv(task, w_.invocation);
      break;
    }
    case End::Consumed: {
      // The text held since a %MACRO in double quotes goes back now that the definition is closed.
      // The pointer is cleared after the release, so a later %MEND does not push it again.
      if (mend_handled_ && ms->deferred_text) {
        yttpshe(task);
        st_->push_byte = 0;
        yjcrel2(task, ms->deferred_text, static_cast<int32_t>(std::strlen(ms->deferred_text)), qov::kPushBack, 1);
        freeEnvText(task, ms->deferred_text);
        ms->deferred_text = nullptr;
      }
      std::string_view out(output_.text ? output_.text : "", static_cast<size_t>(output_.length));
      if (!allBlank(out)) {
        if (macro_in_dq_) {
          ms->deferred_text = symtab::copyText(symtab::envPool(task->env), out.data(), len(out), qov::kPoolText);
        } else {
          yjcrel2(task, out.data(), len(out), qov::kPushBack, 1);
        }
      }
      yjuninv(task, w_.invocation);
      break;
    }
    default: {
      ytokdup(task, w_.token);
      if (start_mark_) yjrest(task, start_mark_);
      yjfrest(task, w_.restore_start);
      yjuninv(task, w_.invocation);
      // The ";" is pushed after the rewind and is therefore read first. In %then %else it ends the
      // empty clause, and the %ELSE read again behind it finds no %THEN waiting.
      if (then_refused_) {
        report(kWarningStatus, 183, w_.word_length, w_.word_text);
        yjcrel2(task, ";", 1, qov::kPushBack, 1);
        st_->then_pending = 0;
      }
      // A return of 1 tells the caller that the word was not taken and is to be treated as text;
      // the other outcomes return 0.
      rc = 1;
      break;
    }
  }
  ms->menv_text = saved_menv_;
  yttksss(task);
  return rc;
}

int32_t Dispatch::run() {
  // A task end in a previous call may have left the read-only creation switch set.
  w_.ms->readonly_create = 0;
  // A mark left by an earlier refusal must not be taken for one raised during this dispatch.
  refused_end = false;
  entry();
  // One pass: where a function hands the rest of its input back for "a further pass", this
  // scanner meets the next macro word itself and calls the dispatcher again.
  readWord(true);
  Token* t = w_.word;
  End how;
  if (t->kind == qov::kTokName || t->kind == qov::kTokNamePeriod || t->kind == qov::kTokNameDotted) {
    // A blank after the percent sign means that no macro word follows, so "% let" remains text.
    if (t->blanks != 0) {
      setMarks(w_);
      how = End::Left;
    } else {
      // The mark after the word serves the words that give a result; a statement such as
      // %LET is consumed whatever happens, so it goes without one.
      int32_t code = keywordCode(t);
      if (!statementWord(code)) setMarks(w_);
      how = nameWord(code);
    }
  } else {
    setMarks(w_);
    how = endOfInput(t) ? End::Left : specialWord();
  }
  return finish(how);
}

}  // namespace

// Reading the mark also clears it, so one refusal ends one statement and no more.
bool takeRefusedEnd() {
  bool pending = refused_end;
  refused_end = false;
  return pending;
}
void setRefusedEnd(bool pending) { refused_end = pending; }

}  // namespace oc

int32_t yjoch(qov::TaskCtx* task, qov::Token* token) {
  qov::MacroState* ms = task && task->env ? oc::macroState(task) : nullptr;
  // Without a macro state, scanner state or token nothing is read, and the answer is the same as
  // for a word that is left.
  if (!ms || !task->state || !token) return 1;
  oc::Dispatch d(task, ms, token);
  return d.run();
}
