// The word scanner's services of vector 31 as the macro processor calls them: tokens, the
// input stack, reading, marks, scanner state and settings, function levels and quoting.
// Each takes the task context first and reaches its Scanner through the context.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include <elf.h>
#include <link.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace mh {
int32_t xpmlog(int32_t set, int32_t number, ...);

namespace {

scan::Scanner* sc(qov::TaskCtx* task) { return task ? scan::Scanner::of(task) : nullptr; }

scan::Scanner::Read readMode(int32_t mode, bool delta) {
  using R = scan::Scanner::Read;
  if (!delta && mode == 6) return R::Word;
  if (mode == 2) return R::Resolve;  // yjdelne/yjdelta 2: "%" is a token, not a word
  if (mode == 3) return R::LookAhead;
  return R::Delimited;
}

void copyToken(qov::Token* to, const qov::Token* from) {
  char* buffer = to->buffer;
  int32_t capacity = to->capacity;
  *to = *from;
  to->buffer = buffer;
  to->capacity = capacity;
  to->text = nullptr;
  scan::Scanner::setText(to, std::string_view(from->text ? from->text : "", from->length));
}

}  // namespace

// ---- tokens ----

namespace {
// Freed tokens are kept with their buffers for the thread's next ytokal: a statement takes
// and frees several. A kept token is poisoned for the address sanitizer until taken again.
// A recursion holds a few tokens per open call, so up to 65,536 are kept: a deep recursion
// reuses the tokens of the last one instead of taking them afresh from a large heap.
struct TokenCache {
  static constexpr size_t kKept = 65536;
  static constexpr int32_t kLargestKept = 256;  // a longer buffer goes back at once
  std::vector<qov::Token*> kept;
  ~TokenCache() {
    while (!kept.empty()) {
      qov::Token* t = kept.back();
      kept.pop_back();
      ASAN_UNPOISON_MEMORY_REGION(t, sizeof *t);
      ASAN_UNPOISON_MEMORY_REGION(t->buffer, static_cast<size_t>(t->capacity));
      delete[] t->buffer;
      delete t;
    }
  }
};
thread_local TokenCache token_cache;
}  // namespace

qov::Token* ytokal(qov::TaskCtx*, int32_t kind, int32_t subkind, const char* text, int32_t length,
                   int32_t blanks) {
  qov::Token* t;
  if (TokenCache& c = token_cache; !c.kept.empty()) {
    t = c.kept.back();
    c.kept.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(t, sizeof *t);
    char* buffer = t->buffer;
    int32_t capacity = t->capacity;
    ASAN_UNPOISON_MEMORY_REGION(buffer, static_cast<size_t>(capacity));
    *t = qov::Token{};
    t->buffer = buffer;
    t->capacity = capacity;
  } else {
    t = new qov::Token{};
  }
  t->kind = kind;
  t->subkind = subkind;
  t->blanks = static_cast<uint16_t>(std::clamp(blanks, 0, 0xffff));
  scan::Scanner::setText(t, std::string_view(text ? text : "", text ? std::max(length, 0) : 0));
  return t;
}

int32_t ytokfr(qov::TaskCtx*, qov::Token* token) {
  if (!token) return 0;
  if (TokenCache& c = token_cache;
      c.kept.size() < TokenCache::kKept && token->buffer && token->capacity > 0 &&
      token->capacity <= TokenCache::kLargestKept) {
    ASAN_POISON_MEMORY_REGION(token->buffer, static_cast<size_t>(token->capacity));
    ASAN_POISON_MEMORY_REGION(token, sizeof *token);
    c.kept.push_back(token);
    return 0;
  }
  delete[] token->buffer;
  delete token;
  return 0;
}

qov::Token* ytokcop(qov::TaskCtx* task, qov::Token* token) {
  scan::Scanner* s = sc(task);
  if (!s || !token) return nullptr;
  copyToken(&s->saved_copy, token);
  return &s->saved_copy;
}

