// %SYSMACEXEC(name) and %SYSMACEXIST(name), which answer "1" or "0", and %SYSMACDELETE
// name [/ NOWARN], which deletes a session macro (and compiles into MI_MACDELETE inside a
// definition). Names are compared without regard to case.
#include <cstring>
#include <string>

#include "shell/compiler/compile.h"

extern "C" {
// Answers two macro functions and carries out one statement. yjsysmex looks for the name among the
// frames in execution, while yjsysmxi looks for it as a macro member of the session catalog. Both
// read their operand through argument(), which sets the answer to "0" first, so an early return
// leaves a valid result. yjsysmdl either stores its text for later, when run_now is zero, or
// parses it, refuses a macro that is running, deletes the member and then clears the name's
// registry entries.
int32_t yjsysmex(qov::TaskCtx* task, qov::Token* token, qov::MacroString* result);
int32_t yjsysmxi(qov::TaskCtx* task, qov::Token* token, qov::MacroString* result);
int32_t yjsysmdl(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t run_now);
}

namespace oc {
namespace {

// The length is reset before the append, so a second call replaces the first answer: "0" becomes
// "1", not "01".
void setResult(TaskCtx* task, MacroString* result, char c) {
  result->length = 0;
  yjstrct(result, &c, 1);
}

// Pushes the ";" read in place of an argument back, so the statement end is not lost.
void keepSemicolon(TaskCtx* task, MacroString* result, const Token* t) {
  // Other closing tokens are not pushed back.
  if (t->kind != qov::kTokEndStatement) return;
  if (result->text && result->length > 0) result->text[0] = ';';
  yjcrel2(task, ";", 1, qov::kPushCaller | qov::kPushResolve, 1);
}

// Reads "(name)"; the name, or empty after a message.
std::string argument(TaskCtx* task, MacroString* result, std::string_view function) {
  TokenGuard t(task);
  setResult(task, result, '0');
  yjnext(task, t.get(), nullptr, 0);
  if (!isChar(t.get(), '(')) {
    report(kErrorStatus, 14);
    keepSemicolon(task, result, t.get());
    return {};
  }
  yjnext(task, t.get(), nullptr, 0);
  // Taken from the first token only; the token count checked below makes it hold for the whole
  // argument.
  bool name = isName(t.get());
  std::string arg;
  int tokens = 0;
  // Tokens are joined without blanks, so "(A B)" gives "AB" with a count of 2. The count, not the
  // text, is what refuses it.
  while (!isChar(t.get(), ')') && !endsStatement(t.get()) && !(t->kind == qov::kTokEndStatement)) {
    arg.append(text(t.get()));
    ++tokens;
    yjnext(task, t.get(), nullptr, 0);
  }
  if (!isChar(t.get(), ')')) {
    report(kErrorStatus, 205, len(function), function.data());
    keepSemicolon(task, result, t.get());
    return {};
  }
  // "()" also ends here, with no tokens and an empty text in the message.
  if (!name || tokens != 1 || arg.size() > 32) {
    report(kErrorStatus, 18, len(arg), arg.data());
    return {};
  }
  return arg;
}

// Walks the circular frame ring once from its head; an empty ring means nothing runs. The do-while
// is needed because the end test, being back at the head, is already true at the start.
bool running(MacroState* ms, std::string_view name) {
  qov::ExecFrame* head = ms->frame_ring;
  if (!head) return false;
  qov::ExecFrame* f = head;
  do {
    if (sameName(f->name.text, f->name.length, name.data(), len(name))) return true;
    f = f->next;
  } while (f && f != head);
  return false;
}

// Callers check session_catalog for null before they come here.
qov::MemberDescriptor describe(MacroState* ms, std::string_view name) {
  qov::MemberDescriptor md{};
  md.catalog = ms->session_catalog;
  md.name = upperName(name);
  std::memcpy(md.type, qov::kMacroType, 8);
  return md;
}

// Compares the sign bit and the low 22 bits only. Codes that differ just in bits 22 to 30, such as
// 0x00400000, count as the same condition.
bool notFound(int32_t rc) { return (rc & 0x803fffff) == (qov::kMemberNotFound & 0x803fffff); }

}  // namespace
}  // namespace oc

