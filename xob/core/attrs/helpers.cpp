// Attribute helpers: one option value becomes one bag entry name = text. Each family
// (numbers, integers, texts, sizes, constants or variables) is one check table walked by
// thin entry points; a refused value is one template warning and result 0.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/attrs/local.h"
#include "xob/core/values.h"

using qov::pblk;

namespace xob {

// A null text is sent as an empty string of length 0, so the entry is still added, with no text.
// The result of the bag's add method goes straight back, and the callers in this file treat a
// negative one as an error.
int32_t addEntry(qov::HostObject* bag, const char* name, int32_t name_len, const char* text, int32_t text_len) {
  pblk a[2] = {qov::pbString(0, name, name_len), qov::pbString(0, text ? text : "", text ? text_len : 0)};
  return wobmth(bag, nullptr, qov::M_ADD, 2, a);
}

// The name is upper-cased for the message under a limit of 80 characters, or 79 when terminated is
// set. The closing NUL is written in both cases, so text must have room for one character more
// than the limit.
WarnName::WarnName(const char* name, int32_t name_len, bool terminated) {
  length = stgUpcaseCopyBuf(name, name_len, text, terminated ? 79 : 80);
  text[length] = 0;
}

}  // namespace xob

namespace {

using xob::WarnName;

// ---- numbers ------------------------------------------------------------------------
enum class DblRule { Any, Pos, NonMiss, Range };
struct DblCheck {
  int32_t warning;  // 0: every number is accepted
  bool limits;      // the warning carries low and high
};
// The table is indexed by the numeric value of DblRule, so its rows must stay in the order of the
// enumerators. A new rule needs a row here and a case in acceptDbl.
constexpr DblCheck kDblChecks[] = {
    {0, false},                   // Any
    {xob::W_NOTPOSDBL, false},    // Pos: not missing, above 0
    {xob::W_MISSINGDBL, false},   // NonMiss
    {xob::W_DBLRANGE, true},      // Range: not missing, low <= number <= high
};

// Missing is tested before any comparison, so a missing number passes only under Any. Both bounds
// of Range are inclusive: with low 0 and high 1, the numbers 0 and 1 pass and 1.5 is refused. Pos
// refuses 0.
bool acceptDbl(DblRule rule, double v, double low, double high) {
  switch (rule) {
    case DblRule::Any: return true;
    case DblRule::Pos: return !qov::isMissing(v) && v > 0;
    case DblRule::NonMiss: return !qov::isMissing(v);
    case DblRule::Range: return !qov::isMissing(v) && v >= low && v <= high;
  }
  return false;
}

// The low and high arguments matter only for Range; the other entry points pass 0 for both. A
// refusal returns 0, so the caller carries on and the bag simply lacks this entry.
int32_t addCheckedDbl(DblRule rule, qov::HostObject* bag, const char* name, int32_t len, double v, double low,
                      double high) {
  if (!acceptDbl(rule, v, low, high)) {
    const DblCheck& c = kDblChecks[static_cast<int>(rule)];
    WarnName n(name, len);
    // The limits are passed only to the message that has places for them, so the limits flag in
    // the table must agree with the message text.
    if (c.limits) stgLog(c.warning, n.length, n.text, v, low, high);
    else stgLog(c.warning, n.length, n.text, v);
    return 0;
  }
  char text[33];
  int32_t tl = xob::formatNumber(v, text, sizeof text);
  return xob::addEntry(bag, name, len, text, tl);
}

// A number given as a text: read it, or warning 885 with the NUL-ended name and the text.
int32_t readNumber(const char* name, int32_t len, const char* text, int32_t tl, double* out) {
  // A zero result from xfxin means the text was read. The return value 1 below means only that the
  // warning has been given; addDblFromText turns it into 0.
  if (xfxin(text, tl, out) == 0) return 0;
  WarnName n(name, len, true);
  stgLog(xob::W_NOTNUMBER, n.text, tl, text);
  return 1;
}

// The text is fetched, read as a number and then checked against the rule, so a bad value gets one
// warning. Under Pos, "abc" stops at the not-a-number warning, while "-3" is read and then refused
// by addCheckedDbl.
int32_t addDblFromText(DblRule rule, qov::HostObject* bag, const char* name, int32_t len, void* store,
                       qov::Skey key, double low, double high) {
  const char* t = nullptr;
  int32_t tl = 0;
  // Only a failed fetch of the stored text is returned as an error; a text that is unsuitable is
  // not.
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  double v = 0;
  if (readNumber(name, len, t, tl, &v) != 0) return 0;
  return addCheckedDbl(rule, bag, name, len, v, low, high);
}

// ---- integers -----------------------------------------------------------------------
enum class IntRule { Any, Pos, ZPos, Range };
// Indexed by IntRule, so the order must match the enumerators. The leading 0 is for Any, which
// refuses nothing and so never reaches the warning.
constexpr int32_t kIntWarnings[] = {0, xob::W_NOTPOSINT, xob::W_NEGINT, xob::W_INTRANGE};

int32_t addCheckedInt(IntRule rule, qov::HostObject* bag, const char* name, int32_t len, int32_t v, int32_t low,
                      int32_t high) {
  // Zero separates the two sign rules: Pos refuses it and ZPos takes it. Range includes both of
  // its ends.
  bool ok = rule == IntRule::Any || (rule == IntRule::Pos && v > 0) || (rule == IntRule::ZPos && v >= 0) ||
            (rule == IntRule::Range && v >= low && v <= high);
  if (!ok) {
    WarnName n(name, len);
    int32_t w = kIntWarnings[static_cast<int>(rule)];
    if (rule == IntRule::Range) stgLog(w, n.length, n.text, v, low, high);
    else stgLog(w, n.length, n.text, v);
    return 0;
  }
  // Twelve bytes hold the longest 32-bit integer, "-2147483648", which has 11 characters, and a
  // closing NUL.
  char text[12];
  return xob::addEntry(bag, name, len, text, wzcichr(v, text));
}

// ---- texts --------------------------------------------------------------------------
// The type entry: name_type = kind text.
int32_t addTypeEntry(qov::HostObject* bag, const char* name, int32_t len, const char* kind) {
  char field[86];
  int32_t n = wzstcat(field, -86, -1, 2, name, len, "_type", 5);
  return xob::addEntry(bag, field, n, kind, wzstlen(kind));
}

// The module's escape for an entry written without a document at hand: the markup
// characters become the entities the document uses; other texts stay as they are.
int32_t addEscapedEntry(qov::HostObject* bag, const char* name, int32_t len, const char* t, int32_t tl) {
  // A text that is empty or has none of the five characters goes to the bag directly, without a
  // buffer being set up.
  if (tl <= 0 || wzstcsp(t, tl, "<>&\"'", 5) < 0) return xob::addEntry(bag, name, len, t, tl);
  xob::StgBuffer b{};
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  // The longest entities, for the two quote characters, take 6 bytes, so six times the input
  // length is enough and the loop needs no room check. For "a<b" 18 bytes are reserved and 6 are
  // used: 1 + 4 + 1.
  if (stgInitBuffer(&b, static_cast<uint32_t>(tl) * 6, pool) < 0) return qov::kNoMemory;
  // Each character is judged alone, so an entity already present in the text is escaped again:
  // "&amp;" comes out as "&amp;amp;".
  for (int32_t i = 0; i < tl; ++i) {
    const char* e = nullptr;
    switch (t[i]) {
      case '<': e = "&lt;"; break;
      case '>': e = "&gt;"; break;
      case '&': e = "&amp;"; break;
      case '"': e = "&quot;"; break;
      case '\'': e = "&apos;"; break;
    }
    if (!e) {
      b.data[b.used++] = t[i];
      continue;
    }
    int32_t el = wzstlen(e);
    std::memcpy(b.data + b.used, e, static_cast<size_t>(el));
    b.used += static_cast<uint32_t>(el);
  }
  // The entry is added before the buffer is freed, because the text passed on is the buffer's own
  // memory.
  int32_t rc = xob::addEntry(bag, name, len, b.data, static_cast<int32_t>(b.used));
  stgFreeBuffer(&b, pool);
  return rc;
}

int32_t addCleanText(qov::HostObject* bag, const char* name, int32_t len, void* store, qov::HostObject* sink,
                     int32_t dest, int16_t strip, qov::Skey key, bool typed) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  // Quotes come off before cleanString runs, so stripQuotes sees the text as stored. The result
  // also picks the type entry: "String" if quotes were removed, otherwise "Keyword", which
  // includes every call with strip 0.
  bool stripped = strip && xob::stripQuotes(&t, &tl);
  if (int32_t rc = cleanString(sink, dest, &t, &tl); rc < 0) return rc;
  int32_t rc = xob::addEntry(bag, name, len, t, tl);
  if (rc >= 0 && typed) addTypeEntry(bag, name, len, stripped ? "String" : "Keyword");
  return rc;
}

