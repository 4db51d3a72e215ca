// The axes of a layout: StgAxis (COLUMNAXIS and ROWAXIS statements, and the axis options
// XAXISOPTS= and its siblings) with its label parts, and StgAxisTypeOpts (LINEAROPTS=,
// DISCRETEOPTS=, LOGOPTS=, TIMEOPTS=), an option block with children of its own. Both
// persist their lists after their parent's part.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/persist.h"
#include "host/services.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/component.h"
#include "xob/core/persist.h"
#include "xob/statements/classes/classes.h"
#include "xob/statements/classes/support.h"
#include "xob/statements/frame/script.h"

namespace xob::stmt {
namespace {

using qov::HostObject;
using qov::pblk;

// Writes layout axes and their option blocks to the script output, and saves and restores the
// lists those objects hold. Tables of options drive the output: each row pairs an attribute atom
// with an output name and either a stock treatment or a rule function, which writes to c.bag or
// sends events to c.sink. The persist and restore handlers call the parent's method first and then
// handle a tagged chunk of their own, so writer and reader must keep the same order. The two class
// rows join the tables to a class, and the bind tables map method numbers to the handlers.
constexpr int16_t A_LABELPARTS = 4185;
constexpr int16_t A_OBJNAME = 4072;
// Opens the chunk that optsChunk writes, and optsRestoreChunk refuses a chunk that starts with
// another value. The tickvalueformat row of kOptsOptions uses the same number as its atom.
constexpr int16_t kOptsMarker = 4043;
// On restore only the presence of a version counts; its text is not compared with this one.
constexpr const char kOptsVersion[] = "9.4m1";
constexpr uint16_t kAnyType = 0xffff;

// The text of a value held as a string, a C string or an skey; false when none.
bool valueText(const ScriptCtx& c, const pblk& v, const char** t, int32_t* n) {
  *t = nullptr;
  *n = 0;
  // Both outputs are already cleared here, so a caller that ignores the result still sees no text.
  if (v.status == qov::PBS_NOTSET) return false;
  if (v.type == qov::PBT_STRING && v.tail.text) {
    *t = v.tail.text;
    *n = v.value.n.count;
  } else if (v.type == qov::PBT_CSTRING && v.value.cs) {
    *t = v.value.cs;
    *n = len32(v.value.cs);
  } else if (v.type == qov::PBT_SKEY && v.value.skey) {
    // A failed lookup is folded into false, so callers cannot tell a store error from a missing
    // text.
    if (yrdgstr(c.store, v.value.skey, t, n) < 0) return false;
  }
  // An empty text still counts as found, with length 0. A caller that needs content tests the
  // length itself, as objName does.
  return *t && *n >= 0;
}

// ---- StgAxis
constexpr const char* kAxisNames[] = {"X", "X2", "Y", "Y2", "Z", "Common", "Row", "Column", "Row2", "Column2"};

// Only 0 and -1 give "AxisOpts"; 1 and -2, for example, both give "Axis".
constexpr const char* axisSubType(int32_t flag) { return flag > 0 || flag < -1 ? "Axis" : "AxisOpts"; }

// An id outside the table writes no "coord".
int32_t coord(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  int32_t id = v.value.i32;
  // The id indexes kAxisNames directly, so the order of that table must not change: 0 writes "X",
  // 5 "Common" and 9 "Column2", while -1 and 10 fall outside.
  if (id < 0 || id >= static_cast<int32_t>(std::size(kAxisNames))) return 0;
  return addText(c.bag, row.name, kAxisNames[id]);
}

// A constant's value, a name without value (warned), or the text itself.
int32_t constLabel(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  qov::Skey s = v.value.skey;
  qov::Skey constant = nullptr;
  // The outcome selects the text: 1 puts the constant's value in place of s, 0 keeps s as plain
  // text, and -2 ends with the warning.
  switch (int32_t held = isStatConstExpr(c.symtab, s, &constant)) {
    case 1:
      if (!constant) return 0;
      s = constant;
      break;
    case 0: break;
    case -2: return stgLog(W_NOVALUE, len32(row.name), row.name);
    // Codes below -2 go back to the caller as failures. A -1, or a code above 1, ends the option
    // with nothing written and no error.
    default: return held < -2 ? held : 0;
  }
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 1, s);
}

// The label parts joined: dynamic variables and constants replaced, unresolved names passed
// over, quoted parts unquoted (in the label buffer, not in the string store).
int32_t labelParts(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  auto* list = static_cast<HostObject*>(v.value.p);
  int32_t count = 0;
  if (int32_t rc = countOf(list, &count); rc < 0) return rc;
  PoolBuffer label;
  // The list's items are numbered from 1, so the last index is count itself.
  for (int32_t i = 1; i <= count; ++i) {
    pblk a[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbSkey(qov::A_ITEM, nullptr)};
    if (int32_t rc = wobmth(list, nullptr, qov::M_GET, 2, a); rc < 0) return rc;
    qov::Skey part = a[1].type == qov::PBT_SKEY ? a[1].value.skey : nullptr;
    // An item that is not an skey, or is a null one, adds nothing to the label and does not stop
    // the loop.
    if (!part) continue;
    qov::Skey dyn = nullptr;
    if (int32_t rc = lookupDynVar(part, c.stores, c.nstores, &dyn); rc < 0) return rc;
    // The replacement happens before the constant lookup below, so a dynamic variable whose value
    // names a constant is resolved in two steps.
    if (dyn) part = dyn;
    qov::Skey constant = nullptr;
    int16_t kind_plus1 = 0;
    int32_t held = isStatConstVar(c.symtab, part, &constant, &kind_plus1);
    if (held < 0) return held;
    // This pair of results marks the unresolved name, which is dropped so that the bare name does
    // not show up in the label.
    if (held == 1 && kind_plus1 == 0) continue;
    if (constant) part = constant;
    const char* t = nullptr;
    int32_t n = 0;
    if (int32_t rc = yrdgstr(c.store, part, &t, &n); rc < 0) return rc;
    if (n <= 0) continue;
    // Makes room for the part and 32 spare bytes. It has to come before the write position is
    // taken, because growing the buffer may move its data.
    if (int32_t rc = stgExtendBuffer(&label.b, static_cast<uint32_t>(n) + 32, label.pool); rc < 0) return rc;
    char* at = label.b.data + label.b.used;
    int32_t room = static_cast<int32_t>(label.b.capacity - label.b.used);
    int32_t appended = 0;
    int32_t rc = stgAppendString(at, room, &appended, t, n);
    // A cut text is no failure: what did fit is kept and handled below.
    if (rc < 0 && rc != kTextCut) return rc;
    // Tests the first byte of the part just appended, not of the whole label, so each part loses
    // its own quotes. The new length replaces the old one before used grows: a quoted abc takes 5
    // bytes and counts as 3.
    if (appended > 0 && (at[0] == '"' || at[0] == '\'')) appended = wzstrpq(at, appended);
    // Logs the length the label would have had and the length it got, then stops. Later parts are
    // left out, but the shortened label is still written.
    if (rc == kTextCut) {
      xpmlog(580, 877, 10, label.b.data, static_cast<int32_t>(label.b.used) + n,
             static_cast<int32_t>(label.b.used) + appended);
      label.b.used += static_cast<uint32_t>(appended);
      break;
    }
    label.b.used += static_cast<uint32_t>(appended);
  }
  qov::Skey joined = nullptr;
  // With an empty list, or when each part was passed over, the buffer may never have been
  // allocated; the empty literal stands in for its null data.
  if (int32_t rc = yrdstxt(c.store, label.b.data ? label.b.data : "", static_cast<int32_t>(label.b.used), &joined);
      rc < 0)
    return rc;
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 0, joined);
}

