// List-to-event writers: a list option becomes one item event per accepted item, sent while
// the writing object fills its bag. All text writers share one token loop; each writer is
// a row of what it does with a token.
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

struct Item {
  const char* name;
  int32_t length;
};

// One item event: {0 item name}, {A_TEXT text}[, {key2 text2}].
int32_t sendItem(qov::HostObject* sink, Item item, const char* text, int32_t tl, int16_t key2 = 0,
                 const char* t2 = nullptr, int32_t l2 = 0) {
  // All three parameters are built, but the third is sent only when key2 is non-zero. A key2 of 0
  // therefore means no second text, whatever t2 holds.
  pblk a[3] = {qov::pbString(0, item.name, item.length), qov::pbString(qov::A_TEXT, text ? text : "", text ? tl : 0),
               qov::pbString(key2, t2 ? t2 : "", t2 ? l2 : 0)};
  return wobmth(sink, nullptr, qov::M_SENDEVENT, key2 ? 3 : 2, a);
}

int32_t sendEscaped(qov::HostObject* sink, int32_t dest, Item item, const char* text, int32_t tl, int16_t key2 = 0,
                    const char* t2 = nullptr, int32_t l2 = 0) {
  // Only the first text is escaped. The second goes out as given, so callers pass a fixed word or
  // a text they have escaped themselves.
  if (int32_t rc = cleanString(sink, dest, &text, &tl); rc < 0) return rc;
  return sendItem(sink, item, text, tl, key2, t2, l2);
}

// What a writer sees of one token.
struct Token {
  // The text points into the stored list and is bounded by length, not by a NUL.
  const char* text;
  int32_t length;
  bool quoted;
};

// The context of one writer's walk; a handler returns a status (negative ends the list)
// and sets stop to end it without an error.
struct Walk {
  // The writers below fill this struct by position, so moving or inserting a field before
  // allow_missing would silently shift their arguments. The key is assigned by name after that.
  qov::HostObject* sink;
  int32_t dest;
  Item item;
  void* store;
  qov::HostObject* style = nullptr;
  const char* option = nullptr;
  int32_t option_len = 0;
  // Read only by numItem, which otherwise treats a missing number as a bad item.
  int16_t allow_missing = 0;
  qov::Skey key = nullptr;
  // The full list text, set by walkTokens before the first token is taken.
  const char* whole = nullptr;
  int32_t whole_len = 0;
  char prefix = 0;  // kpi bounds: a pending < or >
  bool stop = false;
  qov::MemoryPool* pool = qov::gcb()->global_pool;
};
using TokenFn = int32_t (*)(Walk& w, const Token& t);

// Empty tokens are passed on too, so each handler decides what they mean: strItem turns a quoted
// one into a marker, while styledItem and numItem skip them.
int32_t walkTokens(Walk& w, TokenFn fn) {
  if (int32_t rc = yrdgstr(w.store, w.key, &w.whole, &w.whole_len); rc < 0) return rc;
  const char* cur = w.whole;
  int32_t left = w.whole_len;
  int32_t rc = 0;
  while (left > 0 && !w.stop) {
    Token t{};
    char delim = ' ';
    t.length = stgGetNextToken(&cur, &left, &t.text, &delim);
    // Any delimiter other than a blank counts as a quote.
    t.quoted = delim != ' ';
    // Only a negative result breaks off the walk. Otherwise the walk returns the last handler's
    // result, or 0 for an empty list.
    if (rc = fn(w, t); rc < 0) return rc;
  }
  return rc;
}

// A text copied with one blank appended, in a block of the walk's pool.
struct Appended {
  // Owns its block and gives it back in the destructor, so a handler can return early on an error
  // without freeing by hand. The text must not be used after the object goes out of scope.
  xob::StgBuffer b{};
  qov::MemoryPool* pool;
  explicit Appended(qov::MemoryPool* p) : pool(p) {}
  ~Appended() { stgFreeBuffer(&b, pool); }
  int32_t make(const char* t, int32_t n, const char* tail, int32_t tail_len) {
    // One byte more than the two texts is reserved; it is not counted in used.
    if (int32_t rc = stgInitBuffer(&b, static_cast<uint32_t>(n + tail_len + 1), pool); rc < 0) return rc;
    // The length tests let a null pointer with length 0 through without a copy, which the name
    // copy in strNVPListToEvents relies on for its tail.
    if (n > 0) std::memcpy(b.data, t, static_cast<size_t>(n));
    if (tail_len > 0) std::memcpy(b.data + n, tail, static_cast<size_t>(tail_len));
    b.used = static_cast<uint32_t>(n + tail_len);
    return 0;
  }
};

