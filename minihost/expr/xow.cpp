// The host's expression parser and its trees (vector 37): xowpars turns an expression text
// into xow nodes of the current environment's pool by recursive descent, xowfret frees a
// tree, xowgetf reaches any operand, xowrcpyt copies a tree into another pool.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "host/expr.h"
#include "host/objects.h"
#include "host/status.h"
#include "minihost/expr/expr.h"
#include "minihost/pools.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

// Parses expression text with one lexeme of lookahead and manages the node trees that result. A
// grammar method starts with cur_ on the first lexeme it may take and, on success, leaves cur_ on
// the first one it did not take; advance alone moves through the text. Control falls from orExpr
// through the binary levels to unary and primary, and primary comes back to orExpr for parentheses
// and call arguments. Operator nodes own their operands, and each node records its pool, so a tree
// can be freed without naming one.
int32_t wrmksub(int32_t count, ...);
qov::Xow* xowgetf(const qov::Xow* node, int32_t index);

namespace {

using qov::Xow;

// Counts entries into orExpr and unary together, not parentheses. A plain operand sits at depth 2
// and each pair of parentheses adds 2 more, so 127 nested pairs reach exactly 256 and still parse,
// while the 128th is refused.
constexpr int kMaxDepth = 256;

// Which fields matter depends on kind: number serves kNumber and kMissing, width and decimals only
// kFormat, and text the names, strings and operators. pos is the zero-based offset of the first
// character and is set for every kind.
struct Lexeme {
  enum Kind { kEnd, kName, kNameLit, kNumber, kMissing, kString, kFormat, kOp } kind = kEnd;
  std::string text;   // name, literal content, string content, format name, operator
  double number = 0;
  int32_t width = 0, decimals = 0;
  int32_t pos = 0;
};

// The cast matters: the cctype functions are undefined for negative values, which a plain char
// holds for bytes above 127 on many platforms.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

class Parser {
 public:
  Parser(std::string_view text, qov::MemoryPool* pool) : src_(text), pool_(pool) {}

  int32_t run(Xow** tree) {
    *tree = nullptr;
    // The grammar methods look at cur_ before they read on, so the first lexeme must be loaded
    // here.
    if (int32_t rc = advance(); rc < 0) return rc;
    // Empty or blank text is a success with a null tree, so a caller has to test the tree as well
    // as the return code.
    if (cur_.kind == Lexeme::kEnd) return 0;
    Xow* t = nullptr;
    if (int32_t rc = orExpr(&t); rc < 0) return rc;
    // orExpr stops at the first lexeme it cannot use. For "a b" it returns the node for a with
    // cur_ on b at offset 2, and the message reports position 3.
    if (cur_.kind != Lexeme::kEnd) {
      freeTree(t);
      return syntax(cur_.pos, "an operator or the end of the expression was expected");
    }
    *tree = t;
    return 0;
  }

  static void freeTree(Xow* n);

 private:
  // Stores the one-based position and the reason as the two message substitutions, then hands back
  // the error code so that callers can return the call directly.
  int32_t syntax(int32_t pos, const char* what) {
    std::string p = std::to_string(pos + 1);
    wrmksub(2, p.c_str(), static_cast<int32_t>(p.size()), what, static_cast<int32_t>(std::strlen(what)));
    return kExprSyntax;
  }

  // The zero fill is what lets freeTree take a node at any stage of building: count is 0 and more
  // and text are null until something is attached. The pool is recorded because freeTree releases
  // through it.
  Xow* node(int16_t type, int32_t pos) {
    auto* n = static_cast<Xow*>(pool_->allocate(pool_, sizeof(Xow), 8194, pool_));
    if (!n) return nullptr;
    std::memset(n, 0, sizeof *n);
    n->type = type;
    n->position = pos;
    n->pool = pool_;
    return n;
  }

