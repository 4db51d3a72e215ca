// The StatGraph section of a template dump, read as the host reads a restored template: its
// version (613), its SOURCE tokens (source, 1810), copies of its VarInfo, FuncInfo and
// ExprInfo records (getUnresolvedTerms, 3673) with the expression trees, its data terms
// (internal 3398) and its dynamic-variable map (internal 3664).
#include <cstdio>
#include <string>

#include "host/atoms.h"
#include "host/dataterm.h"
#include "host/expr.h"
#include "minihost/objects/objects.h"
#include "minihost/parser/parser.h"

namespace mh {

// Builds the dump as one string by asking the object for attributes and method results and walking
// each returned collection with entries(), which copies keys and values into a vector. Those
// copies still hold pointers to records, so the listing and the three record collections are
// destroyed only after their contents are printed. Absent parts are written as a placeholder or
// left out, and the dump goes on. renderListing() also stands alone: it turns listing items into
// indented source text.
qov::Xow* xowgetf(const qov::Xow* node, int32_t index);

namespace {

using qov::pblk;

constexpr int32_t kSource = 1810, kUnresolved = 3673;

std::string number(double d) {
  // Missing values are handled first, because printf would show them as a NaN without their code.
  // Otherwise 17 significant digits are enough to read the same double back.
  if (qov::isMissing(d)) return "." + std::to_string(qov::missingCode(d));
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}

// An absent text is written as null without quotes, which tells it from a text that reads "null".
std::string skeyText(qov::Skey k) { return k ? "\"" + std::string(textOf(k)) + "\"" : "null"; }

// A tree in preorder: a leaf as its text, a node as (type operands...).
std::string treeText(const qov::Xow* n, int depth = 0) {
  if (!n) return "null";
  // The limit bounds the recursion; anything more than 256 levels down is shown as dots.
  if (depth > 256) return "...";
  switch (n->type) {
    case qov::XOW_NAME: case qov::XOW_FUNCNAME: case qov::XOW_NAMELIT:
      return std::string(n->name, static_cast<size_t>(n->text_len));
    case qov::XOW_NUMBER: return number(n->number);
    case qov::XOW_STRING: return "\"" + std::string(n->text ? n->text : "", static_cast<size_t>(n->text_len)) + "\"";
    case qov::XOW_FORMAT:
      // With name BEST, a = 12 and b = 2 this gives BEST12.2.
      return std::string(n->name, static_cast<size_t>(n->text_len)) + std::to_string(n->a) + "." + std::to_string(n->b);
    default: break;
  }
  // Types below the first operator without a case above have no operands to walk, so only their
  // number is shown.
  if (n->type < qov::XOW_FIRST_OP) return "leaf" + std::to_string(n->type);
  std::string s = "(" + std::to_string(n->type);
  for (int32_t i = 0; i < n->count; ++i) s += " " + treeText(xowgetf(n, i), depth + 1);
  return s + ")";
}

qov::HostObject* internalObject(qov::HostObject* sg, int16_t atom) {
  // The atom is passed negated, and an attribute that is not set gives null, which entries()
  // treats as an empty collection.
  pblk v = qov::pbObject(static_cast<int16_t>(-atom), nullptr);
  getAttrs(sg, 1, &v);
  return v.status == qov::PBS_NOTSET ? nullptr : static_cast<qov::HostObject*>(v.value.p);
}

// The items of a List (values) or an AssociativeArray (keys and values), in order.
void entries(qov::HostObject* coll, std::vector<std::pair<pblk, pblk>>* out) {
  // Clearing first lets callers reuse one vector, and leaves it empty when there is no collection
  // or no iterator.
  out->clear();
  if (!coll) return;
  pblk it = qov::pbObject(0, nullptr);
  if (callMethod(coll, nullptr, qov::M_GETITERATOR, 1, &it) < 0 || !it.value.p) return;
  auto* iter = static_cast<qov::HostObject*>(it.value.p);
  pblk n = qov::pbInt32(qov::A_COUNT, 0);
  getAttrs(coll, 1, &n);
  for (int32_t i = 0; i < n.value.i32; ++i) {
    // The iterator is already on the first item, so key and value are read before M_NEXT moves it.
    pblk kv[2] = {qov::pbNone(qov::A_ITERKEY), qov::pbNone(185)};
    getAttrs(iter, 2, kv);
    out->push_back({kv[0], kv[1]});
    callMethod(iter, nullptr, qov::M_NEXT, 0, nullptr);
  }
  destroyObject(iter);
}

}  // namespace

std::string renderListing(const std::vector<qov::pblk>& items) {
  std::string out, line;
  int indent = 0;
  bool glue = false;
  auto end = [&] {
    // A line without text is dropped, so two breaks in a row leave no blank line.
    if (!line.empty()) out += line + "\n";
    line.clear();
    glue = false;
  };
  for (const pblk& v : items) {
    // Anything that is not an integer is taken as text. The items a, -5, =, b, -1 give "a= b;":
    // the -5 suppresses just the one blank that follows it.
    if (v.type != qov::PBT_INT32) {
      std::string t(v.tail.text ? v.tail.text : "", static_cast<size_t>(v.value.n.count));
      // Indentation is written when the first text of a line arrives, so a -3 or -4 in the middle
      // of a line takes effect on the next one.
      if (line.empty()) line.assign(static_cast<size_t>(2 * indent), ' ');
      else if (!glue) line += ' ';
      line += t;
      glue = false;
      continue;
    }
    switch (v.value.i32) {
      case -1: line += ';'; end(); break;
      case -3: ++indent; break;
      // An outdent too many stays at level 0, since the level is used as a string length.
      case -4: indent = indent > 0 ? indent - 1 : 0; break;
      case -5: glue = true; break;
      case -7: end(); break;
      default: break;
    }
  }
  end();
  return out;
}

std::string dumpStatGraph(qov::HostObject* sg) {
  std::string out = "StatGraph\n";
  pblk version = qov::pbString(qov::A_VERSION, nullptr, 0);
  getAttrs(sg, 1, &version);
  out += "  version " + (version.status == qov::PBS_NOTSET ? std::string("(none)")
                                                          : "\"" + std::string(version.tail.text, version.value.n.count) + "\"") + "\n";
  // The tokens as SOURCE lists them.
  qov::HostObject* listing = nullptr;
  // When the list cannot be created, the token and source parts are left out and the rest is still
  // dumped.
  if (createObject("collection", "List", nullptr, &listing) >= 0) {
    pblk args[3] = {qov::pbObject(0, listing), qov::pbInt32(0, 0), qov::pbInt32(0, 0)};
    callMethod(sg, nullptr, kSource, 3, args);
    std::vector<std::pair<pblk, pblk>> items;
    entries(listing, &items);
    out += "  tokens";
    for (auto& [k, v] : items)
      out += v.type == qov::PBT_INT32 ? " #" + std::to_string(v.value.i32)
                                      : " " + std::string(v.tail.text ? v.tail.text : "", v.value.n.count);
    out += "\n";
    std::vector<pblk> listed;
    for (auto& [k, v] : items) listed.push_back(v);
    out += "  source\n";
    std::string text = renderListing(listed);
    for (size_t at = 0; at < text.size();) {
      // renderListing() ends each line with a line break, so the search finds one every time.
      size_t end = text.find('\n', at);
      out += "    " + text.substr(at, end - at) + "\n";
      at = end + 1;
    }
    destroyObject(listing);
  }
  // The call is to fill these three slots with the variable, function and expression collections.
  pblk slots[3] = {qov::pbObject(3674, nullptr), qov::pbObject(3675, nullptr), qov::pbObject(2831, nullptr)};
  int32_t rc = callMethod(sg, nullptr, kUnresolved, 3, slots);
  // A failed call is noted in the dump; a slot that is still null then simply prints no records.
  if (rc < 0) out += "  records: status " + std::to_string(rc) + "\n";
  std::vector<std::pair<pblk, pblk>> items;
  entries(static_cast<qov::HostObject*>(slots[0].value.p), &items);
  for (auto& [k, v] : items) {
    auto* r = static_cast<const qov::VarInfo*>(v.value.p);
    out += "  var " + std::string(textOf(k.value.skey)) + " kind=" + std::to_string(r->kind) +
           " data=" + std::to_string(r->as_data) + "\n";
  }
  entries(static_cast<qov::HostObject*>(slots[1].value.p), &items);
  for (auto& [k, v] : items) {
    auto* r = static_cast<const qov::FuncInfo*>(v.value.p);
    out += "  func " + skeyText(r->name) + " code=" + std::to_string(r->code) + " order=" + std::to_string(r->order) +
           " text=" + skeyText(r->text) + "\n";
    for (int32_t i = 0; i < r->argc; ++i) {
      const qov::FuncArg& a = r->args[i];
      // The kind tells which member of value is to be read: the number for TK_NUMBER, otherwise
      // the text.
      out += "    arg " + skeyText(a.name) + " kind=" + std::to_string(a.kind) + " " +
             (a.kind == qov::TK_NUMBER ? number(a.value.number) : skeyText(a.value.text)) + "\n";
    }
  }
  entries(static_cast<qov::HostObject*>(slots[2].value.p), &items);
  for (auto& [k, v] : items) {
    auto* r = static_cast<const qov::ExprInfo*>(v.value.p);
    out += "  expr " + skeyText(r->name) + " order=" + std::to_string(r->order) + " text=" + skeyText(r->text) +
           " tree=" + treeText(r->tree) + "\n";
  }
  for (pblk& s : slots)
    if (s.value.p) destroyObject(static_cast<qov::HostObject*>(s.value.p));
  // The collections behind 3398 and 3664 are read in place and, unlike the three above, are not
  // destroyed here.
  entries(internalObject(sg, 3398), &items);
  for (auto& [k, v] : items) {
    auto* t = static_cast<const qov::DataTerm*>(v.value.p);
    // A key can stand without a term record; -1 then marks both fields.
    out += "  term " + std::string(textOf(k.value.skey)) + " kind=" + std::to_string(t ? t->kind : -1) +
           " binding=" + std::to_string(t ? t->binding : -1) + "\n";
  }
  entries(internalObject(sg, 3664), &items);
  for (auto& [k, v] : items) out += "  dynamic " + std::string(textOf(k.value.skey)) + " = " + valueText(v) + "\n";
  return out;
}

}  // namespace mh