// ---- sizes --------------------------------------------------------------------------
// A converted size truncated toward zero, held to the 32-bit range.
int32_t truncated(double v) { return v >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(v); }

// Parses and converts one size: the parser's non-zero result, else 0 with *out.
int32_t convertSize(const char* text, int32_t tl, bool points, double base, double res, double* out) {
  qov::SizeRecord size{};
  *out = 0;
  // A non-zero parser result leaves *out at 0, so the caller never sees a leftover value.
  if (int32_t rc = yrdgtsiz(text, tl, &size, 0); rc != 0) return rc;
  // A bare number is taken to be in the unit of the result: "12" means 12 points when points are
  // wanted and 12 pixels otherwise.
  if (size.unit == qov::kUnitNone) size.unit = points ? qov::kUnitPt : qov::kUnitPx;
  *out = points ? gtptsz(&size, base, 0, 0, res) : gtpixsz(&size, base, 0, 0, res);
  return 0;
}

int32_t addSize(qov::HostObject* bag, const char* name, int32_t len, const char* t, int32_t tl, bool points,
                double base, double res) {
  double v = 0;
  int32_t rc = convertSize(t, tl, points, base, res, &v);
  // Two cases share this warning but not the result: a text the parser rejects returns the
  // parser's own code, while a size that converts to less than zero returns 0.
  if (rc != 0 || v < 0) {
    WarnName n(name, len);
    stgLog(xob::W_BADSIZE, n.length, n.text, tl, t);
    return rc;
  }
  char text[12];
  // The fraction is dropped, not rounded, so a converted 12.9 is written as 12. Negative sizes
  // have already been refused, so the text has at most 10 digits.
  return xob::addEntry(bag, name, len, text, wzcichr(truncated(v), text));
}

}  // namespace