  // Takes over op only when it returns true; after false the caller still has to free it. The
  // first kXowInline operands live in the node and later ones in the more array, the same split
  // that xowgetf reads.
  bool addOperand(Xow* n, Xow* op) {
    if (n->count < qov::kXowInline) {
      n->ops[n->count++] = op;
      return true;
    }
    int32_t extra = n->count - qov::kXowInline;
    // count is an int16, so one more operand would overflow it.
    if (n->count == INT16_MAX) return false;
    if (extra >= n->more_cap) {
      // Capacity goes 8, 16, 32 and so on. When the ninth overflow operand arrives, extra and
      // more_cap are both 8, so a block of 16 is taken, the 8 old pointers are copied and the old
      // block is released.
      int32_t cap = n->more_cap ? n->more_cap * 2 : 8;
      auto* m = static_cast<Xow**>(pool_->allocate(pool_, sizeof(Xow*) * static_cast<uint64_t>(cap), 8194, pool_));
      if (!m) return false;
      if (extra) std::memcpy(m, n->more, sizeof(Xow*) * static_cast<size_t>(extra));
      if (n->more) pool_->release(pool_, n->more, -1, 0, pool_);
      n->more = m;
      n->more_cap = cap;
    }
    n->more[extra] = op;
    ++n->count;
    return true;
  }

  // A binary operator node over a and b; on failure both are freed.
  int32_t binary(int16_t type, int32_t pos, Xow* a, Xow* b, Xow** out) {
    Xow* n = node(type, pos);
    if (!n) {
      freeTree(a);
      freeTree(b);
      return qov::kNoMemory;
    }
    addOperand(n, a);
    addOperand(n, b);
    *out = n;
    return 0;
  }

  int32_t advance();
  bool isOp(const char* op) const { return cur_.kind == Lexeme::kOp && cur_.text == op; }
  // The word to match must be given in upper case, since only the lexeme's text is folded. A name
  // literal never matches, because its kind is kNameLit.
  bool isWord(const char* w) const { return cur_.kind == Lexeme::kName && upper(cur_.text) == w; }

  // Operator levels, loosest first.
  int32_t orExpr(Xow** out);  // the whole expression, with the nesting check
  int32_t binaryLevel(size_t level, Xow** out);
  int32_t unary(Xow** out);
  int32_t primary(Xow** out);

  // Descends one level; refused beyond kMaxDepth.
  struct Depth {
    // Counting in the constructor and destructor keeps depth_ right on every early return, so
    // operands side by side do not add up; only nesting does.
    explicit Depth(int* d) : d_(d) { ++*d_; }
    ~Depth() { --*d_; }
    int* d_;
  };

