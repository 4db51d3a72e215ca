// The generic code of the statement classes: the class handler, the shared constructor, the
// silent and pass-through destructors and the scriptOut interpreter walking a class's rows.
#include "xob/statements/frame/frame.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/persist.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {

using qov::HostObject;
using qov::pblk;

// Runs the life of a statement object from its class's constant row: handle registers the row and
// passes the request on, the constructors build the parent part, scriptOut writes the statement
// and destroy hands over to the parent's destructor. For scriptOut, writeRows fetches the listed
// attributes in one call and writeRow turns each value into a bag entry or a sink event, after
// which writeElement sends the bag around the children. A ScriptCtx carries the bag, sink, stores
// and kind through these steps. Negative results are failures, and a quiet flag keeps one from
// being logged twice. The list functions give a class a List that must be detached before its
// owner is destroyed.
const qov::MethodCtx* ctxOf(void* ctx) { return static_cast<const qov::MethodCtx*>(ctx); }

// Returns its argument unchanged, so it can wrap a return statement. Zero and positive results are
// not logged.
int32_t logged(int32_t rc) {
  if (rc < 0) xprrlog(0, rc);
  return rc;
}

// Runs the destructor of the object's own class, so o must not be null and must not be used
// afterwards.
int32_t release(HostObject* o) {
  return qov::callEntry(o->node->destruct, o->node->destruct_ctx, o, qov::kOpDestruct, 0, nullptr);
}

// Measures the text with strlen, so t must be a terminated, non-null string; callers substitute ""
// where a text may be missing.
pblk textPb(int16_t key, const char* t) { return qov::pbString(key, t, static_cast<int32_t>(std::strlen(t))); }

// The value needs no terminator, but len must not be negative: the cast would turn it into a huge
// size.
int32_t addCounted(HostObject* bag, const char* name, const char* value, int32_t len) {
  return addText(bag, name, std::string_view(value, static_cast<size_t>(len)));
}

// Reports the unit and a line number as message parts, then returns kInternal for the caller to
// pass on. The buffer just fits the longest int, "-2147483648", with its terminator.
int32_t internalError(const char* unit, int32_t line) {
  char digits[12];
  int32_t n = std::snprintf(digits, sizeof digits, "%d", line);
  wrmksub(2, unit, static_cast<int32_t>(std::strlen(unit)), digits, n);
  return qov::kInternal;
}

namespace {

// Null counts as empty because some rows, such as PanelValues and StatVar, have no name.
int32_t len32(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

// Marks rows whose writer takes the whole parameter block and sorts out the value's type itself.
constexpr uint16_t kAnyType = 0xffff;

// Gives the type to ask for, with PBT_NONE meaning that the row takes no slot in the read.
// writeRows calls this once to build the request and again to match the answers, so the result
// must depend on the row alone. A new Put kind whose value is not a text handle needs a case here,
// or writeRow will treat its value as unset.
uint16_t readType(const Opt& row) {
  switch (row.put) {
    case Put::Rule: return row.rule ? row.rule->read_type : static_cast<uint16_t>(qov::PBT_NONE);
    case Put::PosInt: case Put::ZPosInt: return qov::PBT_INT32;
    case Put::Dbl: case Put::DblNonZero: case Put::NonMissDbl: case Put::RangeDbl: case Put::RangeDblNonZero:
    case Put::PosDblNonZero: return qov::PBT_DOUBLE;
    case Put::IntNonZero: case Put::RangeInt: return qov::PBT_INT32;
    case Put::VarListItems: return qov::PBT_OBJECT;
    case Put::ConstVarPblk: case Put::VarListPblk: return kAnyType;
    case Put::UnitDbl: case Put::PosDbl: return qov::PBT_DOUBLE;
    case Put::TriState: return qov::PBT_INT32;
    case Put::PanelValues: return qov::PBT_NONE;
    case Put::RoleMap: case Put::TipFormatMap: case Put::TipLabelMap: return qov::PBT_OBJECT;
    case Put::Bool: return qov::PBT_NONE;
    default: return qov::PBT_SKEY;
  }
}

// Compares just the masked part of the code, so detail in the other bits does not hide the end of
// a walk.
bool isIterEnd(int32_t rc) { return (rc & qov::kFacilityMask) == qov::kIterEnd; }

// One item event per entry of a map, in the map's order.
int32_t mapItems(const ScriptCtx& c, const Opt& row, HostObject* map) {
  // The iterator comes back through this slot and must be released here, which is why the loop
  // below leaves by break and not by return.
  pblk slot = qov::pbObject(0, nullptr);
  int32_t rc = wobmth(map, nullptr, qov::M_GETITERATOR, 1, &slot);
  auto* it = static_cast<HostObject*>(slot.value.p);
  if (rc < 0) return rc;
  if (!it) return qov::kNoMemory;
  // Reads the current entry before stepping on, so the iterator is expected to stand on its first
  // entry when it is handed out.
  for (;;) {
    pblk kv[2] = {qov::pbSkey(qov::A_ITERKEY, nullptr), qov::pbSkey(qov::A_ITERVALUE, nullptr)};
    if (rc = qov::getAttributes(it, 2, kv); rc < 0) break;
    // An empty map, or an entry that is not a pair of texts, ends the walk.
    if (kv[0].status == qov::PBS_NOTSET || kv[0].type != qov::PBT_SKEY || !kv[0].value.skey ||
        kv[1].type != qov::PBT_SKEY || !kv[1].value.skey) {
      rc = 0;
      break;
    }
    const char* key = nullptr;
    int32_t key_len = 0;
    if (rc = yrdgstr(c.store, kv[0].value.skey, &key, &key_len); rc < 0) break;
    const char* value = nullptr;
    int32_t value_len = 0;
    // Cleared for a role whose variable is not a data column: the entry is left out but the walk
    // goes on.
    bool write = true;
    if (row.put == Put::RoleMap) {
      qov::Skey name = kv[1].value.skey;
      qov::Skey dyn = nullptr;
      // A dynamic variable is replaced by the name it stands for before the column test; otherwise
      // the test would look up the wrong name.
      if (lookupDynVar(name, c.stores, c.nstores, &dyn) > 0 && dyn) name = dyn;
      int16_t is_column = 0;
      write = isStatVar(c.symtab, name, &is_column) && is_column;
      if (write && (rc = varKeyToCleanString(name, c.store, c.sink, c.dest, c.escape, &value, &value_len)) < 0) break;
    } else if (row.put == Put::TipFormatMap) {
      rc = resolveDynAsFormat(kv[1].value.skey, c.stores, c.nstores, c.store, c.sink, c.dest, &value, &value_len);
    } else {
      rc = resolveDynAsCleanConstStr(kv[1].value.skey, c.stores, c.nstores, c.store, c.sink, c.dest, &value,
                                     &value_len);
    }
    if (rc < 0) break;
    if (write) {
      // The row's name identifies the event, the map key travels as its text and the resolved text
      // as its value. A null value is sent as an empty text.
      pblk ev[3] = {textPb(0, row.name), qov::pbString(qov::A_TEXT, key, key_len),
                    qov::pbString(qov::A_VALUE, value ? value : "", value ? value_len : 0)};
      if (rc = wobmth(c.sink, nullptr, qov::M_SENDEVENT, 3, ev); rc < 0) break;
    }
    // Reaching the end is the normal way out, so its code is turned into 0 and not returned as a
    // failure.
    rc = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr);
    if (isIterEnd(rc)) {
      rc = 0;
      break;
    }
    if (rc < 0) break;
  }
  release(it);
  return rc;
}

// Both outputs start as an empty text, so a caller has a usable pointer even where the read sets
// nothing.
int32_t textOf(const ScriptCtx& c, qov::Skey s, const char** t, int32_t* n) {
  *t = "";
  *n = 0;
  return yrdgstr(c.store, s, t, n);
}

// A VALUE statement's value: a keyword (empty, or beginning with O) or a list of values.
int32_t attrValue(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = textOf(c, s, &t, &n); rc < 0) return rc;
  // Example: OTHER and an empty text are keywords, while 'Other' in quotes and 12 are values.
  bool keyword = n == 0 || (t[0] != '\'' && t[0] != '"' && (t[0] == 'O' || t[0] == 'o'));
  if (int32_t rc = addText(c.bag, "valuetype", keyword ? "keyword" : "value"); rc < 0) return rc;
  // A value list goes to the sink as items, while a keyword becomes the bag's "value" entry. The
  // valuetype entry is in the bag in both cases.
  if (!keyword) return strListToEvents(s, row.name, len32(row.name), c.store, c.dest, c.sink);
  return addCleanSkeyAttribute(c.bag, "value", 5, c.store, c.sink, c.dest, 1, s);
}

