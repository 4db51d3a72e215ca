// The scanner's reading: the run loop that copies program text to the output and stops only
// at the bytes that matter (% & quotes and quoting bytes), & resolution, the hand-over of
// macro words to the dispatcher (slot 46), the interpreter coroutine (slot 15), and the
// tokeniser behind yjnext, yjdelta and yjdelne.
#include <pthread.h>
#include <sys/sendfile.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MH_SCAN_AVX2 1
#endif

#include "host/macro_records.h"
#include "host/scanner_blocks.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/exports.h"
#include "minihost/log.h"
#include "minihost/scanner/scanner.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace mh {
int32_t xpmlog(int32_t set, int32_t number, ...);
}

namespace mh::scan {
namespace {

constexpr int kScannerSet = 31;       // minihost's messages of the word scanner
constexpr int kMsgUnresolved = 1;     // a reference that no variable answers
constexpr int kMsgExpansionLimit = 2; // a value that keeps expanding
constexpr int kMsgInterpreterIdle = 3;
constexpr int kMsgResultLimit = 6;    // results that keep producing macro words
constexpr int kMsgTokenTooLong = 7;   // a token past the 16-bit length field
constexpr int kMsgOpenString = 8;     // a quoted string that the input ends inside
constexpr int kMsgOpenDefinition = 9; // the input ends inside a macro definition
constexpr int kMsgOpenComment = 10;   // a /* comment of definition text left open
constexpr int kMsgValueTooLong = 11;  // a resolved value past the value limit
constexpr int kMsgExpansionBudget = 12;  // a reference whose rescans produce too much text
constexpr size_t kMaxValue = 65534;
constexpr size_t kScanPart = size_t{256} << 10;  // the run loop's longest scan between writes
using TextSlotFn = int32_t (*)(qov::TaskCtx*, qov::Token*);
using ThenSlotFn = int32_t (*)(qov::TaskCtx*, qov::Token*);
using ElseSlotFn = int32_t (*)(qov::TaskCtx*, qov::Token*, void*, void*);
constexpr int kSlotText = 27, kSlotThenx = 22, kSlotElsex = 6;
constexpr int kMaxIdleCalls = 10000;  // interpreter calls that give no text, in a row
constexpr int32_t kWarningStatus = 4;
constexpr int32_t kErrorStatus = 1012;

// A byte that may stop a scan under some table: % & ' " ; / and the quoting bytes. The
// vector scan passes every block without one of these whole.
constexpr bool candidateByte(uint8_t c) {
  return c == '%' || c == '&' || c == '\'' || c == '"' || c == ';' || c == '/' || qov::isQuoteByte(c);
}

struct ClassTables {
  bool vector_scan = true;      // every stop below is a candidateByte
  uint8_t normal[256] = {};     // stops of the run loop outside single quotes
  uint8_t single[256] = {};     // stops inside single quotes
  uint8_t program[256] = {};    // the same for the program's own bytes, where a byte
  uint8_t program_single[256] = {};  // that looks like a quoting byte is plain text
  uint8_t statement[4][256] = {};  // the four above with ";" and "/", in that order
  uint8_t quote_chars[qov::kQuoteTableSize] = {};
  uint8_t quote_class[256] = {};
  uint8_t trigger_class[256] = {};
  ClassTables() {
    for (int i = 1; i < qov::kQuoteTableSize; ++i) {
      uint8_t b = qov::quoteByte(i);
      quote_chars[i] = b;
      quote_class[b] = static_cast<uint8_t>(i);
      normal[b] = single[b] = 1;
    }
    for (uint8_t c : {'%', '&', '\'', '"'}) normal[c] = 1;
    single[static_cast<uint8_t>('\'')] = 1;
    for (uint8_t c : {'%', '&', '\'', '"'}) program[c] = 1;
    program_single[static_cast<uint8_t>('\'')] = 1;
    trigger_class[static_cast<uint8_t>('%')] = trigger_class[static_cast<uint8_t>('&')] = 1;
    const uint8_t* base[4] = {normal, single, program, program_single};
    for (int k = 0; k < 4; ++k) {
      std::memcpy(statement[k], base[k], 256);
      statement[k][static_cast<uint8_t>(';')] = statement[k][static_cast<uint8_t>('/')] = 1;
    }
    for (int b = 0; b < 256; ++b)
      if ((normal[b] || single[b] || program[b] || program_single[b]) && !candidateByte(static_cast<uint8_t>(b)))
        vector_scan = false;
  }
};
const ClassTables& tables() {
  static const ClassTables t;
  return t;
}

// Whether every byte of a stop table is a candidateByte: the run loop's tables are.
bool candidatesOnly(const uint8_t* stops) {
  const ClassTables& t = tables();
  for (const uint8_t* known : {t.normal, t.single, t.program, t.program_single, t.statement[0], t.statement[1],
                               t.statement[2], t.statement[3]})
    if (stops == known) return true;
  for (int b = 0; b < 256; ++b)
    if (stops[b] && !candidateByte(static_cast<uint8_t>(b))) return false;
  return true;
}

// The character a quoting byte stands for in program text, or 0 for a pure delimiter.
char plainOf(uint8_t b) {
  switch (tables().quote_class[b]) {
    case qov::kQAmpersand: return '&';
    case qov::kQPercentNr:
    case qov::kQPercent: return '%';
    case qov::kQApostrophe: return '\'';
    case qov::kQDoubleQuote: return '"';
    case qov::kQOpenParen: return '(';
    case qov::kQCloseParen: return ')';
    default: return 0;
  }
}

// Character classes by table: a name's first character, one of its others, a blank; a
// character of a name token (quoted characters stay in a name); of a number or dotted name.
enum : uint8_t { kClassNameStart = 1, kClassNameChar = 2, kClassBlank = 4, kClassInName = 8, kClassDotted = 16 };
constexpr std::array<uint8_t, 256> kCharClass = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (start) t[c] |= kClassNameStart | kClassNameChar;
    if (c >= '0' && c <= '9') t[c] |= kClassNameChar;
    if (t[c] & kClassNameChar) t[c] |= kClassInName | kClassDotted;
    if (c == '.') t[c] |= kClassDotted;
    if (qov::isQuoteByte(static_cast<uint8_t>(c)) && c >= qov::quoteByte(qov::kQAmpersand)) t[c] |= kClassInName;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') t[c] |= kClassBlank;
  }
  return t;
}();
// -1 (the end of the input) is in no class.
bool inClass(int c, uint8_t k) { return static_cast<unsigned>(c) < 256 && (kCharClass[static_cast<unsigned>(c)] & k); }
bool nameStart(int c) { return inClass(c, kClassNameStart); }
bool nameChar(int c) { return inClass(c, kClassNameChar); }
bool blank(int c) { return inClass(c, kClassBlank); }

// Digits with at most one period, then a single e or E: the sign of an exponent follows.
bool exponentAwaitsSign(std::string_view t) {
  if (t.size() < 2 || (t.back() != 'e' && t.back() != 'E')) return false;
  int periods = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == '.') ++periods;
    else if (t[i] < '0' || t[i] > '9') return false;
  }
  return periods <= 1;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const uint8_t* up = Session::upcase();
  for (size_t i = 0; i < a.size(); ++i)
    if (up[static_cast<unsigned char>(a[i])] != up[static_cast<unsigned char>(b[i])]) return false;
  return true;
}


void freeValue(qov::EnvCtx* env, char* v) {
  if (!v) return;
  if (Environment* e = Environment::of(env); e && e->pool().owns(v)) {
    e->pool().release(v);
  } else if (Session::active() && Session::current().globalPool().owns(v)) {
    Session::current().globalPool().release(v);
  }
}

using GetValueFn = int32_t (*)(qov::TaskCtx*, const char*, int32_t, char**, int32_t*, int32_t, char*);
using OchFn = int32_t (*)(qov::TaskCtx*, qov::Token*);
using IntrpFn = int32_t (*)(qov::TaskCtx*, int32_t);
using InvscFn = int32_t (*)(qov::TaskCtx*, qov::Token*, int32_t);
using GetkwFn = const char* (*)(int32_t*);

}  // namespace

void setStatus(int32_t status) {
  if (!Session::active()) return;
  if (auto f = reinterpret_cast<hs_type_yyesxc*>(Session::current().slots().get(hs_vec_yyesxc, hs_slot_yyesxc)))
    f(status);
}