int32_t strItem(Walk& w, const Token& t) {
  // A quoted empty item is sent as a single blank with the value "___EMPTY___", which sets it
  // apart from a real item, whose value is "OK".
  if (t.quoted && t.length == 0) return sendEscaped(w.sink, w.dest, w.item, " ", 1, qov::A_VALUE, "___EMPTY___", 11);
  // Unquoted tokens are escaped as well: the compiler drops list items' quotes, so a "<"
  // written in a template must not become markup.
  return sendEscaped(w.sink, w.dest, w.item, t.text, t.length, qov::A_VALUE, "OK", 2);
}

// The quotes themselves are gone by now, so the difference is carried by the kind and a trailing
// blank: Red is sent as "Red" with "Keyword", and "Red" in quotes as "Red " with "String".
int32_t keywordItem(Walk& w, const Token& t) {
  if (!t.quoted) return sendEscaped(w.sink, w.dest, w.item, t.text, t.length, qov::A_KIND, "Keyword", 7);
  Appended a(w.pool);
  if (int32_t rc = a.make(t.text, t.length, " ", 1); rc < 0) return rc;
  return sendEscaped(w.sink, w.dest, w.item, a.b.data, static_cast<int32_t>(a.b.used), qov::A_KIND, "String", 6);
}

int32_t kpiItem(Walk& w, const Token& t) {
  // A token starting with < or > sends no event; its first character waits for the next token. For
  // the tokens <, 50, 80 two events go out: 50 with the escaped < as its kind, and 80 with a
  // blank. A second sign in a row replaces the first, and one at the end of the list is dropped.
  if (t.length > 0 && (t.text[0] == '<' || t.text[0] == '>')) {
    w.prefix = t.text[0];
    return 0;
  }
  // Without a pending sign the kind is one blank, not an empty text.
  char kind[32] = {' '};
  int32_t kind_len = 1;
  if (w.prefix) {
    // cleanString redirects e to the escaped sign. That text is copied into kind before
    // sendEscaped calls cleanString again for the bound itself.
    const char* e = &w.prefix;
    int32_t el = 1;
    if (int32_t rc = cleanString(w.sink, w.dest, &e, &el); rc < 0) return rc;
    kind_len = xob::copyText(e, el, kind, sizeof kind);
    // Cleared so that the sign applies to one bound only.
    w.prefix = 0;
  }
  return sendEscaped(w.sink, w.dest, w.item, t.text, t.length, qov::A_KIND, kind, kind_len);
}

// Colour lists and style-attribute lists: a style reference is translated; a token with
// an attribute part the style does not know is refused; the rest is a colour (checked) or,
// for the style-attribute lists, taken as it stands.
int32_t styledItem(Walk& w, const Token& t, bool colors) {
  if (t.length == 0) return 0;
  // Both lengths are also read when isStyleElementOrAttr returns false: if both are above 0, the
  // token has the form of a reference but is not known to the style.
  int32_t el = 0, al = 0;
  char out[xob::kStyleRefCapacity];
  const char* text = t.text;
  int32_t tl = t.length;
  if (isStyleElementOrAttr(t.text, t.length, w.style, 1, &el, &al)) {
    int32_t n = 0;
    int32_t rc = transformStyleRefToV1(t.text, t.length, el, al, w.store, w.style, w.sink, out, sizeof out, &n);
    // A negative result ends the whole list. A positive one costs only this token, and the walk
    // goes on with the next.
    if (rc < 0) return rc;
    if (rc != 0) {
      stgLog(xob::W_BADSEAREF, t.length, t.text, w.option_len, w.option);
      return 0;
    }
    text = out;
    tl = n;
  } else if (el > 0 && al > 0) {
    stgLog(xob::W_BADSEAREF, t.length, t.text, w.option_len, w.option);
    return 0;
  } else if (colors) {
    int32_t n = 0;
    if (!isValidColor(t.text, t.length, w.store, out, &n)) {
      // The option comes first here and the token second, the reverse of the W_BADSEAREF calls
      // above.
      stgLog(xob::W_BADCOLOR, w.option_len, w.option, t.length, t.text);
      return 0;
    }
    text = out;
    tl = n;
  }
  // The text may point at the local array out, so it has to be sent before this function returns.
  return sendEscaped(w.sink, w.dest, w.item, text, tl);
}
int32_t colorItem(Walk& w, const Token& t) { return styledItem(w, t, true); }
int32_t styleAttrItem(Walk& w, const Token& t) { return styledItem(w, t, false); }

