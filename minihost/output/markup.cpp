// The markup document: events in, XML out. One root element (the document's kind, 103,
// "statgraph") opens with the first event and closes at 494; every start event must be
// matched by its end, except the self-closed elements of host/item_events.h and events with
// A_EMPTYELEM. Texts are escaped here: the views' texts come escaped through 915 already.
#include "minihost/output/markup.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/atoms.h"
#include "host/gcb.h"
#include "host/item_events.h"
#include "minihost/files/filerefs.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"
#include "minihost/session.h"

namespace mh {

std::string escapeDocumentText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') out += '?';
        else out += c;
    }
  }
  return out;
}

namespace {

constexpr int16_t kEscaped = 915, kDestKind = 2914, kEncoding = 2578;
constexpr int16_t kSink = 907;
constexpr int32_t kValueEvent = 165;
constexpr int16_t kItemStores = 4048;  // the item stores of the data sets, by name
constexpr int32_t M_OPEN = 708, M_CLOSE = 494, M_FLUSH = 355, M_ADDHANDLER = 803, M_DROPHANDLER = 804;
constexpr int32_t M_REGISTER = 2358, M_BEGINPART = 2910, M_ENDPART = 2911, M_SETARGS = 4048;
// Atoms written as attributes of a start event, in this order, under these names.
constexpr struct {
  int16_t atom;
  const char* name;
} kNamedAtoms[] = {{138, "text"},  {296, "outitem"}, {103, "kind"},   {380, "style"},
                   {287, "value"}, {2211, "missing"},  {2755, "eventid"}};

struct Document : HostState {
  std::string path;        // empty: in memory
  std::string encoding;
  std::string root = "statgraph";
  std::string text;        // the in-memory text, or the bytes not yet written to the file
  std::string escaped;     // attribute 915
  std::vector<std::string> open;  // the elements open below the root
  FILE* file = nullptr;
  bool started = false, closed = false, failed = false;
  int32_t handlers = 0;
  uint64_t bytes = 0;
  qov::HostObject* tagset = nullptr;
  qov::HostObject* item_stores = nullptr;  // attribute 4048
  ~Document() override {
    if (file) std::fclose(file);
  }
  int32_t flush() {
    if (!file || text.empty()) return 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) failed = true;
    text.clear();
    return failed ? kMarkupWriteFailed : 0;
  }
  // A data set's own stream: the events that carry its "statgraphdataN" id, kept apart
  // until StatPutData of that id puts them into the document.
  struct Stream {
    std::string text;
    std::vector<std::string> open;
  };
  std::map<std::string, Stream> streams;
  Stream* active = nullptr;  // where the current event goes; null: the document
  void put(std::string_view s) {
    if (active) {
      active->text += s;
      return;
    }
    text += s;
    bytes += s.size();
  }
  std::vector<std::string>& stack() { return active ? active->open : open; }
  // Writes a stream's text at the current depth, its open elements ended.
  void putStream(const std::string& id) {
    auto it = streams.find(id);
    if (it == streams.end()) return;
    Stream st = std::move(it->second);
    streams.erase(it);
    while (!st.open.empty()) {
      st.text += std::string(2 * st.open.size(), ' ') + "</" + st.open.back() + ">\n";
      st.open.pop_back();
    }
    const std::string pad(2 * (open.size() + 1), ' ');
    for (size_t at = 0; at < st.text.size();) {
      size_t nl = st.text.find('\n', at);
      size_t end = nl == std::string::npos ? st.text.size() : nl + 1;
      put(pad);
      put(std::string_view(st.text).substr(at, end - at));
      at = end;
    }
  }
  // Opens the file and writes the prolog and the root's start, once. What the creation
  // arguments named (103 the root, 2578 the encoding, 526 a file, 907 a sink with its 526)
  // fills what makeMarkupDocument left empty.
  int32_t begin(qov::HostObject* self) {
    if (started) return 0;
    qov::pblk a[4] = {qov::pbString(qov::A_KIND, nullptr, 0), qov::pbString(kEncoding, nullptr, 0),
                      qov::pbString(qov::A_FILEREF, nullptr, 0), qov::pbObject(kSink, nullptr)};
    if (self && getAttrs(self, 4, a) >= 0) {
      if (a[0].status != qov::PBS_NOTSET && !valueText(a[0]).empty()) root = valueText(a[0]);
      if (encoding.empty() && a[1].status != qov::PBS_NOTSET) encoding = valueText(a[1]);
      if (path.empty() && a[2].status != qov::PBS_NOTSET) path = valueText(a[2]);
      if (path.empty() && a[3].status != qov::PBS_NOTSET && a[3].value.p) {
        qov::pblk f = qov::pbString(qov::A_FILEREF, nullptr, 0);
        if (getAttrs(static_cast<qov::HostObject*>(a[3].value.p), 1, &f) >= 0 && f.status != qov::PBS_NOTSET)
          path = valueText(f);
      }
    }
    // A fileref (a view's temporary markup file) names its file.
    if (const Fileref* f = path.size() <= 8 ? findFileref(path) : nullptr; f && f->engine == FileEngine::Disk) path = f->path;
    if (!path.empty()) {
      file = std::fopen(path.c_str(), "wb");
      if (!file) return kMarkupWriteFailed;
    }
    started = true;
    std::string enc = encoding;
    if (enc.empty()) {
      const qov::EncodingDesc* e = Session::current().gcb()->encoding;
      enc = e && e->name ? e->name : "utf-8";
    }
    if (enc == "latin1") enc = "ISO-8859-1";
    put("<?xml version=\"1.0\" encoding=\"" + escapeDocumentText(enc) + "\"?>\n<" + root + ">\n");
    return 0;
  }
  void indent() { put(std::string(2 * (active ? active->open.size() : open.size() + 1), ' ')); }
};