const uint8_t* quoteChars() { return tables().quote_chars; }
const uint8_t* quoteClass() { return tables().quote_class; }
const uint8_t* triggerClass() { return tables().trigger_class; }

size_t unquote(char* text, size_t length) {
  size_t o = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    if (!qov::isQuoteByte(b)) {
      text[o++] = text[i];
    } else if (char c = plainOf(b)) {
      text[o++] = c;
    }
  }
  return o;
}

void* macroSlot(int slot) { return exportedSlot(qov::kMacroTableCode, slot); }

namespace {
thread_local uintptr_t stack_low = 0;  // the lowest usable address of this thread's stack

// Ends the task with the nesting message when less than a megabyte of stack is left: the
// dispatcher and the interpreter are entered again for every nested macro word.
void checkStack() {
  if (stack_low == 0) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &base, &size);
      pthread_attr_destroy(&attr);
    }
    stack_low = reinterpret_cast<uintptr_t>(base) + 1;
  }
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here > stack_low && here - stack_low >= (size_t{1} << 20)) return;
  xpmlog(157, 907, "Macro calls");
  setStatus(kErrorStatus);
  endTask(kErrorStatus, "");
}
}  // namespace

#if MH_SCAN_AVX2
// The candidates among 32 bytes, one bit each (see findStop).
__attribute__((target("avx2"))) inline __m256i within32(__m256i v, char lo, char span) {
  return _mm256_cmpeq_epi8(_mm256_subs_epu8(_mm256_sub_epi8(v, _mm256_set1_epi8(lo)), _mm256_set1_epi8(span)),
                           _mm256_setzero_si256());
}
__attribute__((target("avx2"))) inline uint64_t candidates32(const unsigned char* p) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i m = _mm256_or_si256(within32(v, '%', 2), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')));  // % & '
  m = _mm256_or_si256(m, _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(';')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('/'))));
  m = _mm256_or_si256(m, _mm256_or_si256(within32(v, 0x01, 7), within32(v, 0x0e, 6)));  // the quoting bytes
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}
// Thirty-two bytes at a time while 32 are left: the stop's position with *found set, or
// where fewer than 32 bytes are left.
__attribute__((target("avx2"))) size_t scanWide(const unsigned char* d, size_t i, size_t n, const uint8_t* stops,
                                                bool* found) {
  while (i + 32 <= n) {
    uint64_t mask = candidates32(d + i);
    size_t width = 32;
    if (!mask && i + 64 <= n) {
      mask = candidates32(d + i + 32) << 32;
      width = 64;
    }
    for (; mask; mask &= mask - 1) {
      size_t k = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (stops[d[k]]) {
        *found = true;
        return k;
      }
    }
    i += width;
  }
  return i;
}
#endif

// Sixteen bytes at a time where the vector unit serves (32 where it has AVX2): a block none of whose bytes is a
// candidateByte is passed whole, and the candidates of the others are tried through the
// table in order.
size_t findStop(const unsigned char* d, size_t i, size_t n, const uint8_t* stops) {
#if defined(__SSE2__)
  if (tables().vector_scan && candidatesOnly(stops)) {
#if MH_SCAN_AVX2
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
      bool found = false;
      i = scanWide(d, i, n, stops, &found);
      if (found) return i;
    }
#endif
    const __m128i zero = _mm_setzero_si128();
    // v in [lo, lo + span]: (v - lo) saturated down by span is 0.
    auto within = [zero](__m128i v, char lo, char span) {
      return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(lo)), _mm_set1_epi8(span)), zero);
    };
    auto candidates = [&](size_t at) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
      __m128i m = _mm_or_si128(within(v, '%', 2), _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));  // % & '
      m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))));
      m = _mm_or_si128(m, _mm_or_si128(within(v, 0x01, 7), within(v, 0x0e, 6)));  // the quoting bytes
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
    };
    while (i + 16 <= n) {
      // Four blocks in one test while text runs on without a candidate.
      uint64_t mask = candidates(i);
      size_t width = 16;
      if (!mask && i + 64 <= n) {
        mask = candidates(i + 16) << 16 | candidates(i + 32) << 32 | candidates(i + 48) << 48;
        width = 64;
      }
      for (; mask; mask &= mask - 1) {
        size_t k = i + static_cast<size_t>(__builtin_ctzll(mask));
        if (stops[d[k]]) return k;
      }
      i += width;
    }
  }
#endif
  while (i < n && !stops[d[i]]) ++i;
  return i;
}

// ---- output ----

void Scanner::emit(const char* p, size_t n) {
  if (state_.text_collect) {
    collect(p, n);
    return;
  }
  if (n >= (1u << 16) && file_ && marks_.empty()) {  // a long run of text goes out as it stands
    flush();
    if (!sendProgramBytes(p, n)) std::fwrite(p, 1, n, file_);
    flushed_ += n;
    return;
  }
  out_.append(p, n);
  if (out_.size() >= (1u << 16)) flush();
}

// Bytes of the mapped program file sent from the file itself; false when they are not the
// program's or nothing could be sent (the caller writes them). What sendfile leaves is written.
bool Scanner::sendProgramBytes(const char* p, size_t n) {
  Level* program = bottom();
  if (program_fd_ < 0 || !program || !program->program || p < program->ext || n > program->ext_len ||
      static_cast<size_t>(p - program->ext) > program->ext_len - n)
    return false;
  if (std::fflush(file_) != 0) return false;
  off_t at = static_cast<off_t>(p - program->ext);
  size_t sent = 0;
  while (sent < n) {
    ssize_t k = sendfile(fileno(file_), program_fd_, &at, n - sent);
    if (k <= 0) {
      if (k < 0 && errno == EINTR) continue;
      break;
    }
    sent += static_cast<size_t>(k);
  }
  if (sent == 0) return false;
  if (sent < n) std::fwrite(p + sent, 1, n - sent, file_);
  return true;
}

void Scanner::emitPlain(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(p[i]);
    if (state_.text_collect && qov::isQuoteByte(b)) {  // a ";" between delimiters is text
      int k = tables().quote_class[b];
      if (k == 1 || k == 3 || k == 4 || k == 5 || k == 6) ++quoted_depth_;
      else if ((k == 2 || k == 8) && quoted_depth_ > 0) --quoted_depth_;
    }
    // Definition text keeps its quoting (a %NRSTR result stays text when the macro runs);
    // output drops it.
    if (!qov::isQuoteByte(b) || state_.text_collect) {
      emit(p + i, 1);
    } else if (char c = plainOf(b)) {
      emit(&c, 1);
    }
  }
}

// ---- definition text ----

// Definition text goes to slot 27 token by token: a name, a number, a quoted string or one
// special character, with its leading blanks (blank, tab and line end count one each) and
// lines. Lines count within the program's own text.
void Scanner::collect(const char* p, size_t n) {
  Level* t = top();
  int line = programLine();
  bool counts = t && t->program;
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (def_.quote) {
      def_.text.push_back(c);
      if (c == '\n' && counts) ++line;
      def_.last = line;
      if (c == def_.quote) flushDefToken();
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!def_.text.empty()) flushDefToken();
      if (++def_.blanks == 0xffff) flushDefToken();  // a blank run past the 16-bit count
      if (c == '\n' && counts) ++line;
      continue;
    }
    unsigned char u = static_cast<unsigned char>(c);
    int kind = (std::isalnum(u) || c == '_') ? qov::kTokName : (c == '\'' || c == '"') ? qov::kTokString : qov::kTokSpecial;
    if (!def_.text.empty() && (kind != qov::kTokName || def_.kind != qov::kTokName)) flushDefToken();
    if (def_.text.empty()) def_.first = line;
    def_.kind = kind;
    def_.last = line;
    def_.text.push_back(c);
    if (kind == qov::kTokString) def_.quote = c;
    else if (kind == qov::kTokSpecial || def_.text.size() == 0xffff) flushDefToken();
  }
}

void Scanner::flushDefToken() {
  if (def_.text.empty() && def_.blanks == 0) return;
  if (auto fn = reinterpret_cast<TextSlotFn>(macroSlot(kSlotText))) {
    qov::Token t{};
    t.kind = def_.text.empty() ? qov::kTokSpecial : def_.kind;
    t.text = def_.text.data();
    t.length = static_cast<uint16_t>(std::min<size_t>(def_.text.size(), 0xffff));
    t.blanks = static_cast<uint16_t>(std::min(def_.blanks, 0xffff));
    int line = def_.text.empty() ? programLine() : def_.first;
    t.first_line = line;
    t.last_line = def_.text.empty() ? line : def_.last;
    fn(&task_, &t);
  }
  def_ = DefToken{};
}

