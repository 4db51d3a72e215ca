// The destination objects per kind. The output object answers file references (1992,
// released by 4291) and records the package and style calls; the image-format object writes
// what the view sends it into the kind's file: the markup file (markup), the HTML page
// (html), or, for the other kinds, a transcript of the insertion calls. Every call is also
// kept as a transcript line, which tests read back.
#include "minihost/output/dest_kinds.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "host/atoms.h"
#include "host/files.h"
#include "minihost/files/filerefs.h"
#include "minihost/objects/seed.h"
#include "minihost/options.h"

namespace mh {

namespace {

constexpr int32_t kWriteFailed = qov::st(0x80fe00f2);  // the destination's file cannot be written
constexpr int32_t kStreamClosed = qov::st(0x80fe00f3);  // a read on a stream that is not open

// None writes no file. Markup and Html grow the body call by call, Listing gets its lines from
// method 543, and Transcript builds its body only in finishDestination.
enum class Writer { None, Markup, Html, Listing, Transcript };

// What one destination has collected. After setupDestinationKind the output object and the
// image-format object share one record, so calls on either land in the same transcript and body,
// in call order.
struct DestRecord {
  std::string kind, name, dir, file;
  Writer writer = Writer::None;
  std::vector<std::string> transcript;
  std::string body;
  // Set by the first write. It keeps the head from being written twice and tells finishDestination
  // whether there is anything to put in a file.
  bool wrote = false;
  // The texts behind the references handed out. Appending to a deque does not move the strings
  // already in it, as the growth of a vector could.
  std::deque<std::string> refs;
  int32_t handlers = 0;
  int64_t page_record[4] = {1, 0, 0, 0};  // the printer's record 1062
  // Only the recordOnly methods look at this list; a number of another method has no effect.
  std::vector<int32_t> failing;            // methods a test made fail
};

// A copy taken by finishDestination, so that the transcript can still be read when the output
// object and its record are gone.
std::vector<std::string> last_transcript;

// A new object starts with a record of its own, so recordOf finds one even before
// setupDestinationKind has run.
struct OutputState : HostState {
  std::shared_ptr<DestRecord> rec = std::make_shared<DestRecord>();
};
// The record made here is a placeholder until setupDestinationKind replaces it with that of the
// output object.
struct FormatState : HostState {
  std::shared_ptr<DestRecord> rec = std::make_shared<DestRecord>();
};

// Works for either object of the pair. An object with another kind of state, or with none, gives
// null, which the methods answer with kBadArgument.
DestRecord* recordOf(qov::HostObject* o) {
  if (auto* s = dynamic_cast<OutputState*>(hostState(o))) return s->rec.get();
  if (auto* s = dynamic_cast<FormatState*>(hostState(o))) return s->rec.get();
  return nullptr;
}

std::string textOf(const qov::pblk& v) {
  if (v.status == qov::PBS_NOTSET) return {};
  switch (v.type) {
    case qov::PBT_STRING: return v.tail.text ? std::string(v.tail.text, v.value.n.count) : std::string();
    case qov::PBT_CSTRING: return v.value.cs ? std::string(v.value.cs) : std::string();
    case qov::PBT_SKEY: return v.value.skey ? std::string(v.value.skey->text, v.value.skey->length) : std::string();
    case qov::PBT_INT32: return std::to_string(v.value.i32);
    case qov::PBT_INT16: return std::to_string(v.value.i16);
    case qov::PBT_INT64: return std::to_string(v.value.i64);
    case qov::PBT_BOOL: return std::to_string(v.tail.b);
    case qov::PBT_CHAR: return std::string(1, v.value.c);
    case qov::PBT_DOUBLE: {
      char b[32];
      std::snprintf(b, sizeof b, "%g", v.value.d);
      return b;
    }
    case qov::PBT_OBJECT: return v.value.p ? "object" : "null";
    case qov::PBT_RECORD: return v.value.p ? "record" : "null";
    case qov::PBT_PBLKLIST: return "list(" + std::to_string(v.value.n.count) + ")";
    default: return "?";
  }
}

// One transcript line: the method and its arguments as key=value.
void record(DestRecord* r, std::string_view what, int32_t argc, const qov::pblk* argv) {
  // The methods call this before they do their work, so an out argument shows what it held on
  // entry. An image call may read "809 102=a.png 2982=Sales".
  std::string line(what);
  for (int32_t i = 0; i < argc; ++i) line += " " + std::to_string(argv[i].key) + "=" + textOf(argv[i]);
  r->transcript.push_back(std::move(line));
}

// The first argument with the key wins, and null means that it is absent. Callers use that to
// leave out optional attributes, while argText turns absence into empty text.
const qov::pblk* arg(int32_t argc, const qov::pblk* argv, int16_t key) {
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i].key == key) return &argv[i];
  return nullptr;
}
std::string argText(int32_t argc, const qov::pblk* argv, int16_t key) {
  const qov::pblk* a = arg(argc, argv, key);
  return a ? textOf(*a) : std::string();
}

