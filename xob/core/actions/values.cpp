// Option value actions: sizes, quoted texts, colours and style references, names that may be
// dynamic variables, band names of dependent plots, deprecated keywords, entry item kinds and
// the scatter-matrix defaults. Each value is interned in the template's text pool and
// recorded in the SOURCE token list; a value always goes to the current object.
#include <cstdio>
#include <cctype>
#include <cstring>

#include "xob/core/actions/actions.h"
#include "xob/core/attrs/attrs.h"

namespace xob {

using qov::pblk;

namespace {

constexpr int32_t kBandTwice = qov::st(0x80122007), kBadColor = qov::st(0x801223e7),
                  kBadQuote = qov::st(0x801223ee), kUnreadable = qov::st(0x80000000);
constexpr int16_t A_ITEMKIND = 4184;

// Deprecated option keywords and their replacements.
constexpr const char* kDeprecatedKeys[4] = {"MERGE", "SKIN", "X", "Y"};
// Paired with kDeprecatedKeys by index, so SKIN at index 1 maps to DATASKIN and X at index 2 to
// CATEGORY; keep both arrays in step.
constexpr const char* kDeprecatedValues[4] = {"MERGEDLEGEND", "DATASKIN", "CATEGORY", "RESPONSE"};

// Takes an explicit length, so callers can pass a slice of a token that has no terminating NUL. A
// negative result is a failure.
int32_t intern(Act& a, const char* text, int32_t length, qov::Skey* out) {
  return yrdstxt(a.sg->base.text_pool, text, length, out);
}

int32_t record(Act& a, qov::Skey text) { return addItem(a.c->tokens, qov::pbSkey(qov::A_ITEM, text)); }

// Asks the current object which option is being given a value and returns its attribute number in
// *atom, which stays untouched when the call fails.
int32_t optionOf(Act& a, int32_t* atom) {
  pblk out = qov::pbInt32(0, 0);
  if (int32_t rc = wobmth(a.c->current, nullptr, M_CURRENTOPTION, 1, &out); rc < 0) return rc;
  *atom = out.value.i32;
  return 0;
}

// Stores an interned text under whichever option the current object reports. An option number of
// zero or less means no option is open, which is an internal error and not a user mistake.
int32_t setOption(Act& a, qov::Skey text) {
  int32_t atom = 0;
  if (int32_t rc = optionOf(a, &atom); rc < 0) return rc;
  if (atom <= 0) return internalError(a, 67);
  pblk v = qov::pbSkey(static_cast<int16_t>(atom), text);
  return qov::setAttributes(a.c->current, 1, &v);
}

// Resets pointer and length together, because append continues from *len: a stale length would
// make the next value start in the middle of nothing. A null buffer is accepted.
void freeBuffer(Act& a, char** buf, int32_t* len) {
  if (*buf) vmfree_handler(a.c->pool, *buf, 0, 0);
  *buf = nullptr;
  *len = 0;
}

// Grows *buf from the context's pool and advances *len to the new total. The buffer outlives the
// action, which is how a value spread over several tokens is gathered.
int32_t append(Act& a, char** buf, int32_t* len, const char* text, int32_t n, char sep) {
  int32_t r = stgAppendItem(buf, *len, text, n, sep, a.c->pool);
  if (r < 0) return qov::kNoMemory;  // the buffer stays as it was
  *len = r;
  return 0;
}

// The token's value text, or its text as written; quotes stripped from a copy when quoted.
int32_t valueText(Act& a, char* out, int32_t size, int32_t* len) {
  const char* t = a.token->value ? a.token->value : a.token->text;
  int32_t n = a.token->value ? wzstlen(a.token->value) : a.token->length;
  // Equality is refused too, since the terminating NUL needs a place: a 64-byte buffer takes at
  // most 63 characters.
  if (!t || n >= size) return kUnreadable;
  std::memcpy(out, t, static_cast<size_t>(n));
  out[n] = 0;
  *len = n;
  return 0;
}

// Returns the length and points *out into the caller's text, without copying or terminating. 'ab'
// with its quotes has length 4 and gives 2; a lone quote character fails the n >= 2 test and is
// returned unchanged.
int32_t stripQuotes(const char* t, int32_t n, const char** out) {
  if (n >= 2 && (t[0] == '\'' || t[0] == '"') && t[n - 1] == t[0]) {
    *out = t + 1;
    return n - 2;
  }
  *out = t;
  return n;
}

// Maps the band name to the current object. A find result of 0 means the name is taken, so the
// first owner keeps it and the second gets kBandTwice.
int32_t registerBand(Act& a, qov::HostObject* map, qov::Skey name) {
  pblk find[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbInt32(0, 0)};
  if (wobmth(map, nullptr, qov::M_FIND, 2, find) == 0) return kBandTwice;
  pblk add[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbObject(qov::A_VALUE, a.c->current)};
  return wobmth(map, nullptr, qov::M_ADD, 2, add);
}

// Tells whether the next token begins with ':', meaning that the current one is the first half of
// a style reference. A missing parser or a failed lookup counts as no, so the value ends here.
bool referenceFollows(Act& a) {
  qov::ParserToken* next = nullptr;
  if (!a.c->parser || xttkpk(a.c->parser->scanner, 1, &next) < 0 || !next || !next->text) return false;
  return next->length > 0 && next->text[0] == ':';
}

}  // namespace

#define XOB_NEEDS_CURRENT(a) \
  if (!(a).c->current) return kNoCurrent

// Enters the name in band_refs, separate from the band_names map of actBandName, so one name may
// stand in both. Neither the token list nor an attribute is changed.
int32_t actModelBandName(Act& a) {
  XOB_NEEDS_CURRENT(a);
  const char* t = nullptr;
  int32_t n = stripQuotes(a.token->text, a.token->length, &t);
  qov::Skey name = nullptr;
  if (int32_t rc = intern(a, t, n, &name); rc < 0) return rc;
  return registerBand(a, a.c->band_refs, name);
}

int32_t actBandName(Act& a) {
  XOB_NEEDS_CURRENT(a);
  const int16_t atom = a.p1 == 0 ? 4440 : 4441;
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  const char* t = nullptr;
  int32_t n = stripQuotes(a.token->text, a.token->length, &t);
  qov::Skey name = nullptr;
  if (int32_t rc = intern(a, t, n, &name); rc < 0) return rc;
  // The object's former name leaves the map before the new one is registered. Otherwise giving the
  // same object the same name again would be refused as a duplicate. A former name that is no
  // longer in the map is tolerated.
  pblk old = qov::pbSkey(atom, nullptr);
  if (qov::getAttributes(a.c->current, 1, &old) >= 0 && old.status != qov::PBS_NOTSET && old.value.skey) {
    pblk rm = qov::pbSkey(qov::A_KEY, old.value.skey);
    if (int32_t rc = wobmth(a.c->band_names, nullptr, qov::M_REMOVE, 1, &rm); rc < 0 && qov::masked(rc) != qov::masked(qov::kNotFound))
      return rc;
  }
  if (int32_t rc = registerBand(a, a.c->band_names, name); rc < 0) return rc;
  pblk v = qov::pbSkey(atom, name);
  return qov::setAttributes(a.c->current, 1, &v);
}

int32_t actDeprecated(Act& a) {
  // The lookup table is built on first use and then kept in the context for later keywords.
  if (!a.c->deprecated)
    if (int32_t rc = initAArray(a.self, &a.c->deprecated, 4, kDeprecatedKeys, kDeprecatedValues); rc < 0) return rc;
  char word[64];
  // The word is cut at 63 characters to leave room for the NUL. Upper-casing and dropping trailing
  // '$' make it match the table keys: "x$" becomes X and finds CATEGORY.
  int32_t n = a.token->length < 63 ? a.token->length : 63;
  for (int32_t i = 0; i < n; ++i) word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(a.token->text[i])));
  while (n > 0 && word[n - 1] == '$') --n;
  word[n] = 0;
  pblk get[2] = {qov::pbString(qov::A_KEY, word, n), qov::pbString(qov::A_VALUE, nullptr, 0)};
  if (int32_t rc = wobmth(a.c->deprecated, nullptr, qov::M_GET, 2, get); rc < 0) return rc;
  // The replacement serves just the warning text; the token itself is left as written.
  if (a.p2 > 0)
    xpmrelg(qov::currentEnv(), &a.token->pos, a.token->length, 580, 1003, n, word, get[1].value.n.count,
            get[1].tail.text);
  return 0;
}

