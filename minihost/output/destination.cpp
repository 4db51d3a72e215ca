// Data objects, output contexts and destinations for `minihost render`; the destination
// kinds are rows of one table (the other kinds join it with their views).
#include "minihost/output/destination.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <cstring>
#include <vector>

#include "host/atoms.h"
#include "host/gcb.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/formats.h"
#include "minihost/options.h"
#include "minihost/session.h"

namespace mh {

namespace {

// Turns CSV columns, session options and a destination kind into the objects a graph view works
// with. The data object links its variable records to a symbol table. The output setup installs
// itself as the current output context and withdraws on destruction. A destination is built from
// the inside out: a sink holding the path, an image-format object holding the sink, then an output
// object holding both the style and the image-format object. Image calls on those last two either
// go to the kind's own writer or end in copyInto, which logs them in one process-wide list until
// it is cleared.
constexpr int16_t A_SYMTAB = 311, A_VARCOUNT = 330, A_VARS = 331, A_ROWLEN = 335;

struct DataObjectState : HostState {
  // Sized once, in makeDataObject. The records' next pointers and the pointer delivered for 331
  // lead into this storage, so growing the vector later would leave them dangling.
  std::vector<qov::VariableRecord> vars;
  qov::HostObject* symbols = nullptr;
  int32_t row_length = 0;
};

// Answers the four keys from the state. False means the key is not one of them, or that the object
// carries another kind of state.
bool dataObjectAttr(qov::HostObject* o, qov::pblk* v) {
  auto* d = dynamic_cast<DataObjectState*>(hostState(o));
  if (!d) return false;
  switch (v->key) {
    case A_SYMTAB: deliver(qov::pbObject(v->key, d->symbols), v); return true;
    case A_VARCOUNT: deliver(qov::pbInt32(v->key, static_cast<int32_t>(d->vars.size())), v); return true;
    case A_VARS:
      // With no columns the pointer is null and 330 answers 0, so a reader must be ready for an
      // empty list.
      deliver(qov::pbPtr(v->key, qov::PBT_RECORD, d->vars.empty() ? nullptr : d->vars.data()), v);
      return true;
    case A_ROWLEN: deliver(qov::pbInt32(v->key, d->row_length), v); return true;
    default: return false;
  }
}

// 316: {311 name skey} {287 value}: the name gets the value in the data's symbol table.
int32_t dataObjectSet(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  auto* d = dynamic_cast<DataObjectState*>(hostState(o));
  const qov::pblk *name = nullptr, *value = nullptr;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == A_SYMTAB) name = &argv[i];
    if (argv[i].key == qov::A_VALUE) value = &argv[i];
  }
  if (!d || !d->symbols || !name || !value) return kBadArgument;
  // The arguments are copied so that the caller's list keeps its keys. The symbol table's add
  // takes name and value by position, which is why both keys become 0.
  qov::pblk a[2] = {*name, *value};
  a[0].key = a[1].key = 0;
  return callMethod(d->symbols, nullptr, qov::M_ADD, 2, a);
}

std::unique_ptr<HostState> makeDataObjectState() { return std::make_unique<DataObjectState>(); }

// The destination kinds: name, destination kind (2914), whether the view writes its own
// document (3695), the image formats the destination accepts (3203).
struct DestinationRow {
  // Upper case, because makeDestination folds the requested kind with upper() before comparing.
  const char* kind;
  int32_t dest_kind;
  int32_t own_document;
  const char* formats;
};
constexpr DestinationRow kDestinations[] = {
    {"GENDOC", 0, 1, "PNG,SVG,EMF,PDF,GIF,JPEG,JPG,TIFF,BMP"},
    {"MARKUP", 0, 1, "PNG,SVG,JPG"},
    {"HTML", 28, 1, "PNG,SVG,JPG"},
    {"RTF", 0, 1, "PNG,SVG,JPG"},
    {"MONOSPACE", 0, 1, "PNG,SVG,JPG"},
    {"MEASURED", 40, 1, "PNG,SVG,JPG"},
    {"PRINTER", 0, 1, "PNG,SVG,JPG"},
    {"SCRIPT", 0, 1, "PNG,SVG,JPG"},
};

// 5007: {5008 w} {5009 h} -> {278 width} {924 height}, the graph's size in the destination's
// units; a generic document counts pixels.
int32_t outputSize(qov::HostObject*, void*, int32_t, int32_t argc, qov::pblk* argv) {
  // A missing 5008 or 5009 counts as 0, and the call still succeeds.
  int32_t w = 0, h = 0;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == 5008) w = argv[i].value.i32;
    if (argv[i].key == 5009) h = argv[i].value.i32;
  }
  // A second pass, so that the result slots may stand before or after the inputs. Each slot is
  // replaced whole by a double: 5008 = 640 turns the 278 slot into 640.0.
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == qov::A_WIDTHPX) argv[i] = qov::pbDouble(qov::A_WIDTHPX, w);
    if (argv[i].key == qov::A_HEIGHTPX) argv[i] = qov::pbDouble(qov::A_HEIGHTPX, h);
  }
  return 0;
}