void attr(std::string* out, std::string_view name, std::string_view value) {
  *out += " ";
  *out += name;
  *out += "=\"";
  *out += escapeHtml(value);
  *out += "\"";
}

// The first write of a markup file or an HTML page writes its head.
void begin(DestRecord* r) {
  // The other writers have no head; for them only the flag changes. finishDestination writes the
  // closing tags that match the head.
  if (r->wrote) return;
  r->wrote = true;
  if (r->writer == Writer::Markup) {
    r->body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<destination";
    attr(&r->body, "name", r->name);
    r->body += ">\n";
  } else if (r->writer == Writer::Html) {
    r->body = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + escapeHtml(r->name) +
              "</title>\n</head>\n<body>\n";
  }
}

// A map line of ours: "</map>" or "<map name=\"NAME\">" with a name that needs no escape.
bool isMapLine(std::string_view t) {
  if (t == "</map>") return true;
  constexpr std::string_view open = "<map name=\"", close = "\">";
  // The length test keeps the two ends from sharing a quote: the 12 characters <map name="> start
  // with the opening and end with the closing part, yet hold no name. The shortest accepted
  // opening line has 13.
  if (t.size() < open.size() + close.size() || t.substr(0, open.size()) != open ||
      t.substr(t.size() - close.size()) != close)
    return false;
  // A name with one of these characters fails the test, and writeLine then escapes the whole line
  // like any other text.
  for (char c : t.substr(open.size(), t.size() - open.size() - close.size()))
    if (c == '"' || c == '<' || c == '>' || c == '&' || c == '\'') return false;
  return true;
}

// ---- output object ------------------------------------------------------------------------

// 1992: {0 out} [{309}] {1993} {527 file}: the file as the destination refers to it, the name
// relative to the destination's folder, valid until 4291 releases it.
int32_t fileReference(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  qov::pblk* out = nullptr;
  // The out argument has to be writable, so it is searched here rather than through arg, which
  // returns a const pointer.
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i].key == 0) out = &argv[i];
  const qov::pblk* file = arg(argc, argv, qov::A_TEMPFILE);
  if (!r || !out || !file) return kBadArgument;
  record(r, "1992", argc, argv);
  std::string f = textOf(*file);
  // The slash belongs to the prefix, so that folder "/out" shortens "/out/a.png" to "a.png" but
  // leaves "/output/a.png" whole.
  const std::string prefix = r->dir + "/";
  if (!r->dir.empty() && f.compare(0, prefix.size(), prefix) == 0) f.erase(0, prefix.size());
  // The result points into the stored copy, not into the local string, which ends with this call.
  r->refs.push_back(f);
  *out = qov::pbString(0, r->refs.back().c_str(), static_cast<int32_t>(r->refs.back().size()));
  return 0;
}