// Writes under row.var, and just for a data column; an unknown name or another kind of symbol is
// passed over without an error.
int32_t statVar(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  int16_t is_column = 0;
  if (!isStatVar(c.symtab, s, &is_column) || !is_column) return 0;
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = varKeyToCleanString(s, c.store, c.sink, c.dest, c.escape, &t, &n); rc < 0) return rc;
  return addCounted(c.bag, row.var, t, n);
}

// A whole number from the first symbol store; false when missing, not finite or out of range.
bool storeInteger(const ScriptCtx& c, const char* name, int32_t* value) {
  // Looks in the first store alone, even when the context has more.
  if (c.nstores < 1 || !c.stores[0]) return false;
  qov::Skey k = yrdtxt(name);
  if (!k) return false;
  // The key goes in and the value comes back in the second block, as a double or an int32.
  pblk a[2] = {qov::pbSkey(qov::A_KEY, k), qov::pbDouble(qov::A_VALUE, 0)};
  if (wobmth(c.stores[0], nullptr, qov::M_GET, 2, a) < 0 || a[1].status == qov::PBS_NOTSET) return false;
  double d = 0;
  if (a[1].type == qov::PBT_DOUBLE) d = a[1].value.d;
  else if (a[1].type == qov::PBT_INT32) d = a[1].value.i32;
  else return false;
  // The test is negated so that NaN, which fails both comparisons, is rejected too. The bounds are
  // exclusive, so the cast below stays in range; the fraction is dropped, and 3.9 gives 3.
  if (!(d > -2147483648.0 && d < 2147483648.0)) return false;
  *value = static_cast<int32_t>(d);
  return true;
}

// The panel number is looked up just when the count is positive. A count of 4 with number 2 writes
// both entries; a count of 0 writes neither, whatever the number. A missing value is not an error.
int32_t panelValues(const ScriptCtx& c) {
  int32_t count = 0, number = 0;
  if (!storeInteger(c, "___PANELBYCOUNT___", &count) || count <= 0) return 0;
  if (int32_t rc = addIntAttribute(c.bag, "panelbycount", 12, count); rc < 0) return rc;
  if (!storeInteger(c, "___PANELNUMBER___", &number) || number <= 0) return 0;
  return addIntAttribute(c.bag, "panelnumber", 11, number);
}

int32_t autoOrLength(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = textOf(c, s, &t, &n); rc < 0) return rc;
  // The length is tested first, so the comparison cannot run past a shorter text, and a longer one
  // such as AUTO5 is handed to the length helper.
  if (n == 4 && wzbcup(t, "AUTO", 4) == 0) return addSkeyAttribute(c.bag, row.name, len32(row.name), c.store, s);
  return addSEALengthAttribute(c.bag, row.name, len32(row.name), c.sink, c.store, c.style, c.dpi, 0, c.height, s);
}

// A band limit: a literal (escaped), a template constant's value, or a data column.
int32_t limit(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  qov::Skey constant = nullptr;
  int16_t kind_plus1 = 0;
  // Negative is a failure, 0 means the table does not hold the name, and a positive result means
  // it does. A held name may come with a template constant.
  int32_t held = isStatConstVar(c.symtab, s, &constant, &kind_plus1);
  if (held < 0) return held;
  const char* t = nullptr;
  int32_t n = 0;
  // A name the table does not hold is itself the literal; a held one with a constant is replaced
  // by that constant's text. Both go under row.name.
  if (held == 0 || constant) {
    if (int32_t rc = textOf(c, held == 0 ? s : constant, &t, &n); rc < 0) return rc;
    if (n <= 0) return 0;
    if (int32_t rc = cleanString(c.sink, c.dest, &t, &n); rc < 0) return rc;
    return addCounted(c.bag, row.name, t, n);
  }
  // A held name with no constant and no usable kind writes nothing.
  if (kind_plus1 <= 1) return 0;
  if (int32_t rc = varKeyToCleanString(s, c.store, c.sink, c.dest, c.escape, &t, &n); rc < 0) return rc;
  return n > 0 ? addCounted(c.bag, row.var, t, n) : 0;
}