// "statgraphdata" followed by the data set's number.
bool isDataSetId(std::string_view id) {
  constexpr std::string_view kPrefix = "statgraphdata";
  if (id.size() <= kPrefix.size() || id.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : id.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

Document* docOf(qov::HostObject* o) { return dynamic_cast<Document*>(hostState(o)); }

// True when a text is already escaped for the document (the module escapes user texts with
// escapeText before it sends them): no markup character, no control character, and every
// "&" begins an entity. Such a text is written as it is; any other is escaped here.
bool isEscapedText(std::string_view t) {
  static constexpr std::string_view kEntities[] = {"&lt;", "&gt;", "&amp;", "&quot;", "&apos;"};
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == '<' || c == '>' || c == '"' || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
    if (c != '&') continue;
    bool entity = false;
    for (std::string_view e : kEntities) entity = entity || t.substr(i, e.size()) == e;
    if (!entity && i + 2 < t.size() && t[i + 1] == '#') {
      size_t j = i + 2;
      while (j < t.size() && std::isxdigit(static_cast<unsigned char>(t[j]))) ++j;
      entity = j > i + 2 && j < t.size() && t[j] == ';';
    }
    if (!entity) return false;
  }
  return true;
}

void putAttr(Document* d, std::string_view name, std::string_view value) {
  d->put(" ");
  d->put(name);
  d->put("=\"");
  d->put(isEscapedText(value) ? std::string(value) : escapeDocumentText(value));
  d->put("\"");
}

// sendEvent (2535): {0 name} [{458 1} end] [{2712 1} self-closed], or a value event {0 165}
// written as one <v/> (its end writes nothing); named atoms with an empty text are left out.
// [{3027 bag}] and the named atoms.
int32_t sendEvent(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  Document* d = docOf(o);
  if (!d) return kBadArgument;
  if (d->closed) return kMarkupClosed;
  std::string name;
  bool have_name = false, end = false, empty = false, value = false;
  const qov::pblk* named[std::size(kNamedAtoms)] = {};
  std::vector<std::pair<std::string, std::string>> bag;
  for (int32_t i = 0; i < argc; ++i) {
    const qov::pblk& v = argv[i];
    if (v.key == 0 && !have_name) {
      // A value event names no element: its first argument is the number 165.
      value = v.type == qov::PBT_INT32 && v.value.i32 == kValueEvent;
      if (!value) name = valueText(v);
      have_name = true;
    } else if (v.key == qov::A_FINISH) {
      end = v.value.i32 == 1;
    } else if (v.key == qov::A_EMPTYELEM) {
      empty = v.value.i32 == 1;
    } else if (v.key == qov::A_ATTRBAG && v.type == qov::PBT_OBJECT && v.value.p) {
      if (!mapEntries(static_cast<qov::HostObject*>(v.value.p), &bag)) return kBadArgument;
    } else {
      for (size_t k = 0; k < std::size(kNamedAtoms); ++k)
        if (kNamedAtoms[k].atom == v.key) named[k] = &v;
    }
  }
  if (!have_name || (name.empty() && !value)) return kBadArgument;
  if (int32_t rc = d->begin(o); rc < 0) return rc;
  if (value && end) return 0;  // a value element is written whole at its start
  const std::string id = named[6] ? valueText(*named[6]) : std::string();
  if (name == "StatPutData") d->putStream(id);
  struct Route {
    Document* d;
    ~Route() { d->active = nullptr; }
  } route{d};
  if (name != "StatPutData" && isDataSetId(id)) d->active = &d->streams[id];
  if (end) {
    if (d->stack().empty() || d->stack().back() != name) return kMarkupUnbalanced;
    d->stack().pop_back();
    d->indent();
    d->put("</" + name + ">\n");
  } else {
    d->indent();
    d->put("<");
    d->put(value ? std::string_view("v") : std::string_view(name));
    for (size_t k = 0; k < std::size(kNamedAtoms); ++k)
      if (named[k] && !valueText(*named[k]).empty()) putAttr(d, kNamedAtoms[k].name, valueText(*named[k]));
    for (auto& [k, val] : bag) putAttr(d, k, val);
    if (value || empty || qov::isSelfClosedEvent(name)) {
      d->put("/>\n");
    } else {
      d->put(">\n");
      d->stack().push_back(name);
    }
  }
  return d->text.size() >= (1u << 16) ? d->flush() : 0;
}

// escapeText (915): {0 text} with the flags 442 and 917; the result is attribute 915 until
// the next escape.
int32_t escapeText(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  Document* d = docOf(o);
  if (!d) return kBadArgument;
  const qov::pblk* text = escapeTextArgument(argc, argv);
  if (!text) return kBadArgument;
  d->escaped = escapeDocumentText(valueText(*text));
  return 0;
}

// open (708): {526 path} or {907 path}; the file is created at the first event.
int32_t openDoc(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  Document* d = docOf(o);
  if (!d) return kBadArgument;
  if (d->started) return 0;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == qov::A_FILEREF) d->path = valueText(argv[i]);
    if (argv[i].key == kSink && argv[i].type == qov::PBT_OBJECT && argv[i].value.p) {
      qov::pblk f = qov::pbString(qov::A_FILEREF, nullptr, 0);
      auto* sink = static_cast<qov::HostObject*>(argv[i].value.p);
      if (getAttrs(sink, 1, &f) >= 0 && f.status != qov::PBS_NOTSET) d->path = valueText(f);
    }
  }
  return 0;
}

