// The render command. Everything the view needs is checked before the view is made: the
// store, the data set, the destination kind, the template. A failure leaves no file behind.
#include "minihost/output/render.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <filesystem>

#include "host/atoms.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/kernel/kernel.h"
#include "minihost/loader.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/options.h"
#include "minihost/output/csv.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/destination.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace mh {

int32_t xprrlog(int64_t context, int32_t status);

namespace {

constexpr int32_t kSetup = 733, kProcessData = 766, kClose = 494, kRenderGraph = 4237;
constexpr const char* kImageRenderer = "PlotRenderer";
constexpr int64_t kRowsPerBuffer = 64;

struct RenderOptions {
  std::string name, store, data, dest = "gendoc", out = ".";
  std::string image, renderer;  // --image FORMAT: also an image; --renderer NAME: its renderer
};

RenderHook& renderHook() {
  static RenderHook hook;
  return hook;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "minihost render: %s\n", message.c_str());
  return 1;
}

}  // namespace

void setRenderHook(RenderHook hook) { renderHook() = std::move(hook); }

int renderCommand(Session& session, const std::vector<std::string>& args) {
  RenderOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool more = i + 1 < args.size();
    if (a == "--store" && more) o.store = args[++i];
    else if (a == "--data" && more) o.data = args[++i];
    else if (a == "--dest" && more) o.dest = args[++i];
    else if (a == "--out" && more) o.out = args[++i];
    else if (a == "--image" && more) o.image = upper(args[++i]);
    else if (a == "--renderer" && more) o.renderer = args[++i];
    else if (o.name.empty() && a.rfind("--", 0) != 0) o.name = a;
    else return fail("unexpected argument " + a);
  }
  if (o.name.empty()) return fail("usage: minihost render NAME --store DIR --data FILE.csv --dest KIND --out DIR");
  if (o.store.empty()) return fail("--store DIR is required: templates are restored from a template store");
  if (o.data.empty()) return fail("--data FILE.csv is required");
  CsvData csv;
  if (std::string m = readCsvFile(o.data, &csv); !m.empty()) return fail(m);
  if (!std::filesystem::is_directory(o.store)) return fail(o.store + ": no template store");
  std::string error;
  LoadedModule* m = loadModule("graftpl", &error, session.config().module_dir);
  if (!m) return fail(error);
  setFamilyProvider("template", reinterpret_cast<ModuleEntryFn>(m->entry));
  setFamilyProvider(upper(o.dest), reinterpret_cast<ModuleEntryFn>(m->entry));
  if (!assignLibrary("TPLSTORE", o.store)) return fail(o.store + ": the template store cannot be opened");
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) return fail(o.out + ": the output folder cannot be made");
  const std::string path = destinationFile(o.dest, o.name, o.out);
  std::string image_path;
  int rc = runTask([&]() -> int {
    Pool* pool = session.root().pool().makeChild("render");
    struct Release {
      Session& s;
      Pool* p;
      ~Release() { s.root().pool().releaseChild(p); }
    } release{session, pool};
    qov::HostObject* tmpl = nullptr;
    if (restoreTemplate("TPLSTORE", o.name, pool->record(), &tmpl) < 0 || !tmpl)
      return fail("no template " + o.name + " in " + o.store);
    qov::HostObject* data = makeDataObject(pool->record(), csv);
    if (!data) return fail("the data object cannot be made");
    qov::HostObject* output = nullptr;
    qov::HostObject* style = makeDefaultStyle(pool->record());
    if (!style) return fail("the style cannot be made");
    if (int32_t d = makeDestination(pool->record(), o.dest, o.name, style, path, &output); d < 0)
      return fail(d == kUnknownDestination ? "no destination kind " + o.dest : "the destination cannot be made");
    qov::HostObject* item = makeOutputItem(pool->record(), o.name);
    if (!item) return fail("the output item cannot be made");
    // The destination kinds draw through the renderer the template names, else the
    // in-process one (raster or SVG); --renderer NAME names another.
    if (upper(o.dest) != "GENDOC" && !o.renderer.empty()) {
      qov::pblk r = qov::pbSkey(qov::A_RENDERER, internText(globalStringStore(), o.renderer));
      if (setAttrs(tmpl, 1, &r) < 0) return fail("the template takes no renderer");
    }
    if (renderHook())
      if (int32_t h = renderHook()(tmpl, output); h < 0) return fail("the destination was not prepared");
    qov::HostObject* view = nullptr;
    if (createObject(upper(o.dest), "StatGraphView", pool->record(), &view) < 0 || !view)
      return fail("no graph view for the destination kind " + upper(o.dest));
    std::unique_ptr<OutputSetup> setup = makeOutputSetup();
    if (!setup->octx.owner || !setup->gopts.name_counters) return fail("the output context cannot be made");
    setup->octx.flags |= qov::kOutputCanUseJava;  // the session's JVM serves the in-process renderer
    // The image-name counters of the session's graphs (scatter, scatter1, ...).
    if (createObject("collection", "AssociativeArray", pool->record(), &setup->gopts.name_counters) < 0)
      return fail("the image-name counters cannot be made");
    if (!fillViewHostPart(view, *setup, {.data = data, .tmpl = tmpl, .output = output, .item = item, .style = style}))
      return fail("the graph view of " + upper(o.dest) + " has no view part");
    if (!o.image.empty()) {
      // The external program is the stand-in beside minihost unless the environment names one.
      if (!osenvGet("QOVROOT") && !osenvGet("DIZ_YRD_GRAPHICS")) {
        std::error_code e2;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", e2);
        if (!e2) osenvOverride("DIZ_YRD_GRAPHICS", self.parent_path().string());
      }
      // The image is drawn from the markup file by the renderer the template names, or by
      // our renderer through the Java call service (which reads the data from the markup).
      qov::pblk file = qov::pbString(qov::A_TEMPFILE, path.c_str(), static_cast<int32_t>(path.size()));
      if (setAttrs(view, 1, &file) < 0) return fail("the graph view takes no markup file");
      qov::pblk r = qov::pbSkey(qov::A_RENDERER, nullptr);
      if (getAttrs(tmpl, 1, &r) < 0 || r.status == qov::PBS_NOTSET || !r.value.skey || !o.renderer.empty()) {
        r = qov::pbSkey(qov::A_RENDERER, internText(globalStringStore(), o.renderer.empty() ? kImageRenderer : o.renderer));
        if (setAttrs(tmpl, 1, &r) < 0) return fail("the template takes no renderer");
      }
    }
    int32_t status = callMethod(view, nullptr, kSetup, 0, nullptr);
    // A view that made a delegate and attached it to the output (SCRIPT) gets only the
    // delete: setup, the data and the rendering go to the delegate.
    qov::HostObject* target = view;
    if (qov::HostObject* d = status >= 0 ? outputView(output) : nullptr; d && d != view) {
      target = d;
      status = callMethod(target, nullptr, kSetup, 0, nullptr);
    }
    // The rows go to the view in buffers of 64, the last call with the end flag.
    int64_t next = 0;
    while (status >= 0) {
      const int64_t n = std::min<int64_t>(kRowsPerBuffer, csv.rows - next);
      const bool last = next + n >= csv.rows;
      qov::pblk a[3] = {qov::pbPtr(0, qov::PBT_BUFFER, csv.records.data() + next * csv.row_length),
                        qov::pbInt32(0, static_cast<int32_t>(n)), qov::pbInt32(0, last ? 1 : 0)};
      status = callMethod(target, nullptr, kProcessData, 3, a);
      next += n;
      if (last) break;
    }
    // The document is complete before the renderer reads it.
    qov::pblk doc = qov::pbObject(3334, nullptr);
    if (getAttrs(output, 1, &doc) >= 0 && doc.status != qov::PBS_NOTSET && doc.value.p)
      if (int32_t c = callMethod(static_cast<qov::HostObject*>(doc.value.p), nullptr, kClose, 0, nullptr); status >= 0 && c < 0)
        status = c;
    if (status >= 0 && !o.image.empty()) {
      qov::pblk f = qov::pbString(qov::A_IMAGEFORMAT, o.image.c_str(), static_cast<int32_t>(o.image.size()));
      status = callMethod(target, nullptr, kRenderGraph, 1, &f);
      if (status >= 0) {
        std::string ext = o.image;
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        image_path = (std::filesystem::path(o.out) / (o.name + "." + ext)).string();
      }
    }
    if (int32_t d = destroyObject(view); status >= 0 && d < 0) status = d;
    bool written = false;
    if (int32_t f = finishDestination(output, &written); status >= 0 && f < 0) status = f;
    if (status < 0) {
      xprrlog(0, status);
      return fail("the graph could not be written");
    }
    return 0;
  });
  if (rc != 0) {
    std::filesystem::remove(path, ec);
    return 1;
  }
  std::printf("%s\n", path.c_str());
  if (!image_path.empty()) std::printf("%s\n", image_path.c_str());
  return 0;
}

}  // namespace mh