int32_t actItemKind(Act& a) {
  XOB_NEEDS_CURRENT(a);
  pblk v = qov::pbInt32(A_ITEMKIND, a.p1);
  return qov::setAttributes(a.c->current, 1, &v);
}

int32_t actDiagonal(Act& a) {
  XOB_NEEDS_CURRENT(a);
  if (int32_t rc = recordToken(a); rc < 0) return rc;
  char copy[64];
  int32_t n = 0;
  // A text too long for the copy is ignored, not refused; the token has already been recorded.
  if (valueText(a, copy, sizeof copy, &n) < 0) return 0;
  if (copy[0] == '\'' || copy[0] == '"') n = wzstrpq(copy, n);
  // The keyword is told apart by its length after unquoting: 9 selects 1570, and 6 selects 3662 or
  // 3663 depending on a leading N. Other lengths set nothing and still succeed.
  int16_t atom = n == 9 ? 1570 : n == 6 ? (copy[0] == 'N' || copy[0] == 'n' ? 3662 : 3663) : 0;
  if (!atom) return 0;
  pblk v = qov::pbInt16(atom, 1);
  return qov::setAttributes(a.c->current, 1, &v);
}

int32_t actEllipseDefaults(Act& a) {
  XOB_NEEDS_CURRENT(a);
  pblk v[3] = {qov::pbInt16(4456, 1), qov::pbSkey(qov::A_KIND, yrdtxt("MEAN")), qov::pbDouble(2935, 0.05)};
  // Set one by one, so a failure stops the loop and leaves the earlier defaults in place.
  for (pblk& x : v)
    if (int32_t rc = qov::setAttributes(a.c->current, 1, &x); rc < 0) return rc;
  return 0;
}