int32_t ytokres(qov::TaskCtx* task, qov::Token* token, int32_t) {
  scan::Scanner* s = sc(task);
  if (!s || !token || !s->saved_copy.buffer) return -1;
  copyToken(token, &s->saved_copy);
  return 0;
}

int32_t ytokdup(qov::TaskCtx* task, qov::Token* token) {
  scan::Scanner* s = sc(task);
  scan::Invocation* inv = s ? s->invocation(s->invocationDepth()) : nullptr;
  if (!inv || !token) return -1;
  copyToken(token, &inv->saved);
  return 0;
}

// ---- the input stack ----

int32_t yjcrel2(qov::TaskCtx* task, const char* text, int32_t length, int32_t flags, int32_t) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  return s->push(std::string_view(text ? text : "", text ? std::max(length, 0) : 0),
                 static_cast<uint32_t>(flags));
}

int32_t yjcrelv(qov::TaskCtx* task, const qov::CountedText* text, int32_t flags, int32_t count) {
  return yjcrel2(task, text ? text->text : nullptr, text ? text->length : 0, flags, count);
}

int32_t yhsdqb(qov::TaskCtx* task, qov::InputContext*, const char* text, int32_t length) {
  scan::Scanner* s = sc(task);
  if (!s) return -1;
  s->queue(std::string_view(text ? text : "", text ? std::max(length, 0) : 0));
  return 0;
}

int32_t yhsdl(qov::TaskCtx* task) {
  scan::Scanner* s = sc(task);
  return s ? s->drop() : 0;
}

int32_t yttpshe(qov::TaskCtx* task) {
  if (scan::Scanner* s = sc(task)) s->closeTop();
  return 0;
}

int32_t ytscmac(qov::WordScanner* scanner, int32_t on) {
  if (!scanner || !scanner->host) return 0;
  scanner->macro_text = on;
  static_cast<scan::Scanner*>(scanner->host)->local_on_drop = on ? 0 : 1;
  return 0;
}

int32_t yhsmac(qov::InputContext*) { return 0; }
int32_t yhseol(qov::InputContext*) { return 0; }

// ---- reading ----

int32_t yjnext(qov::TaskCtx* task, qov::Token* token, void*, int32_t mode) {
  scan::Scanner* s = sc(task);
  if (!s || !token) return qov::kTokEndInput;
  uint8_t collect = s->state().text_collect;
  s->state().text_collect = 0;
  int32_t k = s->next(token, readMode(mode, false), false);
  s->state().text_collect = collect;
  return k;
}

int32_t yjdelta(qov::TaskCtx* task, qov::Token* token, void*, int32_t mode) {
  scan::Scanner* s = sc(task);
  if (!s || !token) return qov::kTokEndInput;
  return s->next(token, readMode(mode, true), false);
}

// The plain characters at the read position (Scanner::takePlain): their length, 0 when none.
int32_t yjplain(qov::TaskCtx* task, const char** text, int32_t* length) {
  scan::Scanner* s = sc(task);
  std::string_view run = s ? s->takePlain() : std::string_view();
  *text = run.data();
  *length = static_cast<int32_t>(run.size());
  return *length;
}

int32_t yjdelne(qov::TaskCtx* task, qov::Token* token, void*, int32_t mode) {
  scan::Scanner* s = sc(task);
  if (!s || !token) return qov::kTokEndInput;
  return s->next(token, readMode(mode, true), true);
}

