// The host's macro statement services for open code: counted-format log lines, the
// symbol-table walk behind %PUT _ALL_ (yjsymga 33/4), %QUOTE and %NRQUOTE (yjfbgin), %INPUT,
// %SYSEXEC and the command runner (only when HOSTCMD allows it), %SYSCALL, %WINDOW and
// %DISPLAY without a display manager, %SYSMEXECDEPTH/NAME, and recording stand-ins of the
// remote transfers (vectors 147, 314) and the old-style macro commands (vector 189).
#include "host/macro_records.h"
#include "minihost/macro_stmt/macro_stmt.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include <sys/wait.h>

#include "host/macro_state.h"
#include "host/scanner.h"
#include "minihost/task.h"
#include "host/status.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/exports.h"
#include "minihost/log.h"
#include "minihost/options.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {
int32_t xpmlog(int32_t set, int32_t number, ...);
int32_t yjdr(qov::TaskCtx* task, int32_t flag);
int32_t yjsemi(qov::TaskCtx* task, qov::Token* token);
int32_t yjnext(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t mode);
int32_t yjdelta(qov::TaskCtx* task, qov::Token* token, void* buffer, int32_t mode);
int32_t yjcrel2(qov::TaskCtx* task, const char* text, int32_t length, int32_t flags, int32_t count);
int32_t yjfapls(qov::TaskCtx* task, qov::MacroString* text, int32_t kind, int32_t flags);

StatementHost& statementHost() {
  static StatementHost h;
  return h;
}