// Uses two buffers: piece_buf joins the halves of one reference with ':', and item_buf collects
// finished items separated by blanks. Parts A (p1 0, ':' follows) and B (p1 1) arrive in two calls
// and become the single item A:B.
int32_t actColorListItem(Act& a) {
  XOB_NEEDS_CURRENT(a);
  CompileCtx& c = *a.c;
  if (a.p1 == 0 && referenceFollows(a)) c.flags |= kRefContinues;
  if (int32_t rc = append(a, &c.piece_buf, &c.piece_len, a.token->text, a.token->length, ':'); rc < 0) return rc;
  // With a second half still to come, the piece stays buffered and the flag stays set for the next
  // call. A plain colour has no flag and is finished in this same call.
  if (a.p1 != 1 && (c.flags & kRefContinues)) return 0;
  qov::Skey piece = nullptr;
  int32_t rc = intern(a, c.piece_buf, c.piece_len, &piece);
  if (rc >= 0) rc = record(a, piece);
  const char* item = c.piece_buf;
  int32_t n = c.piece_len;
  char color[16];
  // Style references skip the colour check. An accepted colour enters the list in its
  // seven-character form, while the token list already holds the text as written.
  if (rc >= 0 && !(c.flags & kRefContinues) && a.p2 == 1) {
    int32_t len = 0;
    if (isValidColor(c.piece_buf, c.piece_len, a.sg->base.text_pool, color, &len) != 1) rc = kBadColor;
    item = color;
    n = len;
  }
  c.flags &= static_cast<uint8_t>(~kRefContinues);
  if (rc >= 0 && n > 0) rc = append(a, &c.item_buf, &c.item_len, item, n, ' ');
  // Freed after the append, because item may still point into piece_buf.
  freeBuffer(a, &c.piece_buf, &c.piece_len);
  return rc;
}

