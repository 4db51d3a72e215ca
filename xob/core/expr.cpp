// The expression sub-language: an option's expression is parsed by the host (xowpars) and
// walked here; statistic calls become FuncInfo records, computed expressions ExprInfo
// records, names VarInfo records and data terms, and each recorded node is replaced by the
// name of the generated column that stands for it.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frame/frame.h"
#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/statgraph.h"
#include "xob/core/stgtables.h"
#include "xob/core/values.h"
#include "xob/core/yrd.h"

using qov::pblk;
using qov::Xow;

namespace xob {
namespace {

constexpr int32_t kList = 266;  // the list-valued option setter of template objects

// The output of a walk: the caller's buffer with its capacity.
struct Out {
  char* buf;
  int32_t cap;
  int32_t* pos;
  // Appends s and a closing zero, or fails with kExprTooLong and writes nothing. The position plus
  // the new length must stay below cap to leave a byte for the zero: with cap 10 and position 4,
  // five characters fit and six do not. A negative position is refused too.
  int32_t put(std::string_view s) {
    if (*pos < 0 || static_cast<int64_t>(*pos) + static_cast<int64_t>(s.size()) >= cap) return kExprTooLong;
    std::memcpy(buf + *pos, s.data(), s.size());
    *pos += static_cast<int32_t>(s.size());
    buf[*pos] = 0;
    return 0;
  }
};

// State shared by the whole recursion. order points to a counter that parseExpression starts at
// -1, which is how processXow recognises the outermost node; after that it counts the records
// started so far.
struct Walk {
  StatGraphData* sg;
  qov::Skey text;      // the expression text, for the outermost record
  // Handed to yrduniq unchanged when nameNode makes a generated name.
  int32_t name_kind;
  int32_t* order;
};

// An operator or call without operands counts as a leaf as well, so f->args and operand 0 are not
// touched for such a node.
bool isLeaf(const Xow* n) { return n->type < qov::XOW_FIRST_OP || n->count <= 0; }

// A number as text that reads back as the same double ("%g" when it does).
int32_t numberText(double d, char* b, size_t size) {
  // Missing codes map to a single character: -1 gives '_', -2 gives '.', -3 gives 'A' and so on
  // down to -28, which gives 'Z' (-3 + 28 = 25). A code outside that range is written as '.'.
  if (qov::isMissing(d)) {
    int32_t code = qov::missingCode(d);
    b[0] = code == -1 ? '_' : code == -2 ? '.' : static_cast<char>('A' + (-3 - code));
    if (code < -28 || code > -1) b[0] = '.';
    b[1] = 0;
    return 1;
  }
  int n = std::snprintf(b, size, "%g", d);
  // "%g" keeps six significant digits, so 0.1 survives but 1234567 becomes 1.23457e+06 and reads
  // back differently; 17 digits are enough to restore any finite double.
  if (std::strtod(b, nullptr) != d) n = std::snprintf(b, size, "%.17g", d);
  return n;
}

// The text of a leaf as the rewritten expression carries it: strings whole in double
// quotes, name literals in their written form.
int32_t writeLeaf(Out& out, const Xow* n) {
  char b[64];
  switch (n->type) {
    case qov::XOW_NAME:
    case qov::XOW_FUNCNAME:
      return out.put(std::string_view(n->name, static_cast<size_t>(n->text_len)));
    case qov::XOW_NUMBER:
      return out.put(std::string_view(b, static_cast<size_t>(numberText(n->number, b, sizeof b))));
    case qov::XOW_STRING:
    case qov::XOW_NAMELIT: {
      const char* t = n->type == qov::XOW_STRING ? n->text : n->name;
      char q = n->type == qov::XOW_STRING ? '"' : '\'';
      std::string_view s(t ? t : "", static_cast<size_t>(n->text_len));
      if (int32_t rc = out.put(std::string_view(&q, 1)); rc < 0) return rc;
      for (size_t i = 0; i < s.size(); ++i) {
        if (int32_t rc = out.put(s.substr(i, 1)); rc < 0) return rc;
        // A quote inside the text is doubled so that it does not end the literal early: the name
        // literal a'b comes out as 'a''b'n.
        if (s[i] == q)
          if (int32_t rc = out.put(std::string_view(&q, 1)); rc < 0) return rc;
      }
      if (int32_t rc = out.put(std::string_view(&q, 1)); rc < 0) return rc;
      return n->type == qov::XOW_NAMELIT ? out.put("n") : 0;
    }
    default: {
      // The remaining leaf types have one printed form, shared with the tree dump.
      int32_t len = getLeafName(n, b, sizeof b);
      return out.put(std::string_view(b, static_cast<size_t>(len)));
    }
  }
}

// The statistic function a call node names, or 0.
int32_t statCode(const Xow* n) {
  if (n->type != qov::XOW_CALL || n->count < 1) return 0;
  const Xow* f = xowgetf(n, 0);
  if (!f) return 0;
  char name[48];
  int32_t len = getLeafName(f, name, sizeof name);
  int32_t code = 0;
  for (const StatFunc& s : stat_graf_info)
    if (wzsteqn(name, len, s.name, s.length)) {
      code = s.code;
      break;
    }
  if (!code) return 0;
  bool row = false;
  for (int16_t c : kRowFunctionCodes) row = row || c == code;
  if (!row || n->count - 1 <= 1) return code;
  for (int32_t i = 1; i < n->count; ++i) {
    const Xow* a = xowgetf(n, i);
    if (a && a->type == qov::XOW_EQ) return code;
  }
  return 0;
}

// The term kind of a name: 2 when the symbol table holds it as a dynamic variable.
int32_t nameKind(StatGraphData* sg, qov::Skey name, int32_t otherwise) {
  return isDynamic(sg->ctx.symtab, name, nullptr) ? qov::TK_DYNAMIC : otherwise;
}

int32_t intern(StatGraphData* sg, std::string_view s, qov::Skey* out) {
  return yrdstxt(sg->base.text_pool, s.data(), static_cast<int32_t>(s.size()), out);
}

// Compares in the table's form, upper case and blank-padded to nine characters. A longer name
// cannot match and is turned away before it could overrun padded.
bool isColumnParm(std::string_view name) {
  if (name.size() > 9) return false;
  char padded[9];
  std::memset(padded, ' ', sizeof padded);
  for (size_t i = 0; i < name.size(); ++i)
    padded[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  for (const char* p : gStgColNamedParms)
    if (std::memcmp(p, padded, 9) == 0) return true;
  return false;
}

// Clearing count makes a second call harmless, which nameNode relies on, and turns the node into a
// leaf for isLeaf.
void freeOperands(Xow* n) {
  for (int32_t i = 0; i < n->count; ++i) xowfret(xowgetf(n, i));
  n->count = 0;
}

// arg_mode is 1 for an argument of a statistic call or the value of a named argument, and 0
// elsewhere. entry, when given, is the argument record to fill with what the node turned out to
// be.
int32_t processXow(Walk& w, Xow* node, int32_t arg_mode, Out& out, qov::FuncArg* entry);

// Writes a call or operator node inline: name(args) or (a op b).
int32_t writeInline(Walk& w, Xow* node, Out& out) {
  // Operand 0 is the function name, so the opening parenthesis goes before operand 1 and commas
  // before the later ones. A call with the name alone gets its parenthesis after the loop.
  if (node->type == qov::XOW_CALL) {
    for (int32_t i = 0; i < node->count; ++i) {
      if (i == 1 && out.put("(") < 0) return kExprTooLong;
      if (i > 1 && out.put(",") < 0) return kExprTooLong;
      if (int32_t rc = processXow(w, xowgetf(node, i), 0, out, nullptr); rc < 0) return rc;
    }
    if (node->count == 1 && out.put("(") < 0) return kExprTooLong;
    return out.put(")");
  }
  if (out.put("(") < 0) return kExprTooLong;
  for (int32_t i = 0; i < node->count; ++i) {
    // Writing the operator before the last operand serves both arities: two operands give (a op
    // b), a single one gives (op a).
    if (i == node->count - 1 && out.put(operatorText(node->type)) < 0) return kExprTooLong;
    if (int32_t rc = processXow(w, xowgetf(node, i), 0, out, nullptr); rc < 0) return rc;
  }
  return out.put(")");
}

// Finds the record whose generated name is name in list and raises its order to t.
int32_t raiseOrder(qov::HostObject* list, qov::Skey name, int32_t t, bool expr) {
  int32_t count = 0;
  if (int32_t rc = itemCount(list, &count); rc < 0) return rc;
  for (int32_t i = 1; i <= count; ++i) {
    pblk args[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbPtr(qov::A_ITEM, qov::PBT_RECORD, nullptr)};
    if (int32_t rc = wobmth(list, nullptr, qov::M_GET, 2, args); rc < 0) return rc;
    if (!args[1].value.p) continue;
    if (expr) {
      auto* r = static_cast<qov::ExprInfo*>(args[1].value.p);
      if (r->name == name) {
        if (t > r->order) r->order = t;
        return 0;
      }
    } else {
      auto* r = static_cast<qov::FuncInfo*>(args[1].value.p);
      if (r->name == name) {
        if (t > r->order) r->order = t;
        return 0;
      }
    }
  }
  return 0;
}

// The naming step of a recorded node: find or make the generated name of the text the node
// wrote, keep or release the record, and turn the node into a name node.
int32_t nameNode(Walk& w, Xow* node, int32_t start, Out& out, int32_t t, qov::ExprInfo* expr,
                 qov::FuncInfo* func, qov::FuncArg* entry) {
  StatGraphData* sg = w.sg;
  CompileCtx& c = sg->ctx;
  qov::Skey written = nullptr;
  // The key is the text this node wrote from start onwards. Nested records have already been
  // replaced by their generated names there, so a repeated sub-expression produces the same key
  // and finds the existing column.
  if (int32_t rc = intern(sg, std::string_view(out.buf + start, static_cast<size_t>(*out.pos - start)), &written); rc < 0)
    return rc;
  pblk get[2] = {qov::pbSkey(qov::A_KEY, written), qov::pbSkey(qov::A_VALUE, nullptr)};
  // A failed lookup is not reported; it is treated like a text that has no name yet.
  int32_t found = wobmth(c.expr_names, nullptr, qov::M_GET, 2, get);
  qov::Skey name = nullptr;
  int32_t rc = 0;
  if (found == 0 && get[1].value.skey) {
    name = get[1].value.skey;
    // The text is already named, so the new record is redundant: the existing one takes over the
    // order and the new one is released.
    rc = raiseOrder(expr ? c.expr_infos : c.func_infos, name, t, expr != nullptr);
    if (expr) {
      vmfree_handler(c.pool, expr->tree, sizeof(Xow), 0);
      vmfree_handler(c.pool, expr, sizeof *expr, 0);
      expr = nullptr;
      freeOperands(node);
    } else {
      if (func->args) vmfree_handler(c.pool, func->args, sizeof(qov::FuncArg) * static_cast<uint64_t>(func->argc), 0);
      vmfree_handler(c.pool, func, sizeof *func, 0);
      func = nullptr;
    }
    if (rc < 0) return rc;
  } else {
    name = written;
    // name goes in as the written text and comes back as the generated name. A null name is an
    // error even when the call itself reports success, because the code below reads its text and
    // length.
    if (rc = yrduniq(sg->base.text_pool, c.pool, &c.gen_counter, &name, w.name_kind, 3, 1); rc < 0 || !name) {
      if (expr) {
        vmfree_handler(c.pool, expr->tree, sizeof(Xow), 0);
        vmfree_handler(c.pool, expr, sizeof *expr, 0);
      } else {
        vmfree_handler(c.pool, func->args, 0, 0);
        vmfree_handler(c.pool, func, sizeof *func, 0);
      }
      return rc < 0 ? rc : qov::kInternal;
    }
    if (rc = putEntry(c.expr_names, qov::pbSkey(qov::A_KEY, written), qov::pbSkey(qov::A_VALUE, name)); rc >= 0) {
      if (expr) {
        // The record's tree is a copy in the template's pool, so that nothing of it stays in
        // the parser's pool once the template is gone.
        expr->name = name;
        // The block allocated by processXow was just a placeholder; the deep copy of the node
        // takes its place. The copy has to be made before freeOperands, since afterwards the node
        // has no operands left to copy.
        vmfree_handler(c.pool, expr->tree, sizeof(Xow), 0);
        expr->tree = xowrcpyt(c.pool, node);
        if (!expr->tree) {
          vmfree_handler(c.pool, expr, sizeof *expr, 0);
          return qov::kNoMemory;
        }
        freeOperands(node);
        rc = addItem(c.expr_infos, qov::pbPtr(0, qov::PBT_RECORD, expr));
      } else {
        func->name = name;
        rc = addItem(c.func_infos, qov::pbPtr(0, qov::PBT_RECORD, func));
      }
    }
    if (rc < 0) return rc;
  }
  // A kept expression released its operands right after the copy. This covers a function node,
  // whose arguments by now live in its FuncArg array; for a discarded expression it finds count at
  // 0 and does nothing.
  if (!expr) freeOperands(node);
  // The node now stands for its column.
  node->type = qov::XOW_NAME;
  node->count = 0;
  std::string_view nm(name->text, static_cast<size_t>(name->length));
  // The node's fixed buffer keeps one byte for the closing zero, so a longer name is cut there.
  // The output and the argument record below receive the full name.
  size_t keep = nm.size() < sizeof node->name ? nm.size() : sizeof node->name - 1;
  std::memcpy(node->name, nm.data(), keep);
  node->name[keep] = 0;
  node->text_len = static_cast<int32_t>(keep);
  *out.pos = start;
  // With the position back at start, the generated name overwrites the node's own text. If f is a
  // statistic, f(x+1)*2 first writes (x+1), which becomes N1, then f(N1), which becomes N2, and
  // finally (N2*2), which gets the name the caller sees.
  out.buf[start] = 0;
  if (int32_t r2 = out.put(nm); r2 < 0) return r2;
  // Whatever the argument was before, a statistic or a computed expression, the function now reads
  // it as a column.
  if (entry) {
    entry->kind = qov::TK_COLUMN;
    entry->value.text = name;
  }
  return 0;
}

int32_t leafPath(Walk& w, Xow* node, Out& out, qov::FuncArg* entry) {
  if (int32_t rc = writeLeaf(out, node); rc < 0) return rc;
  StatGraphData* sg = w.sg;
  switch (node->type) {
    case qov::XOW_NAME:
    case qov::XOW_NAMELIT: {
      qov::Skey name = nullptr;
      if (int32_t rc = intern(sg, std::string_view(node->name, static_cast<size_t>(node->text_len)), &name); rc < 0)
        return rc;
      int32_t kind = nameKind(sg, name, qov::TK_COLUMN);
      if (entry) {
        // A null name marks a positional argument; namedArgPath fills in the name for p=value.
        entry->name = nullptr;
        entry->kind = kind;
        entry->value.text = name;
      }
      // Key 0 means the name belongs to no option, so nothing is set on the current object. The
      // final mode 1 asks for a VarInfo record without a data term.
      pblk v = qov::pbSkey(0, name);
      return checkSetDynamicPB(&sg->ctx, &v, kind, 0, 0, 0, 1);
    }
    case qov::XOW_STRING:
      if (entry) {
        qov::Skey s = nullptr;
        if (int32_t rc = intern(sg, std::string_view(node->text ? node->text : "", static_cast<size_t>(node->text_len)), &s); rc < 0)
          return rc;
        entry->kind = qov::TK_TEXT;
        entry->value.text = s;
      }
      return 0;
    case qov::XOW_NUMBER:
      if (entry) {
        entry->kind = qov::TK_NUMBER;
        entry->value.number = node->number;
      }
      return 0;
    // A function name and the other leaf types are merely written; they are not recorded as
    // variables.
    default:
      return 0;
  }
}

// Writes p=value and fills entry here instead of passing it down, because how a name is to be read
// depends on the parameter it is given to.
int32_t namedArgPath(Walk& w, Xow* node, Out& out, qov::FuncArg* entry) {
  Xow* parm = xowgetf(node, 0);
  Xow* value = xowgetf(node, 1);
  if (!parm || !value) return writeInline(w, node, out);
  char pname[48];
  int32_t plen = getLeafName(parm, pname, sizeof pname);
  if (int32_t rc = out.put(std::string_view(pname, static_cast<size_t>(plen))); rc < 0) return rc;
  if (int32_t rc = out.put("="); rc < 0) return rc;
  // Mode 1 gives a computed value its own record. On return the value node has become a name node
  // holding the generated column, so the type checks below see the result and not the original
  // operator.
  if (int32_t rc = processXow(w, value, 1, out, nullptr); rc < 0) return rc;
  if (!entry) return 0;
  StatGraphData* sg = w.sg;
  if (int32_t rc = intern(sg, std::string_view(pname, static_cast<size_t>(plen)), &entry->name); rc < 0) return rc;
  if (value->type == qov::XOW_NUMBER) {
    entry->kind = qov::TK_NUMBER;
    entry->value.number = value->number;
  } else if (value->type == qov::XOW_STRING) {
    entry->kind = qov::TK_TEXT;
    return intern(sg, std::string_view(value->text ? value->text : "", static_cast<size_t>(value->text_len)), &entry->value.text);
  } else if (value->type == qov::XOW_NAME || value->type == qov::XOW_NAMELIT) {
    qov::Skey name = nullptr;
    if (int32_t rc = intern(sg, std::string_view(value->name, static_cast<size_t>(value->text_len)), &name); rc < 0)
      return rc;
    entry->value.text = name;
    // A plain name counts as a column only for the parameters in gStgColNamedParms; for others it
    // is TK_PLAIN. A dynamic variable takes precedence in both cases.
    entry->kind = nameKind(sg, name, isColumnParm(std::string_view(pname, static_cast<size_t>(plen)))
                                         ? qov::TK_COLUMN : qov::TK_PLAIN);
  }
  return 0;
}

// Picks one of four paths: leaf, statistic call, named argument, or operator and ordinary call.
// The order of a record is the counter value on entry, raised before the operands are walked, so
// an outer record has a lower order than those inside it. For f(x+1)*2, with f a statistic, the
// product gets 0, f gets 1, x+1 gets 2, and the counter ends at 3.
int32_t processXow(Walk& w, Xow* node, int32_t arg_mode, Out& out, qov::FuncArg* entry) {
  if (!node) return qov::kInternal;
  bool outermost = *w.order == -1;
  if (outermost) *w.order = 0;
  int32_t t = *w.order;
  int32_t start = *out.pos;
  CompileCtx& c = w.sg->ctx;
  if (isLeaf(node)) return leafPath(w, node, out, entry);
  if (int32_t code = statCode(node)) {
    ++*w.order;
    auto* f = static_cast<qov::FuncInfo*>(vmalcp_handler(c.pool, sizeof(qov::FuncInfo), 8194));
    if (!f) return qov::kNoMemory;
    f->code = code;
    f->order = t;
    // Just the outermost record carries the full expression text; nested ones have none.
    f->text = outermost ? w.text : nullptr;
    f->argc = node->count - 1;
    if (f->argc > 0) {
      f->args = static_cast<qov::FuncArg*>(
          vmalcp_handler(c.pool, sizeof(qov::FuncArg) * static_cast<uint64_t>(f->argc), 8194));
      if (!f->args) {
        vmfree_handler(c.pool, f, sizeof *f, 0);
        return qov::kNoMemory;
      }
    }
    // The written text doubles as the lookup key in nameNode, so the function name, parentheses
    // and arguments all go to the output even though the record holds them too.
    int32_t rc = processXow(w, xowgetf(node, 0), 0, out, nullptr);
    for (int32_t i = 1; rc >= 0 && i < node->count; ++i) {
      if (rc = out.put(i == 1 ? "(" : ","); rc < 0) break;
      rc = processXow(w, xowgetf(node, i), 1, out, &f->args[i - 1]);
    }
    if (rc >= 0) rc = out.put(node->count == 1 ? "()" : ")");
    // The record is not in func_infos yet, so on failure it has to be released here.
    if (rc < 0) {
      if (f->args) vmfree_handler(c.pool, f->args, 0, 0);
      vmfree_handler(c.pool, f, sizeof *f, 0);
      return rc;
    }
    return nameNode(w, node, start, out, t, nullptr, f, entry);
  }
  // An equals node is a named argument only directly inside a statistic call. Elsewhere it is an
  // ordinary comparison and falls through to the operator path.
  if (arg_mode == 1 && node->type == qov::XOW_EQ) return namedArgPath(w, node, out, entry);
  // A nested operator outside an argument stays part of the surrounding text. It needs a column of
  // its own only as the whole expression or as an argument of a statistic, which must refer to a
  // column by name.
  if (!outermost && arg_mode != 1) return writeInline(w, node, out);
  // A computed expression of its own.
  ++*w.order;
  auto* e = static_cast<qov::ExprInfo*>(vmalcp_handler(c.pool, sizeof(qov::ExprInfo), 8194));
  if (!e) return qov::kNoMemory;
  // nameNode replaces this block with the copied tree, or frees it if the text already has a name.
  e->tree = static_cast<Xow*>(vmalcp_handler(c.pool, sizeof(Xow), 8194));
  if (!e->tree) {
    vmfree_handler(c.pool, e, sizeof *e, 0);
    return qov::kNoMemory;
  }
  e->order = t;
  e->text = outermost ? w.text : nullptr;
  if (int32_t rc = writeInline(w, node, out); rc < 0) {
    vmfree_handler(c.pool, e->tree, sizeof(Xow), 0);
    vmfree_handler(c.pool, e, sizeof *e, 0);
    return rc;
  }
  return nameNode(w, node, start, out, t, e, nullptr, entry);
}

void dumpNode(const Xow* n, int32_t level) {
  if (!n) return;
  char b[64];
  int32_t len = isLeaf(n) ? getLeafName(n, b, sizeof b) : getNonLeafName(n, b, sizeof b);
  ypsnlog("xow L%d, type=%d name=%*s", level, n->type, len, b);
  if (!isLeaf(n))
    for (int32_t i = 0; i < n->count; ++i) dumpNode(xowgetf(n, i), level + 1);
}

}  // namespace

// Copies at most 32 characters of a name or string, so long ones are shortened. A buffer under 32
// bytes is left untouched and the result is 0. writeLeaf writes names and strings itself because
// the expression needs them whole.
int32_t getLeafName(const Xow* n, char* b, int32_t size) {
  if (!n || !b || size < 32) return 0;
  int32_t len = 0;
  switch (n->type) {
    case qov::XOW_NAME:
    case qov::XOW_FUNCNAME:
    case qov::XOW_NAMELIT:
      len = n->text_len < 32 ? n->text_len : 32;
      std::memcpy(b, n->name, static_cast<size_t>(len));
      break;
    case qov::XOW_NUMBER:
      len = numberText(n->number, b, static_cast<size_t>(size));
      break;
    case qov::XOW_STRING:
      len = n->text_len < 32 ? n->text_len : 32;
      if (len > 0) std::memcpy(b, n->text, static_cast<size_t>(len));
      break;
    case qov::XOW_PAIR:
      len = std::snprintf(b, static_cast<size_t>(size), "JTG:%d:%d", n->a, n->b);
      break;
    case qov::XOW_FORMAT:
      len = std::snprintf(b, static_cast<size_t>(size), "%.*s%d.%d", n->text_len, n->name, n->a, n->b);
      break;
    default:
      if (n->type >= qov::XOW_FIRST_OP) return getNonLeafName(n, b, size);
      break;
  }
  // snprintf returns the length the full text would have had, and a 32-character name fills a
  // 32-byte buffer completely. Cutting len to size - 1, here 31, keeps the closing zero inside the
  // buffer.
  if (len >= size) len = size - 1;
  b[len] = 0;
  return len;
}

int32_t getNonLeafName(const Xow* n, char* b, int32_t size) {
  if (!n || !b || size < 32) return 0;
  std::string_view t = n->type == qov::XOW_CALL ? std::string_view("()") : operatorText(n->type);
  std::memcpy(b, t.data(), t.size());
  b[t.size()] = 0;
  return static_cast<int32_t>(t.size());
}

// Tells a dynamic variable by the key of its symbol table entry. kind is written only when the
// result is 1, so callers need to preset it.
int32_t isDynamic(qov::HostObject* symtab, qov::Skey name, int32_t* kind) {
  if (!symtab || !name) return 0;
  pblk v{};
  yrdscvl(&v, symtab, name, 1);
  if (v.type == qov::PBT_NONE) return 0;
  if (v.key == kSymMvar || v.key == kSymDynamic || v.key == kSymNmvar) {
    if (kind) *kind = v.key;
    return 1;
  }
  return 0;
}

// The bits of mode select the records: 1 for a VarInfo, 2 for a data term, 3 for both. Both kinds
// of record are looked up by name first, and the kind given on first use stays.
int32_t addUnresolved(CompileCtx* ctx, qov::Skey name, int32_t kind, int32_t mode) {
  if (mode & 1) {
    pblk get[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, nullptr)};
    int32_t rc = wobmth(ctx->var_infos, nullptr, qov::M_GET, 2, get);
    auto* rec = rc == 0 ? static_cast<qov::VarInfo*>(get[1].value.p) : nullptr;
    if (!rec) {
      rec = static_cast<qov::VarInfo*>(vmalcp_handler(ctx->pool, sizeof(qov::VarInfo), 8194));
      if (!rec) return qov::kNoMemory;
      rec->kind = kind;
      rec->as_data = mode == 3 ? 1 : 0;
      if (rc = putEntry(ctx->var_infos, qov::pbSkey(0, name), qov::pbPtr(0, qov::PBT_RECORD, rec)); rc < 0) return rc;
    } else if (rec->as_data == 0 && mode == 3) {
      rec->as_data = 1;
      pblk rep[2] = {qov::pbSkey(0, name), qov::pbPtr(0, qov::PBT_RECORD, rec)};
      if (rc = wobmth(ctx->var_infos, nullptr, qov::M_REPLACE, 2, rep); rc < 0) return rc;
    }
  }
  if (!(mode & 2)) return 0;
  pblk get[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, nullptr)};
  int32_t rc = wobmth(ctx->data_terms, nullptr, qov::M_GET, 2, get);
  auto* term = rc == 0 ? static_cast<qov::DataTerm*>(get[1].value.p) : nullptr;
  if (!term) {
    term = static_cast<qov::DataTerm*>(vmalcp_handler(ctx->pool, sizeof(qov::DataTerm), 8194));
    if (!term) return qov::kNoMemory;
    term->kind = kind;
    term->refcount = 1;
    return putEntry(ctx->data_terms, qov::pbSkey(0, name), qov::pbPtr(0, qov::PBT_RECORD, term));
  }
  // The term exists, so this use is counted: a name passed three times with bit 2 set ends with a
  // refcount of 3.
  ++term->refcount;
  pblk rep[2] = {qov::pbSkey(0, name), qov::pbPtr(0, qov::PBT_RECORD, term)};
  return wobmth(ctx->data_terms, nullptr, qov::M_REPLACE, 2, rep);
}

