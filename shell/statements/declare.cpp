// The statements and functions that declare, delete and test macro variables in open code:
// %GLOBAL and %LOCAL with / READONLY (yjglolo, slot 11), %SYMDEL with / NOWARN (yjsymdel,
// slot 48), and %SYMEXIST, %SYMLOCAL and %SYMGLOBL (yjsymexist). Option words and the
// %LOCAL refusal list are compared without regard to case.
#include "shell/compiler/compile.h"
#include "shell/compiler/opencode.h"

namespace oc {
namespace {

// Names that %LOCAL refuses in open code. Lookup is a linear scan over whole words, so the entries
// need no particular order, and a longer name such as SYSDATE9 needs its own entry beside SYSDATE.
constexpr std::string_view kLocalRefused[] = {
    "VXLIB", "SYSCC", "SYSRC", "VXDSID", "VXSTR1", "VXSTR2", "WBQBDV", "SYSCMD", "SYSDAY",
    "SYSDMG", "SYSDSN", "SYSENV", "SYSERR", "SYSMSG", "SYSSCP", "SYSVER", "SYSDATE", "SYSINFO",
    "SYSLAST", "SYSMENV", "SYSNCPU", "SYSPARM", "SYSSCPL", "SYSTIME", "VXDSNAME", "SYSBUFFR",
    "SYSDATE9", "SYSDEVIC", "SYSFILRC", "SYSINDEX", "SYSJOBID", "SYSLCKRC", "SYSLIBRC",
    "SYSVLONG", "SYSENDIAN", "SYSUSERID", "SYSVLONG4", "SYSMAXLONG", "SYSYRDPATH", "SYSSTARTID",
    "SYSADDRBITS", "SYSENCODING", "SYSPROCNAME", "SYSMACRONAME", "SYSCHARWIDTH", "SYSERRORTEXT",
    "SYSPROCESSID", "SYSSIZEOFPTR", "SYSSTARTNAME", "SYSSIZEOFLONG", "SYSPROCESSNAME",
    "SYSWARNINGTEXT", "SYSHOSTINFOLONG", "SYSSIZEOFUNICODE",
};

bool refusedLocal(std::string_view name) {
  for (std::string_view r : kLocalRefused)
    if (sameWord(name, r)) return true;
  return false;
}

// Clears the read-only creation switch when the store ends, also by a task end.
class ReadonlyCreate {
 public:
  // The switch is set to 1 and later cleared to 0 without saving the earlier value, so two of
  // these objects must not overlap. Copying is deleted because a copy's destructor would clear the
  // switch while the first object still needs it.
  explicit ReadonlyCreate(MacroState* ms) : ms_(ms) { ms_->readonly_create = 1; }
  ~ReadonlyCreate() { ms_->readonly_create = 0; }
  ReadonlyCreate(const ReadonlyCreate&) = delete;
  ReadonlyCreate& operator=(const ReadonlyCreate&) = delete;

 private:
  MacroState* ms_;
};

// The test on the current token matters: when it already ends the statement, there is nothing left
// to discard, and reading on would eat into the following statement.
void discardRest(TaskCtx* task, const Token* t) {
  if (!endsStatement(t)) yjdr(task, 0);
}

// Declares one name without READONLY.
void declare(TaskCtx* task, const Token* t, int32_t mode) {
  char* value = nullptr;
  int32_t length = 0;
  // Only the return code is wanted here, so the fetched value is freed at once. An existing
  // variable is never reset by a repeated %GLOBAL.
  int32_t code = yjsymgc(task, t->text, t->length, &value, &length, 'N', nullptr);
  freeEnvText(task, value);
  if (code == -2) {
    // A code of 0 or below, other than -2, creates the variable empty in the scope given by mode.
    report(kErrorStatus, 35, static_cast<int32_t>(t->length), t->text);
  } else if (code <= 0) {
    if (yjsympc(task, t->text, t->length, "", 0, mode, nullptr) == -3) ytnomem(task);
  } else if (mode == 'L' && (code == 2 || code == 4)) {
    if (yjsympc(task, t->text, t->length, "", 0, 'L', nullptr) == -3) ytnomem(task);
  } else if (mode == 'G' && (code == 3 || code == 4)) {
    report(kErrorStatus, 34, static_cast<int32_t>(t->length), t->text);
  }
}

}  // namespace
}  // namespace oc

