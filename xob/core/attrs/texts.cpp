// Value texts and template variables: escaping for the markup document, typed values as
// texts, the template symbol table's constants and data columns, dynamic variables, valid
// names and name literals, hexadecimal Unicode literals and the growable text buffer.
#include <cstdarg>
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/attrs/local.h"
#include "xob/core/yrd.h"

using qov::pblk;

namespace {

// Produces the texts that go into the markup document and answers questions about the variables
// behind them. A name is looked up in the dynamic stores or in the template symbol table, its
// value becomes a counted text or an interned skey, and texts bound for the document pass through
// the sink's escapeText. Counted texts carry no NUL, and many results point at characters owned by
// a store, the sink or the value itself. Several functions return 0 with a null result to say that
// there is nothing to use, so callers must test the result as well as the status. The buffer
// functions at the end need the same pool throughout a buffer's life.
constexpr int16_t kEscapeFlagA = 442, kEscapeFlagB = 917, kEscapedText = 915;
// Blocks that are freed in this code use kBlockFlags for both the allocation and the release.
// kExactFlags is for the block that pblkToStr2 hands to its caller.
constexpr int64_t kBlockFlags = 8194, kExactFlags = 8192;
constexpr int32_t kNameKind = 3, kNameWidth = 32;

// One escapeText call and the read of its result.
int32_t escapeOnce(qov::HostObject* sink, const char* text, int32_t length, const char** out, int32_t* out_len) {
  // The call itself returns only a status; the escaped text is fetched from the sink as an
  // attribute afterwards. A result that is not a string gives length 0.
  pblk a[3] = {qov::pbString(0, text, length), qov::pbInt32(kEscapeFlagA, 1), qov::pbInt32(kEscapeFlagB, 0)};
  if (int32_t rc = wobmth(sink, nullptr, qov::M_ESCAPETEXT, 3, a); rc < 0) return rc;
  pblk r = qov::pbString(kEscapedText, nullptr, 0);
  if (int32_t rc = qov::getAttributes(sink, 1, &r); rc < 0) return rc;
  *out = r.tail.text;
  *out_len = r.type == qov::PBT_STRING && r.tail.text ? r.value.n.count : 0;
  return 0;
}

// Code -1 is the underscore and -2 the plain period; the letters follow from -3, where 62 + 3 = 65
// is 'A', down to -28, where 62 + 28 = 90 is 'Z'.
char missingChar(double d) {
  int32_t c = qov::missingCode(d);
  return c == -1 ? '_' : c == -2 ? '.' : static_cast<char>(62 - c);
}

// The text of a typed value: texts point at their own characters, numbers are formatted
// into work (at least 33 bytes).
int32_t valueText(void* store, const pblk* v, char* work, int32_t work_cap, const char** text, int32_t* len) {
  double number = 0;
  switch (v->type) {
    // The text points into the value block itself, so it lasts only as long as v does.
    case qov::PBT_CHAR: *text = &v->value.c; *len = 1; return 0;
    case qov::PBT_CSTRING: *text = v->value.cs; *len = wzstlen(v->value.cs); return 0;
    case qov::PBT_STRING: *text = v->tail.text; *len = v->tail.text ? v->value.n.count : 0; return 0;
    case qov::PBT_SKEY: return yrdgstr(store, v->value.skey, text, len);
    case qov::PBT_INT16: number = v->value.i16; break;
    case qov::PBT_INT32: number = v->value.i32; break;
    case qov::PBT_INT64: number = static_cast<double>(v->value.i64); break;
    case qov::PBT_DOUBLE: number = v->value.d; break;
    // A boolean leaves as the number 0 or 1, formatted like any other number.
    case qov::PBT_BOOL: number = v->tail.b != 0; break;
    default: {
      // The two bytes of the unknown type code become the insert of the error message.
      char code[2];
      std::memcpy(code, &v->type, 2);
      wrmksub(1, code, 2);
      return qov::kBadValueType;
    }
  }
  *text = work;
  // Missing values are caught before formatting and give a single character, without the blank
  // padding that formatted numbers have.
  if (qov::isMissing(number)) {
    work[0] = missingChar(number);
    *len = 1;
    return 0;
  }
  *len = xob::formatNumber(number, work, work_cap);
  return 0;
}

}  // namespace