// A number in [0, 1], else the text itself.
int32_t offset(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(c.store, v.value.skey, &t, &n); rc < 0) return rc;
  double d = 0;
  // Any text that parses as a number takes this path, even one outside the limits: "0.25" and
  // "1.5" both go to the range helper, while an empty or non-numeric text is written as it stands.
  if (n > 0 && xfxin(t, n, &d) == 0) return addRangeDblAttribute(c.bag, row.name, len32(row.name), 0, 1, d);
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 0, v.value.skey);
}

// The type upper-cased (a copy: the stored text stays as it is), then escaped.
int32_t upperType(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(c.store, v.value.skey, &t, &n); rc < 0) return rc;
  // An empty type writes no attribute, and that is not an error.
  if (n <= 0) return 0;
  PoolBuffer copy;
  // Upper-casing comes before the escaping, so it changes only the letters of the type and not
  // what cleanString may put in.
  if (int32_t rc = copy.upcase(t, n); rc < 0) return rc;
  int32_t m = static_cast<int32_t>(copy.b.used);
  const char* u = copy.b.data;
  // Text and length are passed by address because cleaning may replace both. Until then u points
  // into copy, which must therefore live to the end of the function.
  if (int32_t rc = cleanString(c.sink, c.dest, &u, &m); rc < 0) return rc;
  return addCounted(c.bag, row.name, u, m);
}