namespace {

constexpr int32_t kSet = 33;
enum : int32_t { kMsgNoDisplay = 1, kMsgCommandsOff = 2, kMsgNoCallRoutine = 3, kMsgExecName = 4 };

using qov::TaskCtx;
using qov::Token;

// A token the services read with, freed at the end of the scope. read() counts the open
// quoting delimiters, so that a ";" inside quoted text does not end the statement.
struct LocalToken {
  Token t{};
  int depth = 0;
  ~LocalToken() { delete[] t.buffer; }
  std::string_view text() const { return t.text ? std::string_view(t.text, t.length) : std::string_view(); }
  bool is(char c) const { return t.length == 1 && t.text[0] == c && t.kind != qov::kTokString; }
  // A delimiter byte (1 to 8) that quoting put around a text, not a quoted character.
  bool delimiter() const {
    return t.kind == qov::kTokQuoting && t.length == 1 && t.text[0] >= 1 &&
           t.text[0] <= qov::quoteByte(qov::kQBquoteClose);
  }
  void read(TaskCtx* task) {
    yjnext(task, &t, nullptr, 0);
    if (!delimiter()) return;
    auto b = static_cast<uint8_t>(t.text[0]);
    if (b == qov::quoteByte(qov::kQStrClose) || b == qov::quoteByte(qov::kQBquoteClose)) {
      if (depth > 0) --depth;
    } else if (b != qov::quoteByte(qov::kQSpare7)) {
      ++depth;
    }
  }
  bool ends() const {
    return (t.kind == qov::kTokEndStatement && t.subkind != qov::kSubSoftSemicolon && depth == 0) ||
           t.kind == qov::kTokEndInput || t.subkind == qov::kSubEndMarker;
  }
};

// Macro quoting removed from a text.
std::string unquoted(std::string text) {
  text.resize(scan::unquote(text.data(), text.size()));
  return text;
}

// The statement's tokens up to ";" joined with their spacing (the first without), with
// their macro quoting removed.
std::string statementText(TaskCtx* task) {
  LocalToken k;
  std::string out;
  for (k.read(task); !k.ends(); k.read(task)) {
    if (!out.empty()) out.append(k.t.blanks, ' ');
    out.append(k.text());
  }
  return unquoted(std::move(out));
}

// Inside a definition the host's statements compile into {opcode, 1 when there is text,
// length, text} through the macro processor's yjinst (slot 14), then end with yjsemi.
int32_t compileStatement(TaskCtx* task, int32_t opcode) {
  LocalToken k;
  std::string text;
  for (k.read(task); !k.ends(); k.read(task)) {
    if (!text.empty()) text.append(k.t.blanks, ' ');
    text.append(k.text());
  }
  std::string rec(text.size() + 16, '\0');
  int32_t fields[3] = {opcode, text.empty() ? 0 : 1, static_cast<int32_t>(text.size())};
  std::memcpy(rec.data(), fields, sizeof fields);
  std::memcpy(rec.data() + 12, text.data(), text.size());
  auto inst = reinterpret_cast<int32_t (*)(TaskCtx*, const void*, int32_t)>(exportedSlot(qov::kMacroTableCode, 14));
  if (inst) inst(task, rec.data(), static_cast<int32_t>(rec.size()));
  yjsemi(task, &k.t);
  return 0;
}

qov::MacroState* stateOf(TaskCtx* task) {
  for (qov::EnvCtx* e = task && task->env ? task->env->principal : nullptr; e;
       e = e->parent ? e->parent->principal : nullptr)
    if (qov::MacroState* ms = qov::macroStateOf(e)) return ms;
  return nullptr;
}

void pushResult(TaskCtx* task, const std::string& text) {
  if (!text.empty()) yjcrel2(task, text.data(), static_cast<int32_t>(text.size()), qov::kPushRescan, 1);
}

bool truthyOption(const char* name) {
  Option* o = Session::current().options().byName(name);
  if (!o) return false;
  return o->is_text ? std::strtod(o->text.c_str(), nullptr) != 0 : o->value != 0;
}

// ---- the symbol-table walk ----

using GetsFn = int32_t(TaskCtx*, const char*, char**, int32_t*, int32_t*, int32_t*);
using GetcFn = int32_t(TaskCtx*, const char*, int32_t, char**, int32_t*, int32_t, char*);

constexpr const char* kAutomatic[] = {
    "SYSCC", "SYSDATE", "SYSDATE9", "SYSDAY", "SYSDEVIC", "SYSENV", "SYSERR", "SYSERRORTEXT",
    "SYSHOSTNAME", "SYSINDEX", "SYSINFO", "SYSJOBID", "SYSLAST", "SYSMENV", "SYSNCPU", "SYSPARM",
    "SYSPROCESSID", "SYSPROCESSNAME", "SYSRC", "SYSSCP", "SYSSCPL", "SYSSTARTID", "SYSSTARTNAME",
    "SYSTIME", "SYSUSERID", "SYSVER", "SYSVLONG", "SYSWARNINGTEXT",
};

struct Walk {
  struct Entry {
    std::string scope, name, value;
  };
  std::vector<Entry> entries;
  size_t next = 0;
};

bool isChild(uint64_t link) { return link && !(link & 1); }

void collectTree(const qov::SymbolNode* n, const char* scope, TaskCtx* task, Walk& w) {
  if (!n) return;
  if (isChild(n->left)) collectTree(reinterpret_cast<const qov::SymbolNode*>(n->left), scope, task, w);
  std::string name(n->name, static_cast<size_t>(n->name_length > 32 ? 32 : n->name_length));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string value;
  if (n->value) {
    value.assign(n->value, static_cast<size_t>(n->value_length));
  } else if (auto get = reinterpret_cast<GetcFn*>(exportedSlot(qov::kMacroTableCode, qov::kSlotSymgc))) {
    char* v = nullptr;
    int32_t length = 0;
    if (get(task, name.data(), static_cast<int32_t>(name.size()), &v, &length, 'N', nullptr) > 0 && v)
      value.assign(v, static_cast<size_t>(length));
    if (v) Environment::of(task->env)->pool().release(v);
  }
  value.resize(scan::unquote(value.data(), value.size()));
  w.entries.push_back({scope, name, value});
  if (isChild(n->right)) collectTree(reinterpret_cast<const qov::SymbolNode*>(n->right), scope, task, w);
}

std::unique_ptr<Walk> startWalk(TaskCtx* task, int32_t selector) {
  auto w = std::make_unique<Walk>();
  qov::MacroState* ms = stateOf(task);
  bool locals = selector == 'A' || selector == 'L' || selector == 'U';
  bool global = selector == 'A' || selector == 'G' || selector == 'U';
  bool automatic = selector == 'A' || selector == 'S';
  if (ms && ms->scope_array) {
    if (locals)
      for (int32_t d = ms->scope_array[0].depth; d >= 1; --d) collectTree(ms->scope_array[d].root, "LOCAL", task, *w);
    if (global) collectTree(ms->scope_array[0].root, "GLOBAL", task, *w);
  }
  if (automatic)
    if (auto gets = reinterpret_cast<GetsFn*>(exportedSlot(qov::kMacroTableCode, 40)))
      for (const char* name : kAutomatic) {
        char* v = nullptr;
        int32_t length = 0, aux = 0, type = 0;
        if (gets(task, name, &v, &length, &aux, &type) == 1)
          w->entries.push_back({"AUTOMATIC", name, std::string(v ? v : "", static_cast<size_t>(length))});
        if (v) Environment::of(task->env)->pool().release(v);
      }
  return w;
}

}  // namespace