// Settles what a value's text refers to, stores it where it belongs (the open collection or an
// attribute of the current object), and records names for later resolution. The value's key names
// the option; key 0 skips the storing step.
int32_t checkSetDynamicPB(CompileCtx* ctx, const pblk* value, int32_t kind, int32_t list,
                          int32_t must_be_dynamic, int32_t collect, int32_t mode) {
  qov::Skey text = nullptr;
  if (int32_t rc = pblkToSkey(nullptr, value, &text, 0); rc < 0) return rc;
  int32_t sym = kSymDynamic;
  // Text, numbers and plain names are taken as given unless must_be_dynamic asks for a lookup. A
  // lookup that succeeds replaces the caller's kind with the more exact one from the symbol table.
  if (kind == qov::TK_COLUMN || kind == qov::TK_DYNAMIC || must_be_dynamic) {
    int32_t found = 0;
    if (isDynamic(ctx->symtab, text, &found)) {
      sym = found;
      kind = found == kSymMvar ? qov::TK_MVAR : found == kSymNmvar ? qov::TK_NMVAR : qov::TK_DYNAMIC;
    } else if (must_be_dynamic) {
      return kNotDynamic;
    }
  }
  // A caller may pass these kinds directly, in which case no lookup has set sym.
  if (kind == qov::TK_MVAR) sym = kSymMvar;
  if (kind == qov::TK_NMVAR) sym = kSymNmvar;
  // A list or collection value with no collection open: a value of no option (the VAR= of an
  // attribute-variable statement) is only a data term; one of an option is an internal error.
  const bool no_collection = (collect == 1 || collect == 2) && !ctx->open_options;
  if (no_collection && value->key > 0) return qov::kInternal;
  if (value->key != 0 && !no_collection) {
    int32_t rc = 0;
    if (collect == 1) {
      rc = addItem(ctx->open_options, qov::pbSkey(0, text));
    } else if (collect == 2) {
      // The value is filed under pending_key, which must have been set before the value arrives.
      rc = putEntry(ctx->open_options, qov::pbSkey(qov::A_KEY, ctx->pending_key), qov::pbSkey(qov::A_VALUE, text));
    } else if (kind != qov::TK_DYNAMIC && kind != qov::TK_MVAR && kind != qov::TK_NMVAR) {
      // A static value is set on the current object as it stands, with its own key.
      pblk v = *value;
      rc = ctx->current ? qov::setAttributes(ctx->current, 1, &v) : qov::kInternal;
    } else {
      // The entry block lives in the template's pool as long as the option refers to it.
      auto* one = static_cast<pblk*>(vmalcp_handler(ctx->pool, sizeof(pblk), 8194));
      if (!one) return qov::kNoMemory;
      *one = qov::pbSkey(static_cast<int16_t>(sym), text);
      // A reference to a variable is stored as a one-entry list under the option's key, with the
      // entry's key giving the sort of variable. That tells it apart from a literal text of the
      // same spelling.
      pblk v = qov::pbList(value->key, 1, one);
      if (!ctx->current) rc = qov::kInternal;
      else if (list) rc = wobmth(ctx->current, nullptr, kList, 1, &v);
      else rc = qov::setAttributes(ctx->current, 1, &v);
    }
    if (rc < 0) return rc;
  }
  // Literals name nothing, so there is nothing to resolve later.
  if (kind == qov::TK_TEXT || kind == qov::TK_NUMBER) return 0;
  return addUnresolved(ctx, text, kind, mode);
}