// 0 when the statement ends here (";" or the end of the input); otherwise the token read is
// put back and 1 is returned.
// A token that already holds the ";" or the end is not read past. A ";" that ends the
// statement is noted for the scanner (it may end a %THEN or %ELSE clause).
int32_t yjsemi(qov::TaskCtx* task, qov::Token* token) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  if (token && (token->kind == qov::kTokEndStatement || token->kind == qov::kTokEndInput ||
                token->subkind == qov::kSubEndMarker)) {
    if (token->kind == qov::kTokEndStatement && token->subkind != qov::kSubSoftSemicolon) s->noteSemicolon();
    return 0;
  }
  qov::Token local{};
  qov::Token* t = token ? token : &local;
  int32_t k = s->next(t, scan::Scanner::Read::Delimited, false);
  int32_t rc = 0;
  if (k == qov::kTokEndStatement && t->subkind != qov::kSubSoftSemicolon) s->noteSemicolon();
  if (k != qov::kTokEndStatement && k != qov::kTokEndInput) {
    std::string back(t->blanks, ' ');
    back.append(t->text, t->length);
    s->push(back, qov::kPushReread);
    rc = 1;
  }
  if (!token) delete[] local.buffer;
  return rc;
}

int32_t yjdr(qov::TaskCtx* task, int32_t) {
  if (scan::Scanner* s = sc(task)) s->discardStatement();
  return 0;
}
int32_t yjdr2(qov::TaskCtx* task) {
  if (scan::Scanner* s = sc(task)) s->discardComment();
  return 0;
}
int32_t yttkdr(qov::TaskCtx* task, int32_t flag) { return yjdr(task, flag); }

// ---- recognition and modes ----

namespace {
// The scanner's nesting counters: up by one, or down by one but never below 0. Returns the
// counter's new value (0 without a scanner).
int32_t stepCounter(qov::TaskCtx* task, int32_t qov::ScannerState::*counter, bool up) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  int32_t& c = s->state().*counter;
  c = up ? c + 1 : std::max(c - 1, 0);
  return c;
}
}  // namespace

int32_t yjfoff(qov::TaskCtx* task) { return stepCounter(task, &qov::ScannerState::calls_off, true); }
int32_t yjfon(qov::TaskCtx* task) { return stepCounter(task, &qov::ScannerState::calls_off, false); }
// Definition collection is a switch: on or off, not nested.
int32_t ytforce(qov::TaskCtx* task, int32_t on) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  s->state().force = on ? 1 : 0;
  return s->state().force;
}
int32_t ytqforc(qov::TaskCtx* task) {
  scan::Scanner* s = sc(task);
  return s ? s->state().force : 0;
}
int32_t yjnopar(qov::TaskCtx* task, int32_t direction) {
  return stepCounter(task, &qov::ScannerState::no_paren, direction > 0);
}
int32_t yttsquo(qov::TaskCtx* task, int32_t direction) {
  return stepCounter(task, &qov::ScannerState::quoted_level, direction > 0);
}
int32_t yttssq(qov::TaskCtx* task, int32_t direction) {
  return stepCounter(task, &qov::ScannerState::single_level, direction > 0);
}
int32_t yjfsqpc(qov::TaskCtx* task, int32_t on) {
  if (scan::Scanner* s = sc(task)) s->state().sqpc = on ? 1 : 0;
  return 0;
}

// ---- settings ----

int32_t yttkqsp(qov::TaskCtx* task, int32_t setting) {
  scan::Scanner* s = sc(task);
  if (!s || setting < 0 || setting >= qov::kSpecialSettings) return 0;
  return s->state().special[setting];
}
namespace {
struct SavedSettings {
  std::vector<std::pair<int32_t, int32_t>> token_settings;
  std::vector<qov::ScannerState> statement;
};
// A statement saves and restores the settings several times: the last scanner's are at hand.
SavedSettings& saved(scan::Scanner* s) {
  static std::vector<std::pair<scan::Scanner*, std::unique_ptr<SavedSettings>>> all;
  static scan::Scanner* last = nullptr;
  static SavedSettings* last_settings = nullptr;
  if (s == last && last_settings) return *last_settings;
  SavedSettings* found = nullptr;
  for (auto& [k, v] : all)
    if (k == s) found = v.get();
  if (!found) found = all.emplace_back(s, std::make_unique<SavedSettings>()).second.get();
  last = s;
  last_settings = found;
  return *found;
}
}  // namespace