constexpr Rule kCoord = {qov::PBT_INT32, false, &coord};
constexpr Rule kConstLabel = {qov::PBT_SKEY, false, &constLabel};
constexpr Rule kLabelParts = {qov::PBT_OBJECT, false, &labelParts};
constexpr Rule kOffset = {qov::PBT_SKEY, false, &offset};
constexpr Rule kUpperType = {qov::PBT_SKEY, false, &upperType};

// Atoms 296 and A_LABELPARTS both write "label": the first from a single text, the second from a
// list of parts.
constexpr Opt kAxisOptions[] = {
    rule(4071, kCoord, "coord"),
    opt(4622, Put::Clean, "altdisplay"),
    opt(4623, Put::Clean, "altdisplaysecondary"),
    opt(770, Put::Clean, "display"),
    opt(4624, Put::Clean, "displaysecondary"),
    opt(4140, Put::StyleRef, "gridattrs"),
    opt(4435, Put::Clean, "griddisplay"),
    rule(296, kConstLabel, "label"),
    rule(A_LABELPARTS, kLabelParts, "label"),
    opt(1772, Put::StyleRef, "labelattrs"),
    opt(4292, Put::Clean, "labelfitpolicy"),
    opt(3236, Put::Clean, "labelposition"),
    rule(3212, kOffset, "offsetmin"),
    rule(3211, kOffset, "offsetmax"),
    opt(4293, Put::Clean, "shortlabel"),
    opt(3371, Put::Clean, "tickstyle"),
    opt(4074, Put::StyleRef, "tickvalueattrs"),
    opt(5893, Put::Clean, "tickvaluevalign"),
    opt(5892, Put::Clean, "tickvaluehalign"),
    rule(103, kUpperType, "type"),
    opt(6083, Put::CleanStripped, "labelsplitchar"),
    opt(6084, Put::Clean, "labelsplitjustify"),
};
// The numbers 135 and 200 tie these rows to kAxisAttrs, which pairs the same numbers with atoms
// 3117 and 6082. Change them in both tables together.
constexpr Opt kAxisBooleans[] = {flag(135, "reverse"), flag(200, "labelsplitchardrop")};

constexpr qov::AttrDecl kAxisAttrs[] = {ancestorBool(3117, 135), ancestorBool(6082, 200)};
constexpr qov::MethodDecl kAxisMethods[] = {
    methodDecl(3), methodDecl(262, true), methodDecl(263, true), methodDecl(183), methodDecl(184), methodDecl(3365),
};

// Writes the A_LABELPARTS tag, then 1 and the list or just 0, then PERSIST_END. An axis without
// label parts thus stores three values: 4185, 0 and the end mark.
int32_t axisChunk(HostObject* o, qov::PersistStream* s, void* store) {
  if (int32_t rc = xyswrit(s, "s", A_LABELPARTS); rc < 0) return rc;
  HostObject* list = nullptr;
  if (int32_t rc = readObject(o, A_LABELPARTS, &list); rc < 0) return rc;
  if (int32_t rc = xyswrit(s, "s", list ? 1 : 0); rc < 0) return rc;
  if (list) {
    Held it;
    pblk slot = qov::pbObject(0, nullptr);
    if (int32_t rc = wobmth(list, nullptr, qov::M_GETITERATOR, 1, &slot); rc < 0) return rc;
    it.object = static_cast<HostObject*>(slot.value.p);
    // The call can succeed and still leave no iterator, which is treated as lack of memory.
    if (!it.object) return qov::kNoMemory;
    if (int32_t rc = persistAnyList(it.object, s, store, list, &yrdstpb); rc < 0) return rc;
  }
  return xyswrit(s, "s", qov::PERSIST_END);
}

int32_t axisPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  // The parent's part must come first in the stream, since axisRestore lets the parent read before
  // it reads its own chunk.
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return rc;
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  // The second argument is optional and is passed on as null when the caller gives none.
  return logged(axisChunk(o, static_cast<qov::PersistStream*>(argv[0].value.p), argc > 1 ? argv[1].value.p : nullptr));
}

// The unpacked arguments of a restore call. The cursor is required; the cx pointers are handed on
// to restoreAnyList unread and stay null when not given.
struct RestoreArgs {
  qov::RestoreCursor* cursor = nullptr;
  void* cx[3] = {};
};

