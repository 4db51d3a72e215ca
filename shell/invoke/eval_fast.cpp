// The evaluator's fast path, tried by yjeval first: an integer expression made only of
// numbers, names, blanks, operator symbols and references to plain values is evaluated
// straight from its text. The
// parse is yjeval's own (operand and operator states, precedences, one reduction per
// operator, the same final check); the tokens come from a lexer over the text instead of
// the word scanner, operands stay integers between reductions and the stacks live in the
// frame. A byte or token the lexer does not know, an operand of several words, a deep
// nesting, and every step at which the general path would write a message give up before
// anything has changed: yjeval then evaluates the text from the start, so results and
// messages are the same either way.
#include <array>
#include <cstring>
#include <exception>
#include <string_view>

#include "frame/text.h"
#include "host/scanner.h"
#include "shell/invoke/eval.h"
#include "shell/symbols/symtab.h"

namespace qov::eval {
namespace {

enum : uint8_t { kOther = 0, kBlank, kDigit, kLetter, kSymbol };

// The bytes the lexer reads; every other one (quotes, triggers, quoting bytes, ".", ";",
// other blanks) leaves the text to the general path.
constexpr std::array<uint8_t, 256> kClasses = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    if (c == ' ') t[c] = kBlank;
    if (c >= '0' && c <= '9') t[c] = kDigit;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') t[c] = kLetter;
  }
  for (char c : std::string_view("+-*/<>=^~|()")) t[static_cast<uint8_t>(c)] = kSymbol;
  return t;
}();

// The operator spellings the lexer is built for (the host's, blank-padded, by code).
constexpr char kDefaultOps[] = "=  +  -  *  /  &  |  <  >  ^  ~  ^= ~= #  EQ NE OR <= >= LT LE GT GE ** ANDNOTIN ";
static_assert(sizeof kDefaultOps == 27 * 3 + 1);

// The code of a mnemonic spelled in upper case, or -1 (IN is a word: no MINOPERATOR here).
int32_t mnemonicCode(const char* w, int32_t n) {
  if (n == 2) {
    switch ((w[0] << 8) | w[1]) {
      case ('E' << 8) | 'Q': return kOpEqM;
      case ('N' << 8) | 'E': return kOpNeM;
      case ('O' << 8) | 'R': return kOpOrM;
      case ('L' << 8) | 'T': return kOpLtM;
      case ('L' << 8) | 'E': return kOpLeM;
      case ('G' << 8) | 'T': return kOpGtM;
      case ('G' << 8) | 'E': return kOpGeM;
      default: return -1;
    }
  }
  if (w[0] == 'A' && w[1] == 'N' && w[2] == 'D') return kOpAndM;
  if (w[0] == 'N' && w[1] == 'O' && w[2] == 'T') return kOpNotM;
  return -1;
}

enum TokenKind : uint8_t { kEnd, kWord, kOperator, kOpen, kClose };

// The tokens of the text, as the word scanner would cut them for these bytes.
struct Lexer {
  const char* p = nullptr;
  const char* end = nullptr;
  const uint8_t* upcase = nullptr;
  TokenKind kind = kEnd;
  int32_t code = -1;  // kOperator
  const char* text = nullptr;
  int32_t length = 0;
  bool number = false;  // kWord: a decimal integer, value in value
  int64_t value = 0;