// A ";" that ends the %THEN or %ELSE clause of the innermost %IF is no text: the clause's
// end is compiled instead.
bool Scanner::clauseEndsHere() {
  qov::MacroState* ms = qov::macroStateOf(env_);
  if (!ms || state_.open_code || state_.force || !ms->control_stack || quoted_depth_ > 0) return false;
  auto* h = static_cast<qov::TableHead*>(ms->control_stack);
  if (h->count <= 0) return false;
  auto* e = reinterpret_cast<qov::ControlEntry*>(static_cast<char*>(ms->control_stack) + sizeof *h) + (h->count - 1);
  if (e->kind != 'I') return false;
  flushDefToken();
  if (e->pending == -1) {
    if (auto fn = reinterpret_cast<ThenSlotFn>(macroSlot(kSlotThenx))) fn(&task_, &word_);
  } else if (auto fn = reinterpret_cast<ElseSlotFn>(macroSlot(kSlotElsex))) {
    fn(&task_, &word_, ms->branch_pending, ms->control_stack);
  }
  return true;
}

// A /* */ comment of definition text is dropped whole: nothing in it acts.
bool Scanner::skipDefinitionComment(Level* l) {
  const char* d = l->data();
  size_t n = l->size(), from = l->pos + 2;
  for (size_t k = from; k + 1 < n; ++k)
    if (d[k] == '*' && d[k + 1] == '/') {
      touch(l), l->pos = k + 2;
      return true;
    }
  touch(l), l->pos = n;
  if (l->program) {
    xpmlog(kScannerSet, kMsgOpenComment, programLine());
    setStatus(kErrorStatus);
  }
  return true;
}

// The input ended inside a definition: nothing of it is stored.
void Scanner::endOfInputInDefinition() {
  qov::MacroState* ms = qov::macroStateOf(env_);
  if (!ms || (!ms->def_active && state_.open_code)) return;
  def_ = DefToken{};
  xpmlog(kScannerSet, kMsgOpenDefinition);
  setStatus(kErrorStatus);
  if (ms->def_member) discardMember(ms->def_member);
  ms->def_member = nullptr;
  ms->def_active = 0;
  state_.open_code = 1;
  state_.text_collect = 0;
}

// ---- levels and the interpreter coroutine ----

void Scanner::dropLocalTable() {
  if (auto f = reinterpret_cast<hs_type_yjlocal*>(Session::current().slots().get(hs_vec_yjlocal, hs_slot_yjlocal)))
    f(env_, -1);
}

void Scanner::popExhausted() {
  while (stack_.size() > 1) {
    Level* l = stack_.back();
    if (!l->exhausted()) break;
    if (l->drop_when_read) {
      bool local = l->local_pending;
      popLevel();
      freeLevel(l);
      if (local) dropLocalTable();
      continue;
    }
    if (l->held() || l == member_stop_) break;
    popLevel();
    freeLevel(l);
  }
  input_.depth = depth();
  input_.current = stack_.empty() ? nullptr : &stack_.back()->source;
}

bool Scanner::passedByLookAhead(const Level* l) const {
  return state_.look_ahead && l->refused_look == look_epoch_;
}

bool Scanner::refill() {
  // The topmost exhausted macro level that the interpreter may still feed.
  for (int i = depth() - 1; i >= 0; --i) {
    Level* l = stack_[i];
    if (!l->exhausted()) return false;
    if (l->program || l->member || (l->flags & qov::kPushResolve)) return false;
    if ((l->flags & qov::kPushMacroText) && !l->intrp_done && !passedByLookAhead(l)) {
      qov::MacroState* ms = qov::macroStateOf(env_);
      auto fn = reinterpret_cast<IntrpFn>(macroSlot(qov::kSlotIntrp));
      if (!fn || (ms && !ms->frame_ring)) {
        l->intrp_done = true;
        return true;
      }
      // Text already read goes when no mark can rewind into it, so a long macro holds only
      // what is still unread.
      if (l->refs == 0 && !l->own.empty()) {
        std::string().swap(l->own);
        l->pos = l->literal_end = 0;
      }
      int calls = 0;
      for (; calls < kMaxIdleCalls; ++calls) {
        int before_depth = depth();
        size_t before_size = l->size();
        const void* before_frame = ms && ms->frame_ring ? ms->frame_ring->prev : nullptr;
        checkStack();
        int32_t rc = fn(&task_, state_.look_ahead ? 0 : 1);
        const void* after_frame = ms && ms->frame_ring ? ms->frame_ring->prev : nullptr;
        bool progress = depth() != before_depth || l->size() != before_size;
        if (progress) return true;
        if (rc == qov::kIntrpNewInput || rc == qov::kIntrpAppended || rc == qov::kIntrpEndNext ||
            rc == qov::kIntrpIncludeOrOpen || rc == qov::kIntrpNoText) {
          if (ms && !ms->frame_ring) break;
          if (after_frame != before_frame) calls = -1;  // a macro ended: not an idle call
          continue;
        }
        if (state_.look_ahead && (rc == qov::kIntrpNotText || rc == qov::kIntrpNothing)) {
          // Only this look-ahead passes the macro by; a later read resumes it.
          l->refused_look = look_epoch_;
          return true;
        }
        break;  // 5, 6, -1: go on with the enclosing input
      }
      if (calls == kMaxIdleCalls) {
        xpmlog(kScannerSet, kMsgInterpreterIdle, kMaxIdleCalls);
        setStatus(kErrorStatus);
      }
      l->intrp_done = true;
      return true;
    }
  }
  return false;
}

// One pass of readable(): the level found, or null with *retry set after a refill.
Level* Scanner::readableOnce(bool* retry) {
  popExhausted();
  *retry = false;
  for (int i = depth() - 1; i >= 0; --i) {
    Level* l = stack_[i];
    if (l->member && l->exhausted()) {  // an autocall member: its next line, or its end
      if (!l->member_done) {
        *retry = refillMember(l);
        return nullptr;
      }
      if (l == member_stop_) return l;
      continue;
    }
    if (!l->exhausted() || l->program || (l->flags & qov::kPushResolve)) return l;
    if ((l->flags & qov::kPushMacroText) && !l->intrp_done && !passedByLookAhead(l)) {
      if (in_token_) return l;  // a token ends where its macro's text ends
      *retry = refill();
      return nullptr;
    }
  }
  return nullptr;
}

// The level to read from: the top one with characters left, reading through exhausted
// macro levels whose interpreter has no more text; an exhausted held level means "end".
// Every refill changes the input (text, a level, or a level passed by), so the loop ends.
Level* Scanner::readableSlow() {
  inserted_ = nullptr;
  // The top level with text left is the one read (what readableOnce finds first).
  if (!stack_.empty()) {
    Level* top = stack_.back();
    if (!top->exhausted()) {
      input_.depth = depth();
      input_.current = &top->source;
      touch(top);
      return top;
    }
  }
  for (bool retry = true; retry;) {
    if (Level* l = readableOnce(&retry)) {
      touch(l);
      return l;
    }
  }
  return nullptr;
}

int Scanner::countProgramLines() {
  if (stack_.empty()) return 0;
  Level* p = stack_.front();
  if (!p->program) return 0;
  size_t upto = std::min(p->pos, p->size());
  const char* d = p->data();
  if (upto < p->line_pos) {  // after a rewind: count back
    p->line -= static_cast<int>(std::count(d + upto, d + p->line_pos, '\n'));
    p->line_pos = upto;
  }
  if (upto - p->line_pos < 16) {  // a token's few bytes: no call
    for (size_t i = p->line_pos; i < upto; ++i) p->line += d[i] == '\n';
    p->line_pos = upto;
  }
  for (const char* q = d + p->line_pos; q < d + upto;) {
    const void* nl = std::memchr(q, '\n', (d + upto) - q);
    if (!nl) break;
    ++p->line;
    q = static_cast<const char*>(nl) + 1;
  }
  p->line_pos = upto;
  input_.lines_read = p->line;
  return p->line;
}

// ---- & references ----