// close (494): ends the root. Elements still open below it are a failure; they are ended all
// the same, so the file stays well-formed.
int32_t closeDoc(qov::HostObject* o, void*, int32_t, int32_t, qov::pblk*) {
  Document* d = docOf(o);
  if (!d) return kBadArgument;
  if (d->closed) return 0;
  if (int32_t rc = d->begin(o); rc < 0) return rc;
  // Data-set streams never put are written before the root ends: no data is lost.
  while (!d->streams.empty()) d->putStream(d->streams.begin()->first);
  int32_t rc = d->open.empty() ? 0 : kMarkupOpenAtClose;
  while (!d->open.empty()) {
    std::string name = std::move(d->open.back());
    d->open.pop_back();
    d->indent();
    d->put("</" + name + ">\n");
  }
  d->put("</" + d->root + ">\n");
  d->closed = true;
  if (int32_t f = d->flush(); f < 0) return f;
  if (d->file) {
    if (std::fclose(d->file) != 0) rc = kMarkupWriteFailed;
    d->file = nullptr;
  }
  return rc;
}

int32_t flushDoc(qov::HostObject* o, void*, int32_t, int32_t, qov::pblk*) {
  Document* d = docOf(o);
  return d ? d->flush() : kBadArgument;
}

int32_t addHandler(qov::HostObject* o, void*, int32_t, int32_t, qov::pblk*) {
  Document* d = docOf(o);
  if (!d) return kBadArgument;
  ++d->handlers;
  return 0;
}
int32_t dropHandler(qov::HostObject* o, void*, int32_t, int32_t, qov::pblk*) {
  Document* d = docOf(o);
  if (!d) return kBadArgument;
  if (d->handlers > 0) --d->handlers;
  return 0;
}
int32_t accept(qov::HostObject*, void*, int32_t, int32_t, qov::pblk*) { return 0; }