namespace xob {

int32_t formatNumber(double number, char* out, int32_t capacity) {
  // The format pads on the right to 32 characters, so 5 yields "5" and 31 blanks; with the NUL
  // that makes the 33 bytes asked for. It also keeps six significant digits: 1234567 becomes
  // 1.23457e+06.
  int32_t n = xpsstr(out, capacity, "%-32g", number);
  return n < 0 ? 0 : n;
}

int32_t internGlobal(const char* text, int32_t length, qov::Skey* out) {
  char small[256];
  char* t = small;
  // yrdtxt takes a NUL-terminated text, so one byte is reserved: 255 characters still fit on the
  // stack, 256 need a block.
  if (length >= static_cast<int32_t>(sizeof small)) {
    t = static_cast<char*>(vmalcp_handler(qov::gcb()->global_pool, static_cast<uint64_t>(length) + 1, kBlockFlags));
    if (!t) return qov::kNoMemory;
  }
  if (length > 0) std::memcpy(t, text, static_cast<size_t>(length));
  t[length > 0 ? length : 0] = 0;
  *out = yrdtxt(t);
  if (t != small) vmfree_handler(qov::gcb()->global_pool, t, length + 1, kBlockFlags);
  // A null skey from the store is reported as a lack of memory, so a return of 0 guarantees a
  // usable skey.
  return *out ? 0 : qov::kNoMemory;
}

// A null table or name counts as not found without a call. Status 0 with a value that is no record
// leaves *record null, which is why callers test both.
int32_t lookupSymbol(qov::HostObject* table, qov::Skey name, const qov::SymbolRecord** record) {
  *record = nullptr;
  if (!table || !name) return qov::kNotFound;
  pblk a[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, nullptr)};
  int32_t rc = wobmth(table, nullptr, qov::M_GET, 2, a);
  if (rc == 0 && a[1].type == qov::PBT_RECORD) *record = static_cast<const qov::SymbolRecord*>(a[1].value.p);
  return rc;
}

// Anything other than -1, 0 and 1 is a column, so a binding value added later would count as one
// too.
bool isColumnBinding(int32_t binding) { return binding != -1 && binding != 0 && binding != 1; }

// The skey of a constant's value text: numbers as "%-32g", texts as they are.
int32_t constantSkey(const qov::SymbolRecord* r, qov::Skey* out) {
  *out = nullptr;
  // Null with status 0 means there is no constant text, for instance a numeric constant whose
  // value is not a double. An skey in the record is passed on as it is; the other values are
  // interned in the global store.
  const pblk& v = r->constant;
  if (r->binding == qov::kBindNumConst && v.type == qov::PBT_DOUBLE) {
    char num[33];
    int32_t n = formatNumber(v.value.d, num, sizeof num);
    return internGlobal(num, n, out);
  }
  if (r->binding == qov::kBindCharConst) {
    if (v.type == qov::PBT_SKEY) *out = v.value.skey;
    else if (v.type == qov::PBT_STRING) return internGlobal(v.tail.text, v.tail.text ? v.value.n.count : 0, out);
  }
  return 0;
}

int32_t copyText(const char* text, int32_t length, char* out, int32_t capacity) {
  int32_t n = length < capacity ? length : capacity;
  if (n <= 0) return 0;
  // memmove allows the source and the destination to overlap.
  std::memmove(out, text, static_cast<size_t>(n));
  return n;
}

bool stripQuotes(const char** text, int32_t* length) {
  const char* t = *text;
  int32_t n = *length;
  // The two-character text '' is accepted and becomes empty. Only the outer pair goes; doubled
  // quotes inside the text stay doubled.
  if (n < 2 || (t[0] != '"' && t[0] != '\'') || t[n - 1] != t[0]) return false;
  *text = t + 1;
  *length = n - 2;
  return true;
}

}  // namespace xob