int32_t pattern(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  int32_t len = len32(row.name);
  int32_t rc = addStyleElemAttrAttribute(c.bag, row.name, len, s, c.store, c.style, c.sink);
  // A result of 1 means that no style entry was written and the text is still to be handled;
  // another result is final.
  if (rc != 1) return rc;
  const char* t = nullptr;
  int32_t n = 0;
  if (rc = textOf(c, s, &t, &n); rc < 0) return rc;
  int64_t number = 0;
  // Text that does not read as a number is written as it stands, after cleaning.
  if (wzrlchr(t, n, 1, &number) != 0) return addCleanSkeyAttribute(c.bag, row.name, len, c.store, c.sink, c.dest, 0, s);
  // Outside 1 to 46 the range helper warns; a number beyond 32 bits is held at its bound.
  int32_t held = number > 1000000 ? 1000000 : number < -1000000 ? -1000000 : static_cast<int32_t>(number);
  // Example: 7 is passed on as 7, and 5000000000 arrives as 1000000, which fits the type and still
  // lies outside 1 to 46.
  return addRangeIntAttribute(c.bag, row.name, len, 1, 46, held);
}

// A cap: a data column under var; a name the table holds otherwise: nothing; a name it does
// not hold: the text, escaped.
int32_t cap(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  int16_t is_column = 0;
  const char* t = nullptr;
  int32_t n = 0;
  // A name the table holds is never written as text: it is a column under row.var or nothing.
  if (isStatVar(c.symtab, s, &is_column)) {
    if (!is_column) return 0;
    if (int32_t rc = varKeyToCleanString(s, c.store, c.sink, c.dest, c.escape, &t, &n); rc < 0) return rc;
    return n > 0 ? addCounted(c.bag, row.var, t, n) : 0;
  }
  if (int32_t rc = textOf(c, s, &t, &n); rc < 0) return rc;
  if (n <= 0) return 0;
  if (int32_t rc = cleanString(c.sink, c.dest, &t, &n); rc < 0) return rc;
  return addCounted(c.bag, row.name, t, n);
}

// A symbol's character: the digits of a Unicode literal, or a symbol name upper-cased (in a
// copy) with "unicodesymbol"; a bad literal is warned about and writes nothing.
int32_t symbolChar(const ScriptCtx& c, const Opt& row, qov::Skey s) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = textOf(c, s, &t, &n); rc < 0) return rc;
  const char* digits = nullptr;
  int32_t count = 0;
  // Negative marks a bad literal, 0 a text that is no literal, and a positive result a literal
  // whose digits are returned.
  int32_t kind = checkUnicodeHexLiteral(t, n, &digits, &count);
  if (kind < 0) return stgLog(876, 7, "UNICODE", count, digits);
  // Declared outside the branch because t may point into it until the text has been added.
  char upper[256];
  if (kind == 0) {
    // A name longer than 255 characters is cut to fit, and n keeps the shortened length for the
    // steps below.
    if (n >= static_cast<int32_t>(sizeof upper)) n = sizeof upper - 1;
    // Changes just a to z, so "alpha" becomes "ALPHA" and digits or other bytes stay as they are.
    for (int32_t i = 0; i < n; ++i) upper[i] = t[i] >= 'a' && t[i] <= 'z' ? static_cast<char>(t[i] - 32) : t[i];
    t = upper;
    if (int32_t rc = addText(c.bag, "unicodesymbol", "true"); rc < 0) return rc;
  } else {
    t = digits;
    n = count;
  }
  if (n <= 0) return 0;
  if (int32_t rc = cleanString(c.sink, c.dest, &t, &n); rc < 0) return rc;
  return addCounted(c.bag, row.name, t, n);
}