int32_t restoreArgs(int32_t argc, pblk* argv, RestoreArgs* a) {
  if (argc < 1 || !argv[0].value.p) return qov::kInternal;
  a->cursor = static_cast<qov::RestoreCursor*>(argv[0].value.p);
  // Arguments 1 to 3 land in cx[0] to cx[2], and later ones are ignored. With argc 3, cx[0] and
  // cx[1] are filled and cx[2] stays null.
  for (int32_t i = 1; i < argc && i < 4; ++i) a->cx[i - 1] = argv[i].value.p;
  return 0;
}

// A new List of the object's pool, filled from the stream and set as the internal -atom.
int32_t restoreList(HostObject* o, const RestoreArgs& a, int16_t atom) {
  HostObject* list = nullptr;
  if (int32_t rc = createCollection(o, "List", 4, &list); rc < 0) return rc;
  // The list is filled before it is attached, so a failure halfway leaves the object without a
  // half-read list.
  if (int32_t rc = restoreAnyList(a.cursor, a.cx[0], o->pool, list, a.cx[1], a.cx[2], &yrdrspb); rc < 0) return rc;
  // Negating an int16_t yields an int, hence the cast back to the key's type.
  pblk v = qov::pbObject(static_cast<int16_t>(-atom), list);
  return qov::setAttributes(o, 1, &v);
}

int32_t axisRestoreChunk(HostObject* o, const RestoreArgs& a) {
  int16_t tag = 0, present = 0;
  if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
  // Another tag means the cursor is not at this class's chunk, so reading stops before the values
  // are misread as a list.
  if (tag != A_LABELPARTS) return qov::kBadTag;
  if (int32_t rc = readInt16(a.cursor, &present); rc < 0) return rc;
  if (present != 0)
    if (int32_t rc = restoreList(o, a, A_LABELPARTS); rc < 0) return rc;
  if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
  // The end mark is required even when no list was present; it proves that the whole chunk was
  // consumed.
  return tag == qov::PERSIST_END ? 0 : qov::kBadTag;
}

int32_t axisRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  // The parent reads its part first and leaves the cursor at the chunk that axisRestoreChunk
  // expects.
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return logged(rc);
  RestoreArgs a;
  if (int32_t rc = restoreArgs(argc, argv, &a); rc < 0) return logged(rc);
  return logged(axisRestoreChunk(o, a));
}

// ---- StgAxisTypeOpts
constexpr int32_t kObjNameLine = 518;

// Texts longer than the 12 letters are turned away by length alone, before the compare.
bool isDiscrete(const char* t, int32_t n) {
  constexpr char kDiscrete[] = "DiscreteOpts";
  return n <= 12 && wzstcom(t, n, kDiscrete, 12) == 0;
}

// Required: a block without its name fails before anything is written.
int32_t objName(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  const char* t = nullptr;
  int32_t n = 0;
  // A missing value, an unsupported type, a failed lookup and an empty text all end in this same
  // internal error.
  if (!valueText(c, v, &t, &n) || n <= 0) return internalError("stgaxto", kObjNameLine);
  if (int32_t rc = cleanString(c.sink, c.dest, &t, &n); rc < 0) return rc;
  return addCounted(c.bag, row.name, t, n);
}

// "2", "10" or "E" in any case; another base is warned and left out.
int32_t base(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(c.store, v.value.skey, &t, &n); rc < 0) return rc;
  // Each length is tested before the characters it covers are read, so an empty text is never
  // touched. "10" and "e" pass, while "1" and "02" are warned about.
  bool ok = (n == 1 && (t[0] == '2' || t[0] == 'e' || t[0] == 'E')) || (n == 2 && t[0] == '1' && t[1] == '0');
  if (!ok) return stgLog(819, 4, "BASE", n, t);
  return addCleanSkeyAttribute(c.bag, row.name, len32(row.name), c.store, c.sink, c.dest, 0, v.value.skey);
}