// The reference is found by its text, taken from the first argument whatever its key. One call
// drops one entry, so a file referenced twice needs two releases; a text that is not listed is
// refused.
int32_t releaseReference(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r || argc < 1) return kBadArgument;
  record(r, "4291", argc, argv);
  const std::string u = textOf(argv[0]);
  for (auto it = r->refs.begin(); it != r->refs.end(); ++it)
    if (*it == u) {
      r->refs.erase(it);
      return 0;
    }
  return kBadArgument;
}

// 543 of a listing (the monospace destination's output object): {20} {buffer} {int64 mark}
// {the image path} {the image type}: one line of the listing that names the image file.
int32_t listingLine(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  // The arguments are read by position here, not by key, so all five must be there and in the
  // order given above.
  if (!r || argc < 5) return kBadArgument;
  record(r, "543", argc, argv);
  r->wrote = true;
  r->body += "The graph is in the image file " + textOf(argv[3]) + " (" + textOf(argv[4]) + ").\n";
  return 0;
}

// The method number is a template argument, so each entry of the method tables gets a function
// that knows its own number. After failDestinationMethod(output, 816), a call of 816 is still
// recorded and then returns kWriteFailed.
template <int32_t N>
int32_t recordOnly(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r) return kBadArgument;
  record(r, std::to_string(N), argc, argv);
  for (int32_t m : r->failing)
    if (m == N) return kWriteFailed;
  return 0;
}

// ---- image-format object ----------------------------------------------------------------

// sendEvent (2535): "map" and "align_output", start or end ({458 1}).
int32_t formatEvent(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r || argc < 1 || argv[0].key != 0) return kBadArgument;
  record(r, "sendEvent", argc, argv);
  const std::string name = textOf(argv[0]);
  // The name becomes an element name in the markup file without escaping, so only these two are
  // let through. A refused event is already in the transcript.
  if (name != "map" && name != "align_output") return kBadArgument;
  const qov::pblk* fin = arg(argc, argv, qov::A_FINISH);
  // An event without the finish argument, or with a value other than 1, is a start.
  const bool end = fin && fin->value.i32 == 1;
  begin(r);
  // In an HTML page the event adds no element of its own; it only makes sure that the head is
  // there.
  if (r->writer == Writer::Markup) {
    if (end) {
      r->body += "</" + name + ">\n";
    } else {
      r->body += "<" + name;
      if (const qov::pblk* n = arg(argc, argv, qov::A_TEXT)) attr(&r->body, "name", textOf(*n));
      if (const qov::pblk* c = arg(argc, argv, qov::A_STYLEELEM)) attr(&r->body, "class", textOf(*c));
      r->body += ">\n";
    }
  }
  return 0;
}

}  // namespace

// 809: the image. Markup: an image element; HTML: an <img> with src, width, height, alt and,
// with an image map, usemap.
int32_t insertImageElement(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r) return kBadArgument;
  record(r, "809", argc, argv);
  // The head has to come before the image element, and the image may be the first thing written.
  begin(r);
  const std::string src = argText(argc, argv, 102), alt = argText(argc, argv, 2982);
  const qov::pblk *w = arg(argc, argv, qov::A_WIDTHPX), *h = arg(argc, argv, qov::A_HEIGHTPX);
  if (r->writer == Writer::Markup) {
    r->body += "<image";
    attr(&r->body, "src", src);
    attr(&r->body, "alt", alt);
    if (w) attr(&r->body, "width", textOf(*w));
    if (h) attr(&r->body, "height", textOf(*h));
    if (const qov::pblk* k = arg(argc, argv, qov::A_KIND)) attr(&r->body, "type", textOf(*k));
    // The map's name arrives under the text key here and under 773 for HTML. The "#" makes it a
    // reference to the map element of that name.
    if (const qov::pblk* n = arg(argc, argv, qov::A_TEXT)) attr(&r->body, "usemap", "#" + textOf(*n));
    r->body += "/>\n";
  } else if (r->writer == Writer::Html) {
    r->body += "<img";
    attr(&r->body, "src", src);
    // Sizes that were not passed are left out of the tag, while src and alt are written even when
    // empty.
    if (w) attr(&r->body, "width", textOf(*w));
    if (h) attr(&r->body, "height", textOf(*h));
    attr(&r->body, "alt", alt);
    if (const qov::pblk* m = arg(argc, argv, 773)) attr(&r->body, "usemap", "#" + textOf(*m));
    r->body += ">\n";
  }
  return 0;
}