// Writes one row's value, or nothing when the value is unset. Rows without a slot are handled
// first, because v is then merely a placeholder; next come the objname conversion, the rules and
// the type switch.
int32_t writeRow(HostObject* o, const ScriptCtx& c, const Opt& row, const pblk& v, const uint8_t* bits) {
  const char* name = row.name;
  int32_t len = len32(name);
  // Two sources are combined: the object's own mask tells whether the option was set, and the
  // fetched bits tell its value.
  if (row.put == Put::Bool) {
    // A failed add leaves the option out; the method goes on.
    if (qov::boolBit(componentOf(o)->base.bool_set, row.bit))
      addText(c.bag, name, qov::boolBit(bits, row.bit) ? "true" : "false");
    return 0;
  }
  if (row.put == Put::PanelValues) return panelValues(c);
  uint16_t type = readType(row);
  if (type == qov::PBT_SKEY && v.key == 4072 && v.status != qov::PBS_NOTSET && v.type == qov::PBT_STRING &&
      v.tail.text) {
    // The objname of an option block is a counted text: taken as its text handle.
    qov::Skey k = nullptr;
    // The text is entered into the store to get a handle, and the row is written again with that
    // handle. The second pass cannot return here, since the value's type is now PBT_SKEY.
    if (int32_t rc = yrdstxt(c.store, v.tail.text, v.value.n.count, &k); rc < 0) return rc;
    pblk as_key = qov::pbSkey(v.key, k);
    return k ? writeRow(o, c, row, as_key, bits) : 0;
  }
  // Unset means not stored, stored as another type, or a null handle or object. kAnyType rows skip
  // just the type comparison.
  bool unset = v.status == qov::PBS_NOTSET || (type != kAnyType && v.type != type) ||
               ((type == qov::PBT_SKEY || type == qov::PBT_OBJECT) && !v.value.p);
  // A rule that sets when_unset is called even without a value, so that it can write a default or
  // report the absence. It then gets a block marked as not set.
  if (row.put == Put::Rule && row.rule && (!unset || row.rule->when_unset)) {
    pblk none = qov::pbNone(row.atom);
    none.status = qov::PBS_NOTSET;
    return row.rule->write(o, c, row, unset ? none : v);
  }
  // A value is used only as the type asked: a stored value of another type is not set.
  if (unset) return 0;
  // Meaningful just for the handle types; the numeric cases read the same value as a double or an
  // integer.
  qov::Skey s = v.value.skey;
  switch (row.put) {
    case Put::Skey: return addSkeyAttribute(c.bag, name, len, c.store, s);
    case Put::Clean: return addCleanSkeyAttribute(c.bag, name, len, c.store, c.sink, c.dest, 0, s);
    case Put::CleanStripped: return addCleanSkeyAttribute(c.bag, name, len, c.store, c.sink, c.dest, 1, s);
    case Put::StyleRef: return addStyleRefAttribute(c.bag, name, len, s, c.store, c.style, c.sink);
    // This case and the next differ in the last argument alone, 0 here and 1 for the Unq form.
    case Put::ConstVar:
      return addConstVarSkeyAttribute(s, c.bag, name, row.var, c.store, c.symtab, c.sink, c.dest, c.escape, 0);
    case Put::ConstVarUnq:
      return addConstVarSkeyAttribute(s, c.bag, name, row.var, c.store, c.symtab, c.sink, c.dest, c.escape, 1);
    case Put::ConstVarPblk:
      return addConstVarPblkAttribute(&v, c.bag, name, row.var, c.store, c.symtab, c.sink, c.dest, c.escape, 1);
    case Put::VarListPblk:
      return addConstVarVarListPblkAttribute(&v, c.bag, nullptr, row.var, row.extra, len32(row.extra), c.stores,
                                             c.nstores, c.store, c.symtab, c.sink, c.dest, c.escape, 0);
    case Put::ScExprUnit: return addScExprRangeDblAttribute(c.bag, name, len, c.symtab, c.store, s, 0, 1);
    // The bounds are fixed at 0 and 1; the RangeDbl rows bring their own.
    case Put::UnitDbl: return addRangeDblAttribute(c.bag, name, len, 0, 1, v.value.d);
    case Put::ColorItems: {
      // The colour items cannot fail the method, but a negative result ends it.
      int32_t rc = colorListToEvents(s, name, len, row.extra, len32(row.extra), c.store, c.style, c.dest, c.sink);
      return rc < 0 ? rc : 0;
    }
    case Put::StrItems: return strListToEvents(s, name, len, c.store, c.dest, c.sink);
    case Put::RoleMap: case Put::TipFormatMap: case Put::TipLabelMap:
      return mapItems(c, row, static_cast<HostObject*>(v.value.p));
    case Put::TriState: {
      // Zero means no choice was made; a positive number writes "true" and a negative one "false".
      if (v.value.i32 == 0) return 0;
      qov::Skey t = yrdtxt(v.value.i32 > 0 ? "true" : "false");
      return t ? addSkeyAttribute(c.bag, name, len, c.store, t) : qov::kNoMemory;
    }
    case Put::ColorStyleRef: return addColorStyleRefAttribute(c.bag, name, len, s, c.store, c.style, c.sink);
    case Put::PosDbl: return addPosDblAttribute(c.bag, name, len, v.value.d);
    case Put::Length: return addLengthAttribute(c.bag, name, len, c.store, 0, c.height, c.dpi, s);
    case Put::SEALength: return addSEALengthAttribute(c.bag, name, len, c.sink, c.store, c.style, c.dpi, 0, c.height, s);
    case Put::SizePoints: {
      // The points flag's read is not examined: a flag that cannot be read counts as 0.
      pblk points = qov::pbInt16(4250, 0);
      qov::getAttributes(o, 1, &points);
      int16_t flag = points.status != qov::PBS_NOTSET && points.type == qov::PBT_INT16 ? points.value.i16 : 0;
      return addSEALengthAttribute(c.bag, name, len, c.sink, c.store, c.style, c.dpi, flag, c.height, s);
    }
    case Put::StyleElemText: case Put::StyleElemUnq: {
      int32_t rc = addStyleElemAttrAttribute(c.bag, name, len, s, c.store, c.style, c.sink);
      // As in pattern, 1 leaves the text to be written by the call below.
      if (rc != 1) return rc;
      return addCleanSkeyAttribute(c.bag, name, len, c.store, c.sink, c.dest, row.put == Put::StyleElemUnq ? 1 : 0, s);
    }
    case Put::Pattern: return pattern(c, row, s);
    case Put::AttrValue: return attrValue(c, row, s);
    case Put::StatVar: return statVar(c, row, s);
    case Put::AutoOrLength: return autoOrLength(c, row, s);
    case Put::Limit: return limit(c, row, s);
    // The column call gets no constant name, so it can write just the var form; a non-column is
    // evaluated and checked against -0.5 to 0.5.
    case Put::Offset: {
      int16_t is_column = 0;
      if (isStatVar(c.symtab, s, &is_column) && is_column)
        return addConstVarSkeyAttribute(s, c.bag, nullptr, row.var, c.store, c.symtab, c.sink, c.dest, c.escape, 0);
      return addScExprRangeDblAttribute(c.bag, name, len, c.symtab, c.store, s, -0.5, 0.5);
    }
    case Put::PosInt: return addPosIntAttribute(c.bag, name, len, v.value.i32);
    case Put::ZPosInt: return addZPosIntAttribute(c.bag, name, len, v.value.i32);
    case Put::Dbl: return addDblAttribute(c.bag, name, len, v.value.d);
    // Zero stands for an option that was not given, so nothing is written and no range message can
    // arise.
    case Put::DblNonZero: return v.value.d == 0 ? 0 : addDblAttribute(c.bag, name, len, v.value.d);
    case Put::NonMissDbl: return addNonMissDblAttribute(c.bag, name, len, v.value.d);
    case Put::RangeDbl: return addRangeDblAttribute(c.bag, name, len, row.lo, row.hi, v.value.d);
    case Put::RangeDblNonZero:
      return v.value.d == 0 ? 0 : addRangeDblAttribute(c.bag, name, len, row.lo, row.hi, v.value.d);
    case Put::PosDblNonZero: return v.value.d == 0 ? 0 : addPosDblAttribute(c.bag, name, len, v.value.d);
    case Put::IntNonZero: return v.value.i32 == 0 ? 0 : addIntAttribute(c.bag, name, len, v.value.i32);
    // The table keeps its bounds in fields shared with the double ranges, hence the casts.
    case Put::RangeInt:
      return addRangeIntAttribute(c.bag, name, len, static_cast<int32_t>(row.lo), static_cast<int32_t>(row.hi),
                                  v.value.i32);
    case Put::NumItems:
      return strNumListToEvents(s, name, len, 0, row.extra, len32(row.extra), c.store, 0, c.sink);
    case Put::MinMaxItems:
      return strMinMaxNumListToEvents(s, name, len, 0, row.extra, len32(row.extra), c.store, 0, c.sink);
    case Put::KpiBounds: return kpiBoundsListToEvents(s, name, len, c.store, c.dest, c.sink);
    case Put::NVPItems: return strNVPListToEvents(s, name, len, c.store, c.dest, c.sink);
    case Put::VarListItems:
      return scriptVarListItems(static_cast<HostObject*>(v.value.p), c.stores, c.nstores, c.store, c.symtab, c.sink,
                                c.dest, c.escape, nullptr, nullptr, nullptr, name, len);
    case Put::LengthList: return addLengthListAttribute(c.bag, name, len, c.store, c.height, s, c.dpi);
    // Follows the same literal, constant or column choice as Limit.
    case Put::SemiAxis: return limit(c, row, s);
    case Put::Cap: return cap(c, row, s);
    case Put::SymbolChar: return symbolChar(c, row, s);
    // Listed so that the switch names these kinds too; the first two have already returned above.
    case Put::PanelValues: case Put::Bool: case Put::Rule: break;
  }
  return 0;
}