int32_t yttksav(qov::TaskCtx* task) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  saved(s).token_settings.emplace_back(s->state().token_settings[0], s->state().token_settings[1]);
  return 0;
}
int32_t yttksss(qov::TaskCtx* task) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  auto& kept = saved(s).token_settings;
  if (kept.empty()) return 0;
  auto [a, b] = kept.back();
  kept.pop_back();
  s->state().token_settings[0] = a;
  s->state().token_settings[1] = b;
  return 0;
}
int32_t yttksee(qov::TaskCtx* task, int32_t value) {
  if (scan::Scanner* s = sc(task)) s->state().token_settings[0] = s->state().token_settings[1] = value;
  return 0;
}
int32_t yttksvf(qov::TaskCtx* task, int32_t what) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  auto& st = saved(s).statement;
  if (what == 'S') {
    st.push_back(s->state());
  } else if (what == 'R' && !st.empty()) {
    s->state() = st.back();
    st.pop_back();
  }
  return 0;
}

// ---- marks ----

// Saves the statement state: the start mark into marks->start, the invocation id, a copy
// of the current token, an empty output text, and the function depth twice (the values
// yjfrest takes). -3 when nothing can be saved.
int32_t yjstart(qov::TaskCtx* task, qov::MarkRecord* marks, int64_t* invocation, qov::Token** saved_token,
                qov::MacroString* output, int32_t* restore_start, int32_t* restore_end) {
  scan::Scanner* s = sc(task);
  if (!s) return -3;
  scan::Invocation* inv = s->startInvocation();
  if (const qov::Token* t = s->scanner().current) copyToken(&inv->saved, t);
  if (marks) {
    marks->start = inv->start;
    marks->end = nullptr;
  }
  if (invocation) *invocation = s->invocationDepth();
  if (saved_token) *saved_token = &inv->saved;
  if (output) *output = qov::MacroString{};
  int32_t depth = static_cast<int32_t>(s->functions().size());
  if (restore_start) *restore_start = depth;
  if (restore_end) *restore_end = depth;
  s->state().function_mark = depth;
  return 0;
}

int32_t yjmark(qov::TaskCtx* task, qov::MarkRecord* marks) {
  scan::Scanner* s = sc(task);
  scan::Invocation* inv = s ? s->invocation(s->invocationDepth()) : nullptr;
  if (!inv || !marks) return -1;
  scan::Mark* m = s->mark();
  inv->marks.push_back(m);
  if (!marks->start) marks->start = inv->start;
  marks->end = m;
  return 0;
}

int32_t yjrest(qov::TaskCtx* task, void* mark) {
  scan::Scanner* s = sc(task);
  if (!s || !s->liveMark(static_cast<scan::Mark*>(mark))) return -1;
  s->restore(static_cast<scan::Mark*>(mark));
  return 0;
}

int32_t yjfrest(qov::TaskCtx* task, int32_t depth) {
  scan::Scanner* s = sc(task);
  if (!s) return -1;
  auto& f = s->functions();
  if (depth >= 0 && static_cast<size_t>(depth) < f.size()) f.resize(depth);
  return 0;
}

int32_t yjuninv(qov::TaskCtx* task, int64_t invocation) {
  if (scan::Scanner* s = sc(task)) s->endInvocation(invocation);
  return 0;
}

// ---- function levels ----