  std::string_view src_;
  size_t at_ = 0;
  qov::MemoryPool* pool_;
  Lexeme cur_;
  int depth_ = 0;
};

void Parser::freeTree(Xow* n) {
  if (!n) return;
  // Only operator types have operands, so count is ignored for a leaf. The operands go first,
  // because they are reached through this node's own memory.
  if (n->type >= qov::XOW_FIRST_OP)
    for (int32_t i = 0; i < n->count; ++i) freeTree(xowgetf(n, i));
  qov::MemoryPool* p = n->pool;
  if (!p) return;
  if (n->more) p->release(p, n->more, -1, 0, p);
  if (n->text) p->release(p, n->text, -1, 0, p);
  p->release(p, n, -1, 0, p);
}

int32_t Parser::advance() {
  while (at_ < src_.size() && std::isspace(static_cast<unsigned char>(src_[at_]))) ++at_;
  // Clearing the whole lexeme keeps a width, number or text of the previous one from showing
  // through in a kind that does not set it.
  cur_ = Lexeme{};
  cur_.pos = static_cast<int32_t>(at_);
  if (at_ >= src_.size()) return 0;
  char c = src_[at_];
  if (c == '\'' || c == '"') {
    std::string body;
    size_t i = at_ + 1;
    for (;;) {
      if (i >= src_.size()) return syntax(cur_.pos, "the quoted string is not closed");
      if (src_[i] == c) {
        // A doubled quote stands for one quote character and does not close the string: 'it''s'
        // gives it's. The other quote character needs no doubling.
        if (i + 1 < src_.size() && src_[i + 1] == c) {
          body += c;
          i += 2;
          continue;
        }
        break;
      }
      body += src_[i++];
    }
    ++i;
    // An n directly after the closing quote makes a name literal, but only if no name character
    // follows. In 'abc'next the n starts a word, so the lexeme is the string abc and next is read
    // separately.
    if (i < src_.size() && (src_[i] == 'n' || src_[i] == 'N') &&
        (i + 1 >= src_.size() || !isNameChar(src_[i + 1]))) {
      if (body.empty() || body.size() > qov::kXowNameMax)
        return syntax(cur_.pos, "a name literal must have 1 to 32 characters");
      cur_.kind = Lexeme::kNameLit;
      ++i;
    } else {
      cur_.kind = Lexeme::kString;
    }
    cur_.text = std::move(body);
    at_ = i;
    return 0;
  }
  if (isNameStart(c) || c == '$') {
    size_t i = at_ + 1;
    while (i < src_.size() && isNameChar(src_[i])) ++i;
    // A format: letters, a width and ".", then the decimals (DOLLAR8.2, BEST12.).
    size_t d = i;
    while (d > at_ + 1 && std::isdigit(static_cast<unsigned char>(src_[d - 1]))) --d;
    // d has walked back over the digits that end the word, but never over its first character. For
    // DOLLAR8.2, i is 7 and d is 6, giving the name DOLLAR, width 8 and decimals 2. Without digits
    // before the period only a word starting with $ is a format, with width 0.
    if (i < src_.size() && src_[i] == '.' && (d < i || c == '$')) {
      size_t j = i + 1;
      while (j < src_.size() && std::isdigit(static_cast<unsigned char>(src_[j]))) ++j;
      cur_.kind = Lexeme::kFormat;
      cur_.text.assign(src_.substr(at_, d - at_));
      cur_.width = d < i ? std::atoi(std::string(src_.substr(d, i - d)).c_str()) : 0;
      cur_.decimals = j > i + 1 ? std::atoi(std::string(src_.substr(i + 1, j - i - 1)).c_str()) : 0;
      at_ = j;
      return 0;
    }
    if (c == '$') return syntax(cur_.pos, "a format name must end in a period");
    // primary copies a name into the node without measuring it again, so the limit has to be
    // enforced here.
    if (i - at_ > static_cast<size_t>(qov::kXowNameMax))
      return syntax(cur_.pos, "a name is longer than 32 characters");
    cur_.kind = Lexeme::kName;
    cur_.text.assign(src_.substr(at_, i - at_));
    at_ = i;
    return 0;
  }
  if (std::isdigit(static_cast<unsigned char>(c)) ||
      (c == '.' && at_ + 1 < src_.size() && std::isdigit(static_cast<unsigned char>(src_[at_ + 1])))) {
    const char* start = src_.data() + at_;
    // strtod needs a terminated string, which a view into the caller's text does not promise, so
    // the rest of the text is copied first.
    std::string copy(src_.substr(at_));
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    size_t used = static_cast<size_t>(end - copy.c_str());
    if (used == 0) return syntax(cur_.pos, "a number was expected");
    // Catches text such as 12abc, and also 1e, where strtod takes only the 1 because no exponent
    // digits follow.
    if (at_ + used < src_.size() && isNameStart(start[used]))
      return syntax(cur_.pos, "a number is followed by a letter");
    cur_.kind = Lexeme::kNumber;
    cur_.number = v;
    at_ += used;
    return 0;
  }
  if (c == '.') {
    // "." and ".A" to ".Z", "._": missing values.
    int32_t code = -2;
    size_t i = at_ + 1;
    if (i < src_.size() && (std::isalpha(static_cast<unsigned char>(src_[i])) || src_[i] == '_') &&
        (i + 1 >= src_.size() || !isNameChar(src_[i + 1]))) {
      char m = static_cast<char>(std::toupper(static_cast<unsigned char>(src_[i])));
      // The underscore gives -1, a lone period keeps -2, and letters run downwards from -3: .A is
      // -3, .B is -4 and .Z is -28.
      code = m == '_' ? -1 : -3 - (m - 'A');
      ++i;
    }
    cur_.kind = Lexeme::kMissing;
    cur_.number = qov::missingDouble(code);
    at_ = i;
    return 0;
  }
  static const char* const kOps[] = {"**", "><", "<>", "||", "~=:", "^=:", "<=:", ">=:", "=:",
                                     "<:", ">:", "~=", "^=", "<=", ">=", "(", ")", ",", "+",
                                     "-", "*", "/", "=", "<", ">", "&", "|", "~", "^", "!"};
  // The first match wins, so an operator must stand in the table before any shorter one that
  // begins it. With "<" ahead of "<=:", the text a<=:b would break into three operators.
  for (const char* op : kOps) {
    size_t n = std::strlen(op);
    if (src_.substr(at_, n) == op) {
      cur_.kind = Lexeme::kOp;
      cur_.text = op;
      at_ += n;
      return 0;
    }
  }
  return syntax(cur_.pos, "a character that cannot stand in an expression");
}

// The binary operator levels, loosest first, each left-associative: an operator's text, or
// with `word` set its mnemonic (compared without regard to case), and its node type.
struct OpRow {
  const char* text;
  bool word;
  int16_t type;
};
constexpr OpRow kOrOps[] = {{"|", false, 220}, {"!", false, 220}, {"OR", true, 220}};
constexpr OpRow kAndOps[] = {{"&", false, 221}, {"AND", true, 221}};
// Comparisons and their mnemonics; the "=:" forms compare prefixes.
constexpr OpRow kCompareOps[] = {
    {"=", false, 260},   {"~=", false, 261},  {"^=", false, 261},  {"<", false, 262},
    {"<=", false, 263},  {">", false, 264},   {">=", false, 265},  {"=:", false, 270},
    {"~=:", false, 271}, {"^=:", false, 271}, {"<:", false, 272},  {"<=:", false, 273},
    {">:", false, 274},  {">=:", false, 275}, {"EQ", true, 260},   {"NE", true, 261},
    {"LT", true, 262},   {"LE", true, 263},   {"GT", true, 264},   {"GE", true, 265}};
constexpr OpRow kConcatOps[] = {{"||", false, 300}};
constexpr OpRow kAddOps[] = {{"+", false, 280}, {"-", false, 281}};
constexpr OpRow kMulOps[] = {{"*", false, 282}, {"/", false, 283}};
// The index is the binding strength, and binaryLevel takes its operands from the next index. In a
// || b + c the sum is therefore built first and becomes the right operand of the concatenation.
constexpr std::span<const OpRow> kLevels[] = {kOrOps,    kAndOps, kCompareOps,
                                              kConcatOps, kAddOps, kMulOps};

// The node type of the operator at l on one level, 0 when l is none of its operators.
int16_t levelType(std::span<const OpRow> rows, const Lexeme& l) {
  // Mnemonics are matched only against plain names, so the name literal 'or'n is never an
  // operator. No row has type 0, which leaves 0 free to mean no match.
  std::string u = l.kind == Lexeme::kName ? upper(l.text) : std::string();
  for (const OpRow& r : rows)
    if (r.word ? (l.kind == Lexeme::kName && u == r.text) : (l.kind == Lexeme::kOp && l.text == r.text))
      return r.type;
  return 0;
}

int32_t Parser::orExpr(Xow** out) {
  Depth d(&depth_);
  if (depth_ > kMaxDepth) return syntax(cur_.pos, "the expression is nested more than 256 levels deep");
  return binaryLevel(0, out);
}

int32_t Parser::binaryLevel(size_t level, Xow** out) {
  // An operand of this level is a whole expression of the next tighter one; past the last table
  // the operand comes from unary.
  auto operand = [&](Xow** o) { return level + 1 < std::size(kLevels) ? binaryLevel(level + 1, o) : unary(o); };
  Xow* a = nullptr;
  if (int32_t rc = operand(&a); rc < 0) return rc;
  // Looping here, not recursing to the right, gives left association: a - b - c becomes (a - b) -
  // c, with each new node taking the tree so far as its first operand.
  while (int16_t type = levelType(kLevels[level], cur_)) {
    int32_t pos = cur_.pos;
    int32_t rc = advance();
    Xow* b = nullptr;
    if (rc >= 0) rc = operand(&b);
    if (rc < 0) {
      freeTree(a);
      return rc;
    }
    // a goes in by value and is replaced through the last argument. On failure binary has already
    // freed both operands, so a must not be freed again here.
    if (rc = binary(type, pos, a, b, &a); rc < 0) return rc;
  }
  *out = a;
  return 0;
}

// The tightest level: prefix + - ~ (NOT), and ** >< <> grouping to the right.
int32_t Parser::unary(Xow** out) {
  Depth d(&depth_);
  if (depth_ > kMaxDepth) return syntax(cur_.pos, "the expression is nested more than 256 levels deep");
  // The prefix test comes before primary, so NOT(x) is a prefix applied to a parenthesised operand
  // and never a call. As prefixes bind tighter than all the binary levels, NOT a = b is read as
  // (NOT a) = b.
  int16_t prefix = isOp("+") ? 286 : isOp("-") ? 284 : (isOp("~") || isOp("^") || isWord("NOT")) ? 222 : 0;
  if (prefix) {
    int32_t pos = cur_.pos;
    if (int32_t rc = advance(); rc < 0) return rc;
    Xow* a = nullptr;
    // Recursing into unary lets prefixes stack and puts ** inside the prefix: -a**b becomes
    // -(a**b).
    if (int32_t rc = unary(&a); rc < 0) return rc;
    Xow* n = node(prefix, pos);
    if (!n) {
      freeTree(a);
      return qov::kNoMemory;
    }
    addOperand(n, a);
    *out = n;
    return 0;
  }
  Xow* a = nullptr;
  if (int32_t rc = primary(&a); rc < 0) return rc;
  if (isOp("**") || isOp("><") || isOp("<>")) {
    int16_t type = isOp("**") ? 285 : isOp("><") ? 305 : 306;
    int32_t pos = cur_.pos;
    int32_t rc = advance();
    Xow* b = nullptr;
    // The right side is a full unary, which groups to the right, so 2**3**2 is 2**(3**2), and also
    // admits a prefix there, as in 2**-1.
    if (rc >= 0) rc = unary(&b);
    if (rc < 0) {
      freeTree(a);
      return rc;
    }
    return binary(type, pos, a, b, out);
  }
  *out = a;
  return 0;
}

int32_t Parser::primary(Xow** out) {
  // Copied because advance overwrites cur_, while the kind, text and position are still needed
  // after it.
  Lexeme l = cur_;
  switch (l.kind) {
    case Lexeme::kEnd:
      return syntax(l.pos, "the expression ends where an operand was expected");
    case Lexeme::kOp: {
      if (l.text != "(") return syntax(l.pos, "an operand was expected");
      if (int32_t rc = advance(); rc < 0) return rc;
      Xow* a = nullptr;
      if (int32_t rc = orExpr(&a); rc < 0) return rc;
      if (!isOp(")")) {
        freeTree(a);
        return syntax(cur_.pos, "a closing parenthesis was expected");
      }
      if (int32_t rc = advance(); rc < 0) {
        freeTree(a);
        return rc;
      }
      *out = a;
      return 0;
    }
    case Lexeme::kNumber:
    case Lexeme::kMissing: {
      Xow* n = node(qov::XOW_NUMBER, l.pos);
      if (!n) return qov::kNoMemory;
      n->number = l.number;
      *out = n;
      return advance();
    }
    case Lexeme::kString: {
      Xow* n = node(qov::XOW_STRING, l.pos);
      if (!n) return qov::kNoMemory;
      n->text = static_cast<char*>(pool_->allocate(pool_, l.text.size() + 1, 8194, pool_));
      if (!n->text) {
        freeTree(n);
        return qov::kNoMemory;
      }
      std::memcpy(n->text, l.text.data(), l.text.size());
      n->text_len = static_cast<int32_t>(l.text.size());
      *out = n;
      return advance();
    }
    case Lexeme::kFormat:
    case Lexeme::kNameLit:
    case Lexeme::kName:
      break;
  }
  Xow* n = node(l.kind == Lexeme::kFormat ? qov::XOW_FORMAT
                : l.kind == Lexeme::kNameLit ? qov::XOW_NAMELIT
                                              : qov::XOW_NAME,
                l.pos);
  if (!n) return qov::kNoMemory;
  std::memcpy(n->name, l.text.data(), l.text.size());
  n->text_len = static_cast<int32_t>(l.text.size());
  n->a = l.width;
  n->b = l.decimals;
  if (int32_t rc = advance(); rc < 0) {
    freeTree(n);
    return rc;
  }
  // Only a plain name can start a call; after a name literal or a format the parenthesis is left
  // for the caller. Blanks are skipped between lexemes, so f (x) is a call just as f(x) is.
  if (l.kind != Lexeme::kName || !isOp("(")) {
    *out = n;
    return 0;
  }
  // A call: the function name, then the arguments.
  n->type = qov::XOW_FUNCNAME;
  Xow* call = node(qov::XOW_CALL, l.pos);
  if (!call) {
    freeTree(n);
    return qov::kNoMemory;
  }
  // Operand 0 of a call is the function name and the arguments follow, so f(a,b) has count 3 and
  // f() has count 1. From here on, freeing call frees the name node too.
  addOperand(call, n);
  int32_t rc = advance();
  // An empty list is accepted only directly after the opening parenthesis. After a comma orExpr
  // must find an operand, so f(a,) is a syntax error.
  if (rc >= 0 && !isOp(")")) {
    for (;;) {
      Xow* arg = nullptr;
      if (rc = orExpr(&arg); rc < 0) break;
      if (!addOperand(call, arg)) {
        freeTree(arg);
        rc = qov::kNoMemory;
        break;
      }
      if (!isOp(",")) break;
      if (rc = advance(); rc < 0) break;
    }
  }
  if (rc >= 0 && !isOp(")")) rc = syntax(cur_.pos, "a comma or a closing parenthesis was expected");
  if (rc >= 0) rc = advance();
  if (rc < 0) {
    freeTree(call);
    return rc;
  }
  *out = call;
  return 0;
}

Xow* copyTree(qov::MemoryPool* pool, const Xow* n) {
  auto* c = static_cast<Xow*>(pool->allocate(pool, sizeof(Xow), 8194, pool));
  if (!c) return nullptr;
  std::memcpy(c, n, sizeof *c);
  c->pool = pool;
  // The byte copy brought over the source's pointers. They are cleared before anything can fail,
  // because freeTree on the partial copy would otherwise release memory that belongs to the
  // source.
  c->more = nullptr;
  c->more_cap = 0;
  c->text = nullptr;
  int32_t count = n->type >= qov::XOW_FIRST_OP ? n->count : 0;
  c->count = static_cast<int16_t>(count);
  for (int32_t i = 0; i < qov::kXowInline; ++i) c->ops[i] = nullptr;
  if (n->text) {
    c->text = static_cast<char*>(pool->allocate(pool, static_cast<uint64_t>(n->text_len) + 1, 8194, pool));
    if (!c->text) {
      c->count = 0;
      Parser::freeTree(c);
      return nullptr;
    }
    std::memcpy(c->text, n->text, static_cast<size_t>(n->text_len));
  }
  if (count > qov::kXowInline) {
    // The overflow array is cut to the exact number of operands and not to the source's capacity.
    c->more_cap = count - qov::kXowInline;
    c->more = static_cast<Xow**>(pool->allocate(pool, sizeof(Xow*) * static_cast<uint64_t>(c->more_cap), 8194, pool));
    if (!c->more) {
      c->count = 0;
      Parser::freeTree(c);
      return nullptr;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    Xow* op = copyTree(pool, xowgetf(n, i));
    if (!op) {
      // Only the first i operands are filled in, and the overflow array holds nothing valid beyond
      // them, so count is cut back before the partial copy is freed.
      c->count = static_cast<int16_t>(i);
      Parser::freeTree(c);
      return nullptr;
    }
    if (i < qov::kXowInline) c->ops[i] = op;
    else c->more[i - qov::kXowInline] = op;
  }
  return c;
}

}  // namespace

int32_t xowinit(int32_t flag) { return 0; }

// The tree belongs to the caller, who frees it with xowfret; its nodes come from the pool of the
// current task's environment. Null text is allowed when length is 0. Once the arguments pass,
// *tree is null on every failure.
int32_t xowpars(const char* text, int32_t length, qov::Xow** tree, int32_t* name_len) {
  if (!tree || length < 0 || (length > 0 && !text)) return kBadExprArgument;
  if (name_len) *name_len = 0;
  qov::MemoryPool* pool = Session::current().gcb()->current_task->env->pool;
  Parser p(std::string_view(text ? text : "", static_cast<size_t>(length)), pool);
  return p.run(tree);
}

int32_t xowfret(qov::Xow* tree) {
  Parser::freeTree(tree);
  return 0;
}

// Returns null for a leaf, for an index outside 0 to count - 1 and for a missing overflow array,
// so callers can pass any node and index. The node keeps ownership of the operand.
qov::Xow* xowgetf(const qov::Xow* node, int32_t index) {
  if (!node || node->type < qov::XOW_FIRST_OP || index < 0 || index >= node->count) return nullptr;
  if (index < qov::kXowInline) return node->ops[index];
  return node->more ? node->more[index - qov::kXowInline] : nullptr;
}

// The copy shares no memory with the source, so either tree can be freed first. Null means a
// missing argument or a failed allocation alike.
qov::Xow* xowrcpyt(qov::MemoryPool* pool, const qov::Xow* tree) {
  if (!pool || !tree) return nullptr;
  return copyTree(pool, tree);
}

namespace {
const Provider provideExpr([](SlotTable& t) {
  MH_PROVIDE(t, xowinit);
  MH_PROVIDE(t, xowpars);
  MH_PROVIDE(t, xowfret);
  MH_PROVIDE(t, xowgetf);
  MH_PROVIDE(t, xowrcpyt);
});
}  // namespace

}  // namespace mh