// One range item per bound; a "-" of its own before a bound makes it negative.
int32_t includeRanges(HostObject*, const ScriptCtx& c, const Opt& row, const pblk& v) {
  const char* text = nullptr;
  int32_t length = 0;
  if (int32_t rc = yrdgstr(c.store, v.value.skey, &text, &length); rc < 0) return rc;
  const char* cursor = text;
  int32_t remaining = length;
  // State 0 waits for a first bound, 1 for the dash between the bounds and 2 for the second bound.
  // The tokens 0, -, 10 send two events, for 0 and 10, and return to state 0 for the next range.
  int state = 0;
  bool negative = false;
  while (remaining > 0) {
    const char* token = nullptr;
    int32_t n = stgGetNextToken(&cursor, &remaining, &token, nullptr);
    // Without this stop, a call that yields no token while text remains could repeat forever.
    if (n <= 0 || !token) break;
    bool dash = n == 1 && token[0] == '-';
    if (state == 1) {
      if (!dash) {
        // The warning quotes the whole option text, which is why the scan moves a separate cursor.
        // Bounds sent before this point stay sent, and the result is not a failure.
        stgLog(1124, 13, "INCLUDERANGES", length, text);
        return 0;
      }
      state = 2;
      continue;
    }
    // Outside state 1 a dash is a sign, not a separator. For the tokens -, 5, -, 20 the first dash
    // marks 5 as negative and the second one separates the bounds.
    if (dash && !negative) {
      negative = true;
      continue;
    }
    // The sign travels apart from the digits: a bound of -5 is sent as the text 5 with A_KIND
    // "true".
    pblk ev[3] = {textPb(0, row.name), qov::pbString(qov::A_TEXT, token, n), textPb(qov::A_KIND, negative ? "true" : "")};
    if (int32_t rc = wobmth(c.sink, nullptr, qov::M_SENDEVENT, 3, ev); rc < 0) return rc;
    negative = false;
    // A first bound leads to the separator state; a second bound completes the range and starts
    // over.
    state = state == 0 ? 1 : 0;
  }
  return 0;
}

// Texts for the discrete axis, numbers for the others.
int32_t tickValues(HostObject* o, const ScriptCtx& c, const Opt& row, const pblk& v) {
  // The value list does not say how to read itself, so the block's own name is fetched to decide.
  pblk name = qov::pbNone(A_OBJNAME);
  name.type = qov::PBT_STRING;
  if (int32_t rc = qov::getAttributes(o, 1, &name); rc < 0) return rc;
  const char* t = nullptr;
  int32_t n = 0;
  // A block whose name is unset or unreadable falls through to the numeric reading.
  if (valueText(c, name, &t, &n) && isDiscrete(t, n))
    return strListToEvents(v.value.skey, row.name, len32(row.name), c.store, c.dest, c.sink);
  return strNumListToEvents(v.value.skey, row.name, len32(row.name), 0, "TICKVALUELIST", 13, c.store, c.dest, c.sink);
}

// Accepts whatever type the name is held in, because objName sorts out the forms through
// valueText.
constexpr Rule kObjName = {kAnyType, true, &objName};
constexpr Rule kBase = {qov::PBT_SKEY, false, &base};
constexpr Rule kRanges = {qov::PBT_SKEY, false, &includeRanges};
constexpr Rule kTickValues = {qov::PBT_SKEY, false, &tickValues};

