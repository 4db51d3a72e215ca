// An image map as a destination reads it after a render: the flow of `minihost render scatter
// --dest html --renderer PlotRenderer -o IMAGEMAP=1` (--dest markup for every other 64 bytes
// of input length), with no JVM: the output context does not offer Java, so the view hands
// the graph to the renderer through the Java call service, and the session's call service is
// a renderer that writes the input as the map file the graph image object names (-mapfile)
// and a 1x1 BMP as the image. The view then copies the map through yrd.stream_flatfile and
// writeImgMapText into the page, or into the markup file's "map" element, as it does after
// the real renderer. The same file is then copied as for a destination whose encoding is not
// the session's (a UTF-8 map converted to the Latin-1 session's encoding), which minihost's
// own destinations never ask. The reader's buffer size follows the input's length (1-64
// bytes), so that reads split the text, and its UTF-8 sequences, at every place.
#include <cstring>

#include "fuzz/fuzz_common.h"
#include "host/atoms.h"
#include "host/encodings.h"
#include "host/services.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/files/filerefs.h"
#include "minihost/loader.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/options.h"
#include "minihost/output/csv.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/destination.h"
#include "minihost/parser/parser.h"
#include "minihost/task.h"
#include "xob/views/markup_views.h"

namespace {

std::string g_map;  // the input's file

bool copyFile(const std::string& from, const char* to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(to, "wb");
  bool ok = out != nullptr;
  char b[4096];
  for (size_t n; ok && (n = std::fread(b, 1, sizeof b, in)) > 0;) ok = std::fwrite(b, 1, n, out) == n;
  std::fclose(in);
  if (out) ok = std::fclose(out) == 0 && ok;
  return ok;
}

// The renderer: positional infile, image, width, height (a data file first when there are
// five), then its options. Writes the image and, when asked, the map.
int32_t fakeRenderer(void*, const char*, const char*, const char* const* argv, int32_t argc) {
  int32_t positional = 0;
  while (positional < argc && argv[positional][0] != '-') ++positional;
  const int32_t image = positional >= 5 ? 2 : 1;
  if (image >= positional) return -1;
  // A 1x1 24-bit BMP, one white pixel.
  static const unsigned char kBmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                                         0,   0,   1,  0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0b,
                                         0,   0,   0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0};
  std::FILE* f = std::fopen(argv[image], "wb");
  if (!f) return -1;
  const bool ok = std::fwrite(kBmp, 1, sizeof kBmp, f) == sizeof kBmp;
  if (std::fclose(f) != 0 || !ok) return -1;
  for (int32_t i = positional; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-mapfile") == 0 && !copyFile(g_map, argv[i + 1])) return -1;
  return 0;
}

// The map file copied into an HTML destination whose encoding is UTF-8.
void copyConverted(mh::Session& session, const std::string& out) {
  std::string error;
  mh::LoadedModule* module = mh::loadModule("graftpl", &error);
  if (!module) std::abort();
  auto* copy = reinterpret_cast<decltype(::writeImgMapText)*>(mh::moduleSymbol(*module, "writeImgMapText"));
  if (!copy || !mh::assignFileref("FUZZMAP", g_map)) std::abort();
  qov::MemoryPool* pool = session.root().pool().record();
  qov::HostObject* dest = nullptr;
  qov::HostObject* stream = nullptr;
  qov::pblk fmt = qov::pbObject(qov::A_DESTOBJ, nullptr);
  qov::pblk init = qov::pbString(qov::A_FILEREF, "FUZZMAP", 7);
  qov::pblk open = qov::pbNone(0);
  open.type = qov::PBT_CHAR;
  open.value.c = 'I';
  if (mh::makeDestination(pool, "html", "map", nullptr, out + "/map.html", &dest) != 0 ||
      mh::getAttrs(dest, 1, &fmt) != 0 || !fmt.value.p ||
      mh::createObject("yrd", "stream_flatfile", pool, &stream, 1, &init) != 0 ||
      mh::callMethod(stream, nullptr, 708, 1, &open) != 0)
    std::abort();
  // A whole file read from disk into a destination that takes every write: nothing fails, so
  // anything but "done" lost the rest of the map.
  if (copy(stream, static_cast<qov::HostObject*>(fmt.value.p), dest, qov::kEncodingUtf8) != 1) std::abort();
  mh::callMethod(stream, nullptr, 494, 0, nullptr);
  mh::deassignFileref("FUZZMAP");
}

// The render command's steps for one destination kind (a failure is a finding: the map is
// copied, never a reason to fail the page).
void render(mh::Session& session, const std::string& store, const std::string& csv_file, const char* kind,
            const std::string& out) {
  constexpr int32_t kSetup = 733, kProcessData = 766, kClose = 494;
  mh::CsvData csv;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error, session.config().module_dir);
  if (!mh::readCsvFile(csv_file, &csv).empty() || !m || !mh::assignLibrary("TPLSTORE", store)) std::abort();
  mh::setFamilyProvider("template", reinterpret_cast<mh::ModuleEntryFn>(m->entry));
  mh::setFamilyProvider(mh::upper(kind), reinterpret_cast<mh::ModuleEntryFn>(m->entry));
  const std::string path = mh::destinationFile(kind, "scatter", out);
  const int rc = mh::runTask([&]() -> int {
    mh::Pool* pool = session.root().pool().makeChild("render");
    struct Release {
      mh::Session& s;
      mh::Pool* p;
      ~Release() { s.root().pool().releaseChild(p); }
    } release{session, pool};
    qov::MemoryPool* mp = pool->record();
    qov::HostObject *tmpl = nullptr, *output = nullptr, *view = nullptr;
    if (mh::restoreTemplate("TPLSTORE", "scatter", mp, &tmpl) < 0 || !tmpl) return 1;
    qov::HostObject* data = mh::makeDataObject(mp, csv);
    qov::HostObject* style = mh::makeDefaultStyle(mp);
    qov::HostObject* item = mh::makeOutputItem(mp, "scatter");
    if (!data || !item || mh::makeDestination(mp, kind, "scatter", style, path, &output) < 0) return 1;
    qov::pblk r = qov::pbSkey(qov::A_RENDERER, mh::internText(mh::globalStringStore(), "PlotRenderer"));
    if (mh::setAttrs(tmpl, 1, &r) < 0) return 1;
    if (mh::createObject(mh::upper(kind), "StatGraphView", mp, &view) < 0 || !view) return 1;
    std::unique_ptr<mh::OutputSetup> setup = mh::makeOutputSetup();
    if (mh::createObject("collection", "AssociativeArray", mp, &setup->gopts.name_counters) < 0) return 1;
    if (!mh::fillViewHostPart(view, *setup, {.data = data, .tmpl = tmpl, .output = output, .item = item, .style = style}))
      return 1;
    int32_t status = mh::callMethod(view, nullptr, kSetup, 0, nullptr);
    if (status >= 0) {
      qov::pblk a[3] = {qov::pbPtr(0, qov::PBT_BUFFER, csv.records.data()), qov::pbInt32(0, static_cast<int32_t>(csv.rows)),
                        qov::pbInt32(0, 1)};
      status = mh::callMethod(view, nullptr, kProcessData, 3, a);
    }
    qov::pblk doc = qov::pbObject(3334, nullptr);
    if (mh::getAttrs(output, 1, &doc) >= 0 && doc.status != qov::PBS_NOTSET && doc.value.p)
      if (int32_t c = mh::callMethod(static_cast<qov::HostObject*>(doc.value.p), nullptr, kClose, 0, nullptr);
          status >= 0 && c < 0)
        status = c;
    if (int32_t d = mh::destroyObject(view); status >= 0 && d < 0) status = d;
    bool written = false;
    if (int32_t f = mh::finishDestination(output, &written); status >= 0 && f < 0) status = f;
    return status < 0 ? 1 : 0;
  });
  if (rc != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fz::quietStdout();
  static const std::string store = [] {
    static const char kTemplate[] =
        "define statgraph scatter;\n  begingraph;\n    layout overlay;\n"
        "      scatterplot x=height y=weight;\n    endlayout;\n  endgraph;\nend;\n";
    std::string source = fz::writeInput("scatter.tpl", reinterpret_cast<const uint8_t*>(kTemplate), sizeof kTemplate - 1);
    std::string dir = fz::freshDir("store");
    fz::OneSession one;
    if (mh::compileCommand(one.session, {source, "--store", dir}) != 0) std::abort();
    return dir;
  }();
  static const std::string csv = [] {
    static const char kData[] = "name,height,weight\nAlfred,69,112.5\nAlice,56.5,84\nBarbara,65.3,98\n";
    return fz::writeInput("class.csv", reinterpret_cast<const uint8_t*>(kData), sizeof kData - 1);
  }();
  g_map = fz::writeInput("graph.map", data, size);
  std::string out = fz::freshDir("out");
  mh::SessionConfig config;
  config.option_settings = {"IMAGEMAP=1"};
  mh::sessionLog().clear();
  mh::Session session(config);
  if (std::getenv("QOV_FUZZ_ECHO")) mh::sessionLog().echoTo(stderr);
  session.slots().set(hs_vec_jnicall, hs_slot_jnicall, reinterpret_cast<void*>(&fakeRenderer));
  mh::setFlatfileBufferSize(static_cast<int64_t>(1 + size % 64));
  {
    fz::RunBound bound(3000);
    render(session, store, csv, (size / 64) % 2 ? "markup" : "html", out);
    copyConverted(session, out);
  }
  mh::setFlatfileBufferSize(4096);
  mh::sessionLog().clear();
  return 0;
}
