// Style references (element:attribute) checked against the graph's style and translated
// into the renderer's names through the markup document's tag set, the colour check, and
// the four attribute helpers that take a reference or a literal.
#include <cstring>

#include "frame/method.h"
#include "frame/text.h"
#include "host/atoms.h"
#include "host/services.h"
#include "host/status.h"
#include "xob/core/attrs/attrs.h"
#include "xob/core/attrs/local.h"

using qov::pblk;

namespace {

// Turns style references and literals held as skeys into entries of an attribute bag. A helper
// reads its text and first tests it against the style; a text whose element the style defines is
// lower-cased, translated through two maps of the sink's tag set and added. The element goes
// first, because its translated name decides which colour attribute is written. Once a text counts
// as a reference it is not retried as a literal: a failed translation ends in a warning. Other
// texts go on to the colour or size check where the helper allows a literal. A refused value is
// mostly logged and answered with 0, not with an error.
enum class Category { None, Fill, Text, Line, Marker };

struct AttrRow {
  Category category;
  bool graph_data;
  const char* color;
  const char* contrast;
};
// Order matters: colorRow returns the last row by index when nothing else matches, so a new row
// belongs before it and the index there has to follow.
constexpr AttrRow kColorAttrs[] = {
    {Category::Fill, false, "fillColor", "fillColor"},   {Category::Text, false, "textColor", "textColor"},
    {Category::Line, false, "lineColor", "lineColor"},   {Category::Marker, false, "markerColor", "markerColor"},
    {Category::None, true, "color", "altColor"},          {Category::None, false, "fillColor", "lineColor"},
};

// A category other than None decides alone; graph_data only tells the two None rows apart. None
// with graph_data gives color/altColor, None without it gives fillColor/lineColor.
const AttrRow& colorRow(Category c, bool graph_data) {
  for (const AttrRow& r : kColorAttrs)
    if (r.category == c && (c != Category::None || r.graph_data == graph_data)) return r;
  return kColorAttrs[5];
}

// Looks for the words anywhere in the translated element name. The first hit in table order wins,
// so a name holding both "Fill" and "Text" counts as Fill.
Category categoryOf(const char* name, int32_t n) {
  struct {
    const char* word;
    Category c;
  } constexpr kWords[] = {{"Fill", Category::Fill}, {"Text", Category::Text}, {"Line", Category::Line},
                          {"Marker", Category::Marker}};
  for (const auto& w : kWords)
    if (wzstndx(name, n, w.word, wzstlen(w.word)) >= 0) return w.c;
  return Category::None;
}

// The tag set's map under key, or null (then logged once with its text).
int32_t tagMap(qov::HostObject* tags, const char* key, const char* missing, qov::HostObject** out) {
  *out = nullptr;
  int32_t kl = wzstlen(key);
  pblk has[2] = {qov::pbString(qov::A_KEY, key, kl), qov::pbInt32(qov::A_VALUE, 0)};
  // Without a tag set no call is made and rc stays 0, which leads to the same logged answer 1 as a
  // tag set that lacks the key. Callers thus tell three results apart: negative for a failed call,
  // 1 for no map, 0 with *out set.
  int32_t rc = tags ? wobmth(tags, nullptr, qov::M_CONTAINS, 2, has) : 0;
  if (rc < 0) return rc;
  if (!tags || has[1].value.i32 == 0) {
    wrmksub(1, missing, wzstlen(missing));
    xprrlog(0, xob::kNoStyleMap);
    return 1;
  }
  pblk get[2] = {qov::pbString(qov::A_KEY, key, kl), qov::pbObject(qov::A_VALUE, nullptr)};
  if (rc = wobmth(tags, nullptr, qov::M_GET, 2, get); rc < 0) return rc;
  *out = static_cast<qov::HostObject*>(get[1].value.p);
  return 0;
}

// get on a map of texts; a name the map lacks translates to an empty text.
int32_t mapName(qov::HostObject* map, const char* text, int32_t n, const char** out, int32_t* out_len) {
  *out = "";
  *out_len = 0;
  if (!map) return 0;
  pblk a[2] = {qov::pbString(qov::A_KEY, text, n), qov::pbString(qov::A_VALUE, nullptr, 0)};
  int32_t rc = wobmth(map, nullptr, qov::M_GET, 2, a);
  // The status is compared in masked form, and a missing name is no failure: the texts stay empty
  // as set above.
  if (qov::masked(rc) == qov::masked(qov::kNotFound)) return 0;
  if (rc < 0) return rc;
  if (rc == 0 && a[1].type == qov::PBT_STRING && a[1].tail.text) {
    *out = a[1].tail.text;
    *out_len = a[1].value.n.count;
  }
  return rc;
}

// Collects the translated text piece by piece in the caller's buffer, without a closing NUL. A
// piece that does not fit is dropped whole and sets overflow; a shorter piece may still follow it,
// so the contents count only while overflow is false.
struct Out {
  char* buf;
  int32_t cap;
  int32_t used = 0;
  bool overflow = false;
  void put(const char* t, int32_t n) {
    if (n <= 0) return;
    if (n > cap - used) {
      overflow = true;
      return;
    }
    std::memcpy(buf + used, t, static_cast<size_t>(n));
    used += n;
  }
};

// A lower-cased copy of a reference, on the stack for short ones.
struct LowerCopy {
  // Holds texts of up to 128 bytes; no NUL is stored, so exactly 128 still fits. Because text may
  // point into this array, the object has to stay where it was built.
  char small[128];
  char* text = small;
  int32_t length;
  qov::MemoryPool* pool = qov::gcb()->global_pool;
  LowerCopy(const char* t, int32_t n) : length(n) {
    if (n > static_cast<int32_t>(sizeof small))
      text = static_cast<char*>(vmalcp_handler(pool, static_cast<uint64_t>(n), 8194));
    // A failed allocation leaves text null, which the user of the copy has to test before reading
    // it.
    if (!text) return;
    if (n > 0) std::memcpy(text, t, static_cast<size_t>(n));
    if (n > 0) wzstrlo(text, n);
  }
  ~LowerCopy() {
    if (text && text != small) vmfree_handler(pool, text, length, 8194);
  }
};

}  // namespace