// Inside a definition (open-code byte 0) and around default values nothing is resolved.
bool Scanner::resolving() const {
  return ws_.macro_on && !state_.nrstr && !state_.discard && state_.open_code && !state_.macro_byte;
}

// The kind of the token that reading a pushed value `v` would give, when the value is one
// name or number that ends at the value's end, followed by `after` (as peekChar(true)
// finds it; -2 for a reference to resolve) that does not continue it; 0 otherwise.
int32_t Scanner::wholeTokenKind(std::string_view v, int after) {
  if (v.empty() || v.size() > 0xffff || after == -2) return 0;
  auto c = static_cast<unsigned char>(v[0]);
  uint8_t cls = nameStart(c) ? kClassInName : c >= '0' && c <= '9' ? kClassDotted : 0;
  if (!cls || inClass(after, kClassDotted) || inClass(after, cls)) return 0;
  for (size_t k = 1; k < v.size(); ++k)
    if (!inClass(static_cast<unsigned char>(v[k]), cls)) return 0;
  if (cls == kClassInName) return qov::kTokName;
  return exponentAwaitsSign(v) ? 0 : qov::kTokNumber;
}

// Whether a name read on through a pushed value `v` ends with it: the value is name
// characters and `after` does not continue the name.
bool Scanner::nameEndsWith(std::string_view v, int after) {
  if (v.empty() || v.size() > 0xffff || inClass(after, kClassDotted) || inClass(after, kClassInName)) return false;
  for (char c : v)
    if (!inClass(static_cast<unsigned char>(c), kClassInName)) return false;
  return true;
}

// Resolves the reference word at l->pos ("&&x&i", "&a&b.c") in one pass and pushes the
// result in front of the rest, so that it joins the characters around it and is read again.
// false: nothing changed; the word is marked as plain text of the level. With `whole` set,
// a result that reading it would give as one token (wholeTokenKind) is not pushed: *whole
// gets its kind and the text stays in value_ (else *whole is 0). With `in_name` too, the
// reference stands inside a name: the result is not pushed when the name ends with it.
bool Scanner::resolveReference(Level* l, bool unquote_values, bool emit_plain, int32_t* whole, bool in_name) {
  const char* d = l->data();
  size_t n = l->size(), i = l->pos;
  // The result's storage is the scanner's, reused (a nested call takes storage of its own).
  std::string result = std::move(value_);
  result.clear();
  struct Keep {
    std::string& from;
    std::string& to;
    ~Keep() { to = std::move(from); }
  } keep{result, value_};
  if (whole) *whole = 0;
  bool resolved = false, paired = false, named = false;
  auto fn = reinterpret_cast<GetValueFn>(macroSlot(unquote_values ? qov::kSlotSymuq : qov::kSlotSymgc));
  while (i < n) {
    if (d[i] == '&') {
      if (i + 1 < n && d[i + 1] == '&') {
        result.push_back('&');
        i += 2;
        paired = true;
        if (i < n && nameStart(static_cast<unsigned char>(d[i]))) named = true;
        continue;
      }
      if (i + 1 >= n || !nameStart(static_cast<unsigned char>(d[i + 1]))) {
        result.push_back('&');
        ++i;
        break;
      }
      named = true;
      size_t s = i + 1, e = s;
      while (e < n && nameChar(static_cast<unsigned char>(d[e]))) ++e;
      std::string_view name(d + s, e - s);
      char* v = nullptr;
      int32_t vl = 0;
      int32_t rc = fn ? fn(&task_, name.data(), static_cast<int32_t>(name.size()), &v, &vl, 'N', nullptr) : -1;
      if (rc > 0 && v) {
        result.append(v, static_cast<size_t>(std::max<int32_t>(vl, 0)));
        freeValue(env_, v);
        resolved = true;
        i = e;
        if (i < n && d[i] == '.') ++i;
      } else {
        freeValue(env_, v);
        if (ws_.warn_refs && !paired) {
          std::string nm(name);
          xpmlog(kScannerSet, kMsgUnresolved, nm.c_str());
          setStatus(kWarningStatus);
        }
        result.append(d + i, e - i);
        i = e;
      }
    } else if (nameChar(static_cast<unsigned char>(d[i])) && (resolved || paired)) {
      result.push_back(d[i++]);
    } else {
      break;
    }
  }
  // "&&" without a name after it, and names that nothing answers, are plain text.
  if (!resolved && !(paired && named)) {
    l->literal_end = std::max(l->literal_end, i);
    return false;
  }
  int generation = l->generation + 1;
  // The value limit of %LET holds for what one resolution makes, and a reference with all
  // its rescans may make no more than the budget (a value that doubles at each rescan would
  // otherwise fill the memory before anything is written).
  if (l->generation == 0) {
    expanded_ = 0;
    budget_noted_ = false;
  }
  expanded_ += result.size();
  if (result.size() > kMaxValue || expanded_ > settings_.expansion_budget) {
    std::string word(d + l->pos, std::min<size_t>(i - l->pos, 200));
    if (result.size() > kMaxValue) {
      xpmlog(kScannerSet, kMsgValueTooLong, word.c_str(), static_cast<int32_t>(std::min<size_t>(result.size(), INT32_MAX)));
      setStatus(kErrorStatus);
    } else if (!budget_noted_) {  // once; the rest of the expansion stays text too
      xpmlog(kScannerSet, kMsgExpansionBudget, word.c_str(), static_cast<int32_t>(settings_.expansion_budget));
      setStatus(kErrorStatus);
      budget_noted_ = true;
    }
    expanded_ -= result.size();
    l->literal_end = std::max(l->literal_end, i);
    return false;
  }
  if (generation > settings_.expansion_limit) {
    std::string word(d + l->pos, i - l->pos);
    xpmlog(kScannerSet, kMsgExpansionLimit, word.c_str(), settings_.expansion_limit);
    setStatus(kErrorStatus);
    l->literal_end = std::max(l->literal_end, i);
    return false;
  }
  touch(l), l->pos = i;
  // Program text that holds nothing to act on needs no level of its own.
  if (emit_plain && std::none_of(result.begin(), result.end(), [](char c) {
        return tables().normal[static_cast<uint8_t>(c)] != 0;
      })) {
    emit(result.data(), result.size());
    return true;
  }
  // (The word ends before a character that is not "&": the loop above takes every "&".)
  if (whole && i < n) {
    int after = static_cast<unsigned char>(d[i]);
    *whole = !in_name ? wholeTokenKind(result, after) : nameEndsWith(result, after) ? qov::kTokName : 0;
    if (*whole) return true;
  }
  if (l == top() && l->exhausted() && !l->held() && depth() > 1 && l->refs == 0) popExhausted();
  if (!result.empty()) {
    push(result, qov::kPushResult);
    top()->generation = generation;
  }
  return true;
}

// ---- macro words ----

bool Scanner::keyword(std::string_view name) {
  if (!keywords_loaded_) {
    keywords_loaded_ = true;
    if (auto fn = reinterpret_cast<GetkwFn>(macroSlot(qov::kSlotGetkw))) {
      int32_t count = 0;
      const char* table = fn(&count);
      for (int32_t k = 0; table && k < count; ++k) {
        std::string w(table + k * qov::kKeywordWidth, qov::kKeywordWidth);
        while (!w.empty() && w.back() == ' ') w.pop_back();
        keywords_.push_back(w);
      }
    }
  }
  if (name.size() > static_cast<size_t>(qov::kKeywordWidth)) return false;
  return std::any_of(keywords_.begin(), keywords_.end(), [&](const std::string& k) { return iequals(k, name); });
}

// Whether the "%" at `at` starts a macro word for the dispatcher. With recognition off
// (yjfoff) a name reaches it only when it is a keyword, unless the text was pushed to be
// resolved; special characters always do. With macro processing off only %INC, %INCLUDE
// and %RUN do.
bool Scanner::wantsDispatch(Level* l, size_t at) {
  if (state_.discard) return false;
  const char* d = l->data();
  size_t n = l->size(), j = at + 1;
  if (j >= n && !stack_.empty() && stack_.back() == l && stack_.size() > 1 && !l->program) {
    // A look-ahead that pushed the "%" back alone: its word follows in the first level below
    // with text left.
    for (size_t k = stack_.size() - 1; k-- > 0;) {
      Level* below = stack_[k];
      if (below->exhausted() && !below->program) continue;
      d = below->data();
      n = below->size();
      j = below->pos;
      break;
    }
  }
  if (j >= n) return false;
  unsigned char c = static_cast<unsigned char>(d[j]);
  if (nameStart(c)) {
    size_t e = j;
    while (e < n && nameChar(static_cast<unsigned char>(d[e]))) ++e;
    std::string_view name(d + j, e - j);
    if (!ws_.macro_on) return iequals(name, "INC") || iequals(name, "INCLUDE") || iequals(name, "RUN");
    if (state_.calls_off > 0 && !(l->flags & qov::kPushResolve)) return keyword(name);
    return true;
  }
  if (!ws_.macro_on) return false;
  if (blank(c) || c < 0x20 || c >= 0x7f || (c >= '0' && c <= '9')) return false;
  return true;
}