// The text of attribute key of o, or of argument key of a list (empty when absent).
std::string textArg(int32_t argc, const qov::pblk* argv, int16_t key) {
  // The first argument that has both the key and a usable text wins. One with the key but a null
  // text or another type is passed over and the search goes on.
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i].key == key) {
      const qov::pblk& v = argv[i];
      // This form carries its length, so the text is taken by count and not up to a terminator.
      if (v.type == qov::PBT_STRING && v.tail.text) return std::string(v.tail.text, v.value.n.count);
      if (v.type == qov::PBT_CSTRING && v.value.cs) return v.value.cs;
      if (v.type == qov::PBT_SKEY && v.value.skey) return std::string(textOf(v.value.skey));
    }
  return {};
}
std::string textAttr(qov::HostObject* o, int16_t key) {
  qov::pblk v = qov::pbString(key, nullptr, 0);
  // A failed read and an unset attribute both give the empty text, so callers cannot tell them
  // apart.
  if (getAttrs(o, 1, &v) < 0 || v.status == qov::PBS_NOTSET) return {};
  return textArg(1, &v, key);
}

// A function-local static, so the list exists at its first use whatever the order of static
// initialisation.
std::vector<InsertedImage>& inserted() {
  static std::vector<InsertedImage> v;
  return v;
}

// Copies an image file into the destination's folder as NAME.EXT (the output's 1012 and
// 2752); the call is recorded.
int32_t copyInto(qov::HostObject* holder, const std::string& from, const std::string& file_name, int32_t method,
                 const std::string& kind) {
  const std::string dir = textAttr(holder, 1012);
  std::error_code ec;
  const std::string to = (std::filesystem::path(dir) / file_name).string();
  // Recorded before the checks and the copy, so the list also holds calls that then fail.
  inserted().push_back({method, from, kind, to});
  if (from.empty() || dir.empty()) return kBadArgument;
  // An existing file of that name is replaced, so inserting the same name twice keeps the later
  // image.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return kBadArgument;
  // The copy is the user's file, not a private temporary one.
  namespace fs = std::filesystem;
  // Sets mode 0644. The error code is not looked at again: once the bytes are copied, the call
  // counts as done.
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read, ec);
  return 0;
}

// 809 of the image-format object: {138 the image file} {103 its type} {278} {924} {4577}.
int32_t insertImage(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  std::string kind = textArg(argc, argv, qov::A_KIND);
  // The cast matters: tolower is undefined for negative char values.
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The type doubles as the extension: name "sales" with type "PNG" gives "sales.png".
  return copyInto(o, textArg(argc, argv, qov::A_TEXT), textAttr(o, 2752) + "." + kind, 809, kind);
}

// 809: the generic document copies the image into the folder; the other kinds write it in
// their file.
int32_t insertAny(qov::HostObject* o, void* ctx, int32_t number, int32_t argc, qov::pblk* argv) {
  if (destinationWritesImages(o)) return insertImageElement(o, ctx, number, argc, argv);
  return insertImage(o, ctx, number, argc, argv);
}

// 5455 and 6119 of the output object: the vector file {527} goes into the folder.
int32_t insertVector(qov::HostObject* o, void*, int32_t number, int32_t argc, qov::pblk* argv) {
  const std::string temp = textArg(argc, argv, qov::A_TEMPFILE), final_name = textArg(argc, argv, qov::A_IMAGEFILE);
  const std::string ext = number == 6119 ? "json" : "svg";
  // Just the last component of the final name is kept, so "/work/tmp/plot.svg" lands in the folder
  // as "plot.svg". Without a final name, the output's name and the extension serve, as in
  // "sales.json" for 6119.
  const std::string name =
      final_name.empty() ? textAttr(o, 2752) + "." + ext : std::filesystem::path(final_name).filename().string();
  return copyInto(o, temp, name, number, ext);
}

// Runs during static initialisation, so the classes are defined before makeDataObject and
// makeDestination create objects of them by name.
const HostClassSeed seedOutput([] {
  defineHostClass("yrd", "DataObject", "YRD.YRD", 8, {{316, &dataObjectSet}}, {&dataObjectAttr, &makeDataObjectState});
  std::vector<HostMethod> output_methods = destinationOutputMethods();
  output_methods.insert(output_methods.end(), {{5007, &outputSize}, {5455, &insertVector}, {6119, &insertVector}});
  defineHostClass("yrd", "Output", "YRD.YRD", 8, output_methods, destinationOutputOps());
  std::vector<HostMethod> format_methods = imageFormatMethods();
  // 809 goes through insertAny, which picks between the kind's writer and the folder copy at each
  // call.
  format_methods.push_back({809, &insertAny});
  defineHostClass("yrd", "ImageFormat", "YRD.YRD", 8, format_methods, imageFormatOps());
  defineHostClass("yrd", "Sink", "YRD.YRD", 8, {}, {});
  defineHostClass("yrd", "stream_ItemStore", "YRD.YRD", 8, {}, {});
});