qov::HostObject* documentTagSet(qov::MemoryPool* pool) {
  qov::HostObject* tags = defaultTagSet(pool);
  if (!tags) return nullptr;
  // The line patterns by name: the renderer's numbers.
  static const char* const kPatterns[][2] = {{"solid", "1"},      {"shortdash", "2"}, {"mediumdash", "4"},
                                             {"longdash", "5"},   {"dot", "34"},      {"dashdashdot", "8"},
                                             {"dashdotdot", "14"}, {"dash", "15"},    {"longdashshortdash", "20"},
                                             {"shortdashdot", "26"}, {"mediumdashdotdot", "35"},
                                             {"mediumdashshortdash", "41"}};
  qov::HostObject* map = nullptr;
  if (createObject("collection", "AssociativeArray", pool, &map) < 0) return nullptr;
  for (auto& p : kPatterns) {
    qov::pblk a[2] = {qov::pbString(0, p[0], static_cast<int32_t>(std::strlen(p[0]))),
                      qov::pbString(0, p[1], static_cast<int32_t>(std::strlen(p[1])))};
    if (callMethod(map, nullptr, qov::M_ADD, 2, a) < 0) return nullptr;
  }
  qov::pblk a[2] = {qov::pbString(0, "linepatternmap", 14), qov::pbObject(0, map)};
  if (callMethod(tags, nullptr, qov::M_ADD, 2, a) < 0) return nullptr;
  return tags;
}

bool documentAttr(qov::HostObject* o, qov::pblk* v) {
  Document* d = docOf(o);
  if (!d) return false;
  switch (v->key) {
    case kEscaped:
      deliver(qov::pbString(v->key, d->escaped.data(), static_cast<int32_t>(d->escaped.size())), v);
      return true;
    case kDestKind: deliver(qov::pbInt32(v->key, 0), v); return true;
    case qov::A_TAGSET:
      if (!d->tagset) d->tagset = documentTagSet(o->pool);
      if (!d->tagset) return false;
      deliver(qov::pbObject(v->key, d->tagset), v);
      return true;
    case kItemStores:
      if (!d->item_stores && createObject("collection", "AssociativeArray", o->pool, &d->item_stores) < 0) return false;
      deliver(qov::pbObject(v->key, d->item_stores), v);
      return true;
    default: return false;
  }
}

std::unique_ptr<HostState> makeDocument() { return std::make_unique<Document>(); }

const HostClassSeed seedDocument([] {
  defineHostClass("markup", "document", "YRD.YRD", 8,
                  {{qov::M_SENDEVENT, &sendEvent},
                   {qov::M_ESCAPETEXT, &escapeText},
                   {M_OPEN, &openDoc},
                   {M_CLOSE, &closeDoc},
                   {M_FLUSH, &flushDoc},
                   {M_ADDHANDLER, &addHandler},
                   {M_DROPHANDLER, &dropHandler},
                   {M_REGISTER, &accept},
                   {M_BEGINPART, &accept},
                   {M_ENDPART, &accept},
                   {M_SETARGS, &accept}},
                  {&documentAttr, &makeDocument});
});

}  // namespace

qov::HostObject* makeMarkupDocument(qov::MemoryPool* pool, std::string_view path, std::string_view encoding) {
  qov::HostObject* o = nullptr;
  if (createObject("markup", "document", pool, &o) < 0) return nullptr;
  Document* d = docOf(o);
  d->path = path;
  d->encoding = encoding;
  return o;
}

int32_t markupHandlers(qov::HostObject* doc) {
  Document* d = docOf(doc);
  return d ? d->handlers : 0;
}

std::string markupText(qov::HostObject* doc) {
  Document* d = docOf(doc);
  return d ? d->text : std::string();
}

uint64_t markupBytes(qov::HostObject* doc) {
  Document* d = docOf(doc);
  return d ? d->bytes : 0;
}

}  // namespace mh