// Hands the word after the "%" at l->pos to the dispatcher. Result 1: the "%" and the word
// are plain text; the input is put back as it was after the "%".
int Scanner::dispatchPercent(Level* l, std::string_view before, bool emit_declined) {
  dispatch_level_ = l;
  dispatch_pos_ = l->pos;
  if (capture_level_) deliverCapturedLines();
  touch(l), ++l->pos;
  size_t word_end = l->pos;  // the word as written, for an autocall retry
  while (word_end < l->size() && nameChar(static_cast<unsigned char>(l->data()[word_end]))) ++word_end;
  std::string written(l->data() + l->pos, word_end - l->pos);
  // Definition text before the word has gone to slot 27; the token holds only its blanks.
  int32_t held_blanks = 0;
  std::string blanks_text;
  if (state_.text_collect && !state_.in_double_quotes && !def_.quote) {
    if (!def_.text.empty()) flushDefToken();
    held_blanks = def_.blanks;
    def_.blanks = 0;
    blanks_text.assign(static_cast<size_t>(held_blanks), ' ');
    before = blanks_text;
  }
  semicolon_noted_ = false;
  std::string before_copy(before);
  setText(&word_, before_copy);
  word_.kind = qov::kTokSpecial;
  word_.subkind = 0;
  word_.blanks = 0;
  word_.flags = state_.in_double_quotes ? qov::kTokFlagInDoubleQuotes : 0;
  word_.first_line = word_.last_line = programLine();
  ws_.current = &word_;
  auto fn = reinterpret_cast<OchFn>(macroSlot(qov::kSlotOch));
  // The mark and the invocations the dispatcher leaves open are released on every way out,
  // a task that ends inside the dispatcher included, so the output can still be flushed.
  struct Guard {
    Scanner* s;
    Mark* mark;
    int64_t invocations;
    ~Guard() {
      s->endInvocation(invocations + 1);
      s->release(mark);
    }
  } guard{this, mark(), invocationDepth()};
  int generation = l->generation + 1;
  uint64_t first_new = next_serial_;
  if (fn) checkStack();
  int32_t rc = fn ? fn(&task_, &word_) : 1;
  endInvocation(guard.invocations + 1);
  // Results are rescanned; a chain of results that never ends is read as plain text.
  // Only levels pushed by this call: they are on top, so the walk stops at the first older.
  for (auto it = stack_.rbegin(); it != stack_.rend() && (*it)->serial >= first_new; ++it) {
    Level* r = *it;
    if (!(r->flags & qov::kPushResult)) continue;
    r->generation = std::max(r->generation, generation);
    if (r->generation > settings_.result_limit) {
      r->literal_end = r->size();
      if (!result_limit_noted_) {
        xpmlog(kScannerSet, kMsgResultLimit, settings_.result_limit);
        setStatus(kErrorStatus);
        result_limit_noted_ = true;
      }
    }
  }
  // A word left after the dispatcher pushed ";" (a %THEN statement ended) is offered
  // again after that ";".
  bool semicolon_pushed = false;
  if (rc == 1)
    for (Level* r : stack_)
      if (r->serial >= first_new && r->size() == 1 && r->data()[0] == ';') semicolon_pushed = true;
  if (rc == 1) restore(guard.mark);
  pending_.clear();
  if (rc == 1 && semicolon_pushed && l->pos > 0) {
    touch(l), --l->pos;
    def_.blanks = held_blanks;
    push(";", qov::kPushReread);
    return rc;
  }
  if (state_.text_collect && rc == 1) def_.blanks = held_blanks;
  if (rc == 1 && emit_declined) emit("%", 1);
  if (semicolon_noted_) {
    semicolon_noted_ = false;
    if (state_.text_collect) clauseEndsHere();
  }
  if (autocall_requested_) readAutocallMember(written);
  return rc;
}

// The first word of a statement, when statement-style macros exist, goes to slot 17: 2
// leaves it text (the input stays as it was), otherwise the call read its statement.
bool Scanner::statementCall(Level* l) {
  const qov::WordScannerBlock* block = ws_.macro_on ? wordScannerBlock(env_) : nullptr;
  auto fn = block && block->stmt_names ? reinterpret_cast<InvscFn>(macroSlot(qov::kSlotInvsc)) : nullptr;
  if (!fn) return false;
  const char* d = l->data();
  size_t n = l->size(), start = l->pos, e = start;
  while (e < n && nameChar(static_cast<unsigned char>(d[e]))) ++e;
  if (e - start > 32) return false;
  setText(&statement_, std::string_view(d + start, e - start));
  statement_.kind = qov::kTokName;
  statement_.subkind = 0;
  statement_.blanks = 0;
  statement_.flags = 0;
  statement_.first_line = statement_.last_line = programLine();
  touch(l), l->pos = e;
  checkStack();
  if (fn(&task_, &statement_, 'S') == 2) {
    touch(l), l->pos = start;
    return false;
  }
  statement_start_ = true;
  if (autocall_requested_) readAutocallMember(std::string(d + start, e - start), true);
  return true;
}

int32_t Scanner::nextStatementToken() {
  int32_t kind = next(&statement_, Read::Delimited, false);
  ws_.current = &statement_;
  return kind;
}

// ---- program text ----

int32_t Scanner::run() { return runUntil(nullptr); }