  // The next token; false when the general path must read the text.
  bool next() {
    while (p < end && *p == ' ') ++p;
    if (p == end) {
      kind = kEnd;
      return true;
    }
    text = p;
    auto c = static_cast<uint8_t>(*p);
    switch (kClasses[c]) {
      case kDigit: {
        uint64_t v = 0;
        for (uint64_t d; p < end && (d = static_cast<uint8_t>(*p - '0')) < 10; ++p) v = v * 10 + d;
        length = static_cast<int32_t>(p - text);
        // 12abc, 1e+5, 0FFx: one token of the scanner that is no integer
        if (p < end && kClasses[static_cast<uint8_t>(*p)] == kLetter) return false;
        if (length > 18) {  // read again with the check of the int64 range
          v = 0;
          for (const char* q = text; q < p; ++q) {
            auto d = static_cast<uint64_t>(*q - '0');
            if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return false;  // 157/159 or 157/259
            v = v * 10 + d;
          }
        }
        kind = kWord;
        number = true;
        value = static_cast<int64_t>(v);
        return true;
      }
      case kLetter: {
        do ++p;
        while (p < end && (kClasses[static_cast<uint8_t>(*p)] == kLetter ||
                           kClasses[static_cast<uint8_t>(*p)] == kDigit));
        kind = kWord;
        number = false;
        length = static_cast<int32_t>(p - text);
        if (length == 2 || length == 3) {
          char w[3];
          for (int32_t i = 0; i < length; ++i) {
            w[i] = static_cast<char>(upcase[static_cast<uint8_t>(text[i])]);
            uint8_t k = kClasses[static_cast<uint8_t>(w[i])];
            if (k != kLetter && k != kDigit) return false;  // an unusual upcase table
          }
          code = mnemonicCode(w, length);
          if (code >= 0) kind = kOperator;
        }
        return true;
      }
      case kSymbol: {
        ++p;
        char d = p < end ? *p : ' ';
        length = 1;
        kind = kOperator;
        switch (c) {
          case '(': kind = kOpen; return true;
          case ')': kind = kClose; return true;
          case '+': code = kOpAdd; return true;
          case '-': code = kOpSub; return true;
          case '/': code = kOpDiv; return true;
          case '|': code = kOpOr; return true;
          case '=': code = kOpEq; return true;
          default: break;
        }
        // the scanner's pairs: <= >= ^= ~= and **
        bool two = c == '*' ? d == '*' : d == '=';
        if (two) {
          ++p;
          length = 2;
        }
        switch (c) {
          case '*': code = two ? kOpPow : kOpMul; break;
          case '<': code = two ? kOpLe : kOpLt; break;
          case '>': code = two ? kOpGe : kOpGt; break;
          case '^': code = two ? kOpNe : kOpNot; break;
          default: code = two ? kOpNe2 : kOpNot2; break;  // '~'
        }
        return true;
      }
      default:
        return false;
    }
  }
};

// An operand: a word of the text, or (text null) the value of a reduction.
struct Value {
  const char* text;
  int32_t length;
  bool number;
  int64_t value;
};

constexpr int32_t kDepth = 64;

// The parse's state; the stacks are left unset (only their used part is read).
struct Parse {
  Lexer lx;
  int32_t ops[kDepth];
  Value args[kDepth];
  int32_t n_ops = 0, n_args = 0, reductions = 0;
};

// Room for the decimal text of any int64, written from the end.
struct Digits {
  char room[24];
};