// Replaces *text and *length with the escaped result. On failure both keep their old values, and
// an empty text returns at once without a call to the sink.
int32_t cleanString(qov::HostObject* sink, int32_t dest_kind, const char** text, int32_t* length) {
  if (*length <= 0) return 0;
  const char* out = nullptr;
  int32_t out_len = 0;
  if (int32_t rc = escapeOnce(sink, *text, *length, &out, &out_len); rc < 0) return rc;
  if (dest_kind == xob::kDestDoubleEscape && out_len > 0) {
    // The first result came from the sink, so it is copied before the same sink is asked to escape
    // again; otherwise the input of the second call could be overwritten while it is read.
    qov::MemoryPool* pool = sink->pool ? sink->pool : qov::gcb()->global_pool;
    int64_t cap = static_cast<int64_t>(out_len) + 64;
    auto* copy = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(cap), kBlockFlags));
    if (!copy) return qov::kNoMemory;
    std::memcpy(copy, out, static_cast<size_t>(out_len));
    int32_t rc = escapeOnce(sink, copy, out_len, &out, &out_len);
    vmfree_handler(pool, copy, cap, kBlockFlags);
    if (rc < 0) return rc;
  }
  *text = out;
  *length = out_len;
  return 0;
}

int32_t varKeyToCleanString(qov::Skey key, void* store, qov::HostObject* sink, int32_t dest_kind, int16_t escape,
                            const char** text, int32_t* length) {
  qov::Skey upper = nullptr;
  // Upper-casing comes before escaping, so that what escapeText writes is not upper-cased itself.
  if (int32_t rc = xob::upperSkey(key, store, &upper); rc < 0) return rc;
  if (int32_t rc = yrdgstr(store, upper, text, length); rc < 0) return rc;
  return escape ? cleanString(sink, dest_kind, text, length) : 0;
}

namespace xob {

int32_t upperSkey(qov::Skey key, void* store, qov::Skey* out) {
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &n); rc < 0) return rc;
  // The stored text is shared by every holder of the skey: upper-case a copy and intern it.
  char small[256];
  char* copy = small;
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  // No NUL is needed here because yrdstxt takes a length, so a text of exactly 256 characters
  // still fits on the stack.
  if (n > static_cast<int32_t>(sizeof small)) {
    copy = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(n), kBlockFlags));
    if (!copy) return qov::kNoMemory;
  }
  if (n > 0) std::memcpy(copy, t, static_cast<size_t>(n));
  if (n > 0) wzstrup(copy, n);
  int32_t rc = yrdstxt(store, copy, n, out);
  if (copy != small) vmfree_handler(pool, copy, n, kBlockFlags);
  return rc;
}

}  // namespace xob

// Cuts a text longer than capacity without reporting it and writes no NUL; *length is the number
// of characters stored.
int32_t pblkToStr(void* store, const pblk* value, int32_t capacity, char* buffer, int32_t* length) {
  char work[64];
  const char* t = nullptr;
  int32_t n = 0;
  *length = 0;
  if (int32_t rc = valueText(store, value, work, sizeof work, &t, &n); rc < 0) return rc;
  *length = xob::copyText(t, n, buffer, capacity);
  return 0;
}

int32_t pblkToStr2(void* store, const pblk* value, qov::MemoryPool* pool, char** text, int32_t* length) {
  char work[64];
  const char* t = nullptr;
  int32_t n = 0;
  *text = nullptr;
  *length = 0;
  if (int32_t rc = valueText(store, value, work, sizeof work, &t, &n); rc < 0) return rc;
  // An empty text still gets a block of one byte, so *text is non-null on success. The block
  // belongs to the caller, who must release it to the same pool with its real size, the larger of
  // *length and 1.
  auto* block = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(n > 0 ? n : 1), kExactFlags));
  if (!block) return qov::kNoMemory;
  if (n > 0) std::memcpy(block, t, static_cast<size_t>(n));
  *text = block;
  *length = n;
  return 0;
}