int32_t setText(qov::HostObject* o, int16_t key, std::string_view t) {
  qov::pblk v = qov::pbString(key, t.data(), static_cast<int32_t>(t.size()));
  return setAttrs(o, 1, &v);
}

}  // namespace

// Returns null as soon as a step fails. The row data is not touched: the records hold just offsets
// and lengths into it.
qov::HostObject* makeDataObject(qov::MemoryPool* pool, const CsvData& data) {
  qov::HostObject* o = nullptr;
  if (createObject("yrd", "DataObject", pool, &o) < 0) return nullptr;
  auto* d = dynamic_cast<DataObjectState*>(hostState(o));
  d->symbols = makeSymbolTable(pool);
  if (!d->symbols) return nullptr;
  d->row_length = data.row_length;
  // Must come before the loop, which takes addresses of elements that are not filled yet.
  d->vars.resize(data.columns.size());
  qov::Skey nobs_key = internText(globalStringStore(), "___NOBS___");
  for (size_t i = 0; i < data.columns.size(); ++i) {
    const CsvColumn& c = data.columns[i];
    qov::VariableRecord& r = d->vars[i];
    // Three columns give 0 -> 1 -> 2 -> null.
    r.next = i + 1 < data.columns.size() ? &d->vars[i + 1] : nullptr;
    r.name = internText(globalStringStore(), c.name);
    r.type = c.numeric ? qov::kVarDouble : qov::kVarChar;
    r.length = c.length;
    r.decimals = 0;
    r.format_width = -1;
    r.offset = c.offset;
    r.dataset = 1;
    r.props = makeSymbolStore(pool);
    // Each column's property table carries its own observation count under the shared ___NOBS___
    // key.
    if (!r.props || setSymbolValue(r.props, nobs_key, qov::pbInt32(0, c.nobs)) < 0) return nullptr;
    r.column_entry = r.props;
  }
  return o;
}

// On false, out holds the unset record {-1, none}, not its former value.
bool parseSizeOption(std::string_view t, qov::SizeRecord* out) {
  *out = {-1, qov::kUnitNone, 0};
  // strtod needs a terminated text, which a string_view does not promise.
  std::string s(t);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty()) return false;
  char* end = nullptr;
  // "6.4in" gives 6.4 and leaves end at "in", which becomes the unit IN. "480" leaves nothing,
  // which the table reads as pixels. "6.4 in" leaves " IN", matches no row and is refused.
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str()) return false;
  std::string unit = upper(end);
  static const struct {
    const char* name;
    qov::SizeUnit unit;
  } kUnits[] = {{"", qov::kUnitPx}, {"PX", qov::kUnitPx}, {"IN", qov::kUnitIn}, {"CM", qov::kUnitCm},
                {"MM", qov::kUnitMm}, {"PT", qov::kUnitPt}, {"%", qov::kUnitPercent}};
  for (auto& u : kUnits)
    if (unit == u.name) {
      *out = {v, u.unit, 0};
      return true;
    }
  return false;
}

OutputSetup::~OutputSetup() {
  // Clears the context just when it is still this one, so destroying an older setup does not take
  // away a newer one's.
  if (yrdContext() == &octx) setYrdContext(nullptr);
}

std::unique_ptr<OutputSetup> makeOutputSetup() {
  // On the heap from the start: the options point into this object's strings and the context
  // points at its options, so its address must not change. The two strings must also stay
  // unmodified while the options are in use.
  auto s = std::make_unique<OutputSetup>();
  Options& opts = Session::current().options();
  auto text = [&](const char* name) {
    Option* o = opts.byName(name);
    return o ? o->text : std::string();
  };
  // Zero with an empty text means unset, while zero with a text is a real value. DPI with value 0
  // and no text therefore yields -1.
  auto number = [&](const char* name, double unset) {
    Option* o = opts.byName(name);
    return o && (o->value != 0 || !o->text.empty()) ? o->value : unset;
  };
  s->outputfmt = upper(text("OUTPUTFMT"));
  s->imagename = text("IMAGENAME");
  qov::GraphicsOptions& g = s->gopts;
  g.outputfmt = s->outputfmt.c_str();
  g.outputfmt_len = static_cast<int16_t>(s->outputfmt.size());
  g.imagename = s->imagename.c_str();
  g.imagename_len = static_cast<int16_t>(s->imagename.size());
  if (!parseSizeOption(text("WIDTH"), &g.width)) g.width = {-1, qov::kUnitNone, 0};
  if (!parseSizeOption(text("HEIGHT"), &g.height)) g.height = {-1, qov::kUnitNone, 0};
  g.imagemap = static_cast<int32_t>(number("IMAGEMAP", 0));
  g.dpi = number("DPI", -1);
  g.antialias = g.border = g.scalemarkers = g.suppress_client_msg = -1;
  for (int32_t& limit : g.limits) limit = -1;
  g.pages = -99;
  s->octx.owner = yrdtini();
  // The image-name counters of the output, base name -> next index.
  if (createObject("collection", "AssociativeArray", nullptr, &g.name_counters) < 0) g.name_counters = nullptr;
  s->octx.gopts = &g;
  setYrdContext(&s->octx);
  return s;
}

