// yjput (slot 45), the %PUT statement: in open code its text goes to the log at once, as a
// plain line, as an error, warning or note line after a level word, or as a listing of
// macro variables for _ALL_, _AUTOMATIC_, _GLOBAL_, _LOCAL_ and _USER_.
#include <cctype>

#include "shell/compiler/compile.h"
#include "shell/compiler/opencode.h"

namespace oc {
namespace {

struct Listing {
  const char* word;
  char selector;
};
constexpr Listing kListings[] = {
    {"_ALL_", 'A'}, {"_GLOBAL_", 'G'}, {"_LOCAL_", 'L'}, {"_AUTOMATIC_", 'S'}, {"_USER_", 'U'},
};

void writeListing(TaskCtx* task, char selector) {
  qov::CountedText scope{}, name{}, value{};
  void* walk = nullptr;
  while (yjsymga(task, &scope, &name, &value, selector, &walk) == 0)
    ypsllog("%*s %*s %*s", 11, static_cast<int32_t>(scope.length), scope.text, static_cast<int32_t>(name.length),
            name.text, static_cast<int32_t>(value.length), value.text);
}

bool notesOn(TaskCtx* task) {
  double value = 1;
  if (yyrngef("NOTES", 5, 0, 0, qov::kOptionRead, &value, nullptr, task->env) != 0) return true;
  return value != 0;
}

// Writes the text after a level word; false when the text does not begin with one.
template <typename Text>
bool writeLevelLine(TaskCtx* task, MacroState* ms, Text& text) {
  struct Level {
    const MacroState::LevelWord* word;
    const char* format;
    bool note;
  };
  const Level levels[] = {{&ms->error_word, "%6h%*s", false},
                          {&ms->warning_word, "%7h%*s", false},
                          {&ms->note_word, "%8h%*s", true}};
  std::string_view t = text.view();
  for (const Level& l : levels) {
    if (!l.word->text || l.word->length <= 0) continue;
    size_t n = static_cast<size_t>(l.word->length);
    if (t.size() <= n || t.compare(0, n, l.word->text, n) != 0) continue;
    char after = t[n];
    if (after != ':' && after != '-') continue;
    if (after == '-') std::memset(text.data(), ' ', n + 1);
    if (!l.note || notesOn(task)) ypsllog(l.format, 6, text.length(), text.data());
    return true;
  }
  return false;
}

// False when unquoting cannot change the token: it is no quoting token and holds no
// quoting byte.
bool mayHoldQuoting(const Token* t) {
  if (t->kind == qov::kTokQuoting) return true;
  for (int32_t i = 0; i < t->length; ++i)
    if (qov::isQuoteByte(static_cast<uint8_t>(t->text[i]))) return true;
  return false;
}

}  // namespace
}  // namespace oc

int32_t yjput(qov::TaskCtx* task, qov::Token*, int32_t run_now, int32_t) {
  using namespace oc;
  MacroState* ms = macroState(task);
  if (!ms) return -1;
  TokenGuard t(task);
  if (!run_now) {
    // In a definition the tokens are kept as they are, quoting included.
    TextGuard body(symtab::envPool(task->env));
    {
      CollectOff off(task);
      ++ms->put_active;
      ms->put_collect_mark = 0;
      QuoteDepth quotes(ms->quote_class);
      nextDelta(task, t.get());
      for (bool first = true; quotes.more(t.get()); first = false) {
        body.appendToken(task, t.get(), !first);
        ms->put_collect_mark = 0;
        nextDelta(task, t.get());
      }
      --ms->put_active;
      ms->put_collect_mark = 0;
    }
    emitStatement(task, qov::MI_PUT, body.view());
    yjsemi(task, t.get());
    return 0;
  }
  LocalText<512> text(task);
  QuoteDepth quotes(ms->quote_class);
  {
    CollectOff off(task);
    ++ms->put_active;
    ms->put_collect_mark = 0;
    nextDelta(task, t.get());
    quotes.see(t.get());
    for (bool first = true; !quotes.ends(t.get()); first = false) {
      if (quotes.delimiter(t.get())) {
        if (!first) text.appendBlanks(t->blanks);
      } else {
        if (mayHoldQuoting(t.get())) yjundlt(task, t.get());
        text.appendToken(t.get(), !first);
      }
      ms->put_collect_mark = 0;
      nextDelta(task, t.get());
      quotes.see(t.get());
    }
    --ms->put_active;
    ms->put_collect_mark = 0;
  }
  yhqrel(task, -1, 6);
  std::string_view all = text.view();
  if (all.empty()) {
    ypsnlog("%s", " ");
    yhqrel(task, -2, 7);
    yhqrel(task, -2, 7);
    return 0;
  }
  if (all.front() == '_' && all.back() == '_') {
    char start[13]{};
    int32_t n = text.length() < 12 ? text.length() : 12;
    std::memcpy(start, text.data(), static_cast<size_t>(n));
    wzstrup(start, n);
    for (const Listing& l : kListings) {
      if (std::strncmp(start, l.word, std::strlen(l.word)) != 0) continue;
      writeListing(task, l.selector);
      yhqrel(task, -2, 7);
      return 0;
    }
  }
  if (!writeLevelLine(task, ms, text)) ypsllog("%*s", 3, text.length(), text.data());
  yhqrel(task, -2, 7);
  return 0;
}