int32_t yjfpush(qov::TaskCtx* task, int32_t kind) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  s->functions().push_back(kind);
  return static_cast<int32_t>(s->functions().size());
}
int32_t yjftop(qov::TaskCtx* task) {
  scan::Scanner* s = sc(task);
  return s && !s->functions().empty() ? s->functions().back() : 0;
}
int32_t yjfwher(qov::TaskCtx* task, int32_t kind) {
  scan::Scanner* s = sc(task);
  if (!s) return -1;
  auto& f = s->functions();
  for (size_t i = f.size(); i-- > 0;)
    if (f[i] == kind) return static_cast<int32_t>(i);
  return -1;
}
int32_t yjactiv(qov::TaskCtx* task, int32_t kind) {
  scan::Scanner* s = sc(task);
  if (!s) return 0;
  return static_cast<int32_t>(std::count(s->functions().begin(), s->functions().end(), kind));
}
// A ")" closes the innermost function level: its kind (3 or 5 for the quoting functions
// that the host reads, 1 or 2 for %STR and %NRSTR); 0 when no level is open or the level
// is another kind.
int32_t yjfclos(qov::TaskCtx* task, qov::Token*) {
  scan::Scanner* s = sc(task);
  if (!s || s->functions().empty()) return 0;
  int32_t k = s->functions().back();
  s->functions().pop_back();
  return (k >= 1 && k <= 3) || k == 5 ? k : 0;
}

// ---- quoting ----

// Quotes a collected text in place: ' " ( ) become their quoted forms (" stays when flag 2
// says the text stands inside double quotes); the NR kinds 2, 5 and 6 also protect & and %.
int32_t yjfapls(qov::TaskCtx*, qov::MacroString* text, int32_t kind, int32_t flags) {
  if (!text || !text->text) return 0;
  bool nr = kind == 2 || kind == 5 || kind == 6;
  const uint8_t* q = scan::quoteChars();
  for (int32_t i = 0; i < text->length; ++i) {
    char& c = text->text[i];
    switch (c) {
      case '\'': c = static_cast<char>(q[qov::kQApostrophe]); break;
      case '"': if (!(flags & 2)) c = static_cast<char>(q[qov::kQDoubleQuote]); break;
      case '(': c = static_cast<char>(q[qov::kQOpenParen]); break;
      case ')': c = static_cast<char>(q[qov::kQCloseParen]); break;
      case '&': if (nr) c = static_cast<char>(q[qov::kQAmpersand]); break;
      case '%': if (nr) c = static_cast<char>(q[qov::kQPercent]); break;
      default: break;
    }
  }
  return 0;
}

// Removes macro quoting from a token in place; 1 when something changed.
int32_t yjundlt(qov::TaskCtx*, qov::Token* token) {
  if (!token || !token->text || !token->length) return 0;
  bool changed = std::any_of(token->text, token->text + token->length,
                             [](char c) { return qov::isQuoteByte(static_cast<uint8_t>(c)); });
  if (changed) token->length = static_cast<uint16_t>(scan::unquote(token->text, token->length));
  if (token->kind == qov::kTokQuoting && token->length) token->kind = qov::kTokSpecial;
  return changed ? 1 : 0;
}

// ---- growing texts ----
// Both return a fresh NUL-terminated buffer from the environment's pool (flags 8196) and
// free the one they were given; the caller frees the last one into that pool.

namespace {
char* joinInto(qov::TaskCtx* task, char* buffer, size_t length, int32_t blanks, const char* text, size_t n) {
  Environment* env = task && task->env ? Environment::of(task->env) : nullptr;
  if (!env) return buffer;
  size_t b = static_cast<size_t>(std::max(blanks, 0));
  auto* out = static_cast<char*>(env->pool().allocate(length + b + n + 1, qov::kPoolText));
  if (!out) return nullptr;
  if (length) std::memcpy(out, buffer, length);
  std::memset(out + length, ' ', b);
  if (n) std::memcpy(out + length + b, text, n);
  out[length + b + n] = 0;
  if (buffer) env->pool().release(buffer);
  return out;
}
}  // namespace

// Appends `blanks` blanks and a zero-terminated text (none when null) to a buffer.
char* yjcatb(qov::TaskCtx* task, const char* text, char* buffer, int32_t blanks) {
  return joinInto(task, buffer, buffer ? std::strlen(buffer) : 0, blanks, text, text ? std::strlen(text) : 0);
}