// Sizes the fixed array in writeRows; a longer table is refused before anything is read.
constexpr size_t kMaxRows = 128;

}  // namespace

// Bool and PanelValues rows are not identified by an attribute number, so a match in the skip list
// would mean nothing for them.
static bool skipped(const Opt& row, std::span<const int16_t> skip) {
  if (row.put == Put::Bool || row.put == Put::PanelValues) return false;
  for (int16_t atom : skip)
    if (atom == row.atom) return true;
  return false;
}

// Reads the values of the whole table in one call, then writes them in table order. The first
// failure ends the walk, and entries already written stay in the bag.
int32_t writeRows(HostObject* o, const ScriptCtx& c, std::span<const Opt> rows, std::span<const int16_t> skip) {
  if (rows.size() > kMaxRows) return qov::kInternal;
  pblk v[2 + kMaxRows];
  uint8_t bits[80] = {};
  // The first two slots are fixed: the caller's variable records and the buffer that receives the
  // boolean bits. The rows' values follow.
  v[0] = c.varrecs;
  v[1] = qov::pbPtr(0, qov::PBT_BUFFER, bits);
  int32_t n = 2;
  for (const Opt& row : rows)
    if (uint16_t type = readType(row); type != qov::PBT_NONE) {
      v[n] = qov::pbNone(row.atom);
      v[n].type = type;
      ++n;
    }
  if (int32_t rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, n, v); rc < 0) return rc;
  int32_t at = 2;
  for (const Opt& row : rows) {
    // The slot is taken before the tests that may pass over the row. If a filtered row did not
    // advance the position, the rows after it would get their neighbours' values.
    const pblk& value = readType(row) == qov::PBT_NONE ? v[0] : v[at++];
    // A negative kind in the row means no condition. A row with only_kind 53 is passed over for
    // kind 52, and one with not_kind 53 for kind 53 itself.
    if ((row.only_kind >= 0 && c.kind != row.only_kind) || (row.not_kind >= 0 && c.kind == row.not_kind)) continue;
    if (skipped(row, skip)) continue;
    if (int32_t rc = writeRow(o, c, row, value, bits); rc < 0) return rc;
  }
  return 0;
}

// For methods that receive an already filled argument list with a bag in it, such as helpers; a
// missing bag is an internal error because there is nothing to write into.
int32_t writeOptions(HostObject* o, int32_t argc, pblk* argv, std::span<const Opt> rows) {
  ScriptCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0 || !c.bag) return logged(rc < 0 ? rc : qov::kInternal);
  return logged(writeRows(o, c, rows));
}

int32_t readKind(HostObject* o, int32_t* kind) { return readInt(o, qov::A_STMTKIND, kind); }

// Adds nothing to the parent's construction but two trace lines. They follow it because they need
// the finished object; a failed construction leaves no trace.
int32_t sharedNew(HostObject* handle, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  HostObject* o = nullptr;
  int32_t rc = constructParent(handle, ctx, argc, argv, &o);
  if (rc < 0) return rc;
  traceLine(o, ctxOf(ctx), number, "Entered.");
  traceLine(o, ctxOf(ctx), number, "Exited.");
  return rc;
}

// The parent's destructor takes over the object itself, so o must not be touched after the call.
// Just the constant row is read to decide whether the parent's result is dropped or reported.
int32_t destroy(const ClassRow& row, HostObject* o, void* ctx, int32_t argc, pblk* argv) {
  qov::ClassNode* parent = ctxOf(ctx)->parent;
  int32_t rc = qov::callEntry(parent->destruct, parent->destruct_ctx, o, qov::kOpDestruct, argc, argv);
  if (row.destructor == Destructor::Silent) return 0;
  return logged(rc);
}