// Reads until the program ends, or, for an autocall member, until `stop` ends.
int32_t Scanner::runUntil(Level* stop) {
  const ClassTables& ct = tables();
  bool in_sq = false;
  bool in_comment = false;  // inside /* ... */ of program text: nothing acts, all is text
  std::string dq;  // the double-quoted text so far, for the dispatcher's token
  for (;;) {
    Level* l = readable();
    if (!l) {  // the program level is always there: no input means a lost stack
      xpmlog(kScannerSet, kMsgInterpreterIdle, kMaxIdleCalls);
      setStatus(kErrorStatus);
      break;
    }
    if (l->program) newStatement();  // member files are compared again from here on
    if (l->exhausted()) {
      if (l->program || l == stop) break;
      // Held text that no reader dropped: it ends here.
      l->flags &= ~qov::kPushResolve;
      continue;
    }
    const unsigned char* d = reinterpret_cast<const unsigned char*>(l->data());
    size_t n = l->size(), i = l->pos, s = i;
    if (in_comment) {
      std::string_view rest(reinterpret_cast<const char*>(d + i), n - i);
      size_t end = rest.find("*/");
      size_t take = end == std::string_view::npos ? rest.size() : end + 2;
      emit(rest.data(), take);
      touch(l), l->pos = i + take;
      in_comment = end == std::string_view::npos;
      continue;
    }
    const uint8_t* stop = l->program ? (in_sq ? ct.program_single : ct.program) : (in_sq ? ct.single : ct.normal);
    bool defining = state_.text_collect && !state_.open_code && !in_sq && !state_.in_double_quotes;
    bool plain_text = !defining && !in_sq && !state_.in_double_quotes && state_.open_code;
    // In program text a ";" starts the next statement, and the first word of one may be a
    // statement-style call.
    // A long run of text is scanned and written a part at a time, each part written while
    // it is still in the cache.
    size_t end = n;
    if (plain_text && statement_start_) {
      while (i < n && !stop[d[i]] && d[i] != '/' && d[i] != ';' && blank(d[i])) ++i;
    } else {
      // Outside the start of a statement one table holds every byte that stops the scan.
      const uint8_t* stops = defining || plain_text ? ct.statement[(l->program ? 2 : 0) + (in_sq ? 1 : 0)] : stop;
      end = n - i > kScanPart ? i + kScanPart : n;
      i = findStop(d, i, end, stops);
    }
    if (i > s) {
      emit(reinterpret_cast<const char*>(d + s), i - s);
      if (state_.in_double_quotes) dq.append(reinterpret_cast<const char*>(d + s), i - s);
    }
    touch(l), l->pos = i;
    if (i >= end) continue;
    unsigned char c = d[i];
    const char* p = reinterpret_cast<const char*>(d + i);
    if (plain_text && c == ';') {
      touch(l), ++l->pos;
      emit(p, 1);
      statement_start_ = true;
      continue;
    }
    // Macro words, references and comments leave the statement where it starts.
    if (plain_text && statement_start_ && c != '%' && c != '&' && c != '/') {
      statement_start_ = false;
      if (nameStart(c) && statementCall(l)) continue;
      if (!stop[c]) continue;  // an ordinary character: the scan goes on from it
    }
    if (qov::isQuoteByte(c)) {
      touch(l), ++l->pos;
      emitPlain(p, 1);
      continue;
    }
    if (defining && c == ';') {
      touch(l), ++l->pos;
      if (!clauseEndsHere()) emit(p, 1);
      continue;
    }
    if (defining && c == '/') {
      if (i + 1 < n && d[i + 1] == '*') {
        skipDefinitionComment(l);
      } else {
        touch(l), ++l->pos;
        emit(p, 1);
      }
      continue;
    }
    if (plain_text && c == '/') {  // a comment of program text starts at "/*"
      touch(l), ++l->pos;
      emit(p, 1);
      if (i + 1 < n && d[i + 1] == '*') {
        touch(l), ++l->pos;
        emit(p + 1, 1);
        in_comment = true;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      touch(l), ++l->pos;
      if (c == '\'' && !state_.in_double_quotes) in_sq = !in_sq;
      if (c == '"' && !in_sq) {
        state_.in_double_quotes = !state_.in_double_quotes;
        dq.assign(state_.in_double_quotes ? "\"" : "");
      } else if (state_.in_double_quotes) {
        dq.push_back(static_cast<char>(c));
      }
      emit(p, 1);
      continue;
    }
    bool plain = i < l->literal_end;
    if (c == '&' && !plain && resolving() &&
        resolveReference(l, !functions_.empty() && functions_.back() == 8, !state_.in_double_quotes))
      continue;
    if (c == '%' && !plain && wantsDispatch(l, i)) {
      dispatchPercent(l, state_.in_double_quotes ? std::string_view(dq) : std::string_view(pending_));
      continue;
    }
    touch(l), ++l->pos;
    emit(p, 1);
    if (state_.in_double_quotes) dq.push_back(static_cast<char>(c));
  }
  state_.in_double_quotes = 0;
  endOfInputInDefinition();
  if (!stop) flush();
  return 0;
}

// ---- tokens ----

namespace {
constexpr int32_t kGeneral = Scanner::kGeneralToken;
}  // namespace

// peekChar at an "&": a reference resolved is read again from its value.
int Scanner::peekAmpersand(Level* l) {
  for (;;) {
    if (!resolving() || l->pos < l->literal_end ||
        !resolveReference(l, !functions_.empty() && functions_.back() == 8))
      return '&';
    l = readable();
    if (!l || l->exhausted()) return -1;
    unsigned char c = static_cast<unsigned char>(l->data()[l->pos]);
    if (c != '&') return c;
  }
}

// Appends the run of characters for which `in` holds from the level being read and steps
// past them, as peekChar and advance would one at a time (an "&" ends it); the
// run stops at the level's end, where the character path takes over.
template <class In>
void Scanner::takeRun(std::string& text, In in) {
  Level* l = readable();
  if (!l) return;
  const char* d = l->data();
  size_t p = l->pos, n = l->size(), from = p;
  while (p < n && d[p] != '&' && in(static_cast<unsigned char>(d[p]))) ++p;
  text.append(d + from, p - from);
  l->pos = p;
}


// What reading past the end of the top level `l` finds, as readable() and peekChar(amp)
// would find it: -1 where the end ends the read (the program, a held text to be resolved),
// the next character of the level below where `l` is popped to reach it; -2 where only
// the general path can tell (an interpreter, an autocall member, a reference to resolve).
int Scanner::pastEnd(const Level* l, bool amp) const {
  if (l->member) return -2;
  if (l->program) return stack_.size() == 1 ? -1 : -2;
  if ((l->flags & qov::kPushResolve) && !l->drop_when_read) return -1;
  // popExhausted pops `l` and the spent levels under it down to one with characters left.
  for (size_t k = stack_.size() - 1;; --k) {
    const Level* m = stack_[k];
    if (k == 0 || m->held() || m->drop_when_read || m == member_stop_) return -2;
    const Level* below = stack_[k - 1];
    if (below->exhausted()) continue;
    int c = static_cast<unsigned char>(below->data()[below->pos]);
    return c == '&' && amp && resolving() && below->pos >= below->literal_end ? -2 : c;
  }
}

// The blanks from `from` to `b` of the top level are read (quick_blanks_ counts them with
// the `passed` ones before); the token after them is left to the general path.
int32_t Scanner::passBlanks(Level* l, size_t from, size_t b, int passed) {
  if (b > from) {
    enter(l);
    l->pos = b;
  }
  quick_blanks_ = passed + static_cast<int>(b - from);
  return kGeneral;
}

// The characters that read as tokens of their own kind only, whatever stands around them:
// letters, digits, "_", the blank and the operator symbols (no parenthesis, quote, trigger,
// separator, quoting byte, period or other white space).
constexpr std::array<bool, 256> kPlainChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ';
  for (char c : std::string_view("+-*/<>=^~|")) t[static_cast<uint8_t>(c)] = true;
  return t;
}();

// A run of plain characters at the read position of the top level, as the text its tokens
// and their blanks make: it ends before the blanks in front of the next other character, and
// the level's last token (with the blanks before it) stays for the token path, whose look
// past the level's end may pop the level.
std::string_view Scanner::takePlain() {
  if (stack_.empty()) return {};
  Level* l = stack_.back();
  if (l->exhausted()) return {};
  const char* d = l->data();
  size_t n = l->size(), b = l->pos, p = b;
  // A word of over 65535 bytes is left to the token path, which reports and shortens it.
  for (size_t word = b; p < n && kPlainChars[static_cast<uint8_t>(d[p])]; ++p) {
    if (!inClass(static_cast<uint8_t>(d[p]), kClassInName)) {
      word = p + 1;
    } else if (p - word >= 0xffff) [[unlikely]] {
      p = word;
      break;
    }
  }
  if (p >= n)
    while (p > b && d[p - 1] != ' ') --p;
  while (p > b && d[p - 1] == ' ') --p;
  if (p == b) return {};
  enter(l);
  l->pos = p;
  return {d + b, p - b};
}