// The objname row stands first so that a block without a name fails before the other rows have
// written anything. Keep it there.
constexpr Opt kOptsOptions[] = {
    rule(A_OBJNAME, kObjName, "objname"),
    rule(977, kBase, "base"),
    opt(4445, Put::Clean, "tickintervalstyle"),
    opt(6034, Put::Clean, "valuestype"),
    rule(6157, kRanges, "StatAxisIncludeRangeItem"),
    opt(1380, Put::Clean, "interval"),
    opt(6045, Put::Clean, "minortickinterval"),
    opt(1528, Put::PosInt, "minortickcount"),
    opt(4301, Put::Dbl, "origin"),
    opt(3209, Put::UnitDbl, "thresholdmin"),
    opt(3210, Put::UnitDbl, "thresholdmax"),
    opt(5544, Put::Clean, "colorbands"),
    opt(5545, Put::StyleRef, "colorbandsattrs"),
    opt(6042, Put::StyleRef, "minorgridattrs"),
    opt(5582, Put::Clean, "ticktype"),
    opt(4043, Put::Clean, "tickvalueformat"),
    rule(4075, kTickValues, "StatAxisTickValueItem"),
    opt(4300, Put::StrItems, "StatAxisTickDisplayItem"),
    opt(4299, Put::Clean, "tickvaluefitpolicy"),
    opt(5878, Put::Clean, "tickvaluelistpolicy"),
    opt(5993, Put::Clean, "tickvaluerotation"),
    opt(5895, Put::CleanStripped, "tickvaluesplitchar"),
    opt(5896, Put::Clean, "tickvaluesplitjustify"),
    opt(1553, Put::Clean, "sortorder"),
    opt(440, Put::Dbl, "start"),
    opt(458, Put::Dbl, "end"),
    opt(133, Put::Dbl, "increment"),
    opt(4156, Put::Dbl, "viewmin"),
    opt(4157, Put::Dbl, "viewmax"),
    opt(5170, Put::PosInt, "viewportmin"),
    opt(5171, Put::PosInt, "viewportmax"),
    opt(6056, Put::Clean, "extractscaletype"),
};
// Adding or removing a row means changing this number too; otherwise the build stops.
static_assert(std::size(kOptsOptions) == 32);
// The booleans, then the tick-value-format attributes.
constexpr Opt kOptsBooleans[] = {
    flag(92, "integer"),           flag(195, "minorgrid"),
    flag(97, "minorticks"),        flag(138, "splittickvalue"),
    flag(141, "tickvaluepriority"), flag(182, "tickvaluesplitchardrop"),
    opt(3942, Put::PosInt, "maxwidth"), opt(4045, Put::ZPosInt, "maxdecimals"),
    opt(4046, Put::ZPosInt, "preferreddecimals"), flag(87, "extractscale"),
};
// The second number of each entry matches a flag row in kOptsBooleans: atom 4044 and
// "extractscale" meet at 87, for example. All seven flags have their entry here.
constexpr qov::AttrDecl kOptsAttrs[] = {boolAttr(3205, 92),  boolAttr(4747, 141), boolAttr(4044, 87), boolAttr(6033, 195),
                                        boolAttr(4297, 97),  boolAttr(4298, 138), boolAttr(5894, 182)};
constexpr qov::MethodDecl kOptsMethods[] = {
    methodDecl(3),    methodDecl(4),    methodDecl(262, true), methodDecl(263, true), methodDecl(183),
    methodDecl(184),  methodDecl(3365), methodDecl(3439),      methodDecl(3364),
};

// A result of 0 with a null list means that there are no children yet; the callers test for that
// separately.
int32_t readChildren(HostObject* o, HostObject** list) { return readObject(o, qov::A_CHILDREN, list); }

int32_t optsAddChild(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 1 || argv[0].type != qov::PBT_OBJECT || !argv[0].value.p) return qov::kInternal;
  auto* child = static_cast<HostObject*>(argv[0].value.p);
  HostObject* list = nullptr;
  if (int32_t rc = readChildren(o, &list); rc < 0) return rc;
  // The list is created with the first child, so a block without children holds none and optsChunk
  // writes none.
  if (!list) {
    if (int32_t rc = createCollection(o, "List", 4, &list); rc < 0) return rc;
    pblk v = qov::pbObject(static_cast<int16_t>(-qov::A_CHILDREN), list);
    if (int32_t rc = qov::setAttributes(o, 1, &v); rc < 0) return rc;
  }
  // Reads the list back from the object, so that the child is added to the list the object really
  // holds.
  if (int32_t rc = readChildren(o, &list); rc < 0) return rc;
  if (!list) return qov::kInternal;
  pblk item = qov::pbObject(0, child);
  int32_t rc = wobmth(list, nullptr, qov::M_ADD, 1, &item);
  if (rc < 0) return rc;
  int32_t name_len = 0;
  const char* name = classNameOf(child, &name_len);
  // Only a STGCONDBLOCK child gets a link back to this block. For other children the work ends
  // with the result of the add.
  if (!name || wzstcom(name, name_len, "STGCONDBLOCK", 12) != 0) return rc;
  pblk link = qov::pbObject(-233, o);
  return qov::setAttributes(child, 1, &link);
}

// The child's attribute atom matches the PBT_INT32 value or the PBT_STRING text.
int32_t matches(HostObject* child, const pblk& want, bool* match) {
  *match = false;
  pblk v = qov::pbNone(want.key);
  v.type = want.type;
  // A condition of another type matches nothing, and this is not reported as an error.
  if (want.type != qov::PBT_INT32 && want.type != qov::PBT_STRING) return 0;
  if (int32_t rc = qov::getAttributes(child, 1, &v); rc < 0) return rc;
  // A child that lacks the attribute, or holds it in another type, is simply no match, so the
  // search goes on.
  if (v.status == qov::PBS_NOTSET || v.type != want.type) return 0;
  if (want.type == qov::PBT_INT32) *match = v.value.i32 == want.value.i32;
  else
    *match = v.tail.text && want.tail.text &&
             wzstcom(v.tail.text, v.value.n.count, want.tail.text, want.value.n.count) == 0;
  return 0;
}