namespace xob {

bool isStyleReference(const char* text, int32_t length, qov::HostObject* style, int32_t* element_len,
                      int32_t* attr_len) {
  // For "GraphData1:color" the colon is at 10, giving an element length of 10 and an attribute
  // length of 16 - 10 - 1 = 5. Both lengths are set even when the answer is false.
  int32_t colon = wzstpos(text, length, ':');
  *element_len = colon > 0 ? colon : length;
  *attr_len = colon > 0 ? length - colon - 1 : 0;
  return colon > 0 && *attr_len > 0 && yrdgstl(style, 0, 0, text, colon) != nullptr;
}

}  // namespace xob

// Splits at the first colon and looks up just the element in the style; the attribute name itself
// is not checked. A text that starts with a colon is taken whole as an element name.
int32_t isStyleElementOrAttr(const char* text, int32_t length, qov::HostObject* style, int16_t attr_required,
                             int32_t* element_len, int32_t* attr_len) {
  int32_t colon = wzstpos(text, length, ':');
  int32_t el = colon > 0 ? colon : length;
  int32_t al = colon > 0 ? length - colon - 1 : 0;
  if (element_len) *element_len = el;
  if (attr_len) *attr_len = al;
  // The attribute must be present when required and absent when not. "abc:" has an attribute
  // length of 0, so it passes as the plain element "abc".
  if (attr_required ? al <= 0 : al > 0) return 0;
  return el > 0 && yrdgstl(style, 0, 0, text, el) != nullptr;
}