// Appends a token's spacing and text to an operand of `length` bytes.
char* yjcatb2(qov::TaskCtx* task, char* buffer, int32_t length, const char* text, int32_t text_length,
              int32_t spacing) {
  return joinInto(task, buffer, buffer ? static_cast<size_t>(std::max(length, 0)) : 0, spacing, text,
                  text ? static_cast<size_t>(std::max(text_length, 0)) : 0);
}

// ---- %INCLUDE ----

// The macro processor's nesting bound, for files that include one another.
constexpr int kMaxIncludeDepth = 20000;

// Reads the statement's quoted file name up to ";" and pushes the file as the next input.
int32_t yjinc(qov::TaskCtx* task, qov::Token*, int32_t run_now, int32_t) {
  scan::Scanner* s = sc(task);
  if (!s || !run_now) return 0;
  qov::Token t{};
  int32_t k = s->next(&t, scan::Scanner::Read::Delimited, true);
  std::string name(t.text ? t.text : "", t.length);
  if (k != qov::kTokEndStatement && k != qov::kTokEndInput) s->discardStatement();
  delete[] t.buffer;
  if (k != qov::kTokString || t.subkind == qov::kSubSingleOpen || t.subkind == qov::kSubDoubleOpen) {
    xpmlog(31, 5);
    scan::setStatus(1012);
    return -1;
  }
  std::string path;
  for (size_t i = 1; i + 1 < name.size(); ++i) {  // doubled quotes inside stand for one
    path.push_back(name[i]);
    if (name[i] == name[0] && i + 2 < name.size() && name[i + 1] == name[0]) ++i;
  }
  if (s->depth() >= kMaxIncludeDepth && s->includeDepth() >= kMaxIncludeDepth) {
    xpmlog(157, 907, "%INCLUDE files");
    scan::setStatus(1012);
    return -1;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    xpmlog(31, 4, path.c_str());
    scan::setStatus(1012);
    return -1;
  }
  std::string text;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, got);
  std::fclose(f);
  s->push(text, qov::kPushReread);
  s->top()->included = true;
  return 0;
}

// ---- lookups and counters ----

namespace {

// The first entry of the table equal to the word under the upper-casing table; -1 for none.
int32_t scanTable(const char* word, const char* table, int32_t count, int32_t width, const uint8_t* up) {
  for (int32_t k = 0; k < count; ++k) {
    const char* e = table + static_cast<int64_t>(k) * width;
    bool eq = true;
    for (int32_t i = 0; i < width && eq; ++i)
      eq = up[static_cast<unsigned char>(word[i])] == up[static_cast<unsigned char>(e[i])];
    if (eq) return k;
  }
  return -1;
}

// True when [p, p + n) lies in a segment that the program or a library maps without write
// access: its bytes cannot change while the object stays loaded, and minihost never unloads
// a module it has loaded.
bool readOnlyImage(const void* p, size_t n) {
  struct Query {
    uintptr_t from, to;
    bool found;
  } q{reinterpret_cast<uintptr_t>(p), reinterpret_cast<uintptr_t>(p) + n, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
          uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (q->from >= start && q->to <= start + ph.p_memsz) return q->found = true, 1;
        }
        return 0;
      },
      &q);
  return q.found;
}

// A hash index of one keyword table in read-only memory, built at its first look-up: each
// distinct upper-cased entry with the number of its first occurrence. It stands for the
// upper-casing table it was built with; a look-up under another table builds it again.
struct KeywordIndex {
  static constexpr int32_t kWidest = 32;
  const char* table = nullptr;
  int32_t count = 0, width = 0;
  bool ascii = false;            // up changes a-z to A-Z and nothing else
  uint8_t up[256];
  std::vector<char> keys;        // the upper-cased entries, width bytes each
  std::vector<int32_t> slots;    // entry number + 1, 0 when empty; a power of two long