namespace xob {
// Shared with the style helpers (addSEALengthAttribute).
int32_t addSizeEntry(qov::HostObject* bag, const char* name, int32_t len, const char* t, int32_t tl, bool points,
                     double base, double res) {
  return addSize(bag, name, len, t, tl, points, base, res);
}
}  // namespace xob

int32_t addDblAttribute(qov::HostObject* bag, const char* name, int32_t len, double v) {
  return addCheckedDbl(DblRule::Any, bag, name, len, v, 0, 0);
}
int32_t addPosDblAttribute(qov::HostObject* bag, const char* name, int32_t len, double v) {
  return addCheckedDbl(DblRule::Pos, bag, name, len, v, 0, 0);
}
int32_t addNonMissDblAttribute(qov::HostObject* bag, const char* name, int32_t len, double v) {
  return addCheckedDbl(DblRule::NonMiss, bag, name, len, v, 0, 0);
}
// The bounds come before the value here, but after it in addCheckedDbl. All three are doubles, so
// a swapped call would still compile.
int32_t addRangeDblAttribute(qov::HostObject* bag, const char* name, int32_t len, double low, double high, double v) {
  return addCheckedDbl(DblRule::Range, bag, name, len, v, low, high);
}
int32_t addDblFromSkeyAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store, qov::Skey key) {
  return addDblFromText(DblRule::Any, bag, name, len, store, key, 0, 0);
}
int32_t addPosDblFromSkeyAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store, qov::Skey key) {
  return addDblFromText(DblRule::Pos, bag, name, len, store, key, 0, 0);
}