// The result tells whether the table has the name, while *is_column tells whether it is bound to a
// data column. A failed lookup also reads as 0.
int32_t isStatVar(qov::HostObject* table, qov::Skey name, int16_t* is_column) {
  const qov::SymbolRecord* r = nullptr;
  int32_t rc = xob::lookupSymbol(table, name, &r);
  if (is_column) *is_column = rc == 0 && r && xob::isColumnBinding(r->binding);
  return rc == 0 ? 1 : 0;
}

int32_t isStatConstVar(qov::HostObject* table, qov::Skey name, qov::Skey* constant, int16_t* kind_plus1) {
  const qov::SymbolRecord* r = nullptr;
  if (constant) *constant = nullptr;
  if (kind_plus1) *kind_plus1 = 0;
  int32_t rc = xob::lookupSymbol(table, name, &r);
  if (rc == 0 && r && r->binding != qov::kBindIgnored) {
    // Shifted by one so that 0 can mean that there is no binding to report: binding 0 gives 1 and
    // binding 1 gives 2.
    if (kind_plus1) *kind_plus1 = static_cast<int16_t>(r->binding + 1);
    qov::Skey k = nullptr;
    if (int32_t crc = xob::constantSkey(r, &k); crc < 0) return crc;
    if (constant) *constant = k;
  }
  // An ignored name still returns 1, with the kind at 0 and the constant null.
  return rc == 0 ? 1 : 0;
}

// Returns 1 for an expression with a constant value, 0 for a name that is not found or is no
// expression, -1 for an ignored name or one without a record, and -2 for an expression without a
// constant. Even with 1, *constant is null when constantSkey finds no text.
int32_t isStatConstExpr(qov::HostObject* table, qov::Skey name, qov::Skey* constant) {
  const qov::SymbolRecord* r = nullptr;
  if (constant) *constant = nullptr;
  if (xob::lookupSymbol(table, name, &r) != 0) return 0;
  if (!r || r->binding == qov::kBindIgnored) return -1;
  if (r->kind != qov::kTermExpression) return 0;
  if (r->constant.type == qov::PBT_NONE) return -2;
  qov::Skey k = nullptr;
  if (int32_t rc = xob::constantSkey(r, &k); rc < 0) return rc;
  if (constant) *constant = k;
  return 1;
}

// The first store that has a value decides, even if the value is no text: the search then stops
// with *out null. The status is 0 in every case, so callers look only at *out.
int32_t lookupDynVar(qov::Skey name, qov::HostObject* const* stores, int32_t count, qov::Skey* out) {
  *out = nullptr;
  for (int32_t i = 0; stores && i < count; ++i) {
    if (!stores[i]) continue;
    pblk v{};
    yrdscvl(&v, stores[i], name, 1);
    if (v.type == qov::PBT_NONE) continue;
    if (v.type == qov::PBT_SKEY) *out = v.value.skey;
    else if (v.type == qov::PBT_STRING) xob::internGlobal(v.tail.text, v.tail.text ? v.value.n.count : 0, out);
    return 0;
  }
  return 0;
}

int32_t isDynVar(qov::Skey name, qov::HostObject* const* stores, int32_t count, qov::HostObject* table,
                 int16_t* is_column) {
  qov::Skey value = nullptr;
  lookupDynVar(name, stores, count, &value);
  // A dynamic value is taken as the name of a variable, one step deep. Without one, the name
  // itself is looked up in the table.
  return isStatVar(table, value ? value : name, is_column);
}

namespace {

// The shared tail of the two dynamic resolvers: a literal (as decided by the caller) or the
// text of the name's dynamic value, escaped when not empty.
int32_t resolveDyn(qov::Skey key, qov::HostObject* const* stores, int32_t count, void* store, qov::HostObject* sink,
                   int32_t dest_kind, bool (*literal)(const char**, int32_t*), const char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &n); rc < 0) return rc;
  // The callback may change t and n: stripQuotes narrows them to the text inside the quotes,
  // isFormatName leaves them alone. If it refuses, the key is a dynamic variable name, and one
  // without a value gives an empty result, not its own name. Quotes inside a dynamic value are
  // kept.
  if (!literal(&t, &n)) {
    qov::Skey value = nullptr;
    lookupDynVar(key, stores, count, &value);
    t = nullptr;
    n = 0;
    if (value)
      if (int32_t rc = yrdgstr(store, value, &t, &n); rc < 0) return rc;
  }
  if (n <= 0) return 0;
  if (int32_t rc = cleanString(sink, dest_kind, &t, &n); rc < 0) return rc;
  *text = t;
  *length = n;
  return 0;
}