// Delivers one variable per call into the three records (texts owned by the walk) and 0;
// at the end the walk is released and 1 returned.
int32_t yjsymga(TaskCtx* task, qov::CountedText* scope, qov::CountedText* name, qov::CountedText* value,
                int32_t selector, void** state) {
  if (!state) return -1;
  auto* w = static_cast<Walk*>(*state);
  if (!w) *state = w = startWalk(task, selector).release();
  if (w->next >= w->entries.size()) {
    delete w;
    *state = nullptr;
    return 1;
  }
  const Walk::Entry& e = w->entries[w->next++];
  *scope = {static_cast<uint16_t>(e.scope.size()), e.scope.c_str()};
  *name = {static_cast<uint16_t>(e.name.size()), e.name.c_str()};
  *value = {static_cast<uint16_t>(std::min<size_t>(e.value.size(), 0xffff)), e.value.c_str()};
  return 0;
}

// ---- log lines ----

int32_t ypsllog(const char* format, int32_t format_length, ...) {
  if (!format) return 0;
  std::string_view f(format, static_cast<size_t>(format_length));
  va_list ap;
  va_start(ap, format_length);
  if (f == "%*s") {  // a %PUT line: the text as it stands
    int32_t n = va_arg(ap, int32_t);
    const char* t = va_arg(ap, const char*);
    va_end(ap);
    logLine(t && n > 0 ? std::string_view(t, static_cast<size_t>(n)) : std::string_view());
    return 0;
  }
  static std::string line;  // reused: a %PUT line costs no allocation once it has grown
  line.clear();
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%' || i + 1 >= f.size()) {
      line.push_back(f[i]);
      continue;
    }
    if (f[i + 1] >= '6' && f[i + 1] <= '8' && i + 2 < f.size() && f[i + 2] == 'h') {
      i += 2;  // the line kind: error, warning or note
    } else if (f.compare(i, 3, "%*s") == 0) {
      int32_t n = va_arg(ap, int32_t);
      const char* t = va_arg(ap, const char*);
      if (t && n > 0) line.append(t, static_cast<size_t>(n));
      i += 2;
    } else if (f.compare(i, 2, "%s") == 0) {
      const char* t = va_arg(ap, const char*);
      if (t) line.append(t);
      i += 1;
    } else {
      line.push_back(f[i]);
    }
  }
  va_end(ap);
  logLine(line);
  return 0;
}

// ---- %QUOTE and %NRQUOTE ----