int32_t optsFindChild(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 2 || argv[0].type != qov::PBT_STRING) return qov::kInternal;
  // The last argument receives the result. With argc 2 the search is by class name alone; with
  // argc 3, argv[1] is a condition on an attribute and argv[2] the result.
  pblk& out = argv[argc - 1];
  // Cleared before anything can fail, so a search without a match returns 0 with a null item.
  out = qov::pbObject(qov::A_ITEM, nullptr);
  HostObject* list = nullptr;
  if (int32_t rc = readChildren(o, &list); rc < 0 || !list) return rc;
  int32_t count = 0;
  if (int32_t rc = countOf(list, &count); rc < 0) return rc;
  Held it;
  pblk slot = qov::pbObject(0, nullptr);
  int32_t rc = wobmth(list, nullptr, qov::M_GETITERATOR, 1, &slot);
  it.object = static_cast<HostObject*>(slot.value.p);
  if (rc < 0 || count < 1) return rc;
  if (!it.object) return qov::kNoMemory;
  const char* cls = argv[0].tail.text ? argv[0].tail.text : "";
  int32_t cls_len = argv[0].value.n.count;
  for (int32_t i = 0; i < count; ++i) {
    pblk cur = qov::pbObject(qov::A_ITERITEM, nullptr);
    if (rc = qov::getAttributes(it.object, 1, &cur); rc < 0) return rc;
    auto* child = static_cast<HostObject*>(cur.value.p);
    int32_t name_len = 0;
    const char* name = child ? classNameOf(child, &name_len) : nullptr;
    bool match = name && wzstcom(name, name_len, cls, cls_len) == 0;
    // The condition is tested only on children of the wanted class, and the first child that
    // passes both tests wins.
    if (match && argc > 2)
      if (rc = matches(child, argv[1], &match); rc < 0) return rc;
    if (match) {
      out = qov::pbObject(qov::A_ITEM, child);
      return 0;
    }
    // The iterator is not moved past the last child.
    if (i + 1 < count)
      if (rc = wobmth(it.object, nullptr, qov::M_NEXT, 0, nullptr); rc < 0) return rc;
  }
  return 0;
}

// The children log their own failures (as StgComponent's scriptOutChildren leaves them).
int32_t optsScriptOutChildren(HostObject* o, void*, int32_t, int32_t argc, pblk* argv) {
  HostObject* list = nullptr;
  if (int32_t rc = readChildren(o, &list); rc < 0 || !list) return rc;
  // At most 10 of the caller's arguments are passed on to the children.
  pblk args[2] = {qov::pbInt32(qov::A_METHOD, M_SCRIPTOUT), qov::pbList(qov::A_ARGS, argc < 10 ? argc : 10, argv)};
  return wobmth(list, nullptr, qov::M_FOREACH, 2, args);
}

// The list ends at the 0. optsRestoreChunk accepts only A_CHILDREN, so an atom added here needs a
// matching case there.
constexpr int16_t kOptsLists[] = {qov::A_CHILDREN, 0};

int32_t optsChunk(HostObject* o, qov::PersistStream* s, void* store) {
  if (int32_t rc = xyswrit(s, "s", kOptsMarker); rc < 0) return rc;
  Held it;
  // One iterator, created here and not taken from a list, serves each list the loop writes.
  if (int32_t rc = createCollection(o, "ListIterator", 12, &it.object); rc < 0) return rc;
  for (const int16_t* atom = kOptsLists; *atom > 0; ++atom) {
    HostObject* list = nullptr;
    pblk v = qov::pbObject(*atom, nullptr);
    int32_t rc = qov::getAttributes(o, 1, &v);
    // A list that is unset or cannot be read is left out without a mark, as each list carries its
    // own atom. A block without children stores just kOptsMarker and PERSIST_END.
    if (rc != 0 || v.status == qov::PBS_NOTSET || v.type != qov::PBT_OBJECT) continue;
    // Only a list the object holds is written.
    if (!(list = static_cast<HostObject*>(v.value.p))) continue;
    if (rc = xyswrit(s, "s", *atom); rc < 0) return rc;
    if (rc = persistAnyList(it.object, s, store, list, &yrdstpb); rc < 0) return rc;
  }
  return xyswrit(s, "s", qov::PERSIST_END);
}