int32_t addScExprRangeDblAttribute(qov::HostObject* bag, const char* name, int32_t len, qov::HostObject* table,
                                   void* store, qov::Skey key, double low, double high) {
  qov::Skey constant = nullptr;
  // Result 1 replaces the key with the constant's key. Results -2 and -1 both end with nothing
  // added and 0 returned, the first with a warning. With any other result the key's own text is
  // read as the number.
  switch (isStatConstExpr(table, key, &constant)) {
    case 1: key = constant; break;
    case -2: stgLog(xob::W_NOVALUE, len, name); return 0;
    case -1: return 0;
    default: break;
  }
  return addDblFromText(DblRule::Range, bag, name, len, store, key, low, high);
}

int32_t addIntAttribute(qov::HostObject* bag, const char* name, int32_t len, int32_t v) {
  return addCheckedInt(IntRule::Any, bag, name, len, v, 0, 0);
}
int32_t addPosIntAttribute(qov::HostObject* bag, const char* name, int32_t len, int32_t v) {
  return addCheckedInt(IntRule::Pos, bag, name, len, v, 0, 0);
}
int32_t addZPosIntAttribute(qov::HostObject* bag, const char* name, int32_t len, int32_t v) {
  return addCheckedInt(IntRule::ZPos, bag, name, len, v, 0, 0);
}
// As in addRangeDblAttribute, the value is the last argument and is moved ahead of the bounds in
// the call below.
int32_t addRangeIntAttribute(qov::HostObject* bag, const char* name, int32_t len, int32_t low, int32_t high, int32_t v) {
  return addCheckedInt(IntRule::Range, bag, name, len, v, low, high);
}

int32_t addSkeyAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store, qov::Skey key) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  // There is no sink argument, so the local escape is used in place of cleanString.
  return addEscapedEntry(bag, name, len, t, tl);
}

int32_t addCleanSkeyAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store,
                              qov::HostObject* sink, int32_t dest, int16_t strip, qov::Skey key) {
  return addCleanText(bag, name, len, store, sink, dest, strip, key, false);
}
int32_t addCleanSkeyTypedAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store,
                                   qov::HostObject* sink, int32_t dest, int16_t strip, qov::Skey key) {
  return addCleanText(bag, name, len, store, sink, dest, strip, key, true);
}

int32_t addAttrTypeInfo(qov::HostObject* bag, int32_t kind, int16_t keyword, const char* name, int32_t len) {
  // The tests run in order: 7 is a data column, any other non-zero kind counts as numeric, and the
  // keyword flag is looked at only for kind 0.
  const char* text = kind == 7 ? "Variable" : kind != 0 ? "Numeric" : keyword ? "Keyword" : "String";
  return addTypeEntry(bag, name, len, text);
}

int32_t addZPosNumListAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store, qov::Skey key) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  const char* cur = t;
  int32_t left = tl;
  while (left > 0) {
    const char* tok = nullptr;
    int32_t n = stgGetNextToken(&cur, &left, &tok, nullptr);
    if (n == 0) continue;
    double v = 0;
    if (xfxin(tok, n, &v) != 0 || qov::isMissing(v) || v < 0) {
      WarnName w(name, len);
      // One bad token drops the whole attribute, and the warning shows the full list, not the
      // token.
      stgLog(xob::W_BADNUMLIST, w.length, w.text, tl, t);
      return 0;
    }
  }
  return xob::addEntry(bag, name, len, t, tl);
}