// Gathers a reference like actColorListItem, but directly in item_buf, since there is one value
// and no list. The text is recorded before a colour is normalised, so the token list keeps the
// written form.
int32_t actColorValue(Act& a) {
  XOB_NEEDS_CURRENT(a);
  CompileCtx& c = *a.c;
  if (a.p1 == 0 && referenceFollows(a)) c.flags |= kRefContinues;
  if (int32_t rc = append(a, &c.item_buf, &c.item_len, a.token->text, a.token->length, ':'); rc < 0) return rc;
  if (a.p1 != 1 && (c.flags & kRefContinues)) return 0;
  qov::Skey text = nullptr;
  int32_t atom = 0;
  int32_t rc = intern(a, c.item_buf, c.item_len, &text);
  if (rc >= 0) rc = record(a, text);
  if (rc >= 0) rc = optionOf(a, &atom);
  bool dynamic = false;
  // A complete reference is not tested for being dynamic. Otherwise a negative p2 forces dynamic,
  // 2 asks the symbol table, and other values try the text as a colour first and treat whatever is
  // not one as dynamic.
  if (rc >= 0 && !(c.flags & kRefContinues)) {
    if (a.p2 < 0) {
      dynamic = true;
    } else if (a.p2 == 2) {
      dynamic = isDynamic(c.symtab, text, nullptr) == 1;
    } else {
      char color[16];
      int32_t len = 0;
      if (isValidColor(c.item_buf, c.item_len, a.sg->base.text_pool, color, &len) == 1)
        rc = intern(a, color, len, &text);
      else
        dynamic = true;
    }
  }
  c.flags &= static_cast<uint8_t>(~kRefContinues);
  if (rc >= 0) rc = checkSetDynamic(a.c, text, atom, dynamic ? 2 : 0, 0, dynamic ? 1 : 0, 0, 3);
  freeBuffer(a, &c.item_buf, &c.item_len);  // also when refused: the next value starts afresh
  return rc;
}

int32_t actQuotedText(Act& a) {
  XOB_NEEDS_CURRENT(a);
  const qov::ParserToken& t = *a.token;
  qov::Skey text = nullptr;
  if (int32_t rc = intern(a, t.text, t.length, &text); rc < 0) return rc;
  if (int32_t rc = record(a, text); rc < 0) return rc;
  if (a.p1 != 1) {
    if (t.quote < 1 || t.quote > 3) return kBadQuote;
    const char q = t.quote == 2 ? '\'' : '"';
    // Searches between the outer quotes for the same quote character. 'it''s' has length 7, so the
    // 5 inner characters are scanned, the doubled quote is found and the text is rewritten.
    bool rewrite = t.quote == 3 || (t.length > 2 && std::memchr(t.text + 1, q, static_cast<size_t>(t.length - 2)));
    if (rewrite) {
      // Room for two quotes, the body and a NUL. With length 7 the size is 10, the body gets 8
      // bytes including its NUL, n is held to 7 and the closing quote lands at index 8 at the
      // latest.
      const int32_t size = t.length + 3;
      auto* b = static_cast<char*>(vmalcp_handler(a.c->pool, static_cast<uint64_t>(size), 8192));
      if (!b) return qov::kNoMemory;
      int32_t n = 0;
      int32_t rc = xtokstr(a.token, 0, b + 1, size - 2, &n) != 0 ? kUnreadable : 0;
      if (rc >= 0 && n > size - 3) n = size - 3;
      if (rc >= 0) {
        b[0] = '"';
        b[n + 1] = '"';
        rc = intern(a, b, n + 2, &text);
      }
      // Released before rc is tested, so a failed conversion or intern does not leak the block.
      vmfree_handler(a.c->pool, b, 0, 0);
      if (rc < 0) return rc;
    }
  }
  return setOption(a, text);
}