// False for GENDOC, whose writer is None, and for an object that has no record.
bool destinationWritesImages(qov::HostObject* format) {
  DestRecord* r = recordOf(format);
  return r && r->writer != Writer::None;
}

namespace {

// 820: one line; our map lines as they are, every other text escaped.
int32_t writeLine(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  const qov::pblk* t = arg(argc, argv, 153);
  if (!r || !t) return kBadArgument;
  record(r, "820", argc, argv);
  begin(r);
  const std::string text = textOf(*t);
  // Each call ends its own line. Only the text of a map line passes unescaped, since escaping
  // would turn the tag into visible text.
  if (r->writer == Writer::Markup || r->writer == Writer::Html) r->body += (isMapLine(text) ? text : escapeHtml(text)) + "\n";
  return 0;
}

// 6093: a chunk of the renderer's image map, written as it is.
int32_t writeChunk(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  const qov::pblk* t = arg(argc, argv, 153);
  if (!r || !t) return kBadArgument;
  record(r, "6093", argc, argv);
  begin(r);
  // Neither a line break nor escaping is added, so a chunk may end in the middle of a tag and the
  // next one continues it.
  if (r->writer == Writer::Markup || r->writer == Writer::Html) r->body += textOf(*t);
  return 0;
}

int32_t addHandler(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r) return kBadArgument;
  record(r, "803", argc, argv);
  ++r->handlers;
  return 0;
}
int32_t dropHandler(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r) return kBadArgument;
  record(r, "804", argc, argv);
  // The count stays at zero when more handlers are dropped than were added.
  if (r->handlers > 0) --r->handlers;
  return 0;
}

// 5961: {5962 out} for SVG, {5963 out} for the others: the placement, the attribute 5961.
int32_t placement(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  DestRecord* r = recordOf(o);
  if (!r || argc < 1) return kBadArgument;
  record(r, "5961", argc, argv);
  // Asks the object for its own attribute 5961, which setupDestinationKind sets to "file"; that
  // word is also the answer when the attribute is not set.
  qov::pblk p = qov::pbString(5961, nullptr, 0);
  if (int32_t rc = getAttrs(o, 1, &p); rc < 0) return rc;
  // The answer replaces the whole argument, including its key, so the caller's 5962 or 5963 is
  // saved and put back.
  const int16_t key = argv[0].key;
  argv[0] = p.status != qov::PBS_NOTSET ? p : qov::pbString(key, "file", 4);
  argv[0].key = key;
  return 0;
}

// Nothing to flush: the text stays in the record's body until finishDestination writes the file.
int32_t flushFormat(qov::HostObject*, void*, int32_t, int32_t, qov::pblk*) { return 0; }

// ---- yrd.stream_flatfile ---------------------------------------------------------------

int64_t flatfileBuffer = 4096;

// The state of one input stream. It owns the open file and closes it when the object goes. The
// buffer size is taken at creation, so setFlatfileBufferSize changes only streams made later.
struct FlatfileState : HostState {
  std::FILE* f = nullptr;
  int64_t buffer = flatfileBuffer;
  ~FlatfileState() override {
    if (f) std::fclose(f);
  }
};
FlatfileState* flatOf(qov::HostObject* o) { return dynamic_cast<FlatfileState*>(hostState(o)); }

// Answers only attribute 3173, the buffer size; for other keys it returns false and leaves the
// value alone.
bool flatAttr(qov::HostObject* o, qov::pblk* v) {
  FlatfileState* s = flatOf(o);
  if (!s || v->key != 3173) return false;
  qov::pblk n = qov::pbNone(3173);
  n.type = qov::PBT_INT64;
  n.value.i64 = s->buffer;
  deliver(n, v);
  return true;
}