  template <int32_t W>
  static uint64_t hash(const char* key, int32_t width) {
    const int32_t n = W ? W : width;
    uint64_t h = 0x9e3779b97f4a7c15u;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, key + i, 8);
      h = (h ^ w) * 0xff51afd7ed558ccdu;
    }
    for (; i < n; ++i) h = (h ^ static_cast<uint8_t>(key[i])) * 0x100000001b3u;
    return h ^ (h >> 29);
  }

  // The entry number of an upper-cased key, or -1 (W is the width when it is known).
  template <int32_t W>
  int32_t find(const char* key) const {
    const size_t n = static_cast<size_t>(W ? W : width), mask = slots.size() - 1;
    for (size_t s = hash<W>(key, width) & mask; slots[s]; s = (s + 1) & mask) {
      int32_t k = slots[s] - 1;
      if (std::memcmp(keys.data() + static_cast<size_t>(k) * n, key, W ? W : n) == 0) return k;
    }
    return -1;
  }

  void build(const char* t, int32_t n, int32_t w, const uint8_t* upcase) {
    table = t, count = n, width = w;
    std::memcpy(up, upcase, sizeof up);
    ascii = true;
    for (int c = 0; c < 256; ++c) ascii = ascii && up[c] == (c >= 'a' && c <= 'z' ? c - 32 : c);
    keys.resize(static_cast<size_t>(n) * static_cast<size_t>(w));
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<char>(up[static_cast<uint8_t>(t[i])]);
    size_t size = 16;
    while (size < static_cast<size_t>(n) * 2) size *= 2;
    slots.assign(size, 0);
    for (int32_t k = 0; k < n; ++k) {
      const char* key = keys.data() + static_cast<size_t>(k) * static_cast<size_t>(w);
      if (find<0>(key) < 0) {
        size_t s = hash<0>(key, w) & (size - 1);
        while (slots[s]) s = (s + 1) & (size - 1);
        slots[s] = k + 1;
      }
    }
  }

  bool serves(const char* t, int32_t n, int32_t w, const uint8_t* upcase) const {
    return table == t && count == n && width == w && std::memcmp(up, upcase, sizeof up) == 0;
  }

  int32_t lookUp(const char* word) const {
    char key[kWidest];
#if defined(__SSE2__)
    if (width == 16 && ascii) {  // the macro keyword table: a-z less 32, sixteen at a time
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word));
      __m128i lower = _mm_cmplt_epi8(_mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>('a' + 128))),
                                     _mm_set1_epi8(static_cast<char>(-128 + 26)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(key), _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32))));
      return find<16>(key);
    }
#endif
    for (int32_t i = 0; i < width; ++i) key[i] = static_cast<char>(up[static_cast<uint8_t>(word[i])]);
    return width == 16 ? find<16>(key) : find<0>(key);
  }
};

// The indexes of the tables looked up so far (a module has one or two), and the tables
// found to be writable, which are always scanned.
struct KeywordIndexes {
  static constexpr int kTables = 8;
  KeywordIndex index[kTables];
  int used = 0;
  const char* writable[kTables] = {};
  int writable_used = 0;
};

KeywordIndexes g_keyword_indexes;

}  // namespace