// Writes the translated reference to out and its length to *out_len, which stays 0 on every other
// exit. For example, "GraphData1:ContrastColor" becomes "GraphDataStyle1:altColor".
int32_t transformStyleRefToV1(const char* text, int32_t length, int32_t element_len, int32_t attr_len, void*,
                              qov::HostObject*, qov::HostObject* sink, char* out, int32_t capacity,
                              int32_t* out_len) {
  *out_len = 0;
  pblk tag = qov::pbObject(qov::A_TAGSET, nullptr);
  int32_t rc = qov::getAttributes(sink, 1, &tag);
  if (rc < 0) return rc;
  auto* tags = static_cast<qov::HostObject*>(tag.value.p);
  qov::HostObject *elements = nullptr, *attributes = nullptr;
  // Both maps have to exist before anything is translated, even for a reference without an
  // attribute. When one is missing, the status of the attribute read is returned with an empty
  // result, so a status of 0 makes addReference add an empty text.
  if (int32_t m = tagMap(tags, "elementmap", "No style elementmap found in tagset.", &elements); m != 0)
    return m < 0 ? m : rc;
  if (int32_t m = tagMap(tags, "attributemap", "No style attributemap found in tagset.", &attributes); m != 0)
    return m < 0 ? m : rc;
  // Lengths that do not fit the text are corrected here, since the code below indexes the copy by
  // them: a bad element length becomes the whole text, a bad attribute length drops the attribute.
  if (element_len < 0 || element_len > length) element_len = length;
  if (attr_len < 0 || element_len + 1 + attr_len > length) attr_len = 0;

  // The caller's text is shared; lower-case and translate a copy.
  LowerCopy ref(text, length);
  if (!ref.text) return qov::kNoMemory;
  const char* element = ref.text;
  Out o{out, capacity};
  Category category = Category::None;
  bool graph_data = false;
  int32_t at = wzstndx(element, element_len, "graphdata", 9);
  // Graph data elements are renamed by rule instead of through the map: what follows "graphdata"
  // is kept with its first character upper-cased, so "graphdatadefault" gives
  // "GraphDataStyleDefault". Names that also contain "text" take the map path.
  if (at >= 0 && wzstndx(element, element_len, "text", 4) < 0) {
    graph_data = true;
    o.put("GraphDataStyle", 14);
    int32_t rest = at + 9;
    if (rest < element_len) {
      char first = static_cast<char>(qov::gcb()->upcase[static_cast<uint8_t>(element[rest])]);
      o.put(&first, 1);
      o.put(element + rest + 1, element_len - rest - 1);
    }
  } else {
    const char* mapped = nullptr;
    int32_t ml = 0;
    if (rc = mapName(elements, element, element_len, &mapped, &ml); rc < 0) return rc;
    category = categoryOf(mapped, ml);
    o.put(mapped, ml);
  }
  if (attr_len >= 1) {
    o.put(":", 1);
    const char* attr = ref.text + element_len + 1;
    const char* mapped = nullptr;
    int32_t ml = 0;
    bool color = attr_len == 5 && std::memcmp(attr, "color", 5) == 0;
    bool contrast = attr_len == 13 && std::memcmp(attr, "contrastcolor", 13) == 0;
    // These two names depend on the element, so they come from the colour table and not from the
    // attribute map. With an element translated to a name containing "Line", "color" becomes
    // "lineColor". The comparison can be exact because the copy is lower-cased.
    if (color || contrast) {
      const AttrRow& r = colorRow(category, graph_data);
      mapped = color ? r.color : r.contrast;
      ml = wzstlen(mapped);
    } else if (rc = mapName(attributes, attr, attr_len, &mapped, &ml); rc < 0) {
      return rc;
    }
    o.put(mapped, ml);
  }
  if (o.overflow) return xob::kStyleRefTooLong;
  *out_len = o.used;
  return rc;
}

// Returns 1 for a usable colour and 0 otherwise; a failed lookup is not reported as an error.
// color needs room for 7 characters and gets no NUL.
int32_t isValidColor(const char* text, int32_t length, void* store, char* color, int32_t* out_len) {
  *out_len = 0;
  qov::ColorRecord rec{};
  int32_t n = 0;
  int32_t rc = yrdgtclr(text, length, &rec, store, &n, 0);
  // A record of kind 'c' is refused whatever the status. A positive status still fills color and
  // sets the length to 7 below but returns 0, so callers must go by the result, not by the length.
  if (rc < 0 || rec.kind == 'c') return 0;
  *out_len = 7;
  std::memcpy(color, rec.text, 7);
  return rc == 0 ? 1 : 0;
}