// The element's events around the children, or one self-contained event.
int32_t writeElement(HostObject* o, qov::ClassNode* parent, const ScriptCtx& c, const char* name, const char* sub,
                     const ScriptSpec& s, pblk* args, bool* quiet) {
  // Holds the name and up to four more blocks, which limits a custom end_order to four letters
  // that add something.
  pblk ev[5];
  int32_t n = 0;
  ev[n++] = textPb(0, name);
  // The bag and the empty mark travel in the same event, so no closing event follows.
  if (s.element == Element::Empty) {
    if (sub) ev[n++] = textPb(qov::A_TEXT, sub);
    ev[n++] = qov::pbObject(qov::A_ATTRBAG, c.bag);
    ev[n++] = qov::pbInt32(qov::A_EMPTYELEM, 1);
    return wobmth(c.sink, nullptr, qov::M_SENDEVENT, n, ev);
  }
  if (sub) ev[n++] = textPb(qov::A_TEXT, sub);
  ev[n++] = qov::pbObject(qov::A_ATTRBAG, c.bag);
  // The opening event must be out before the children write, or their output would come ahead of
  // the element that holds it.
  if (int32_t rc = wobmth(c.sink, nullptr, qov::M_SENDEVENT, n, ev); rc < 0) return rc;
  // own_children starts the call at the object's own class in place of the parent. The children
  // get ten arguments, so this element's bag does not reach them.
  if (s.element != Element::Childless)
    if (int32_t rc = wobmth(o, s.own_children ? nullptr : parent, M_SCRIPTOUTCHILDREN, 10, args); rc < 0) {
      *quiet = true;
      // The children log their own failures, so the caller is told to stay quiet.
      return rc;
    }
  n = 0;
  ev[n++] = textPb(0, name);
  // The letters give the order of the closing event's parts: F the finish mark, T the sub-type, B
  // the bag. Without a sub-type, T adds nothing, so "FTB" sends the name, the mark and the bag.
  for (const char* at = s.end_order ? s.end_order : "FTB"; *at; ++at) {
    if (*at == 'F') ev[n++] = qov::pbInt32(qov::A_FINISH, 1);
    else if (*at == 'T' && sub) ev[n++] = textPb(qov::A_TEXT, sub);
    else if (*at == 'B') ev[n++] = qov::pbObject(qov::A_ATTRBAG, c.bag);
  }
  return wobmth(c.sink, nullptr, qov::M_SENDEVENT, n, ev);
}

// An unset value or one of another type becomes -1 with a result that may still be 0, so callers
// must test the value as well as the result.
int32_t readInt(HostObject* o, int16_t atom, int32_t* value) {
  pblk v = qov::pbInt32(atom, -1);
  int32_t rc = qov::getAttributes(o, 1, &v);
  *value = v.status == qov::PBS_NOTSET || v.type != qov::PBT_INT32 ? -1 : v.value.i32;
  return rc;
}

// The bag's name (attribute bags): a counted text copied out of the object.
int32_t readName(HostObject* o, int16_t atom, void* store, char* out, int32_t capacity) {
  pblk v = qov::pbString(atom, nullptr, 0);
  int32_t rc = qov::getAttributes(o, 1, &v);
  // The output is a terminated text on each path, so capacity must be at least 1.
  out[0] = 0;
  if (rc < 0 || v.status == qov::PBS_NOTSET) return rc;
  const char* t = nullptr;
  int32_t n = 0;
  if (v.type == qov::PBT_STRING) {
    t = v.tail.text;
    n = v.value.n.count;
  } else if (v.type == qov::PBT_SKEY && v.value.skey) {
    // A handle that cannot be read leaves the name empty and does not fail the method.
    if (yrdgstr(store, v.value.skey, &t, &n) < 0) t = nullptr;
  } else if (v.type == qov::PBT_CSTRING && v.value.cs) {
    t = v.value.cs;
    n = static_cast<int32_t>(std::strlen(t));
  }
  if (!t || n < 0) return rc;
  // A longer name is cut: with a capacity of 128, at most 127 bytes are copied, leaving room for
  // the terminator.
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, t, static_cast<size_t>(n));
  out[n] = 0;
  return rc;
}

// A failed read counts as not set. Just the pointer is examined, so an empty objname still counts
// as set.
bool objnameSet(HostObject* o) {
  pblk v = qov::pbString(4072, nullptr, 0);
  if (qov::getAttributes(o, 1, &v) < 0 || v.status == qov::PBS_NOTSET) return false;
  if (v.type == qov::PBT_STRING) return v.tail.text != nullptr;
  if (v.type == qov::PBT_SKEY) return v.value.skey != nullptr;
  if (v.type == qov::PBT_CSTRING) return v.value.cs != nullptr;
  return false;
}