// A number in quotes is a bad item, even if its text could be read. MIN and MAX are tried only
// after the number test fails, and only where min_max allows them.
int32_t numItem(Walk& w, const Token& t, bool min_max) {
  if (t.length == 0) return 0;
  double v = 0;
  bool ok = !t.quoted && xfxin(t.text, t.length, &v) == 0 && (w.allow_missing || !qov::isMissing(v));
  // The text goes out as written, not reformatted. It has been read as a number, so it is sent
  // without an escape.
  if (ok) return sendItem(w.sink, w.item, t.text, t.length);
  if (min_max && !t.quoted && t.length == 3) {
    char up[3];
    // The word is matched without regard to case and sent in upper case, so "min" goes out as
    // "MIN".
    stgUpcaseCopyBuf(t.text, 3, up, 3);
    if (std::memcmp(up, "MIN", 3) == 0 || std::memcmp(up, "MAX", 3) == 0) return sendItem(w.sink, w.item, up, 3);
  }
  // The first bad item ends the list; the warning shows the whole list as stored.
  const char* whole = nullptr;
  int32_t whole_len = 0;
  if (int32_t rc = yrdgstr(w.store, w.key, &whole, &whole_len); rc < 0) return rc;
  stgLog(xob::W_BADNUMITEM, w.option_len, w.option, whole_len, whole);
  // Events already sent stay sent. For "1 2 x 4" the items 1 and 2 go out, x gives the warning and
  // 4 is never looked at. The result is 0, so the caller sees no error.
  w.stop = true;
  return 0;
}
int32_t plainNumItem(Walk& w, const Token& t) { return numItem(w, t, false); }
int32_t minMaxNumItem(Walk& w, const Token& t) { return numItem(w, t, true); }

}  // namespace

int32_t strListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store, int32_t dest,
                        qov::HostObject* sink) {
  Walk w{sink, dest, {item, item_len}, store};
  w.key = key;
  return walkTokens(w, &strItem);
}

int32_t strKeyWordListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store, int32_t dest,
                               qov::HostObject* sink) {
  Walk w{sink, dest, {item, item_len}, store};
  w.key = key;
  return walkTokens(w, &keywordItem);
}

int32_t kpiBoundsListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store, int32_t dest,
                              qov::HostObject* sink) {
  Walk w{sink, dest, {item, item_len}, store};
  w.key = key;
  return walkTokens(w, &kpiItem);
}

int32_t colorListToEvents(qov::Skey key, const char* item, int32_t item_len, const char* option, int32_t option_len,
                          void* store, qov::HostObject* style, int32_t dest, qov::HostObject* sink) {
  // The option name is passed only for the warnings; it is not part of the events.
  Walk w{sink, dest, {item, item_len}, store, style, option, option_len};
  w.key = key;
  return walkTokens(w, &colorItem);
}

int32_t styleElemAttrListToEvents(qov::Skey key, const char* item, int32_t item_len, const char* option,
                                  int32_t option_len, void* store, qov::HostObject* style, int32_t dest,
                                  qov::HostObject* sink) {
  Walk w{sink, dest, {item, item_len}, store, style, option, option_len};
  w.key = key;
  return walkTokens(w, &styleAttrItem);
}

// The unnamed 64-bit argument is ignored. The walk gets 0 as its dest, because numItem sends
// without cleanString and never reads it.
int32_t strNumListToEvents(qov::Skey key, const char* item, int32_t item_len, int16_t allow_missing,
                           const char* option, int32_t option_len, void* store, int64_t, qov::HostObject* sink) {
  Walk w{sink, 0, {item, item_len}, store, nullptr, option, option_len, allow_missing};
  w.key = key;
  return walkTokens(w, &plainNumItem);
}

int32_t strMinMaxNumListToEvents(qov::Skey key, const char* item, int32_t item_len, int16_t allow_missing,
                                 const char* option, int32_t option_len, void* store, int64_t,
                                 qov::HostObject* sink) {
  Walk w{sink, 0, {item, item_len}, store, nullptr, option, option_len, allow_missing};
  w.key = key;
  return walkTokens(w, &minMaxNumItem);
}