int32_t optsPersist(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  pblk version = qov::pbString(qov::A_VERSION, kOptsVersion, len32(kOptsVersion));
  // The version must be on the object before the parent writes its part, because optsRestoreChunk
  // looks for it as soon as the parent has restored.
  if (int32_t rc = qov::setAttributes(o, 1, &version); rc < 0) return logged(rc);
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_PERSISTYOURSELF, argc, argv); rc < 0) return logged(rc);
  if (argc < 1 || !argv[0].value.p) return logged(qov::kInternal);
  return logged(optsChunk(o, static_cast<qov::PersistStream*>(argv[0].value.p), argc > 1 ? argv[1].value.p : nullptr));
}

int32_t optsRestoreChunk(HostObject* o, const RestoreArgs& a) {
  pblk version = qov::pbString(qov::A_VERSION, nullptr, 0);
  if (int32_t rc = qov::getAttributes(o, 1, &version); rc < 0) return rc;
  // The version may come back as a string or as an skey, and either form counts if it is not
  // empty.
  bool stored = version.status != qov::PBS_NOTSET &&
                ((version.type == qov::PBT_STRING && version.value.n.count > 0) ||
                 (version.type == qov::PBT_SKEY && version.value.skey));
  // Stored before the version existed: no part of this class follows.
  if (!stored) return 0;
  int16_t tag = 0;
  if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
  if (tag != kOptsMarker) return qov::kBadTag;
  // Reads tag and list pairs until the end mark, so a chunk with no list at all is valid.
  for (;;) {
    if (int32_t rc = readInt16(a.cursor, &tag); rc < 0) return rc;
    if (tag == qov::PERSIST_END) return 0;
    if (tag != qov::A_CHILDREN) return qov::kBadTag;
    // A child list this one replaces stays with the owner pool.
    if (int32_t rc = restoreList(o, a, qov::A_CHILDREN); rc < 0) return rc;
  }
}

int32_t optsRestore(HostObject* o, void* ctx, int32_t, int32_t argc, pblk* argv) {
  // This must run first: it restores the version attribute that decides whether a chunk follows at
  // all.
  if (int32_t rc = wobmth(o, ctxOf(ctx)->parent, M_RESTOREYOURSELF, argc, argv); rc < 0) return logged(rc);
  RestoreArgs a;
  if (int32_t rc = restoreArgs(argc, argv, &a); rc < 0) return logged(rc);
  return logged(optsRestoreChunk(o, a));
}

}  // namespace

// The 4 equals the number of kAxisMethods entries not marked true, six less two. In kAxisTypeOpts
// the 7 relates to the nine entries of kOptsMethods in the same way.
constexpr ClassRow kAxis = {"STGAXIS", "TEMPLATE.STGCOMPONENT", kAxisMethods, 4, kAxisAttrs, 280, Destructor::Silent,
                            {.options = kAxisOptions, .booleans = kAxisBooleans, .element_name = "StatAxis",
                             .sub_type = &axisSubType, .kind_atom = 3630, .clear = false, .end_order = "TF"}};
constexpr ClassRow kAxisTypeOpts = {"STGAXISTYPEOPTS", "TEMPLATE.TEMPLATE", kOptsMethods, 7, kOptsAttrs, 248,
                                    Destructor::Silent,
                                    {.options = kOptsOptions, .booleans = kOptsBooleans,
                                     .element_name = "StatAxisTypeOpts", .parent_call = false, .end_order = "BF",
                                     .own_children = true}};

namespace {
constexpr MethodBind kAxisBinds[] = {
    {3, &sharedNew}, {183, &axisPersist}, {184, &axisRestore}, {3365, &scriptOutOf<kAxis>}, {4, &deleteOf<kAxis>},
};
// Methods 3439, 3364 and 4158 go to this class's own child handlers, which all work on the list
// under A_CHILDREN.
constexpr MethodBind kOptsBinds[] = {
    {3, &sharedNew},         {4, &deleteOf<kAxisTypeOpts>}, {183, &optsPersist},          {184, &optsRestore},
    {3365, &scriptOutOf<kAxisTypeOpts>}, {3439, &optsScriptOutChildren}, {3364, &optsAddChild}, {4158, &optsFindChild},
};
}  // namespace

int32_t stgaxis(qov::ClassRequest** request) { return handle(request, kAxis, kAxisBinds); }
int32_t stgaxto(qov::ClassRequest** request) { return handle(request, kAxisTypeOpts, kOptsBinds); }

}  // namespace xob::stmt