// A period anywhere marks a literal format, so "8.2" is used as written while "MYFMT" is looked up
// as a dynamic variable.
bool isFormatName(const char** t, int32_t* n) { return wzstpos(*t, *n, '.') >= 0; }

}  // namespace

int32_t resolveDynAsCleanConstStr(qov::Skey key, qov::HostObject* const* stores, int32_t count, void* store,
                                  qov::HostObject* sink, int32_t dest_kind, const char** text, int32_t* length) {
  return resolveDyn(key, stores, count, store, sink, dest_kind, &xob::stripQuotes, text, length);
}

int32_t resolveDynAsFormat(qov::Skey key, qov::HostObject* const* stores, int32_t count, void* store,
                           qov::HostObject* sink, int32_t dest_kind, const char** text, int32_t* length) {
  return resolveDyn(key, stores, count, store, sink, dest_kind, &isFormatName, text, length);
}

int32_t makeZname(qov::Skey key, void* store, qov::Skey* out) {
  *out = nullptr;
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &n); rc < 0) return rc;
  // Already a valid name: *out stays null with status 0, which tells the caller to keep the
  // original key.
  if (znamver(t, n, kNameKind)) return 0;
  char field[kNameWidth];
  // zname works in place on a field of fixed width, so the text is padded with blanks and cut at
  // 32 characters. The padding is stripped again before interning.
  std::memset(field, ' ', sizeof field);
  xob::copyText(t, n, field, kNameWidth);
  if (int32_t rc = zname(field, kNameWidth, kNameKind); rc < 0) return rc;
  return yrdstxt(store, field, wzstrip(field, kNameWidth), out);
}

int32_t makeNLiteral(qov::Skey key, void* store, qov::Skey* out) {
  *out = nullptr;
  const char* t = nullptr;
  int32_t n = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &n); rc < 0) return rc;
  if (znamver(t, n, kNameKind)) return 0;
  // Sized from the text: every quote may double, plus the two quotes and the "n".
  int64_t cap = 2 * static_cast<int64_t>(n) + 3;
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  auto* lit = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(cap), kBlockFlags));
  if (!lit) return qov::kNoMemory;
  int32_t w = 0;
  lit[w++] = '\'';
  for (int32_t i = 0; i < n; ++i) {
    lit[w++] = t[i];
    if (t[i] == '\'') lit[w++] = '\'';
  }
  lit[w++] = '\'';
  lit[w++] = 'n';
  int32_t rc = yrdstxt(store, lit, w, out);
  vmfree_handler(pool, lit, cap, kBlockFlags);
  return rc;
}

// Recognises quoted digits followed by x or X. For '41'x the length is 5, *digits points at 41,
// *count is 5 - 3 = 2 and the result is 128. A result of 0 means another kind of text and leaves
// both outputs untouched. digits may be null, count may not.
int32_t checkUnicodeHexLiteral(const char* text, int32_t length, const char** digits, int32_t* count) {
  if (!text || length <= 3) return 0;
  const qov::GlobalControlBlock* g = qov::gcb();
  char q = text[0];
  if ((q != '"' && q != '\'') || text[length - 2] != q ||
      g->upcase[static_cast<uint8_t>(text[length - 1])] != 'X')
    return 0;
  // At most six digits are accepted, as 6 + 3 = 9 characters. A longer literal returns -2 with the
  // whole text as output, before its digits are looked at.
  if (length >= 10) {
    if (digits) *digits = text;
    *count = length;
    return -2;
  }
  if (digits) *digits = text + 1;
  *count = length - 3;
  // When a character is no hexadecimal digit, -1 is returned with the outputs already set to the
  // text between the quotes.
  for (int32_t i = 1; i < length - 2; ++i)
    if (!(g->char_class[static_cast<uint8_t>(text[i])] & qov::kClassHexDigit)) return -1;
  return 128;
}