int32_t addBoolOptAttribute(qov::HostObject* bag, const char* name, int32_t len, const uint8_t* bits, int32_t bit) {
  // A null bit array or a negative bit number counts as off. Off is written out as "false", so the
  // entry is present either way.
  bool on = bits && bit >= 0 && qov::boolBit(bits, bit);
  return on ? xob::addEntry(bag, name, len, "true", 4) : xob::addEntry(bag, name, len, "false", 5);
}

int32_t addLengthAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store, int16_t points,
                           double base, double res, qov::Skey key) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  return addSize(bag, name, len, t, tl, points != 0, base, res);
}

// Gives the number itself and touches no bag. Unlike addSize it logs nothing and hands a negative
// size back to the caller, who has to check for it. Note that out stands between base and res.
int32_t resolveLength(const char* text, int32_t tl, int16_t points, double base, double* out, double res) {
  return convertSize(text, tl, points != 0, base, res, out);
}

int32_t addLengthListAttribute(qov::HostObject* bag, const char* name, int32_t len, void* store, double base,
                               qov::Skey key, double res) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  xob::StgBuffer out{};
  const char* cur = t;
  int32_t left = tl;
  int32_t rc = 0;
  while (left > 0) {
    const char* tok = nullptr;
    char delim = ' ';
    int32_t n = stgGetNextToken(&cur, &left, &tok, &delim);
    if (n == 0) continue;
    // Starts as the length of the number alone and grows only if a unit token follows.
    int32_t size_len = n;
    // A number followed by a unit token ("20 pt") is one size.
    if (delim == ' ' && tok[n - 1] >= '0' && tok[n - 1] <= '9' && left > 0) {
      // The position is saved because the next token may be another size. In "10 20" the second
      // token starts with a digit, so the walk goes back and reads 20 on its own turn.
      const char* save = cur;
      int32_t save_left = left;
      const char* unit = nullptr;
      char ud = ' ';
      int32_t un = stgGetNextToken(&cur, &left, &unit, &ud);
      uint8_t c0 = un > 0 ? static_cast<uint8_t>(unit[0]) : 0;
      if (ud == ' ' && un > 0 && ((qov::gcb()->char_class[c0] & qov::kClassLetter) || c0 == '%')) {
        // The length runs from the start of the number to the end of the unit, blanks between them
        // included: 5 for "20 pt". This needs both tokens to point into the same stored text.
        size_len = static_cast<int32_t>(unit + un - tok);
      } else {
        cur = save;
        left = save_left;
      }
    }
    double v = 0;
    // Lists are always converted to pixels, so a bare number in a list is a pixel count.
    int32_t prc = convertSize(tok, size_len, false, base, res, &v);
    if (prc != 0 || v < 0) {
      WarnName w(name, len);
      stgLog(xob::W_BADNUMLIST, w.length, w.text, tl, t);
      stgFreeBuffer(&out, pool);
      return prc;
    }
    // The buffer is set up at the first good size, so a list without any tokens allocates nothing
    // and adds no entry.
    if (out.capacity == 0 && stgInitBuffer(&out, 64, pool) < 0) return qov::kNoMemory;
    // One item needs at most 11 characters, a blank and 10 digits, so 13 free bytes cover it.
    if (out.capacity - out.used < 13) {
      // The fill count is kept across the extension and put back, so the next size is written
      // right after the earlier ones.
      uint32_t used = out.used;
      if (stgExtendBuffer(&out, out.capacity, pool) < 0) return qov::kNoMemory;
      out.used = used;
    }
    // The blank goes before every size but the first: converted sizes 10 and 20.7 give "10 20".
    if (out.used > 0) out.data[out.used++] = ' ';
    out.used += static_cast<uint32_t>(wzcichr(truncated(v), out.data + out.used));
  }
  if (out.used > 0) rc = xob::addEntry(bag, name, len, out.data, static_cast<int32_t>(out.used));
  stgFreeBuffer(&out, pool);
  return rc;
}