int32_t makeDestination(qov::MemoryPool* pool, std::string_view kind, std::string_view name,
                        qov::HostObject* style, std::string_view path, qov::HostObject** output) {
  *output = nullptr;
  const std::string k = upper(kind);
  const DestinationRow* row = nullptr;
  for (const DestinationRow& r : kDestinations)
    if (k == r.kind) row = &r;
  if (!row) return kUnknownDestination;
  qov::HostObject *out = nullptr, *fmt = nullptr, *sink = nullptr;
  // Negative codes are failures. Every early return leaves *output null, so a partly built
  // destination never reaches the caller.
  if (int32_t rc = createObject("yrd", "Sink", pool, &sink); rc < 0) return rc;
  if (int32_t rc = setText(sink, qov::A_FILEREF, path); rc < 0) return rc;
  if (int32_t rc = createObject("yrd", "ImageFormat", pool, &fmt); rc < 0) return rc;
  qov::pblk f[4] = {qov::pbObject(907, sink), qov::pbInt32(2914, row->dest_kind),
                    qov::pbInt32(3695, row->own_document),
                    qov::pbString(3203, row->formats, static_cast<int32_t>(std::strlen(row->formats)))};
  if (int32_t rc = setAttrs(fmt, 4, f); rc < 0) return rc;
  // Images go into the document's folder, named after the output.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  // The image-format object needs its own folder and name because insertImage reads them from it,
  // while insertVector reads them from the output object. For "out/report.html" the folder is
  // "out"; a bare file name gives an empty one, which copyInto refuses.
  qov::pblk where[2] = {qov::pbString(1012, dir.data(), static_cast<int32_t>(dir.size())),
                        qov::pbString(2752, name.data(), static_cast<int32_t>(name.size()))};
  if (int32_t rc = setAttrs(fmt, 2, where); rc < 0) return rc;
  if (int32_t rc = createObject("yrd", "Output", pool, &out); rc < 0) return rc;
  Options& opts = Session::current().options();
  Option* fmt_opt = opts.byName("OUTPUTFMT");
  Option* dpi_opt = opts.byName("DPI");
  const std::string outfmt = fmt_opt ? fmt_opt->text : std::string();
  // An absent or non-positive DPI becomes 96 here, whereas the graphics options keep -1 for unset.
  const double dpi = dpi_opt && dpi_opt->value > 0 ? dpi_opt->value : 96;
  const qov::EncodingDesc* e = Session::current().gcb()->encoding;
  const std::string enc = e && e->name ? e->name : "utf-8";
  qov::pblk o[] = {qov::pbString(528, k.data(), static_cast<int32_t>(k.size())),
                   qov::pbString(2752, name.data(), static_cast<int32_t>(name.size())),
                   qov::pbString(4952, outfmt.data(), static_cast<int32_t>(outfmt.size())),
                   qov::pbInt32(5068, 0),
                   qov::pbObject(qov::A_STYLEELEM, style),
                   qov::pbObject(qov::A_DESTOBJ, fmt),
                   qov::pbString(897, "", 0),
                   qov::pbString(2578, enc.data(), static_cast<int32_t>(enc.size())),
                   qov::pbDouble(3351, dpi),
                   qov::pbInt32(554, 1),
                   qov::pbInt32(1792, 1),
                   qov::pbString(1012, dir.data(), static_cast<int32_t>(dir.size())),
                   qov::pbInt32(1882, 527)};
  if (int32_t rc = setAttrs(out, static_cast<int32_t>(std::size(o)), o); rc < 0) return rc;
  // Comes last, when both objects already carry their attributes and are linked.
  if (int32_t rc = setupDestinationKind(out, fmt, k, name, dir, path); rc < 0) return rc;
  *output = out;
  return 0;
}

// A reference to the live list: later insertions show up in it, and may invalidate references to
// its elements.
const std::vector<InsertedImage>& insertedImages() { return inserted(); }
void clearInsertedImages() { inserted().clear(); }

}  // namespace mh