// Empties the buffer and makes sure of the capacity; a larger block is kept. The old contents are
// not carried over, so the old block can be freed before the new one is requested. The struct must
// hold valid fields, such as a capacity of 0, before the first call.
int32_t stgInitBuffer(xob::StgBuffer* b, uint32_t capacity, qov::MemoryPool* pool) {
  if (b->capacity < capacity) {
    if (b->capacity > 0) vmfree_handler(pool, b->data, b->capacity, kBlockFlags);
    b->data = static_cast<char*>(vmalcp_handler(pool, capacity, kBlockFlags));
    b->capacity = b->data ? capacity : 0;
    if (!b->data) {
      b->used = 0;
      return qov::kNoMemory;
    }
  }
  b->used = 0;
  return 0;
}

int32_t stgExtendBuffer(xob::StgBuffer* b, uint32_t additional, qov::MemoryPool* pool) {
  if (b->used > 0) {
    // Grows to exactly what is needed: with 10 bytes used and a capacity of 16, 4 more fit as they
    // are, while 10 more resize it to 20. The sum is 64-bit so that it cannot wrap around.
    uint64_t need = static_cast<uint64_t>(b->used) + additional;
    if (need <= b->capacity) return 0;
    void* grown = need > UINT32_MAX ? nullptr : xmrealc(pool, b->data, b->capacity, static_cast<int64_t>(need), kBlockFlags);
    if (!grown) {
      // On failure the buffer is released and its contents are lost, so the caller must not go on
      // using data.
      stgFreeBuffer(b, pool);
      return qov::kNoMemory;
    }
    b->data = static_cast<char*>(grown);
    b->capacity = static_cast<uint32_t>(need);
    return 0;
  }
  // Nothing is in use, so there is no text to preserve and a fresh block replaces one that is too
  // small.
  if (b->capacity < additional) {
    if (b->capacity > 0) vmfree_handler(pool, b->data, b->capacity, kBlockFlags);
    b->data = static_cast<char*>(vmalcp_handler(pool, additional, kBlockFlags));
    b->capacity = b->data ? additional : 0;
    if (!b->data) {
      b->used = 0;
      return qov::kNoMemory;
    }
  }
  b->used = 0;
  return 0;
}

// Leaves an empty buffer that stgInitBuffer can fill again; a second call frees nothing.
int32_t stgFreeBuffer(xob::StgBuffer* b, qov::MemoryPool* pool) {
  if (b->capacity > 0 && b->data) vmfree_handler(pool, b->data, b->capacity, kBlockFlags);
  b->capacity = 0;
  b->used = 0;
  b->data = nullptr;
  return 0;
}

int32_t my_Concat(void* strops, char* destination, int32_t capacity, int32_t* out_length, ...) {
  auto* ops = static_cast<qov::StringOps*>(strops);
  // Returns before *out_length is written, so the caller must not read the length after this
  // status.
  if (!ops || !ops->ops || !ops->ops->concat) return qov::kUnsupported;
  va_list ap;
  va_start(ap, out_length);
  int32_t rc = ops->ops->concat(ops, destination, capacity, out_length, ap);
  va_end(ap);
  return rc;
}

// Writes at destination itself and does not search for an end, so the caller passes the current
// write position and the room left there. In the single-byte case *out_length counts only the
// bytes of this call.
int32_t stgAppendString(char* destination, int32_t capacity, int32_t* out_length, const char* text,
                        int32_t length) {
  const qov::EncodingDesc* enc = qov::gcb()->encoding;
  if (enc && enc->multibyte) {
    // The variable arguments are not checked by the compiler, so their order and types must match
    // what concat reads. The casts make the two nulls pass as pointers, not as integers.
    return my_Concat(wztxgsmh(), destination, capacity, out_length, static_cast<void*>(nullptr),
                     static_cast<void*>(nullptr), 0, 1, text, length);
  }
  *out_length = xob::copyText(text, length, destination, capacity);
  // A text that was cut keeps the part that fitted, and the status tells the caller so.
  return *out_length < length ? xob::kTextCut : 0;
}