int32_t actSizePart(Act& a) {
  XOB_NEEDS_CURRENT(a);
  // A part with p1 0 is set off from the previous one by a blank; for other parts 0 is passed as
  // the separator.
  return append(a, &a.c->item_buf, &a.c->item_len, a.token->text, a.token->length, a.p1 == 0 ? ' ' : 0);
}

int32_t actSizeEnd(Act& a) {
  XOB_NEEDS_CURRENT(a);
  qov::Skey text = nullptr;
  // Without any preceding actSizePart the buffer is null, and an empty text is interned and set.
  int32_t rc = intern(a, a.c->item_buf ? a.c->item_buf : "", a.c->item_len, &text);
  if (rc >= 0) rc = setOption(a, text);
  if (rc >= 0) rc = record(a, text);
  // Runs on failure too, so the next size does not continue this one.
  freeBuffer(a, &a.c->item_buf, &a.c->item_len);
  return rc;
}

int32_t actRegisterName(Act& a) {
  char copy[256];
  int32_t n = 0;
  if (int32_t rc = valueText(a, copy, sizeof copy, &n); rc < 0) return rc;
  qov::Skey text = nullptr;
  if (int32_t rc = intern(a, copy, n, &text); rc < 0) return rc;
  pblk find[2] = {qov::pbSkey(0, text), qov::pbInt32(0, 0)};
  // A name already held keeps its first entry and counts as success. New names are stored with 1
  // when the symbol table calls them dynamic, else 0.
  if (wobmth(a.c->dyn_vars, nullptr, qov::M_FIND, 2, find) == 0) return 0;
  pblk add[2] = {qov::pbSkey(0, text), qov::pbInt16(0, static_cast<int16_t>(isDynamic(a.c->symtab, text, nullptr) == 1))};
  return wobmth(a.c->dyn_vars, nullptr, qov::M_ADD, 2, add);
}

namespace {

// The value as a name: interned, recorded, with the option it is given to.
int32_t recordedName(Act& a, qov::Skey* text, int32_t* atom) {
  char copy[256];
  int32_t n = 0;
  if (int32_t rc = valueText(a, copy, sizeof copy, &n); rc < 0) return rc;
  if (int32_t rc = intern(a, copy, n, text); rc < 0) return rc;
  if (int32_t rc = record(a, *text); rc < 0) return rc;
  return optionOf(a, atom);
}

}  // namespace

int32_t actNameOrDynamic(Act& a) {
  XOB_NEEDS_CURRENT(a);
  qov::Skey text = nullptr;
  int32_t atom = 0;
  if (int32_t rc = recordedName(a, &text, &atom); rc < 0) return rc;
  // Leaves the choice between constant and dynamic to checkSetDynamic, unlike actNameValue, which
  // decides for itself.
  return checkSetDynamic(a.c, text, atom, 7, a.p1 == 1, a.p2 == 1, static_cast<int16_t>(a.p3), 3);
}

int32_t actNameValue(Act& a) {
  XOB_NEEDS_CURRENT(a);
  qov::Skey text = nullptr;
  int32_t atom = 0;
  if (int32_t rc = recordedName(a, &text, &atom); rc < 0) return rc;
  // Any result other than 1, a failure included, makes the text a constant that is set directly on
  // the object.
  if (isDynamic(a.c->symtab, text, nullptr) != 1) {
    pblk v = qov::pbSkey(static_cast<int16_t>(atom), text);
    return qov::setAttributes(a.c->current, 1, &v);
  }
  return checkSetDynamic(a.c, text, atom, 2, 0, 1, 0, 3);
}

#undef XOB_NEEDS_CURRENT

}  // namespace xob