int32_t strNVPListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store, int32_t dest,
                           qov::HostObject* sink) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  const char* cur = t;
  int32_t left = tl;
  int32_t rc = 0;
  Appended name(qov::gcb()->global_pool);
  // Each round takes two tokens from the same position, first a name and then its value. The event
  // carries the name as its text and the value under A_VALUE.
  while (left > 0) {
    const char* n = nullptr;
    const char* v = nullptr;
    int32_t nl = stgGetNextNameToken(&cur, &left, &n);
    int32_t vl = stgGetNextToken(&cur, &left, &v, nullptr);
    // Both texts are escaped; the name's escape is copied before the value's is made.
    if (rc = cleanString(sink, dest, &n, &nl); rc < 0) return rc;
    if (rc = name.make(n, nl, nullptr, 0); rc < 0) return rc;
    if (rc = cleanString(sink, dest, &v, &vl); rc < 0) return rc;
    // Both texts are already escaped, so this calls sendItem; sendEscaped would escape the name a
    // second time.
    rc = sendItem(sink, {item, item_len}, name.b.data, static_cast<int32_t>(name.b.used), qov::A_VALUE, v, vl);
    if (rc < 0) return rc;
  }
  return rc;
}

namespace xob {

int32_t writeVarItems(qov::HostObject* names, qov::HostObject* const* stores, int32_t count, void* store,
                      qov::HostObject* table, qov::HostObject* sink, int32_t dest, int16_t escape,
                      qov::HostObject* out_list, qov::HostObject* out_map, int32_t* out_count, const char* item,
                      int32_t item_len) {
  // No list object means no items, which is not an error.
  if (!names) return 0;
  pblk n = qov::pbInt32(qov::A_COUNT, 0);
  if (int32_t rc = qov::getAttributes(names, 1, &n); rc < 0) return rc;
  int32_t rc = 0;
  // The list is indexed from 1, up to the count just read from it.
  for (int32_t i = 1; i <= n.value.i32; ++i) {
    pblk a[2] = {qov::pbInt32(qov::A_INDEX, i), qov::pbSkey(qov::A_ITEM, nullptr)};
    // A positive result ends the walk quietly with the events sent so far, and a negative one is
    // returned as an error.
    if (int32_t grc = wobmth(names, nullptr, qov::M_GET, 2, a); grc != 0) return grc < 0 ? grc : rc;
    qov::Skey name = a[1].value.skey;
    qov::Skey value = nullptr;
    // A listed name may stand for another one: if the stores hold a value for it, that value is
    // the column name from here on, including in out_list and out_map.
    lookupDynVar(name, stores, count, &value);
    if (value) name = value;
    const qov::SymbolRecord* r = nullptr;
    // Names that are unknown or not bound to a column are passed over without a warning.
    if (lookupSymbol(table, name, &r) != 0 || !r || !isColumnBinding(r->binding)) continue;
    if (out_list) {
      pblk e = qov::pbSkey(qov::A_ITEM, name);
      if (rc = wobmth(out_list, nullptr, qov::M_ADD, 1, &e); rc < 0) return rc;
    }
    if (out_map) {
      // The map holds the zero-based place in the source list, and skipped names count. If A and C
      // are columns and B is not, the list A B C gives A 0 and C 2, while out_list receives just A
      // and C.
      pblk e[2] = {qov::pbSkey(qov::A_KEY, name), qov::pbInt32(qov::A_ITEM, i - 1)};
      if (rc = wobmth(out_map, nullptr, qov::M_ADD, 2, e); rc < 0) return rc;
    }
    const char* t = nullptr;
    int32_t tl = 0;
    if (rc = varKeyToCleanString(name, store, sink, dest, escape, &t, &tl); rc < 0) return rc;
    // The counter is added to, not set, so the caller must give it a starting value. It goes up
    // before the event is sent, so an item whose event fails is already counted.
    if (out_count) ++*out_count;
    pblk ev[3] = {qov::pbString(0, item, item_len), qov::pbInt32(qov::A_EMPTYELEM, 1), qov::pbString(qov::A_VALUE, t, tl)};
    if (rc = wobmth(sink, nullptr, qov::M_SENDEVENT, 3, ev); rc < 0) return rc;
  }
  return rc;
}

}  // namespace xob

// The three outputs are optional and independent of each other. A null pointer skips that output,
// and the events are the same either way.
int32_t scriptVarListItems(qov::HostObject* names, qov::HostObject* const* stores, int32_t count, void* store,
                           qov::HostObject* table, qov::HostObject* sink, int32_t dest, int16_t escape,
                           qov::HostObject* out_list, qov::HostObject* out_map, int32_t* out_count, const char* item,
                           int32_t item_len) {
  return xob::writeVarItems(names, stores, count, store, table, sink, dest, escape, out_list, out_map, out_count,
                            item, item_len);
}