// The common tokens in one pass over the top level's bytes: a name, dotted name or number,
// ";", an operator or other special character, after blanks, resolved & references and
// macro words. It gives what the general path (readToken) gives, and changes the input the
// same way: a token that ends at its level's end pops that level as the general path's look
// past the end does. What it leaves to the general path (strings, a token that runs on into
// the level below, the end of the input) gives kGeneral, with the blanks passed so far
// counted in quick_blanks_. A reference whose value is one name or number that the next
// character ends is that token, without a level of its own.
int32_t Scanner::quickToken(qov::Token* t, Read how, bool skip_blanks) {
  const bool amp = how == Read::Resolve || how == Read::Delimited;
  int passed = 0;  // blanks read before a reference or a macro word
  for (;;) {
    if (stack_.empty()) return passBlanks(nullptr, 0, 0, passed);
    Level* l = stack_.back();
    const unsigned char* d = reinterpret_cast<const unsigned char*>(l->data());
    size_t n = l->size(), from = l->pos, b = from;
    int line_ends = 0;
    for (; b < n && blank(d[b]); ++b) line_ends += d[b] == '\n';
    if (b >= n) [[unlikely]]
      return passBlanks(l, from, b, passed);
    // The character after the token's last one, as the general path's next read finds it.
    auto peekAt = [this, l, d, n](size_t q, bool a) {
      if (q >= n) return pastEnd(l, a);
      int e = d[q];
      return e == '&' && a && q >= l->literal_end && resolving() ? -2 : e;
    };
    unsigned c = d[b];
    int32_t kind = qov::kTokSpecial, sub = 0;
    size_t p = b + 1;
    bool looked = true;  // the general path's last read looks at the character at p
    if (nameStart(c)) {
      kind = qov::kTokName;
      while (p < n && inClass(d[p], kClassInName)) ++p;
      int e = peekAt(p, amp);
      if (e == -2 && p < n) return nameThroughReference(t, l, from, b, p, how, skip_blanks, passed);
      if (e == -2 || inClass(e, kClassInName)) return passBlanks(l, from, b, passed);
      if (e == '.') {
        if (p >= n) return passBlanks(l, from, b, passed);
        kind = qov::kTokNamePeriod;
        e = peekAt(++p, false);
        if (e == -2) return passBlanks(l, from, b, passed);
        if (nameStart(e)) {
          if (p >= n) return passBlanks(l, from, b, passed);
          kind = qov::kTokNameDotted;
          while (p < n && inClass(d[p], kClassDotted)) ++p;
          e = peekAt(p, amp);
          if (e == -2 || inClass(e, kClassDotted)) return passBlanks(l, from, b, passed);
        }
      }
      if (p - b > 0xffff) [[unlikely]]
        return passBlanks(l, from, b, passed);
    } else if (c >= '0' && c <= '9') {
      kind = qov::kTokNumber;
      while (p < n && inClass(d[p], kClassDotted)) ++p;
      int e = peekAt(p, amp);
      if (e == -2 || inClass(e, kClassDotted)) return passBlanks(l, from, b, passed);
      if (exponentAwaitsSign(std::string_view(reinterpret_cast<const char*>(d) + b, p - b))) {
        if (p >= n) return passBlanks(l, from, b, passed);
        if (p + 1 < n && (d[p] == '+' || d[p] == '-') && d[p + 1] >= '0' && d[p + 1] <= '9') {
          p += 2;
          while (p < n && d[p] >= '0' && d[p] <= '9') ++p;
          e = peekAt(p, amp);
          if (e == -2 || (e >= '0' && e <= '9')) return passBlanks(l, from, b, passed);
        }
      }
      if (p - b > 0xffff) [[unlikely]]
        return passBlanks(l, from, b, passed);
    } else if (c == ';') {
      kind = qov::kTokEndStatement;
      sub = functions_.empty() ? 0 : qov::kSubSoftSemicolon;
      looked = false;
    } else {
      if (c == '&' && amp && b >= l->literal_end && resolving()) {
        passBlanks(l, from, b, passed);
        passed = quick_blanks_;
        int32_t whole = 0;
        resolveReference(l, !functions_.empty() && functions_.back() == 8, false, &whole);
        quick_blanks_ = passed;
        if (whole) return wholeToken(t, l, whole, skip_blanks, value_, true);
        continue;  // the value, or the "&" as text when nothing was resolved
      }
      if (c == '%' && how == Read::Delimited && b >= l->literal_end && wantsDispatch(l, b)) {
        passBlanks(l, from, b, passed);
        passed = quick_blanks_;  // (the dispatcher reads tokens of its own)
        enter(l);
        int32_t rc = dispatchPercent(l, "", false);
        quick_blanks_ = passed;
        if (rc != 1) continue;  // its result, or the input after it
        return wholeToken(t, top(), qov::kTokSpecial, skip_blanks, "%", false);  // declined: "%" alone
      }
      if (c == '\'' || c == '"') return passBlanks(l, from, b, passed);
      if (qov::isQuoteByte(static_cast<uint8_t>(c)) && !l->program) {
        kind = qov::kTokQuoting;
        sub = qov::kSubQuoting;
        looked = false;
      } else if (how == Read::Word) {
        looked = false;
      } else {
        // The two-character operators are one token: the evaluator tests tokens whole.
        int e = peekAt(p, false);
        if (e == -2) return passBlanks(l, from, b, passed);
        if ((e == '=' && (c == '<' || c == '>' || c == '^' || c == '~')) || (c == '*' && e == '*')) {
          if (p >= n) return passBlanks(l, from, b, passed);
          ++p;
          looked = false;
        }
      }
    }
    if (how == Read::LookAhead) ++look_epoch_;
    enter(l);
    l->pos = p;
    setText(t, std::string_view(reinterpret_cast<const char*>(d) + b, p - b));
    bool end_position = p >= n;
    int line;
    if (l->program && l->line_pos == from) {  // the token holds no line end: its blanks may
      line = l->line + line_ends;
      l->line = line;
      l->line_pos = p;
      input_.lines_read = line;
    } else {
      if (looked && end_position && pastEnd(l, false) != -1) [[unlikely]] {  // the look popped the level
        state_.look_ahead += how == Read::LookAhead;
        in_token_ = true;
        readable();
        state_.look_ahead -= how == Read::LookAhead;
        end_position = false;
      }
      line = programLine();
    }
    in_token_ = false;
    t->kind = kind;
    t->subkind = sub;
    int blanks = passed + static_cast<int>(b - from);
    t->blanks = static_cast<uint16_t>(skip_blanks ? 0 : blanks < 0xffff ? blanks : 0xffff);
    t->flags = (state_.in_double_quotes ? qov::kTokFlagInDoubleQuotes : 0) | (end_position ? qov::kTokFlagEndPosition : 0);
    t->first_line = t->last_line = line;
    return kind;
  }
}