// The number of the first entry of a table of `count` entries of `width` bytes that equals
// the word's first `width` bytes, letters compared through the upper-casing table; -1 for
// none. A table in read-only memory is looked up through a hash index; any other is scanned.
int32_t zlkupcs(const char* word, const char* table, int32_t count, int32_t width) {
  if (!word || !table || width <= 0) return -1;
  const uint8_t* up = Session::upcase();
  if (count <= 0 || width > KeywordIndex::kWidest) return scanTable(word, table, count, width, up);
  KeywordIndexes& all = g_keyword_indexes;
  for (int i = 0; i < all.used; ++i)
    if (all.index[i].serves(table, count, width, up)) return all.index[i].lookUp(word);
  for (int i = 0; i < all.writable_used; ++i)
    if (all.writable[i] == table) return scanTable(word, table, count, width, up);
  if (!readOnlyImage(table, static_cast<size_t>(count) * static_cast<size_t>(width))) {
    if (all.writable_used < KeywordIndexes::kTables) all.writable[all.writable_used++] = table;
    return scanTable(word, table, count, width, up);
  }
  int slot = -1;
  for (int i = 0; i < all.used && slot < 0; ++i)
    if (all.index[i].table == table && all.index[i].count == count && all.index[i].width == width)
      slot = i;  // the same table under another upper-casing
  if (slot < 0) {
    if (all.used == KeywordIndexes::kTables) return scanTable(word, table, count, width, up);
    slot = all.used++;
  }
  all.index[slot].build(table, count, width, up);
  return all.index[slot].lookUp(word);
}

int32_t yhqrel(qov::TaskCtx* task, int32_t, int32_t) {
  if (scan::Scanner* s = sc(task)) ++s->statements;
  return 0;
}

int32_t yttkeol(qov::TaskCtx*, int32_t) { return 0; }

namespace {
const Provider provideScanner([](SlotTable& t) {
  MH_PROVIDE(t, ytokal);
  MH_PROVIDE(t, ytokfr);
  MH_PROVIDE(t, ytokcop);
  MH_PROVIDE(t, ytokres);
  MH_PROVIDE(t, ytokdup);
  MH_PROVIDE(t, yjcrel2);
  MH_PROVIDE(t, yjcrelv);
  MH_PROVIDE(t, yhsdqb);
  MH_PROVIDE(t, yhsdl);
  MH_PROVIDE(t, yttpshe);
  MH_PROVIDE(t, ytscmac);
  MH_PROVIDE(t, yhsmac);
  MH_PROVIDE(t, yhseol);
  MH_PROVIDE(t, yjnext);
  MH_PROVIDE(t, yjdelta);
  MH_PROVIDE(t, yjplain);
  MH_PROVIDE(t, yjdelne);
  MH_PROVIDE(t, yjsemi);
  MH_PROVIDE(t, yjdr);
  MH_PROVIDE(t, yjdr2);
  MH_PROVIDE(t, yttkdr);
  MH_PROVIDE(t, yjfoff);
  MH_PROVIDE(t, yjfon);
  MH_PROVIDE(t, ytforce);
  MH_PROVIDE(t, ytqforc);
  MH_PROVIDE(t, yjnopar);
  MH_PROVIDE(t, yttsquo);
  MH_PROVIDE(t, yttssq);
  MH_PROVIDE(t, yjfsqpc);
  MH_PROVIDE(t, yttkqsp);
  MH_PROVIDE(t, yttksav);
  MH_PROVIDE(t, yttksss);
  MH_PROVIDE(t, yttksee);
  MH_PROVIDE(t, yttksvf);
  MH_PROVIDE(t, yjstart);
  MH_PROVIDE(t, yjmark);
  MH_PROVIDE(t, yjrest);
  MH_PROVIDE(t, yjfrest);
  MH_PROVIDE(t, yjuninv);
  MH_PROVIDE(t, yjfpush);
  MH_PROVIDE(t, yjftop);
  MH_PROVIDE(t, yjfwher);
  MH_PROVIDE(t, yjactiv);
  MH_PROVIDE(t, yjfclos);
  MH_PROVIDE(t, yjfapls);
  MH_PROVIDE(t, yjundlt);
  MH_PROVIDE(t, zlkupcs);
  MH_PROVIDE(t, yhqrel);
  MH_PROVIDE(t, yttkeol);
  MH_PROVIDE(t, yjcatb);
  MH_PROVIDE(t, yjcatb2);
  MH_PROVIDE(t, yjinc);
});
}  // namespace

}  // namespace mh