// Gathers the attributes in a bag from the parent, the helpers and this class's rows, then sends
// them with the element. The row's script description decides which steps run and in which order.
// Once the bag exists, each way out has to release it.
int32_t scriptOut(const ClassRow& row, HostObject* o, void* ctx, int32_t argc, pblk* argv) {
  ScriptCtx c;
  if (int32_t rc = scriptCtxOf(argc, argv, &c); rc < 0) return logged(rc);
  const ScriptSpec& s = row.script;
  int32_t kind = -1;
  if (s.kind_first)
    if (int32_t rc = readInt(o, s.kind_atom, &kind); rc < 0) return logged(rc);
  // Filled just when name_atom is set, and read later under that same condition.
  char name[128];
  if (s.name_atom)
    if (int32_t rc = readName(o, s.name_atom, c.store, name, sizeof name); rc < 0) return logged(rc);
  HostObject* bag = nullptr;
  if (int32_t rc = createBag(o, &bag); rc < 0) return logged(rc);
  c.bag = bag;
  if (s.kind_after_bag)
    if (int32_t rc = readInt(o, s.kind_atom, &kind); rc < 0) {
      release(bag);
      return logged(rc);
    }
  pblk args[11];
  // Copies ten blocks, so the caller must supply at least that many; the bag becomes the eleventh,
  // for methods that add attributes to it.
  std::memcpy(args, argv, sizeof(pblk) * 10);
  args[10] = qov::pbObject(0, bag);
  qov::ClassNode* parent = ctxOf(ctx)->parent;
  // The parent, the helper methods and the children log their own failures.
  bool quiet = false;
  int32_t rc = 0;
  if (s.parent_call) {
    // The parent writes into the same bag, so its entries are there before those of the helpers
    // and rows.
    rc = wobmth(o, parent, M_SCRIPTOUT, 11, args);
    quiet = rc < 0;
  }
  // The kind is read this late just if some part of the description uses it; otherwise it stays
  // -1.
  if (rc >= 0 && !s.kind_first && !s.kind_after_bag &&
      (s.sub_type || !s.helpers.empty() || s.remove_entry || s.element_fn || s.element_kind != -1))
    rc = readInt(o, s.kind_atom, &kind);
  c.kind = kind;
  // A class with a kind_line accepts just the kinds its sub-type function knows: a null sub-type
  // stops the method before any option is written.
  if (rc >= 0 && s.kind_line && s.sub_type && !s.sub_type(kind)) rc = internalError(s.unit, s.kind_line);
  if (rc >= 0 && s.name_line && !objnameSet(o)) rc = internalError(s.unit, s.name_line);
  // Works on rc and quiet by reference, so a failed helper stops the remaining ones and the later
  // steps. Both calls below are harmless after a failure.
  auto helpers = [&] {
    for (const Helper& h : s.helpers) {
      if (rc < 0) break;
      if (h.kind != -1 && h.kind != kind) continue;
      rc = wobmth(o, parent, h.method, 11, args);
      quiet = rc < 0;
    }
  };
  if (s.helpers_first) helpers();
  if (rc >= 0) rc = writeRows(o, c, s.options);
  if (!s.helpers_first) helpers();
  // A second pass of the same routine, which places the booleans after the options and the
  // helpers.
  if (rc >= 0) rc = writeRows(o, c, s.booleans);
  // Has to follow the steps that fill the bag, or the entry could be added again after its
  // removal.
  if (rc >= 0 && s.remove_entry && kind == s.remove_kind) {
    // The remove's result is not examined.
    pblk k = textPb(0, s.remove_entry);
    wobmth(bag, nullptr, qov::M_REMOVE, 1, &k);
  }
  // An objname that is not set gives no sub-type.
  ElementChoice e{s.element_name, s.name_atom ? (name[0] ? name : nullptr) : s.sub_type ? s.sub_type(kind) : nullptr};
  // The method gets the filled bag and the sub-type, so it must run after the rows and before the
  // element is sent.
  if (rc >= 0 && s.req_args) {
    pblk a[2] = {qov::pbObject(0, bag), textPb(0, e.sub ? e.sub : "")};
    rc = wobmth(o, parent, M_SETREQARGSMISSMESSAGE, 2, a);
    quiet = rc < 0;
  }
  // May change the element's name or sub-type or ask to skip it; the writing below uses whatever
  // it leaves in e.
  if (rc >= 0 && s.element_fn) rc = s.element_fn(o, c, kind, &e);
  // A skipped element counts as success and sends neither events nor children.
  if (rc >= 0 && e.skip) {
    release(bag);
    return 0;
  }
  // The attributes gathered for another kind are dropped with the bag.
  if (rc >= 0 && s.element_kind != -1 && kind != s.element_kind) {
    // Only the children.
    rc = wobmth(o, s.own_children ? nullptr : parent, M_SCRIPTOUTCHILDREN, 10, args);
    quiet = rc < 0;
  } else if (rc >= 0 && s.element != Element::None) {
    rc = writeElement(o, parent, c, e.name, e.sub, s, args, &quiet);
  }
  if (rc < 0) {
    // Logs here just what no called method has logged already.
    if (!quiet) xprrlog(0, rc);
    release(bag);
    return rc;
  }
  if (!s.clear) {
    int32_t released = release(bag);
    // A failed release is reported just when the writing itself gave 0, so it cannot hide an
    // earlier result.
    return logged(rc == 0 && released < 0 ? released : rc);
  }
  // Empties the bag before giving it up. From here on the result is that of the clearing, since
  // the writing has succeeded.
  rc = wobmth(bag, nullptr, qov::M_CLEAR, 0, nullptr);
  int32_t released = release(bag);
  if (s.release_checked && rc == 0 && released < 0) rc = released;
  return logged(rc);
}

// Adds the data columns named by the given attributes to the caller's list, after the parent has
// added its own. argv holds the variable records, the symbol table and the list, in that order.
int32_t addVarList(HostObject* o, void* ctx, std::span<const int16_t> atoms, int32_t argc, pblk* argv) {
  int32_t rc = wobmth(o, ctxOf(ctx)->parent, 4049, argc, argv);
  if (rc < 0) return rc;
  // The limit of eight matches the fixed array below.
  if (argc < 3 || atoms.size() > 8 || argv[2].type != qov::PBT_OBJECT || !argv[2].value.p) return qov::kInternal;
  auto* table = static_cast<HostObject*>(argv[1].value.p);
  auto* list = static_cast<HostObject*>(argv[2].value.p);
  pblk v[2 + 8];
  uint8_t bits[80] = {};
  v[0] = argv[0];
  // The key is changed in the copy, so the caller's argument stays as it was.
  v[0].key = 0;
  v[1] = qov::pbPtr(0, qov::PBT_BUFFER, bits);
  int32_t n = 2;
  for (int16_t atom : atoms) v[n++] = qov::pbSkey(atom, nullptr);
  if (rc = wobmth(o, nullptr, qov::M_GETATTRVALUES, n, v); rc < 0) return rc;
  for (int32_t i = 2; i < n; ++i) {
    if (v[i].status == qov::PBS_NOTSET || v[i].type != qov::PBT_SKEY || !v[i].value.skey) continue;
    int16_t is_column = 0;
    // Constants and unknown names are passed over. Duplicates are not looked for: a column named
    // by two attributes is offered to the list twice.
    if (!isStatVar(table, v[i].value.skey, &is_column) || !is_column) continue;
    pblk item = qov::pbSkey(0, v[i].value.skey);
    if (rc = wobmth(list, nullptr, qov::M_ADD, 1, &item); rc < 0) return rc;
  }
  return rc;
}

namespace {

// The rows of the classes defined through handle, found by the object's class name.
constexpr size_t kMaxClasses = 64;
// Holds addresses and not copies, so a registered row must live as long as the program.
const ClassRow* g_rows[kMaxClasses];
size_t g_row_count = 0;

// Compares addresses, so repeated requests for one class keep a single entry.
void remember(const ClassRow& row) {
  for (size_t i = 0; i < g_row_count; ++i)
    if (g_rows[i] == &row) return;
  // The table holds 64 rows; a class beyond that is not recorded, and ownRow gives null for its
  // objects.
  if (g_row_count < kMaxClasses) g_rows[g_row_count++] = &row;
}

// The list stays the object's: the caller gets a plain pointer, or null when the read fails or
// nothing is stored.
int32_t readList(HostObject* o, int16_t atom, HostObject** list) {
  pblk v = qov::pbObject(atom, nullptr);
  int32_t rc = qov::getAttributes(o, 1, &v);
  *list = rc >= 0 && v.status != qov::PBS_NOTSET && v.type == qov::PBT_OBJECT ? static_cast<HostObject*>(v.value.p)
                                                                              : nullptr;
  return rc;
}

}  // namespace