// Serves both statements: mode 'L' is %LOCAL, anything else is %GLOBAL. With run_now zero the
// statement is rebuilt as text and emitted for later, otherwise the names are declared at once.
// Errors in the statement are reported and still return 0; -1 means only that there is no macro
// state.
int32_t yjglolo(qov::TaskCtx* task, void*, int32_t run_now, int32_t mode) {
  using namespace oc;
  MacroState* ms = macroState(task);
  if (!ms) return -1;
  std::string_view statement = mode == 'L' ? "LOCAL" : "GLOBAL";
  TokenGuard t(task);
  CollectOff off(task);
  nextToken(task, t.get());
  bool readonly = false;
  // Options are separated by commas. When the loop ends, the token already holds the first word
  // after the options, so both branches below start with it and must not read another one first.
  if (t->length && t->text[0] == '/') {
    do {
      nextToken(task, t.get());
      if (!isName(t.get()) || !sameWord(text(t.get()), "READONLY")) {
        report(kErrorStatus, 378, static_cast<int32_t>(t->length), t->text, len(statement), statement.data());
        discardRest(task, t.get());
        return 0;
      }
      if (readonly) {
        report(kErrorStatus, 377, static_cast<int32_t>(t->length), t->text, len(statement), statement.data());
        discardRest(task, t.get());
        return 0;
      }
      readonly = true;
      nextToken(task, t.get());
    } while (isChar(t.get(), ','));
  }
  if (!run_now) {
    // The statement text: "/READONLY " when given, then every token to the ";" with it.
    TextGuard body(symtab::envPool(task->env));
    if (readonly) body.append(task, "/READONLY ");
    bool any = false;
    QuoteDepth quotes(ms->quote_class);
    for (;; nextToken(task, t.get())) {
      quotes.see(t.get());
      // End of input is left out of the text, but a closing ";" is appended before the loop stops.
      bool ends = quotes.ends(t.get());
      if (ends && endOfInput(t.get())) break;
      body.appendToken(task, t.get(), true);
      if (ends) break;
      any = true;
    }
    // A statement without names emits nothing, even when READONLY was given.
    if (any) emitStatement(task, mode == 'L' ? qov::MI_LOCAL : qov::MI_GLOBAL, body.view(), 0, 1);
    yjsemi(task, t.get());
    return 0;
  }
  // Quoting delimiters around a name are not names, and a quoted ";" does not end the list.
  QuoteDepth names(ms->quote_class);
  for (; names.more(t.get()); nextToken(task, t.get())) {
    if (names.delimiter(t.get())) continue;
    // A refused name is reported and skipped, and the rest of the list is still declared.
    if (mode == 'L' && refusedLocal(text(t.get()))) {
      report(kErrorStatus, 333, static_cast<int32_t>(t->length), t->text);
      continue;
    }
    if (mode == 'G' && sameWord(text(t.get()), "SYSPBUFF")) {
      report(kErrorStatus, 334, static_cast<int32_t>(t->length), t->text);
      continue;
    }
    if (!readonly) {
      declare(task, t.get(), mode);
      continue;
    }
    if (!isName(t.get())) {
      report(0, 104);
      discardRest(task, t.get());
      return 0;
    }
    // Cleared before the lookup because the flag picks the message afterwards; a value left from
    // earlier could select 382 instead of 379.
    ms->found_readonly = 0;
    char* value = nullptr;
    int32_t length = 0;
    int32_t code = yjsymgc(task, t->text, t->length, &value, &length, 'N', nullptr);
    freeEnvText(task, value);
    // READONLY applies only to a new variable, so a name that is already found in any scope ends
    // the statement unchanged.
    if (code > 0) {
      report(0, ms->found_readonly ? 382 : 379, static_cast<int32_t>(t->length), t->text);
      ms->found_readonly = 0;
      discardRest(task, t.get());
      return 0;
    }
    if (code == -2) {
      report(kErrorStatus, 35, static_cast<int32_t>(t->length), t->text);
      declare(task, t.get(), mode);
      continue;
    }
    if (code < -1) {
      declare(task, t.get(), mode);
      continue;
    }
    // The name is copied because the next read reuses the same token.
    TextGuard name;
    name.append(task, text(t.get()));
    nextToken(task, t.get());
    if (!isChar(t.get(), '=')) {
      report(kErrorStatus, 70, len(statement), statement.data());
      discardRest(task, t.get());
      return 0;
    }
    TextGuard value_text;
    QuoteDepth quotes(ms->quote_class);
    nextToken(task, t.get());
    quotes.see(t.get());
    // Everything after the first "=" up to the end of the statement is the value, so a READONLY
    // statement creates one variable. For "x=5;" the name is x and the value 5; for "x=;" the loop
    // does not run and the value has length 0. Each token passes through see() before ends(), so a
    // quoted ";" stays in the value.
    for (bool first = true; !quotes.ends(t.get()); first = false) {
      value_text.appendToken(task, t.get(), !first);
      nextToken(task, t.get());
      quotes.see(t.get());
    }
    // Created only after the value has been read, so the switch is on for this one store and not
    // during the token reads above.
    ReadonlyCreate creating(ms);
    if (yjsympc(task, name.data(), name.length(), value_text.data(), value_text.length(), mode, nullptr) == -3)
      ytnomem(task);
    return 0;
  }
  return 0;
}