// Wraps the text in a block whose key is atom; an atom of 0 therefore records the name without
// setting an option.
int32_t checkSetDynamic(CompileCtx* ctx, qov::Skey text, int32_t atom, int32_t kind, int32_t list,
                        int32_t must_be_dynamic, int32_t collect, int32_t mode) {
  pblk v = qov::pbSkey(static_cast<int16_t>(atom), text);
  return checkSetDynamicPB(ctx, &v, kind, list, must_be_dynamic, collect, mode);
}

// Returns in name the text that stands for the expression: a generated column name, or the text
// itself if it is a single leaf. name must have room for kNameBuffer bytes. An expression without
// a tree gives length 0 and succeeds.
int32_t parseExpression(StatGraphData* sg, qov::HostObject* object, int32_t name_kind,
                        const char* text, int32_t length, char* name, int32_t* name_len) {
  qov::Skey expr_text = nullptr;
  if (int32_t rc = yrdstxt(sg->base.text_pool, text, length, &expr_text); rc < 0) return rc;
  if (sg->ctx.flags & kInPrototype) return kExprInPrototype;
  *name_len = 0;
  Xow* tree = nullptr;
  // xowpars also writes to name_len, and on a negative result its value is left for the caller.
  // Otherwise it is cleared below, because the walk uses the same integer as its write position. A
  // positive result is logged and the work goes on.
  int32_t rc = xowpars(text, length, &tree, name_len);
  if (rc > 0) xprrlog(0, rc);
  if (rc < 0) return rc;
  *name_len = 0;
  if (!tree) return 0;
  pblk gen = qov::pbInt32(qov::A_GENCOUNTER, 0);
  if (rc = qov::getAttributes(object, 1, &gen); rc < 0) {
    xowfret(tree);
    return rc;
  }
  if (gen.status == qov::PBS_NOTSET) {
    gen = qov::pbInt32(qov::A_GENCOUNTER, 0);
    if (rc = qov::setAttributes(object, 1, &gen); rc < 0) {
      xowfret(tree);
      return rc;
    }
  }
  int32_t order = -1;
  Walk w{sg, expr_text, name_kind, &order};
  Out out{name, kNameBuffer, name_len};
  rc = processXow(w, tree, 0, out, nullptr);
  // The tree can go here because the records hold copies from the template's pool.
  xowfret(tree);
  if (rc < 0) return rc;
  // The attribute keeps the largest record count of any expression parsed for this object: after
  // one that needed 3, another that needs 1 leaves it at 3.
  if (order > gen.value.i32) {
    pblk up = qov::pbInt32(qov::A_GENCOUNTER, order);
    return qov::setAttributes(object, 1, &up);
  }
  return rc;
}