namespace {

// A reference translated and added: 0 when done, else 1 (the caller warns).
int32_t addReference(qov::HostObject* bag, const char* name, int32_t len, const char* t, int32_t tl, int32_t el,
                     int32_t al, void* store, qov::HostObject* style, qov::HostObject* sink) {
  char out[xob::kStyleRefCapacity];
  int32_t n = 0;
  if (transformStyleRefToV1(t, tl, el, al, store, style, sink, out, sizeof out, &n) != 0) return 1;
  return xob::addEntry(bag, name, len, out, n) == 0 ? 0 : 1;
}

void warnValueName(int32_t warning, const char* t, int32_t tl, const char* name, int32_t len);

// The reference path of the helpers: 1 when the text is no reference (nothing done), else
// 0 once the translation is added or refused with warning 1000.
int32_t tryReference(qov::HostObject* bag, const char* name, int32_t len, const char* t, int32_t tl, void* store,
                     qov::HostObject* style, qov::HostObject* sink) {
  int32_t el = 0, al = 0;
  if (!xob::isStyleReference(t, tl, style, &el, &al)) return 1;
  // The result stays 0 after a failure, so the caller does not go on to read the reference as a
  // colour or size and warn twice.
  if (addReference(bag, name, len, t, tl, el, al, store, style, sink) != 0)
    warnValueName(xob::W_BADSEAREF, t, tl, name, len);
  return 0;
}

// Passes the value before the attribute name, the reverse of warnNameValue. The warnings differ in
// the order of their inserts, so the two are not interchangeable.
void warnValueName(int32_t warning, const char* t, int32_t tl, const char* name, int32_t len) {
  xob::WarnName n(name, len);
  stgLog(warning, tl, t, n.length, n.text);
}
void warnNameValue(int32_t warning, const char* name, int32_t len, const char* t, int32_t tl) {
  xob::WarnName n(name, len);
  stgLog(warning, n.length, n.text, tl, t);
}

}  // namespace

// Accepts a reference or a colour. An unreadable skey, a failed translation and an invalid colour
// each log a warning and return 0 without adding the attribute.
int32_t addColorStyleRefAttribute(qov::HostObject* bag, const char* name, int32_t len, qov::Skey key, void* store,
                                  qov::HostObject* style, qov::HostObject* sink) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (yrdgstr(store, key, &t, &tl) < 0) {
    warnNameValue(xob::W_BADCOLOR, name, len, "", 0);
    return 0;
  }
  if (tryReference(bag, name, len, t, tl, store, style, sink) == 0) return 0;
  // Unlike the first read, a failure here is returned to the caller without a warning.
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  char color[7];
  int32_t cl = 0;
  if (!isValidColor(t, tl, store, color, &cl)) {
    warnNameValue(xob::W_BADCOLOR, name, len, t, tl);
    return 0;
  }
  return xob::addEntry(bag, name, len, color, cl);
}

// Accepts an element name alone. A text with an attribute part, an unknown element or a failed
// translation all end in the one warning at the bottom.
int32_t addStyleRefAttribute(qov::HostObject* bag, const char* name, int32_t len, qov::Skey key, void* store,
                             qov::HostObject* style, qov::HostObject* sink) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (yrdgstr(store, key, &t, &tl) < 0) {
    warnValueName(xob::W_BADSTYLEREF, "", 0, name, len);
    return 0;
  }
  int32_t colon = wzstpos(t, tl, ':');
  int32_t el = colon > 0 ? colon : tl;
  // A colon at the very end does not count as an attribute: "abc:" is looked up and added as
  // "abc", because only el characters are passed on.
  bool has_attr = colon > 0 && colon < tl - 1;
  if (!has_attr && el > 0 && yrdgstl(style, 0, 0, t, el) &&
      addReference(bag, name, len, t, el, el, 0, store, style, sink) == 0)
    return 0;
  warnValueName(xob::W_BADSTYLEREF, t, tl, name, len);
  return 0;
}

// Takes references only. A result of 1 means the text is no reference, with nothing added or
// logged here, so the caller has to deal with it.
int32_t addStyleElemAttrAttribute(qov::HostObject* bag, const char* name, int32_t len, qov::Skey key, void* store,
                                  qov::HostObject* style, qov::HostObject* sink) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (yrdgstr(store, key, &t, &tl) < 0) {
    warnValueName(xob::W_BADSEAREF, "", 0, name, len);
    return 0;
  }
  return tryReference(bag, name, len, t, tl, store, style, sink);
}

// Tries the text as a reference first and as a size afterwards; points, base and resolution matter
// only for the size.
int32_t addSEALengthAttribute(qov::HostObject* bag, const char* name, int32_t len, qov::HostObject* sink,
                              void* store, qov::HostObject* style, double resolution, int16_t points, double base,
                              qov::Skey key) {
  const char* t = nullptr;
  int32_t tl = 0;
  if (yrdgstr(store, key, &t, &tl) < 0) {
    warnNameValue(xob::W_BADSIZE, name, len, "", 0);
    return 0;
  }
  if (tryReference(bag, name, len, t, tl, store, style, sink) == 0) return 0;
  if (int32_t rc = yrdgstr(store, key, &t, &tl); rc < 0) return rc;
  return xob::addSizeEntry(bag, name, len, t, tl, points != 0, base, resolution);
}