// 708: {0 'I'} [{2578 encoding}]: opens the file of the fileref given at creation (526).
int32_t flatOpen(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  FlatfileState* s = flatOf(o);
  if (!s || argc < 1 || argv[0].type != qov::PBT_CHAR || argv[0].value.c != 'I') return kBadArgument;
  qov::pblk ref = qov::pbString(qov::A_FILEREF, nullptr, 0);
  if (int32_t rc = getAttrs(o, 1, &ref); rc < 0) return rc;
  const Fileref* f = findFileref(textOf(ref));
  // Only a fileref on disk has a path that can be opened here; other engines get the same answer
  // as an unknown fileref.
  if (!f || f->engine != FileEngine::Disk) return qov::kFilerefUnknown;
  // A second open starts again at the beginning of the file. If it fails, f is null and later
  // reads return kStreamClosed.
  if (s->f) std::fclose(s->f);
  s->f = std::fopen(f->path.c_str(), "rb");
  return s->f ? 0 : qov::kFileOpenFailed;
}

// 136: {504 buffer} {937 size} -> {939 count}; 0 at the end of the file.
int32_t flatRead(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  FlatfileState* s = flatOf(o);
  if (!s) return kBadArgument;
  if (!s->f) return kStreamClosed;
  qov::pblk *buffer = nullptr, *size = nullptr, *count = nullptr;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == 504) buffer = &argv[i];
    if (argv[i].key == 937) size = &argv[i];
    if (argv[i].key == 939) count = &argv[i];
  }
  if (!buffer || !buffer->value.p || !size || !count) return kBadArgument;
  // The size may come as a 64-bit or a 32-bit integer, and only the member that matches the type
  // is read. The buffer must have room for that many bytes.
  const int64_t want = size->type == qov::PBT_INT64 ? size->value.i64 : size->value.i32;
  const int64_t n = want > 0 ? static_cast<int64_t>(std::fread(buffer->value.p, 1, static_cast<size_t>(want), s->f)) : 0;
  // The error is tested only when nothing was read, so bytes that came before it are still
  // delivered. A file of 10 bytes read with size 4 gives counts 4, 4, 2 and 0.
  if (n == 0 && std::ferror(s->f)) return qov::kFileOpenFailed;
  count->type = qov::PBT_INT64;
  count->status = 0;
  count->value.i64 = n;
  return 0;
}

int32_t flatClose(qov::HostObject* o, void*, int32_t, int32_t, qov::pblk*) {
  FlatfileState* s = flatOf(o);
  if (!s) return kBadArgument;
  if (s->f) std::fclose(s->f);
  // Cleared so that a second close, or the destructor, does not close the file again.
  s->f = nullptr;
  return 0;
}

const HostClassSeed seedDestinationKinds([] {
  defineHostClass("yrd", "stream_flatfile", "YRD.YRD", 8, {{708, &flatOpen}, {136, &flatRead}, {494, &flatClose}},
                  {&flatAttr, [] { return std::unique_ptr<HostState>(new FlatfileState); }});
  // This class has no methods or state of its own; its objects only carry attributes, for
  // makeOutputItem and for the printer's page record.
  defineHostClass("yrd", "OutputItem", "YRD.YRD", 8, {}, {});
});

int32_t setText(qov::HostObject* o, int16_t key, std::string_view t) {
  qov::pblk v = qov::pbString(key, t.data(), static_cast<int32_t>(t.size()));
  return setAttrs(o, 1, &v);
}

}  // namespace

// One pass over the input, so the "&" of an entity just written is not escaped again. Both quote
// characters are covered, which lets the result stand inside an attribute value as well as in
// text.
std::string escapeHtml(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      case '\'': r += "&#39;"; break;
      default: r += c;
    }
  }
  return r;
}