// Unlike yjglolo, the emitted text stops short of the ";". When run at once, the statement is read
// twice: first to split names from options, then the names alone to delete them.
int32_t yjsymdel(qov::TaskCtx* task, void*, int32_t run_now) {
  using namespace oc;
  MacroState* ms = macroState(task);
  if (!ms) return -1;
  TokenGuard t(task);
  if (!run_now) {
    TextGuard body(symtab::envPool(task->env));
    {
      CollectOff off(task);
      QuoteDepth quotes(ms->quote_class);
      for (nextToken(task, t.get()); quotes.more(t.get()); nextToken(task, t.get()))
        body.appendToken(task, t.get(), true);
    }
    if (body.length() > 0) emitStatement(task, qov::MI_SYMDEL, body.view(), 0, 1);
    yjsemi(task, t.get());
    return 0;
  }
  TextGuard names;
  bool options = false, nowarn = false;
  {
    CollectOff off(task);
    QuoteDepth quotes(ms->quote_class);
    for (nextToken(task, t.get()); quotes.more(t.get()); nextToken(task, t.get())) {
      // Only the first "/" starts the options. A second one is treated as an option word and draws
      // warning 266.
      if (!options && isChar(t.get(), '/')) {
        options = true;
        continue;
      }
      if (!options) {
        // The blank keeps neighbouring names apart when the text is scanned again. Quoting
        // delimiters are copied along with the names and are skipped only in the second pass.
        names.appendBlanks(task, 1);
        names.append(task, text(t.get()));
        continue;
      }
      std::string_view word = text(t.get());
      // Any leading part of NOWARN is accepted: "NOW" has 3 letters and is compared with the first
      // 3 of the full word. The empty test is needed because an empty word would match the empty
      // prefix. A repeated NOWARN gets the warning.
      bool is_nowarn = !word.empty() && word.size() <= 6 &&
                       sameWord(word, std::string_view("NOWARN").substr(0, word.size()));
      if (is_nowarn && !nowarn) nowarn = true;
      else report(kWarningStatus, 266);
    }
  }
  if (names.length() == 0) return 0;
  // The names are read again through the scanner so that macro references in them resolve.
  yjcrel2(task, names.data(), names.length(), qov::kPushCallerResolved, 1);
  // The statement's own ";" was consumed by the first pass, so this one stops the second loop
  // before it reads into the code that follows.
  yhsdqb(task, task->input, ";", 1);
  CollectOff off(task);
  QuoteDepth quotes(ms->quote_class);
  for (nextToken(task, t.get()); quotes.more(t.get()); nextToken(task, t.get()))
    if (!quotes.delimiter(t.get())) yjsymd(task, t->text, t->length, 'Y', nowarn ? 1 : 0, nullptr);
  // After the queued ";" the held level of the names reads as ended; it is dropped.
  if (t->kind == qov::kTokEndStatement) nextToken(task, t.get());
  if (t->kind == qov::kTokEndInput) yhsdl(task);
  return 0;
}

// Codes 'A' and 'B' select the first two functions and any other code %SYMGLOBL. The answer starts
// as '0', so every error path still delivers a usable result.
int32_t yjsymexist(qov::TaskCtx* task, int32_t code, qov::Token*, qov::MacroString* result) {
  using namespace oc;
  std::string_view function = code == 'A' ? "%SYMEXIST" : code == 'B' ? "%SYMLOCAL" : "%SYMGLOBL";
  char answer = '0';
  TokenGuard t(task);
  nextToken(task, t.get());
  auto finish = [&] {
    if (result) yjstrct(result, &answer, 1);
    return 0;
  };
  if (!isChar(t.get(), '(')) {
    report(kErrorStatus, 14);
    // The ";" was consumed while looking for "(", so it is pushed back for the enclosing statement
    // to find its end.
    if (t->kind == qov::kTokEndStatement) yjcrel2(task, ";", 1, qov::kPushBack, 1);
    return finish();
  }
  TextGuard name;
  MacroState* ms = macroState(task);
  QuoteDepth quotes(ms ? ms->quote_class : nullptr);
  for (;;) {
    nextToken(task, t.get());
    quotes.see(t.get());
    // The first ")" closes the argument; nested parentheses are not counted.
    if (isChar(t.get(), ')')) break;
    if (quotes.ends(t.get())) {
      if (t->kind == qov::kTokEndStatement) yjcrel2(task, ";", 1, qov::kPushBack, 1);
      report(kErrorStatus, 205, len(function), function.data());
      return finish();
    }
    if (!quotes.delimiter(t.get())) name.appendToken(task, t.get(), name.length() > 0);
  }
  // Zero-filled with one spare byte, so that logging it with "%s" finds a terminator.
  char error[symtab::kErrorBufferCapacity + 1] = {};
  char* value = nullptr;
  int32_t length = 0;
  int32_t found = yjsymgc(task, name.data(), name.length(), &value, &length, code == 'C' ? 'Y' : 'N', error);
  freeEnvText(task, value);
  // Codes below -1 are failures: the text is logged and the answer stays '0'. Codes -1 and 0
  // quietly mean not found. A code of 4, for example, gives 1 for %SYMEXIST and %SYMLOCAL.
  if (found < -1) {
    ypsnlog("%s", error);
    yyesxc(kErrorStatus);
  } else if (code == 'A') {
    answer = found > 0 ? '1' : '0';
  } else if (code == 'B') {
    answer = found == 3 || found == 4 ? '1' : '0';
  } else {
    answer = found == 1 || found == 2 ? '1' : '0';
  }
  return finish();
}
