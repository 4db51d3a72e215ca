// yjlet (slot 44): the run-now paths of %LET (store through the symbol tables), %SYSRPUT
// and %SYSLPUT (hand the variable to the host's remote services). The group form of
// %SYSLPUT sends a selection of variables with LIKE= and REMOTE=.
#include <string>

#include "shell/compiler/compile.h"
#include "shell/compiler/opencode.h"

namespace oc {
namespace {

// Reads a variable name, an equals sign and a value from the token stream, then either stores the
// assignment at once or writes it as records into the macro being compiled. yjlet chooses: without
// run_now compileLet emits the records, otherwise yjlet checks the name itself and leaves value
// and store to assignValue, which letNamed enters directly with a name already known. A group word
// after %SYSLPUT goes to groupPut instead. The mode, 0 to 2, picks messages, record codes and the
// final store, so its values must match the arrays indexed by it.
constexpr int32_t kModeRput = 0, kModeLet = 1, kModeLput = 2;
constexpr const char* kGroupWords[] = {"_ALL_", "_USER_", "_LOCAL_", "_GLOBAL_", "_AUTOMATIC_"};

int32_t noNameMessage(int32_t mode) { return mode == kModeLet ? 236 : mode == kModeRput ? 237 : 254; }

// Restores the scope depth that %LET rolled back, also when the store ends the task.
class DepthRollback {
 public:
  // Lowers the depth only if it has grown past the given one; INT32_MAX as depth therefore makes
  // the object do nothing.
  DepthRollback(MacroState* ms, int32_t depth) : ms_(ms) {
    if (ms_->scope_array && ms_->scope_array[0].depth > depth) {
      saved_ = ms_->scope_array[0].depth;
      ms_->scope_array[0].depth = depth;
      active_ = true;
    }
  }
  ~DepthRollback() {
    if (active_ && ms_->scope_array) ms_->scope_array[0].depth = saved_;
  }
  DepthRollback(const DepthRollback&) = delete;
  DepthRollback& operator=(const DepthRollback&) = delete;