// Finds the row from the last part of the class name: an object of TEMPLATE.STGMAP is looked up as
// STGMAP. A class not registered through handle gives null.
const ClassRow* ownRow(const HostObject* o) {
  if (!o || !o->node || !o->node->info || !o->node->info->name) return nullptr;
  std::string_view name = o->node->info->name;
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  // Lengths are compared first, so a name that merely begins like another does not match.
  for (size_t i = 0; i < g_row_count; ++i)
    if (name.size() == std::strlen(g_rows[i]->name) &&
        wzbcup(name.data(), g_rows[i]->name, static_cast<int32_t>(name.size())) == 0)
      return g_rows[i];
  return nullptr;
}

// An unknown class gives an empty span, which makes writeRows skip nothing.
std::span<const int16_t> replacedAtoms(const HostObject* o) {
  const ClassRow* row = ownRow(o);
  return row ? row->script.replaces : std::span<const int16_t>{};
}

// Builds just the parent part and writes no trace lines, so the number is not used.
int32_t plainNew(HostObject* handle, void* ctx, int32_t, int32_t argc, pblk* argv) {
  HostObject* o = nullptr;
  return constructParent(handle, ctx, argc, argv, &o);
}

int32_t listNew(int16_t atom, HostObject* handle, void* ctx, int32_t number, int32_t argc, pblk* argv) {
  HostObject* o = nullptr;
  int32_t rc = constructParent(handle, ctx, argc, argv, &o);
  if (rc < 0) return rc;
  traceLine(o, ctxOf(ctx), number, "Entered.");
  HostObject* list = nullptr;
  // The List is created with the new object as its owner, which is why the parent part has to
  // exist first.
  rc = createCollection(o, "List", 4, &list);
  if (rc >= 0) {
    // The List is set under the negated attribute number and read under the plain one: 5336 is
    // written as -5336. The delete and restore functions rely on the same convention.
    pblk v = qov::pbObject(static_cast<int16_t>(-atom), list);
    rc = qov::setAttributes(o, 1, &v);
  }
  traceLine(o, ctxOf(ctx), number, "Exited.");
  return rc;
}

int32_t listDelete(const ClassRow& row, int16_t atom, HostObject* o, void* ctx, int32_t argc, pblk* argv) {
  // The List goes before the object that holds it.
  HostObject* list = nullptr;
  if (readList(o, atom, &list) >= 0 && list) {
    // The attribute is cleared before the List is released, so the parent's destructor cannot find
    // a pointer to a List that is gone.
    pblk v = qov::pbObject(static_cast<int16_t>(-atom), nullptr);
    qov::setAttributes(o, 1, &v);
    release(list);
  }
  return destroy(row, o, ctx, argc, argv);
}

// Writes the parent's data, then the attribute number as a tag, the List's items and an end mark.
// listRestore reads the same order, so a change here needs its counterpart there.
int32_t listPersist(int16_t atom, HostObject* o, void* ctx, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  auto* s = static_cast<qov::PersistStream*>(argv[0].value.p);
  void* store = argc > 1 ? argv[1].value.p : nullptr;
  HostObject* list = nullptr;
  if (int32_t rc = readList(o, atom, &list); rc < 0) return logged(rc);
  // Lets the restore confirm that it stands at this List and not at other data.
  if (int32_t rc = xyswrit(s, "s", atom); rc < 0) return logged(rc);
  if (list) {
    pblk slot = qov::pbObject(0, nullptr);
    if (int32_t rc = wobmth(list, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return logged(rc);
    auto* it = static_cast<HostObject*>(slot.value.p);
    if (!it) return logged(qov::kNoMemory);
    int32_t rc = persistAnyList(it, s, store, list, &yrdstpb);
    // Released before the result is tested, so a failed write does not leave the iterator behind.
    release(it);
    if (rc < 0) return logged(rc);
  }
  return logged(xyswrit(s, "s", qov::PERSIST_END));
}

// Mirrors listPersist: the parent's part is read first, because that is where the stream begins.
int32_t listRestore(int16_t atom, HostObject* o, void* ctx, int32_t argc, pblk* argv) {
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  auto* cursor = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  // Up to three further arguments are passed to the item reader; those the caller leaves out stay
  // null.
  void* cx[3] = {};
  for (int32_t i = 1; i < argc && i < 4; ++i) cx[i - 1] = argv[i].value.p;
  int16_t tag = 0;
  if (int32_t rc = readInt16(cursor, &tag); rc < 0) return logged(rc);
  // A different number means the stream and the class do not agree, so nothing more is read.
  if (tag != atom) return logged(qov::kBadTag);
  HostObject* list = nullptr;
  if (int32_t rc = readList(o, atom, &list); rc < 0) return logged(rc);
  // An object made without the constructor's List gets one in its owner pool.
  if (!list)
    if (int32_t rc = createCollection(o, "List", 4, &list); rc < 0) return logged(rc);
  if (int32_t rc = restoreAnyList(cursor, cx[0], o->pool, list, cx[1], cx[2], &yrdrspb); rc < 0) return logged(rc);
  // Set even if the List was already the object's, so a newly created one and an existing one take
  // the same path.
  pblk v = qov::pbObject(static_cast<int16_t>(-atom), list);
  if (int32_t rc = qov::setAttributes(o, 1, &v); rc < 0) return logged(rc);
  if (int32_t rc = readInt16(cursor, &tag); rc < 0) return logged(rc);
  // The end mark must follow the last item directly; anything else is reported as a bad tag.
  return logged(tag == qov::PERSIST_END ? 0 : qov::kBadTag);
}

// Adds no data and no tag, so the stream holds what the parent writes. parentRestore relies on
// this and reads nothing more.
int32_t parentPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  return logged(wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv));
}
int32_t parentRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  return logged(wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv));
}

// The row is registered before the request is handled, so ownRow can find it for objects the
// request creates. binds supplies the functions, while the row supplies names, attributes and
// size.
int32_t handle(qov::ClassRequest** request, const ClassRow& row, std::span<const MethodBind> binds) {
  remember(row);
  return handleClassRequest(request, {"TEMPLATE", row.name, row.parent, row.methods, row.implemented, row.attrs,
                                      row.size, 1, row.binds_new, binds});
}

}  // namespace xob::stmt