// The text of an operand (a reduction's value as the general path writes it).
std::string_view textOf(const Value& v, Digits& d) {
  if (v.text) return {v.text, static_cast<size_t>(v.length)};
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* end = d.room + sizeof d.room;
  char* p = end;
  uint64_t magnitude = v.value < 0 ? 0 - static_cast<uint64_t>(v.value) : static_cast<uint64_t>(v.value);
  while (magnitude >= 100) {  // two digits a step
    const char* pair = kPairs + 2 * (magnitude % 100);
    magnitude /= 100;
    *--p = pair[1];
    *--p = pair[0];
  }
  if (magnitude >= 10) {
    *--p = kPairs[2 * magnitude + 1];
    *--p = kPairs[2 * magnitude];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (v.value < 0) *--p = '-';
  return {p, static_cast<size_t>(end - p)};
}

// One reduction of the integer reducer; false where it would write a message.
bool reduce(Parse& f) {
  ++f.reductions;
  int32_t code = f.ops[--f.n_ops];
  bool unary = isUnary(code);
  if (f.n_args < (unary ? 1 : 2)) return false;  // 157/31
  Value right = unary ? Value{nullptr, 0, true, 0} : f.args[--f.n_args];
  Value& left = f.args[f.n_args - 1];
  int64_t result = 0;
  if (isComparison(code)) {
    int32_t order;
    if (left.number && right.number) {
      order = left.value < right.value ? -1 : left.value > right.value;
    } else {
      Digits a, b;
      std::string_view ta = textOf(left, a), tb = textOf(right, b);
      order = wzstcom(ta.data(), static_cast<int32_t>(ta.size()), tb.data(), static_cast<int32_t>(tb.size()));
    }
    result = compareHolds(code, order) ? 1 : 0;
  } else {
    if (!left.number || !right.number) return false;  // 157/23
    if (intArith(code, left.value, right.value, &result) != IntFault::kNone) return false;
  }
  left = Value{nullptr, 0, true, result};
  return true;
}

// Reduces while the operator on top binds at least as tightly as prec.
bool reduceWhile(Parse& f, int32_t prec) {
  while (f.n_ops > 0) {
    int32_t top = f.ops[f.n_ops - 1];
    if (top == kOpParen || prec > precs[top] || prec == 7) return true;
    if (!reduce(f)) return false;
  }
  return true;
}

bool parse(Parse& f) {
  Lexer& lx = f.lx;
  for (;;) {
    // operand state: prefix operators and "(", then one word or a blank operand
    for (;;) {
      int32_t code;
      if (lx.kind == kOpen) code = kOpParen;
      else if (lx.kind != kOperator) break;
      else if (lx.code == kOpAdd) code = kOpPlus;
      else if (lx.code == kOpSub) code = kOpMinus;
      else if (lx.code == kOpNot || lx.code == kOpNot2 || lx.code == kOpNotM) code = kOpNot;
      else break;
      if (f.n_ops == kDepth) return false;
      f.ops[f.n_ops++] = code;
      if (!lx.next()) return false;
    }
    if (f.n_args == kDepth) return false;
    Value& operand = f.args[f.n_args++];
    operand = Value{" ", 1, false, 0};
    if (lx.kind == kWord) {
      operand = Value{lx.text, lx.length, lx.number, lx.value};
      if (!lx.next()) return false;
      if (lx.kind == kWord || lx.kind == kOpen) return false;  // an operand of several tokens
    }
    // operator state
    for (;;) {
      if (lx.kind == kOperator) {
        int32_t code = lx.code;
        if (!reduceWhile(f, precs[code])) return false;
        if (f.n_ops == kDepth) return false;
        f.ops[f.n_ops++] = code;
        if (!lx.next()) return false;
        break;
      }
      if (lx.kind == kEnd) return reduceWhile(f, -9999);
      if (lx.kind != kClose) return false;
      for (;;) {
        if (f.n_ops == 0) return false;  // 157/71
        if (f.ops[f.n_ops - 1] == kOpParen) break;
        if (!reduce(f)) return false;
      }
      --f.n_ops;
      if (!lx.next()) return false;
    }
  }
}

// The expression with its references resolved, as the word scanner would resolve them
// while reading it: "&name" (followed by no "." and no other "&") whose value is plain text
// of the lexer's bytes. Any other reference, an unresolved one, or a value that would be read
// again gives false (the lookups are repeated by the general path: they change nothing).
constexpr int32_t kResolvedRoom = 1024;

bool resolveReferences(TaskCtx* task, MemoryPool* pool, const char* in, int32_t n, char (&out)[kResolvedRoom],
                       int32_t* out_length) {
  const ScannerState* st = task->state;
  const WordScanner* ws = task->scanner;
  if (!st || !ws || !ws->macro_on || st->nrstr || !st->open_code || st->macro_byte) return false;
  int32_t k = 0;
  for (int32_t i = 0; i < n;) {
    if (in[i] != '&') {
      if (k == kResolvedRoom) return false;
      out[k++] = in[i++];
      continue;
    }
    int32_t s = i + 1, e = s;
    if (s >= n || kClasses[static_cast<uint8_t>(in[s])] != kLetter) return false;  // "&&", a lone "&"
    while (e < n && (kClasses[static_cast<uint8_t>(in[e])] == kLetter || kClasses[static_cast<uint8_t>(in[e])] == kDigit))
      ++e;
    if (e - s > 32 || (e < n && (in[e] == '.' || in[e] == '&'))) return false;
    char* value = nullptr;
    int32_t length = 0;
    int32_t rc = yjsymgc(task, in + s, e - s, &value, &length, 'N', nullptr);
    bool plain = rc > 0 && value && length >= 0 && length <= kResolvedRoom - k;
    for (int32_t j = 0; plain && j < length; ++j) plain = kClasses[static_cast<uint8_t>(value[j])] != kOther;
    if (plain && length > 0) std::memcpy(out + k, value, static_cast<size_t>(length));
    freeText(pool, value);
    if (!plain) return false;
    k += length;
    i = e;
  }
  *out_length = k;
  return true;
}

}  // namespace