 private:
  MacroState* ms_;
  int32_t saved_ = 0;
  bool active_ = false;
};

// The group form of %SYSLPUT in open code. The pattern area is sized to the token.
void groupPut(TaskCtx* task, Token* t) {
  // The word is copied before the next read because t is reused for the tokens that follow.
  char keyword[32]{};
  int32_t keyword_length = t->length < 32 ? t->length : 32;
  std::memcpy(keyword, t->text, static_cast<size_t>(keyword_length));
  TextGuard pattern;
  char remote[33]{};
  int32_t remote_length = 0;
  bool like = false, have_remote = false;
  auto fail = [&](int32_t number) {
    report(kErrorStatus, number);
    if (!endsStatement(t)) yjdr(task, 0);
  };
  nextDelta(task, t);
  if (!endsStatement(t)) {
    if (!isChar(t, '/')) return fail(269);
    nextDelta(task, t);
    while (!endsStatement(t)) {
      bool is_like = isName(t) && sameWord(text(t), "LIKE");
      bool is_remote = isName(t) && sameWord(text(t), "REMOTE");
      // Each option may come once and in either order; a repeat is refused like an unknown word.
      if ((!is_like && !is_remote) || (is_like && like) || (is_remote && have_remote)) return fail(269);
      nextDelta(task, t);
      if (!isChar(t, '=')) return fail(365);
      nextDelta(task, t);
      if (is_like) {
        if (t->kind != qov::kTokString) return fail(366);
        pattern.append(task, text(t));
        like = true;
      } else {
        // 32 characters at most, which leaves the last of the 33 bytes as the NUL.
        if (!isName(t) || t->length > 32) return fail(367);
        remote_length = t->length;
        std::memcpy(remote, t->text, t->length);
        have_remote = true;
      }
      nextDelta(task, t);
    }
  }
  // An option that was not given goes out with length 0, so a bare group word is a valid
  // statement.
  yycslptall(keyword, keyword_length, pattern.data(), pattern.length(), remote, remote_length);
}

// Inside a definition: a begin record with the name and an end record with the value.
int32_t compileLet(TaskCtx* task, MacroState* ms, Token* t, int32_t mode) {
  static constexpr int32_t kBegin[] = {qov::MI_RPUT, qov::MI_LET, qov::MI_LPUT};
  static constexpr int32_t kSemicolonInName[] = {239, 238, 255};
  qov::MemoryPool* pool = symtab::envPool(task->env);
  TextGuard name(pool), value(pool), remote(pool);
  CollectOff off(task);
  // Refusing a definition still returns 0; the failure is carried by def_errors and
  // definitionFails.
  auto failed = [&](int32_t number, bool with_name) {
    if (with_name) report(kErrorStatus, number, name.length(), name.data());
    else report(kErrorStatus, number);
    ++ms->def_errors;
    definitionFails(ms);
    return 0;
  };
  nextDelta(task, t);
  if (mode == kModeLput && isName(t))
    for (const char* g : kGroupWords)
      if (sameWord(text(t), g)) {
        // The group form is kept as one text and its options are not checked here. The last
        // argument, 1, tells this MI_LPUT record from the one that begins the plain form.
        TextGuard body(pool);
        QuoteDepth quotes(ms->quote_class);
        for (bool first = true; quotes.more(t); first = false) {
          body.appendToken(task, t, !first);
          nextDelta(task, t);
        }
        if (endOfInput(t)) {
          report(0, 368);
          ++ms->def_errors;
          definitionFails(ms);
          return 0;
        }
        emitStatement(task, qov::MI_LPUT, body.view(), 1);
        yjsemi(task, t);
        return 0;
      }
  // The name: every token up to "=" (a&i is the three tokens a, & and i).
  for (bool first = true; !isChar(t, '=') && !endOfInput(t); first = false) {
    if (t->kind == qov::kTokEndStatement) {
      failed(kSemicolonInName[mode], false);
      return 0;
    }
    name.appendToken(task, t, !first);
    nextDelta(task, t);
  }
  // The loop above ends only at the equals sign or at the end of input, so the else branch means
  // the input ran out.
  if (isChar(t, '=')) nextDelta(task, t);
  else report(0, 2, name.length(), name.data());
  QuoteDepth quotes(ms->quote_class);
  quotes.see(t);
  // Blanks before the first token are dropped and later ones kept. For %SYSLPUT a slash ends the
  // value and opens the REMOTE= option.
  for (bool first = true; !quotes.ends(t) && !(mode == kModeLput && isChar(t, '/')); first = false) {
    value.appendToken(task, t, !first);
    nextDelta(task, t);
    quotes.see(t);
  }
  if (mode == kModeLput && isChar(t, '/')) {
    nextDelta(task, t);
    int32_t refusal = 0;
    if (!isName(t) || !sameWord(text(t), "REMOTE")) refusal = 269;
    else if (nextDelta(task, t), !isChar(t, '=')) refusal = 268;
    if (!refusal) {
      nextDelta(task, t);
      QuoteDepth rq(ms->quote_class);
      for (bool first = true; rq.more(t); first = false) {
        remote.appendToken(task, t, !first);
        nextDelta(task, t);
      }
      if (remote.length() == 0) refusal = 270;
    }
    // Refusals come before any record is written, so a bad option leaves no begin record without
    // its end.
    if (refusal) {
      report(kErrorStatus, refusal, name.length(), name.data());
      ++ms->def_errors;
      definitionFails(ms);
      if (!endsStatement(t)) yjdr(task, 0);
      return 0;
    }
  }
  emitStatement(task, kBegin[mode], name.view());
  if (mode != kModeLput) {
    emitStatement(task, mode == kModeLet ? qov::MI_LETEND : qov::MI_RPUTEND, value.view());
  } else {
    // The 25 extra bytes are five 4-byte fields, a NUL after the value, a NUL after the remote
    // name and three more zeros. With value abc and remote srv the record has 31 bytes: abc at 20,
    // a NUL at 23, srv at 24.
    int64_t length = int64_t{value.length()} + remote.length() + 25;
    std::string rec(static_cast<size_t>(length), '\0');
    int32_t fields[5] = {qov::MI_LPUTEND, triggerFlag(ms, value.view()),
                         remote.length() ? triggerFlag(ms, remote.view()) : 0, remote.length(), value.length()};
    std::memcpy(rec.data(), fields, sizeof fields);
    std::memcpy(rec.data() + 20, value.data(), static_cast<size_t>(value.length()));
    std::memcpy(rec.data() + 21 + value.length(), remote.data(), static_cast<size_t>(remote.length()));
    yjinst(task, rec.data(), static_cast<int32_t>(length));
  }
  yjsemi(task, t);
  return 0;
}

// The value of a run-now %LET, %SYSRPUT or %SYSLPUT, from the token t after "=" on, and
// its store or hand-over. name (NUL-terminated) has been read and checked.
int32_t assignValue(TaskCtx* task, MacroState* ms, Token* t, const char* name, int32_t name_length, int32_t mode,
                    int32_t depth_at_start) {
  LocalText<256> value(task), remote(task);
  {
    // CollectOff covers the reading only and ends before the store or hand-over.
    CollectOff off(task);
    QuoteDepth quotes(ms->quote_class);
    quotes.see(t);
    for (bool first = true; !quotes.ends(t) && !(mode == kModeLput && isChar(t, '/')); first = false) {
      value.appendToken(t, !first);
      nextDelta(task, t);
      quotes.see(t);
    }
    if (mode == kModeLput && isChar(t, '/')) {
      nextDelta(task, t);
      int32_t refusal = 0;
      if (!isName(t) || !sameWord(text(t), "REMOTE")) refusal = 269;
      else if (nextDelta(task, t), !isChar(t, '=')) refusal = 268;
      if (!refusal) {
        nextDelta(task, t);
        QuoteDepth remote_quotes(ms->quote_class);
        remote_quotes.see(t);
        for (bool first = true; !remote_quotes.ends(t); first = false) {
          remote.appendToken(t, !first);
          nextDelta(task, t);
          remote_quotes.see(t);
        }
        if (remote.length() == 0) refusal = 270;
      }
      if (refusal) {
        report(kErrorStatus, refusal, name_length, name);
        if (!endsStatement(t)) yjdr(task, 0);
        return 0;
      }
    }
  }
  if (mode == kModeLet) {
    // Names beginning with SYS go to the global scope, whatever their case.
    int32_t scope = startsWord({name, static_cast<size_t>(name_length)}, "SYS") ? 'G' : 'F';
    // Reading the value can leave the depth higher than at the start. If the statement end was
    // reached, the store runs at the starting depth; otherwise INT32_MAX keeps the present one.
    bool ended = t->kind == qov::kTokEndStatement;
    DepthRollback rollback(ms, ended ? depth_at_start : INT32_MAX);
    if (yjsympc(task, name, name_length, value.data(), value.length(), scope, nullptr) == -3) ytnomem(task);
  } else if (mode == kModeRput) {
    double dmr = 0;
    // dmr starts at 0, so an option read that leaves it untouched also ends in message 186 and
    // nothing is sent.
    yyrngef("DMR", 3, 0, 0, qov::kOptionReadByName, &dmr, nullptr, task->env);
    if (dmr == 0) report(kErrorStatus, 186);
    else ltsrput(name, value.data());
  } else {
    yycslpt(name, name_length, value.data(), value.length(), remote.data(), remote.length());
  }
  return 0;
}

}  // namespace

// The interpreter's %LET of a name that is one valid name as written: the level on top
// holds the value and its ";" only.
int32_t letNamed(TaskCtx* task, const char* name, int32_t name_length) {
  MacroState* ms = macroState(task);
  if (!ms) return -1;
  // Taken before the first token is read, as reading may change the depth.
  int32_t depth_at_start = symtab::depthOf(ms);
  TokenGuard t(task);
  {
    CollectOff off(task);
    nextDelta(task, t.get());
  }
  return assignValue(task, ms, t.get(), name, name_length, kModeLet, depth_at_start);
}

}  // namespace oc