// Reads "(argument)" with macro references resolved, quotes it and pushes it as a result
// between the function's quoting character and the closing delimiter; 1 when handled.
// While it reads, a function level of kind 3 (5 for %NRQUOTE) is open: escaped characters
// are taken as quoted text there and ";" does not end the enclosing statement.
int32_t yjfbgin(TaskCtx* task, Token*, int32_t, int32_t quote, int32_t) {
  scan::Scanner* s = scan::Scanner::fromHandle(task);
  if (!s) return 0;
  LocalToken k;
  yjnext(task, &k.t, nullptr, 0);
  if (!k.is('(')) {
    xpmlog(157, 14);
    scan::setStatus(1012);
    return 1;
  }
  bool nr = quote == qov::quoteByte(qov::kQNrquote);
  std::vector<int32_t>& levels = s->functions();
  levels.push_back(nr ? 5 : 3);
  size_t level = levels.size();
  auto close = [&] {
    if (levels.size() >= level) levels.resize(level - 1);
  };
  std::string arg = "(";
  int depth = 1;
  for (;;) {
    yjdelta(task, &k.t, nullptr, 0);
    if (k.t.kind == qov::kTokEndInput || k.t.subkind == qov::kSubEndMarker) {
      close();
      xpmlog(157, 205, nr ? 8 : 6, nr ? "%NRQUOTE" : "%QUOTE");
      scan::setStatus(1012);
      return 1;
    }
    arg.append(k.t.blanks, ' ');
    arg.append(k.text());
    if (k.is('(')) ++depth;
    if (k.is(')') && --depth == 0) break;
  }
  close();
  qov::MacroString text{arg.data(), static_cast<int32_t>(arg.size()), static_cast<int32_t>(arg.size()), nullptr};
  yjfapls(task, &text, nr ? 5 : 3, 0);
  arg.front() = static_cast<char>(quote);
  arg.back() = static_cast<char>(qov::quoteByte(qov::kQBquoteClose));
  pushResult(task, arg);
  return 1;
}

// ---- statements ----

// %INPUT [names];: one terminal line; each name takes a word, the last the rest; without
// names the line goes to SYSBUFFR.
int32_t yjinput(TaskCtx* task, Token*, int32_t run_now) {
  if (!run_now) return compileStatement(task, qov::MI_INPUT);
  std::vector<std::string> names;
  LocalToken k;
  for (k.read(task); !k.ends(); k.read(task))
    if (!k.delimiter()) names.push_back(unquoted(std::string(k.text())));
  std::string line;
  StatementHost& h = statementHost();
  if (!h.terminal.empty()) {
    line = h.terminal.front();
    h.terminal.pop_front();
  } else if (h.terminal_from_stdin) {
    std::getline(std::cin, line);
  }
  auto put = reinterpret_cast<int32_t (*)(TaskCtx*, const char*, int32_t, const char*, int32_t, int32_t, char*)>(
      exportedSlot(qov::kMacroTableCode, 34));
  if (!put) return qov::kNotProvided;
  if (names.empty()) {
    put(task, "SYSBUFFR", 8, line.data(), static_cast<int32_t>(line.size()), 'G', nullptr);
    return 0;
  }
  size_t pos = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t end = i + 1 == names.size() ? line.size() : line.find(' ', pos);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(pos, end - pos);
    put(task, names[i].data(), static_cast<int32_t>(names[i].size()), word.data(), static_cast<int32_t>(word.size()),
        'F', nullptr);
    pos = end;
  }
  return 0;
}

// Runs a command only when the session option HOSTCMD allows it; otherwise it reports that
// commands are not allowed and sets the return code to 1.
int32_t yzoscmd(TaskCtx*, const char* command, int64_t* rc) {
  if (!truthyOption(kCommandOption)) {
    xpmlog(kSet, kMsgCommandsOff);
    scan::setStatus(1012);
    if (rc) *rc = 1;
    return qov::kNotProvided;
  }
  statementHost().commands.emplace_back(command ? command : "");
  sessionLog().flush();  // what the log said so far comes before the command's own output
  std::fflush(stdout);
  int status = command ? std::system(command) : 0;
  newStatement();  // the command may have changed member files: compare them at their next open
  if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : status;
  return 0;
}

int32_t yjsyse(TaskCtx* task, Token*, int32_t run_now, int32_t) {
  if (!run_now) return compileStatement(task, qov::MI_SYSEXEC);
  std::string command = statementText(task);
  qov::MacroState* ms = stateOf(task);
  int64_t local = 0;
  return yzoscmd(task, command.empty() ? nullptr : command.c_str(), ms ? &ms->rc_value : &local);
}