std::vector<HostMethod> destinationOutputMethods() {
  return {{1992, &fileReference}, {4291, &releaseReference}, {4748, &recordOnly<4748>}, {543, &listingLine},
          {816, &recordOnly<816>},  {2945, &recordOnly<2945>}};
}
HostClassOps destinationOutputOps() {
  // Each object gets a fresh state of this type, and recordOf and setupDestinationKind recognize
  // the output object by that type.
  return {nullptr, [] { return std::unique_ptr<HostState>(new OutputState); }};
}
std::vector<HostMethod> imageFormatMethods() {
  return {{355, &flushFormat},      {qov::M_SENDEVENT, &formatEvent},
          {820, &writeLine},        {6093, &writeChunk},              {850, &recordOnly<850>},
          {803, &addHandler},       {804, &dropHandler},              {999, &recordOnly<999>},
          {1000, &recordOnly<1000>}, {5073, &recordOnly<5073>},       {5961, &placement}};
}
HostClassOps imageFormatOps() {
  return {nullptr, [] { return std::unique_ptr<HostState>(new FormatState); }};
}

// The kind is compared case-blind, and a kind without an extension of its own puts its lower-case
// name into the file name: kind "Printer", name "a" and folder "/out" give "/out/a.printer.txt".
// Without a folder the name stands alone.
std::string destinationFile(std::string_view kind, std::string_view name, std::string_view dir) {
  const std::string k = upper(kind);
  std::string file(name);
  if (k == "GENDOC" || k == "MARKUP") file += ".xml";
  else if (k == "HTML") file += ".html";
  else if (k == "MONOSPACE") file += ".lst";
  else {
    std::string lower(kind);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    file += "." + lower + ".txt";
  }
  return dir.empty() ? file : std::string(dir) + "/" + file;
}

// Joins the two objects into one destination and sets the attributes they start with. The output
// must have an OutputState and the format a FormatState. The first attribute call that fails ends
// the setup, and what was set before it stays.
int32_t setupDestinationKind(qov::HostObject* output, qov::HostObject* format, std::string_view kind,
                             std::string_view name, std::string_view dir, std::string_view file) {
  auto* os = dynamic_cast<OutputState*>(hostState(output));
  auto* fs = dynamic_cast<FormatState*>(hostState(format));
  if (!os || !fs) return kBadArgument;
  // From here on both objects write to one record, so this has to come before calls on the format
  // object that should count.
  fs->rec = os->rec;
  DestRecord* r = os->rec.get();
  r->kind = upper(kind);
  r->name = std::string(name);
  r->dir = std::string(dir);
  r->file = std::string(file);
  // A kind that is not named here gets the transcript writer, so it still produces a file.
  r->writer = r->kind == "MARKUP" ? Writer::Markup : r->kind == "HTML" ? Writer::Html
            : r->kind == "MONOSPACE" ? Writer::Listing
            : r->kind == "GENDOC"  ? Writer::None   : Writer::Transcript;
  // GENDOC needs none of the attributes below. Its record is filled in by now, so its calls are
  // still kept for the tests.
  if (r->kind == "GENDOC") return 0;
  const std::string tagset = r->kind == "HTML" ? "HTML5" : "";
  // The strings are passed by pointer and length, so tagset and the record's kind must stay in
  // place until setAttrs returns.
  qov::pblk o[] = {qov::pbDouble(4314, 96),
                   qov::pbString(5758, "", 0),
                   qov::pbInt32(5623, 0),
                   qov::pbString(771, "", 0),
                   qov::pbString(2700, tagset.data(), static_cast<int32_t>(tagset.size())),
                   qov::pbString(2701, r->kind.data(), static_cast<int32_t>(r->kind.size()))};
  if (int32_t rc = setAttrs(output, static_cast<int32_t>(std::size(o)), o); rc < 0) return rc;
  if (r->kind == "MONOSPACE") {
    qov::pblk n = qov::pbNone(507);
    n.type = qov::PBT_INT64;
    n.value.i64 = 0;
    if (int32_t rc = setAttrs(output, 1, &n); rc < 0) return rc;
  }
  if (r->kind == "PRINTER") {
    // The printer's page record (1062) on the output and on the image-format object's 443.
    qov::HostObject* pages = nullptr;
    if (int32_t rc = createObject("yrd", "OutputItem", output->pool, &pages); rc < 0) return rc;
    // The value is the address of the array in the shared record, which lives as long as either of
    // the two objects.
    qov::pblk rec = qov::pbPtr(1062, qov::PBT_RECORD, r->page_record);
    if (int32_t rc = setAttrs(pages, 1, &rec); rc < 0) return rc;
    if (int32_t rc = setAttrs(output, 1, &rec); rc < 0) return rc;
    qov::pblk holder = qov::pbObject(qov::A_OUTOBJ, pages);
    if (int32_t rc = setAttrs(format, 1, &holder); rc < 0) return rc;
  }
  // "file" is the word that the method placement reads back and returns.
  qov::pblk f[2] = {qov::pbString(5961, "file", 4), qov::pbInt32(qov::A_GENVIEW, 1)};
  if (int32_t rc = setAttrs(format, 2, f); rc < 0) return rc;
  return setText(format, 897, "");
}