// The token `text` that a resolved reference of `l` ended (as reading the value's level
// would give it, that level popped by the look past its end; `reads` set), or the "%" of a
// declined word (`l` the top level, or null).
int32_t Scanner::wholeToken(qov::Token* t, Level* l, int32_t kind, bool skip_blanks, std::string_view text,
                            bool reads) {
  if (reads) enter(l);
  if (text.size() > 0xffff) {  // a name that ran into a value
    xpmlog(kScannerSet, kMsgTokenTooLong, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
    setStatus(kErrorStatus);
  }
  setText(t, text);
  in_token_ = false;
  t->kind = kind;
  t->subkind = 0;
  t->blanks = static_cast<uint16_t>(skip_blanks ? 0 : std::min(quick_blanks_, 0xffff));
  t->flags = (state_.in_double_quotes ? qov::kTokFlagInDoubleQuotes : 0) |
             (l && l->exhausted() ? qov::kTokFlagEndPosition : 0);
  t->first_line = t->last_line = programLine();
  return kind;
}

// A name of the top level `l` (from b to p) runs into the reference at p: the name and
// the blanks before it are read, the reference is resolved, and the name ends with its
// value or is read on by the general path.
int32_t Scanner::nameThroughReference(qov::Token* t, Level* l, size_t from, size_t b, size_t p, Read how,
                                      bool skip_blanks, int passed) {
  std::string head(l->data() + b, p - b);
  enter(l);
  l->pos = p;
  passed += static_cast<int>(b - from);
  in_token_ = true;
  int32_t whole = 0;
  resolveReference(l, !functions_.empty() && functions_.back() == 8, false, &whole, true);
  quick_blanks_ = passed;
  if (!whole) return readToken(t, how, skip_blanks, quick_blanks_, head);
  head += value_;
  return wholeToken(t, l, qov::kTokName, skip_blanks, head, true);
}

// The general token reader. `name_so_far`: the first part of a name that runs on into a
// reference just resolved; reading goes on inside that name.
int32_t Scanner::readToken(qov::Token* t, Read how, bool skip_blanks, int blanks, std::string_view name_so_far) {
  bool amp = how == Read::Resolve || how == Read::Delimited;
  bool pct = how == Read::Delimited;
  if (how == Read::LookAhead) {
    ++state_.look_ahead;
    ++look_epoch_;
  }
  std::string text(name_so_far);
  int32_t kind = qov::kTokSpecial, sub = 0;
  bool done = false;
  for (; name_so_far.empty();) {
    Level* l = readable();
    if (!l || l->exhausted()) {
      kind = qov::kTokEndInput;
      sub = qov::kSubEndMarker;
      done = true;
      break;
    }
    unsigned char c = static_cast<unsigned char>(l->data()[l->pos]);
    if (blank(c)) {
      ++blanks;
      touch(l), ++l->pos;
      continue;
    }
    bool plain = l->pos < l->literal_end;
    if (c == '&' && amp && !plain && resolving() &&
        resolveReference(l, !functions_.empty() && functions_.back() == 8))
      continue;
    if (c == '%' && pct && !plain && wantsDispatch(l, l->pos)) {
      if (dispatchPercent(l, "", false) != 1) continue;
      text = "%";  // declined: the "%" is a token of its own
      done = true;
    }
    break;
  }
  struct TokenScope {
    bool& flag;
    ~TokenScope() { flag = false; }
  } scope{in_token_};
  if (!done) {
    int c = name_so_far.empty() ? peekChar(amp) : 'A';  // (any name's first character)
    in_token_ = true;
    Level* src = readable();
    bool program_byte = src && src->program;
    // The word after "%" is one character when it is not a name: %' and %" are escapes.
    bool dq_special = (state_.in_double_quotes && c == '"') || how == Read::Word;
    if (nameStart(c)) {
      kind = qov::kTokName;
      // A quoted character (O%'Neil) stays inside the name it stands in.
      auto inName = [](int ch) { return nameChar(ch) || (ch > 0 && tables().quote_class[ch] >= qov::kQAmpersand); };
      auto dotted = [](int ch) { return nameChar(ch) || ch == '.'; };
      while (takeRun(text, inName), inName(c = peekChar(amp))) {
        text.push_back(static_cast<char>(c));
        advance();
      }
      if (c == '.') {
        text.push_back('.');
        advance();
        kind = qov::kTokNamePeriod;
        if (nameStart(peekChar(false))) {
          kind = qov::kTokNameDotted;
          while (takeRun(text, dotted), dotted(c = peekChar(amp))) {
            text.push_back(static_cast<char>(c));
            advance();
          }
        }
      }
    } else if (c >= '0' && c <= '9') {
      kind = qov::kTokNumber;
      auto dotted = [](int ch) { return nameChar(ch) || ch == '.'; };
      while (takeRun(text, dotted), dotted(c = peekChar(amp))) {
        text.push_back(static_cast<char>(c));
        advance();
      }
      // A decimal number whose exponent has a sign (1e-3, 2.5E+2) is one token.
      if (exponentAwaitsSign(text)) {
        Level* l = readable();
        const char* d = l ? l->data() : nullptr;
        if (l && l->pos + 1 < l->size() && (d[l->pos] == '+' || d[l->pos] == '-') &&
            d[l->pos + 1] >= '0' && d[l->pos + 1] <= '9') {
          text.push_back(d[l->pos]);
          advance();
          while ((c = peekChar(amp)) >= '0' && c <= '9') {
            text.push_back(static_cast<char>(c));
            advance();
          }
        }
      }
    } else if ((c == '\'' || c == '"') && !dq_special &&
               !(c == '\'' ? state_.single_level : state_.quoted_level)) {  // suspension levels: a quote is one character
      kind = qov::kTokString;
      char q = static_cast<char>(c);
      text.push_back(q);
      advance();
      sub = q == '\'' ? qov::kSubSingleOpen : qov::kSubDoubleOpen;
      int open_line = programLine();
      // Inside double quotes a statement's text acts as program text does: macro words reach
      // the dispatcher with the string so far, as & references are resolved, and the string
      // reads on through a called macro's text (the interpreter may be called inside it).
      bool words = pct && q == '"';
      if (words) in_token_ = false;
      for (;;) {
        int d = peekChar(amp && q == '"');
        if (d < 0) {
          // The input ends inside the string (not a held text that the reader ends itself).
          if (Level* e = readable(); !e || e->program) {
            xpmlog(kScannerSet, kMsgOpenString, open_line);
            setStatus(kErrorStatus);
          }
          break;
        }
        if (d == '%' && words) {
          Level* l = readable();
          if (l->pos >= l->literal_end && wantsDispatch(l, l->pos)) {
            uint8_t was_dq = state_.in_double_quotes;
            std::string pending = pending_;
            state_.in_double_quotes = 1;
            int rc = dispatchPercent(l, text, false);
            state_.in_double_quotes = was_dq;
            pending_ = std::move(pending);
            if (rc == 1) text.push_back('%');  // declined: read on after the "%"
            continue;
          }
        }
        text.push_back(static_cast<char>(d));
        advance();
        if (d == q) {
          if (peekChar(false) == q) {  // a doubled quote stays inside
            text.push_back(q);
            advance();
            continue;
          }
          sub = q == '\'' ? qov::kSubSingleQuoted : qov::kSubDoubleQuoted;
          break;
        }
      }
    } else if (c == ';') {
      kind = qov::kTokEndStatement;
      sub = functions_.empty() ? 0 : qov::kSubSoftSemicolon;
      text = ";";
      advance();
    } else if (c >= 0 && !program_byte && qov::isQuoteByte(static_cast<uint8_t>(c))) {
      kind = qov::kTokQuoting;
      sub = qov::kSubQuoting;
      text.push_back(static_cast<char>(c));
      advance();
    } else if (c >= 0) {
      text.push_back(static_cast<char>(c));
      advance();
      // The two-character operators are one token: the evaluator tests tokens whole.
      int d = how == Read::Word ? -1 : peekChar(false);
      if ((d == '=' && (c == '<' || c == '>' || c == '^' || c == '~')) || (c == '*' && d == '*')) {
        text.push_back(static_cast<char>(d));
        advance();
      }
    }
  }
  if (how == Read::LookAhead) --state_.look_ahead;
  if (text.size() > 0xffff) {
    xpmlog(kScannerSet, kMsgTokenTooLong, static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)));
    setStatus(kErrorStatus);
  }
  setText(t, text);
  t->kind = kind;
  t->subkind = sub;
  t->blanks = static_cast<uint16_t>(skip_blanks ? 0 : std::min(blanks, 0xffff));
  t->flags = state_.in_double_quotes ? qov::kTokFlagInDoubleQuotes : 0;
  if (Level* l = top(); l && l->exhausted() && kind != qov::kTokEndInput) t->flags |= qov::kTokFlagEndPosition;
  t->first_line = t->last_line = programLine();
  return kind;
}

// Skips the argument of a quoting function after its "(": to the matching ")", passing
// "%" escapes and quoted strings, so a ";" inside does not end the statement.
void Scanner::skipQuotedArgument() {
  int depth = 1;
  for (int c; depth > 0 && (c = peekChar(false)) >= 0;) {
    advance();
    if (c == '%') {
      if (peekChar(false) >= 0) advance();
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '\'' || c == '"') {
      int open_line = programLine();
      for (int d;;) {
        if ((d = peekChar(false)) < 0) {
          xpmlog(kScannerSet, kMsgOpenString, open_line);
          setStatus(kErrorStatus);
          return;
        }
        advance();
        if (d == c) break;
      }
    }
  }
}

// Reads to the ";" that ends the statement. A ";" inside quoted text does not: between the
// delimiters of a quoted text (%STR's result and its kin) and inside the argument of a
// quoting function that discard mode leaves unread (%STR(a;b)).
void Scanner::discardStatement() {
  static constexpr std::string_view kQuoting[] = {"STR", "NRSTR", "QUOTE", "NRQUOTE", "BQUOTE", "NRBQUOTE"};
  const uint8_t* qc = tables().quote_class;
  qov::Token t{};
  ++state_.discard;
  int quoted = 0;
  for (;;) {
    int32_t k = next(&t, Read::Plain, false);
    if (k == qov::kTokEndInput || (k == qov::kTokEndStatement && quoted == 0)) break;
    if (k == qov::kTokQuoting && t.length == 1) {
      int q = qc[static_cast<uint8_t>(t.text[0])];
      if (q == qov::kQStrClose || q == qov::kQBquoteClose) {
        if (quoted > 0) --quoted;
      } else if (q >= qov::kQStrOpen && q < qov::kQSpare7) {
        ++quoted;
      }
    } else if (k == qov::kTokSpecial && t.length == 1 && t.text[0] == '%' && nameStart(peekChar(false))) {
      std::string name;
      for (int c; nameChar(c = peekChar(false)); advance()) name.push_back(static_cast<char>(c));
      auto same = [&](std::string_view w) { return iequals(w, name); };
      if (std::none_of(std::begin(kQuoting), std::end(kQuoting), same)) continue;
      while (blank(peekChar(false))) advance();
      if (peekChar(false) == '(') {
        advance();
        skipQuotedArgument();
      }
    }
  }
  --state_.discard;
  delete[] t.buffer;
}

void Scanner::discardComment() {
  int prev = -1;
  for (int c; (c = peekChar(false)) >= 0; prev = c) {
    advance();
    if (prev == '*' && c == '/') break;
  }
}

}  // namespace mh::scan