// %SYSCALL: the routine's name token goes to the macro processor's function slot (29) with
// code 56, which reads the argument list; the rest of the statement up to ";" is discarded.
int32_t yjsysc(TaskCtx* task, Token*, int32_t run_now, int32_t) {
  if (!run_now) return compileStatement(task, qov::MI_SYSCALL);
  using SysfFn = void (*)(TaskCtx*, int32_t, Token*, qov::MacroString*);
  auto sysf = reinterpret_cast<SysfFn>(exportedSlot(qov::kMacroTableCode, 29));
  LocalToken k;
  yjnext(task, &k.t, nullptr, 2);
  if (!sysf) {
    std::string routine(k.text());
    xpmlog(kSet, kMsgNoCallRoutine, routine.c_str());
    scan::setStatus(1012);
  } else {
    qov::MacroString unused{};
    sysf(task, 56, &k.t, &unused);
  }
  for (k.read(task); !k.ends(); k.read(task)) {}
  return 0;
}

// A session without a display manager: window statements are noted and discarded.
int32_t yyixcmp(const char* module, int32_t, qov::EnvCtx**, int32_t) {
  if (!module || std::strncmp(module, "QOVXWIND", 8) != 0) return qov::kNotFound;
  xpmlog(kSet, kMsgNoDisplay);
  if (TaskCtx* task = Session::current().task().ctx) yjdr(task, 0);
  return qov::kNotProvided;
}
int32_t yjdisp(TaskCtx* task) {
  xpmlog(kSet, kMsgNoDisplay);
  yjdr(task, 0);
  return qov::kNotProvided;
}
int32_t yytdspt(TaskCtx*, int32_t) { return qov::kNotProvided; }

// The compile paths of %ABORT, %WINDOW and %DISPLAY (kind 22 or 23) and %RETURN.
// %ABORT: compiled into the definition, or, run by a macro (run-now 1), its operand is read
// and ignored and the task ends after a note and the error status.
int32_t yjabort(TaskCtx* task, int32_t, int32_t run_now) {
  if (run_now != 1) return compileStatement(task, qov::MI_ABORT);
  LocalToken k;
  for (k.read(task); !k.ends(); k.read(task)) {
  }
  xpmlog(33, 5);
  scan::setStatus(1012);
  endTask(1012, "");
}
int32_t yjcwd(TaskCtx* task, int32_t kind) {
  return compileStatement(task, kind == 23 ? qov::MI_DISPLAY : qov::MI_WINDOW);
}
int32_t yjreturn(TaskCtx* task, int32_t, int32_t) {
  LocalToken k;
  for (k.read(task); !k.ends(); k.read(task)) {
  }
  int32_t op = qov::MI_RETURN;
  auto inst = reinterpret_cast<int32_t (*)(TaskCtx*, const void*, int32_t)>(exportedSlot(qov::kMacroTableCode, 14));
  if (inst) inst(task, &op, qov::kOpcodeOnlyLength);
  yjsemi(task, &k.t);
  return 0;
}

// %SYSMEXECDEPTH and %SYSMEXECNAME(n) from the frame ring of the running macros.
namespace {
std::vector<std::string> runningMacroNames(TaskCtx* task) {
  std::vector<std::string> names;
  qov::MacroState* ms = stateOf(task);
  if (ms && ms->frame_ring) {
    qov::ExecFrame* p = ms->frame_ring;
    do {
      names.emplace_back(p->name.text, std::min<size_t>(p->name.length, 32));
      p = p->next;
    } while (p && p != ms->frame_ring);
  }
  return names;
}
}  // namespace

int32_t yjsysmed(TaskCtx* task, int32_t) {
  pushResult(task, std::to_string(runningMacroNames(task).size()));
  return 0;
}