using namespace oc;

int32_t yjsysmex(qov::TaskCtx* task, qov::Token*, qov::MacroString* result) {
  std::string name = argument(task, result, "%SYSMACEXEC");
  // No catalog is consulted: a stored but idle macro answers "0".
  if (!name.empty() && running(macroState(task), name)) setResult(task, result, '1');
  return 0;
}

int32_t yjsysmxi(qov::TaskCtx* task, qov::Token*, qov::MacroString* result) {
  MacroState* ms = macroState(task);
  std::string name = argument(task, result, "%SYSMACEXIST");
  if (name.empty() || !ms->session_catalog) return 0;
  qov::MemberDescriptor md = describe(ms, name);
  int32_t rc = ylmfind(&md);
  // A failed lookup still answers "0", but unlike a plain absence it is logged and sets the error
  // status.
  if (rc >= 0) setResult(task, result, '1');
  else if (!notFound(rc)) {
    yprrlog(0, rc);
    yyesxc(kErrorStatus);
  }
  return 0;
}

int32_t yjsysmdl(qov::TaskCtx* task, qov::Token*, void*, int32_t run_now) {
  MacroState* ms = macroState(task);
  TokenGuard t(task);
  if (!run_now) {
    TextGuard statement(symtab::envPool(task->env));
    QuoteDepth quotes(ms->quote_class);
    bool first = true;
    for (;;) {
      yjdelta(task, t.get(), nullptr, 0);
      // The token that ends the loop is not part of the stored text; it goes to yjsemi below.
      if (!quotes.more(t.get())) break;
      statement.appendToken(task, t.get(), !first);
      first = false;
    }
    emitStatement(task, qov::MI_MACDELETE, statement.view());
    yjsemi(task, t.get());
    return 0;
  }
  // No return may be added between here and yjfon, or the pair is left unbalanced.
  yjfoff(task);
  yjnext(task, t.get(), nullptr, 0);
  std::string name(text(t.get()));
  bool is_name = isName(t.get());
  bool nowarn = false;
  TokenGuard n(task);
  yjdelta(task, n.get(), nullptr, 0);
  if (isChar(n.get(), '/')) {
    yjdelta(task, n.get(), nullptr, 0);
    if (text(n.get()) == "NOWARN" || sameWord(text(n.get()), "NOWARN")) {
      nowarn = true;
      yjdelta(task, n.get(), nullptr, 0);
    }
  }
  TextGuard rest(symtab::envPool(task->env));
  bool first = true;
  // Leftover text is only reported, and the deletion still goes ahead: "A B" reports "B" and
  // deletes A.
  while (!endsStatement(n.get())) {
    rest.appendToken(task, n.get(), !first);
    first = false;
    yjdelta(task, n.get(), nullptr, 0);
  }
  yjfon(task);
  if (rest.length() > 0) report(0, 359, rest.length(), rest.data());
  if (!is_name || name.size() > 32) {
    report(kErrorStatus, 18, len(name), name.data());
    return 0;
  }
  if (running(ms, name)) {
    report(kErrorStatus, 358, len(name), name.data());
    return 0;
  }
  // Without a session catalog the macro counts as not found, which NOWARN silences. NOWARN has no
  // effect on messages 18, 358 and 359.
  if (!ms->session_catalog) {
    if (!nowarn) report(0, 357, len(name), name.data());
    return 0;
  }
  qov::MemberDescriptor md = describe(ms, name);
  int32_t rc = ylmdel(&md);
  if (rc >= 0) {
    // Points into md, so it must not outlive it. The names are removed only after a successful
    // delete; 'A' is the ring where autocall keeps its state for a name.
    qov::CountedText c{md.name.length, md.name.text};
    yjrmnm(task, &c, 'A');
    yjrmnm(task, &c, 'C');
    yjrmnm(task, &c, 'S');
  } else if (notFound(rc)) {
    if (!nowarn) report(0, 357, len(name), name.data());
  } else {
    yprrlog(0, rc);
    yyesxc(kErrorStatus);
  }
  return 0;
}