// Returns -1 only without a macro state; a refused statement is reported and still returns 0.
int32_t yjlet(qov::TaskCtx* task, qov::Token*, int32_t run_now, int32_t mode) {
  using namespace oc;
  MacroState* ms = macroState(task);
  if (!ms) return -1;
  int32_t depth_at_start = symtab::depthOf(ms);
  TokenGuard t(task);
  if (!run_now) return compileLet(task, ms, t.get(), mode);
  LocalText<64> name(task);
  {
    CollectOff off(task);
    nextDelta(task, t.get());
    // Tested before the name, so a group word always means the group form and cannot name a single
    // variable.
    if (mode == kModeLput && isName(t.get()))
      for (const char* g : kGroupWords)
        if (sameWord(text(t.get()), g)) {
          groupPut(task, t.get());
          return 0;
        }
    if (!isName(t.get())) {
      report(kErrorStatus, noNameMessage(mode));
      if (!endsStatement(t.get())) yjdr(task, 0);
      return 0;
    }
    // Copied now because the next read overwrites the token.
    name.append(text(t.get()));
    nextDelta(task, t.get());
    static constexpr int32_t kInvalid[] = {13, 104, 11, 12};  // yjvalid -1 .. -4
    // The code v picks kInvalid[-v - 1]: -3 gives index 2, message 11. Message 104 takes no name,
    // hence its own branch. Other values of v pass.
    if (int32_t v = yjvalid(name.data(), name.length()); v < 0 && v >= -4) {
      if (v == -2) report(kErrorStatus, 104);
      else report(kErrorStatus, kInvalid[-v - 1], name.length(), name.data());
      if (!endsStatement(t.get())) yjdr(task, 0);
      return 0;
    }
    // A missing equals sign is reported with status 0 and reading goes on, so %LET x 5; still
    // assigns 5.
    if (isChar(t.get(), '=')) nextDelta(task, t.get());
    else report(0, 2, name.length(), name.data());
  }
  return assignValue(task, ms, t.get(), name.data(), name.length(), mode, depth_at_start);
}