// The argument must be a whole number in parentheses: a missing ")" is an error, a level
// that is not a number or that no macro runs at is a warning with an empty result.
int32_t yjsysmen(TaskCtx* task, int32_t) {
  LocalToken k;
  yjnext(task, &k.t, nullptr, 0);
  if (!k.is('(')) {
    xpmlog(157, 14);
    scan::setStatus(1012);
    return 0;
  }
  std::string arg;
  for (yjnext(task, &k.t, nullptr, 0); !k.is(')') && !k.ends(); yjnext(task, &k.t, nullptr, 0)) arg.append(k.text());
  if (!k.is(')')) {
    if (k.t.kind == qov::kTokEndStatement) yjcrel2(task, ";", 1, qov::kPushBack, 1);
    xpmlog(157, 205, 13, "%SYSMEXECNAME");
    scan::setStatus(1012);
    return 0;
  }
  char* end = nullptr;
  long n = std::strtol(arg.c_str(), &end, 10);
  std::vector<std::string> names = runningMacroNames(task);
  if (!arg.empty() && *end == 0 && n == 0) {
    pushResult(task, "OPEN CODE");
  } else if (!arg.empty() && *end == 0 && n > 0 && static_cast<size_t>(n) <= names.size()) {
    pushResult(task, names[static_cast<size_t>(n - 1)]);
  } else {
    xpmlog(kSet, kMsgExecName, arg.c_str());
    scan::setStatus(4);
  }
  return 0;
}

// ---- recording stand-ins: remote sessions and old-style macros ----

namespace {
int32_t record(const char* service, std::vector<std::string> args) {
  statementHost().calls.push_back({service, std::move(args)});
  return 0;
}
std::string counted(const char* t, int32_t n) { return t && n > 0 ? std::string(t, static_cast<size_t>(n)) : ""; }
std::string name8(const char* t) { return t ? std::string(t, 8) : std::string(); }
}  // namespace

int32_t ltsrput(const char* name, const char* value) { return record("ltsrput", {name ? name : "", value ? value : ""}); }
int32_t yycslpt(const char* name, int32_t nl, const char* value, int32_t vl, const char* remote, int32_t rl) {
  return record("yycslpt", {counted(name, nl), counted(value, vl), counted(remote, rl)});
}
int32_t yycslptall(const char* keyword, int32_t kl, const char* pattern, int32_t pl, const char* remote, int32_t rl) {
  return record("yycslptall", {counted(keyword, kl), counted(pattern, pl), counted(remote, rl)});
}
int32_t ytoldac(TaskCtx*, const char* name) { return record("ytoldac", {name8(name)}); }
int32_t ytoldda(TaskCtx*, const char* name) { return record("ytoldda", {name8(name)}); }
int32_t ytolddl(TaskCtx*, const char* name) { return record("ytolddl", {name8(name)}); }
int32_t ytoldls(TaskCtx*, const char* name) { return record("ytoldls", {name ? name8(name) : std::string("*")}); }

namespace {
const Provider provideMacroStatements([](SlotTable& t) {
  MH_PROVIDE(t, yjsymga);
  MH_PROVIDE(t, ypsllog);
  MH_PROVIDE(t, yjfbgin);
  MH_PROVIDE(t, yjinput);
  MH_PROVIDE(t, yzoscmd);
  MH_PROVIDE(t, yjsyse);
  MH_PROVIDE(t, yjsysc);
  MH_PROVIDE(t, yjabort);
  MH_PROVIDE(t, yjcwd);
  MH_PROVIDE(t, yjreturn);
  MH_PROVIDE(t, yyixcmp);
  MH_PROVIDE(t, yjdisp);
  MH_PROVIDE(t, yytdspt);
  MH_PROVIDE(t, yjsysmed);
  MH_PROVIDE(t, yjsysmen);
  MH_PROVIDE(t, ltsrput);
  MH_PROVIDE(t, yycslpt);
  MH_PROVIDE(t, yycslptall);
  MH_PROVIDE(t, ytoldac);
  MH_PROVIDE(t, ytoldda);
  MH_PROVIDE(t, ytolddl);
  MH_PROVIDE(t, ytoldls);
});
}  // namespace

}  // namespace mh