// Call this once, after the last write, because it appends the closing tags to the body. A result
// of 0 with *written false means that there was nothing to write, which is no error.
int32_t finishDestination(qov::HostObject* output, bool* written) {
  *written = false;
  DestRecord* r = recordOf(output);
  // Saved before the early returns, so the transcript is available even for kinds that write no
  // file.
  if (r) last_transcript = r->transcript;
  if (!r || r->writer == Writer::None) return 0;
  if (r->writer == Writer::Transcript) {
    if (r->transcript.empty()) return 0;
    // The file is made of all recorded lines, so text that a method put into the body is dropped.
    r->body.clear();
    for (const std::string& line : r->transcript) r->body += line + "\n";
  } else {
    if (!r->wrote) return 0;
    // These tags close what begin opened; a listing has no head and so needs no end.
    if (r->writer != Writer::Listing) r->body += r->writer == Writer::Markup ? "</destination>\n" : "</body>\n</html>\n";
  }
  std::FILE* f = std::fopen(r->file.c_str(), "wb");
  if (!f) return kWriteFailed;
  const bool ok = std::fwrite(r->body.data(), 1, r->body.size(), f) == r->body.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts too,
  // since buffered bytes may fail only then.
  if (std::fclose(f) != 0 || !ok) return kWriteFailed;
  *written = true;
  return 0;
}

std::vector<std::string> destinationTranscript(qov::HostObject* output) {
  DestRecord* r = recordOf(output);
  return r ? r->transcript : std::vector<std::string>();
}

std::vector<std::string> lastDestinationTranscript() { return last_transcript; }

// The number stays in the list, so every later call of that method on this destination fails, not
// just the next one.
void failDestinationMethod(qov::HostObject* output, int32_t method) {
  if (DestRecord* r = recordOf(output)) r->failing.push_back(method);
}

// Counts the references given by 1992 and not yet released by 4291; tests can see from it whether
// a caller gave all of them back.
int32_t openReferences(qov::HostObject* output) {
  DestRecord* r = recordOf(output);
  return r ? static_cast<int32_t>(r->refs.size()) : 0;
}

// Both texts are interned, because the label built here is a local string that ends with the
// function. The name "Plot1" gives the label "The Plot1 graph". A failure at any step gives null.
qov::HostObject* makeOutputItem(qov::MemoryPool* pool, std::string_view name) {
  qov::HostObject* item = nullptr;
  if (createObject("yrd", "OutputItem", pool, &item) < 0 || !item) return nullptr;
  const std::string text = "The " + std::string(name) + " graph";
  qov::pblk a[2] = {qov::pbSkey(qov::A_TEXT, internText(globalStringStore(), name)),
                    qov::pbSkey(qov::A_OUTITEM, internText(globalStringStore(), text))};
  return setAttrs(item, 2, a) < 0 ? nullptr : item;
}

// Zero or a negative size brings back the default of 4096.
void setFlatfileBufferSize(int64_t size) { flatfileBuffer = size > 0 ? size : 4096; }

}  // namespace mh