// Joins the tokens of a parenthesised expression into buffer by peeking ahead, up to the closing
// parenthesis that matches the one before token. Depth starts at 1 for that opening parenthesis.
// An immediate ")" gives an empty text, with length and single both 0.
int32_t collectExpression(CompileCtx* ctx, qov::ParserToken* token, int32_t flags, char* buffer,
                          int32_t size, int32_t* length, int32_t* single) {
  *single = 0;
  int32_t depth = 1, len = 0, ahead = 0;
  void* scanner = ctx->parser ? ctx->parser->scanner : nullptr;
  qov::ParserToken* t = token;
  for (;;) {
    if (!t) return qov::kInternal;
    const char* tx = t->text ? t->text : "";
    int32_t tl = t->length;
    bool close = tl == 1 && tx[0] == ')';
    // A semicolon or the end of input before the matching parenthesis means the expression was
    // never closed, at whatever depth it occurs.
    if ((tl == 1 && tx[0] == ';') || t->kind == qov::kTermEnd) return kBadExprToken;
    if (close && depth == 1) break;
    // Blanks before a token shrink to one, and are dropped at the start, after "(" and before ")":
    // "( a   + b )" inside the outer pair becomes "(a + b)".
    if (t->blank_before && len > 0 && buffer[len - 1] != '(' && !close) {
      if (len + 1 >= size) return kExprTooLong;
      buffer[len++] = ' ';
    }
    // Leaves a byte for the closing zero written after the loop.
    if (len + tl >= size) return kExprTooLong;
    std::memcpy(buffer + len, tx, static_cast<size_t>(tl));
    len += tl;
    if (tl == 1 && tx[0] == '(') ++depth;
    if (close) --depth;
    ++ahead;
    // Checked only when another token is needed, so an empty expression succeeds without a
    // scanner.
    if (!scanner) return qov::kInternal;
    if (int32_t rc = xttkpk(scanner, ahead, &t); rc < 0) return rc;
  }
  buffer[len] = 0;
  // ahead tokens were read after the current one, the closing ")" last.
  if (ahead == 1) *single = 1;
  // Peeking consumed nothing. For a + b ) ahead is 3, and two steps make b the current token with
  // ")" next, so the caller still sees the closing parenthesis.
  if ((flags & 0x40) && ahead > 1) {
    xttksp(scanner, 14, 1);
    for (int32_t i = 0; i < ahead - 1; ++i) xttknx(scanner);
    xttksp(scanner, 14, 0);
  }
  *length = len;
  return 0;
}

}  // namespace xob

// Writes one log line per node of a tree, depth first.
extern "C" QOV_EXPORT void dumpXowTree(qov::Xow* node, int32_t level) { xob::dumpNode(node, level); }