bool defaultOperators(const MacroState* ms) {
  return std::memcmp(ms->op_symbols, kDefaultOps, sizeof ms->op_symbols) == 0;
}

int32_t defaultOperatorCode(const char word[3]) {
  auto key = [](char a, char b, char c) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           static_cast<uint8_t>(c);
  };
  switch (key(word[0], word[1], word[2])) {
    case key('=', ' ', ' '): return kOpEq;
    case key('+', ' ', ' '): return kOpAdd;
    case key('-', ' ', ' '): return kOpSub;
    case key('*', ' ', ' '): return kOpMul;
    case key('/', ' ', ' '): return kOpDiv;
    case key('&', ' ', ' '): return kOpAnd;
    case key('|', ' ', ' '): return kOpOr;
    case key('<', ' ', ' '): return kOpLt;
    case key('>', ' ', ' '): return kOpGt;
    case key('^', ' ', ' '): return kOpNot;
    case key('~', ' ', ' '): return kOpNot2;
    case key('^', '=', ' '): return kOpNe;
    case key('~', '=', ' '): return kOpNe2;
    case key('#', ' ', ' '): return kOpIn;
    case key('E', 'Q', ' '): return kOpEqM;
    case key('N', 'E', ' '): return kOpNeM;
    case key('O', 'R', ' '): return kOpOrM;
    case key('<', '=', ' '): return kOpLe;
    case key('>', '=', ' '): return kOpGe;
    case key('L', 'T', ' '): return kOpLtM;
    case key('L', 'E', ' '): return kOpLeM;
    case key('G', 'T', ' '): return kOpGtM;
    case key('G', 'E', ' '): return kOpGeM;
    case key('*', '*', ' '): return kOpPow;
    case key('A', 'N', 'D'): return kOpAndM;
    case key('N', 'O', 'T'): return kOpNotM;
    case key('I', 'N', ' '): return kOpInM;
    default: return -1;
  }
}

bool evaluatePlain(TaskCtx* task, MacroState* ms, MemoryPool* pool, EvalRequest* request, uint32_t flags) {
  if ((flags & (kEvalFloat | kConvMask)) || ms->min_operator || !request->text || request->length == 0)
    return false;
  if (ms->eval_depth == 0 && !ms->eval_op_stack) return false;  // the general path makes the kept stacks
  if (!defaultOperators(ms) || std::memcmp(ms->prefix_chars, "+-^~", 4) != 0 || ms->not_char != '^')
    return false;
  if (yjftop(task) != 0) return false;  // inside a quoting function's argument
  const char* text = request->text;
  int32_t length = request->length;
  char resolved[kResolvedRoom];
  if (std::memchr(text, '&', static_cast<size_t>(length))) {
    if (ms->symbol_trace_hook || !resolveReferences(task, pool, text, length, resolved, &length)) return false;
    text = resolved;
  }
  Parse f;
  f.lx.p = text;
  f.lx.end = text + length;
  f.lx.upcase = gcb()->upcase;
  if (!f.lx.next() || f.lx.kind == kEnd || !parse(f) || f.n_args == 0) return false;
  const Value& top = f.args[f.n_args - 1];
  // A lone operand is checked whole: an integer word, as it was written.
  if (f.reductions == 0 && (!(flags & kEvalInteger) || !top.number || !top.text)) return false;
  Digits digits;
  std::string_view result = textOf(top, digits);
  auto n = static_cast<int32_t>(result.size());
  char* out;
  if (n < request->length) {  // the expression's own block holds the result and its NUL
    out = request->text;
    std::memmove(out, result.data(), result.size());
  } else {
    // The task may end in this allocation: the expression's block goes with it.
    struct Hold {
      MemoryPool* pool;
      EvalRequest* request;
      ~Hold() {
        if (std::uncaught_exceptions() > 0) {
          freeText(pool, request->text);
          request->text = nullptr;
          request->length = 0;
        }
      }
    } hold{pool, request};
    out = copyText(pool, result.data(), n);
    freeText(pool, request->text);
  }
  out[n] = 0;
  request->text = nullptr;
  request->length = 0;
  request->result = out;
  request->result_length = static_cast<uint16_t>(n);
  return true;
}

}  // namespace qov::eval
