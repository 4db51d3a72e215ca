// The scatter template over a generated data set of N rows (default 1,000,000) through the
// generic document view and the in-process renderer: seconds in the data model (setup and
// every data buffer), in renderGraph (the Java renderer) and in the image conversion (timed
// again on its own), and the peak resident memory. A plain timed program.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/atoms.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/kernel/kernel.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/output/csv.h"
#include "minihost/output/destination.h"
#include "minihost/session.h"
#include "xob/views/view.h"

#include "host/graphics.h"

namespace mh {
// Declared by hand, so the parameter lists must match the definitions in mh; a difference there
// appears as an unresolved symbol at link time.
int32_t wiloadv(const char* name, int32_t flags, int32_t a3, int32_t a4, int32_t a5, void** module);
int32_t viidb2g(void* module, void** entry);
int32_t widelet(void* module);
}  // namespace mh

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  // The process id keeps concurrent runs apart. The store, the XML and the images all go under
  // this directory, which is removed at the end.
  const std::string dir = (fs::temp_directory_path() / ("render_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(dir + "/out");
  std::string csv_text = "Name,Height,Weight\n";
  std::mt19937 rng(7);
  std::normal_distribution<double> height(62, 5), weight(100, 20);
  char line[96];
  // The fixed seed makes the rows repeatable, with heights around 62 and weights around 100, each
  // to one decimal.
  for (int64_t i = 0; i < rows; ++i) {
    std::snprintf(line, sizeof line, "n%lld,%.1f,%.1f\n", static_cast<long long>(i), height(rng), weight(rng));
    csv_text += line;
  }
  // The template is compiled by a separate minihost process into a store on disk, which this
  // process opens below as TPLSTORE. That child's memory is not part of the peak reported at the
  // end.
  const std::string cmd = std::string(QOV_MINIHOST) + " compile " + QOV_SOURCE_DIR + "/examples/scatter.tpl --store " +
                          dir + "/store --module-dir " + QOV_MODULE_DIR;
  if (std::system(cmd.c_str()) != 0) return 1;
  mh::CsvData csv;
  if (!mh::parseCsv(csv_text, &csv).empty()) return 1;
  // clear alone keeps the capacity; shrink_to_fit asks for the text's memory to be given back
  // before the view is built.
  csv_text.clear();
  csv_text.shrink_to_fit();
  setenv("QOV_STANDIN_NOTEXT", "1", 1);
  mh::Session session;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  if (!m) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
  // One module entry serves both families. They are registered before restoreTemplate and
  // createObject ask for classes from them.
  mh::setFamilyProvider("template", reinterpret_cast<mh::ModuleEntryFn>(m->entry));
  mh::setFamilyProvider("GENDOC", reinterpret_cast<mh::ModuleEntryFn>(m->entry));
  mh::assignLibrary("TPLSTORE", dir + "/store");
  qov::MemoryPool* pool = session.root().pool().record();
  qov::HostObject *tmpl = nullptr, *output = nullptr, *view = nullptr;
  if (mh::restoreTemplate("TPLSTORE", "scatter", pool, &tmpl) < 0) return 1;
  qov::HostObject* data = mh::makeDataObject(pool, csv);
  qov::HostObject* style = mh::makeDefaultStyle(pool);
  const std::string xml = dir + "/out/scatter.xml";
  if (mh::makeDestination(pool, "gendoc", "scatter", style, xml, &output) < 0) return 1;
  if (mh::createObject("GENDOC", "StatGraphView", pool, &view) < 0) return 1;
  std::unique_ptr<mh::OutputSetup> setup = mh::makeOutputSetup();
  setup->octx.flags |= qov::kOutputCanUseJava;
  // setup is owned by main and outlives the view, which is destroyed further down.
  mh::fillViewHostPart(view, *setup, {.data = data, .tmpl = tmpl, .output = output, .style = style});
  xob::views::viewOf(view)->flags |= xob::views::kViewJava;
  qov::pblk file = qov::pbString(qov::A_TEMPFILE, xml.c_str(), static_cast<int32_t>(xml.size()));
  mh::setAttrs(view, 1, &file);
  const auto t0 = Clock::now();
  int32_t status = mh::callMethod(view, nullptr, 733, 0, nullptr);
  // Sends the rows in batches of up to 64, the third argument being 1 only for the last batch. 100
  // rows go as 64 with 0 and then 36 with 1; 1,000,000 rows make 15,625 full batches. With no rows
  // the method is not called, and a negative status ends the loop.
  for (int64_t next = 0; status >= 0 && next < csv.rows; next += 64) {
    const int64_t n = std::min<int64_t>(64, csv.rows - next);
    // Points straight into csv.records at the batch's first row, so csv has to stay unchanged
    // while the batches are sent.
    qov::pblk a[3] = {qov::pbPtr(0, qov::PBT_BUFFER, csv.records.data() + next * csv.row_length),
                      qov::pbInt32(0, static_cast<int32_t>(n)), qov::pbInt32(0, next + n >= csv.rows ? 1 : 0)};
    status = mh::callMethod(view, nullptr, 766, 3, a);
  }
  // Asks the destination for an object attribute and, if one is set, calls method 494 on it. This
  // still counts as data model time because t1 is taken afterwards.
  qov::pblk doc = qov::pbObject(3334, nullptr);
  if (mh::getAttrs(output, 1, &doc) >= 0 && doc.value.p)
    mh::callMethod(static_cast<qov::HostObject*>(doc.value.p), nullptr, 494, 0, nullptr);
  const auto t1 = Clock::now();
  qov::pblk f = qov::pbString(qov::A_IMAGEFORMAT, "PNG", 3);
  // Skipped after an earlier failure, in which case the rendering time is close to zero.
  if (status >= 0) status = mh::callMethod(view, nullptr, 4237, 1, &f);
  const auto t2 = Clock::now();
  mh::callMethod(view, nullptr, 4932, 0, nullptr);
  mh::destroyObject(view);
  // The conversion alone, as render makes it: the renderer's BMP read, the PNG written.
  double convert = 0;
  {
    void* module = nullptr;
    void* entry = nullptr;
    mh::wiloadv("QOVZIMG ", 0x4000, 1, 0, 1, &module);
    mh::viidb2g(module, &entry);
    auto* lib = reinterpret_cast<qov::ImageLibObject* (*)(int64_t, int64_t)>(entry)(0, 0);
    lib->open(lib, nullptr);
    int64_t id = 0;
    std::string png = dir + "/out/scatter.png", bmp = dir + "/out/scatter.bmp", again = dir + "/out/again.png";
    // Command arguments are arrays of pointers. New and Select share the address of id, so New has
    // to run first.
    void* n[2] = {const_cast<char*>("NEW_IID"), &id};
    void* sel[1] = {&id};
    void* rd[2] = {png.data(), const_cast<char*>("FORMAT=PNG")};
    void* wb[2] = {bmp.data(), const_cast<char*>("FORMAT=BMP")};
    lib->command(lib, qov::kImageNew, 2, n);
    lib->command(lib, qov::kImageSelect, 1, sel);
    // Not timed: turns the rendered PNG back into a BMP, which gives the timed part below its
    // input.
    lib->command(lib, qov::kImageRead, 2, rd);
    lib->command(lib, qov::kImageWrite, 2, wb);
    const auto c0 = Clock::now();
    void* rb[2] = {bmp.data(), const_cast<char*>("FORMAT=BMP")};
    void* wp[2] = {again.data(), const_cast<char*>("FORMAT=PNG X_DPI=96 Y_DPI=96")};
    lib->command(lib, qov::kImageRead, 2, rb);
    lib->command(lib, qov::kImageWrite, 2, wp);
    convert = seconds(c0, Clock::now());
    lib->close(lib);
    // The library object's code comes from this module, so the object is closed before the module
    // is let go.
    mh::widelet(module);
  }
  rusage ru{};
  // ru_maxrss is a high-water mark in kilobytes on Linux, so it also includes the time when the
  // CSV text and the parsed records existed together.
  getrusage(RUSAGE_SELF, &ru);
  std::printf("rows %lld status %d\n", static_cast<long long>(rows), status);
  std::printf("data model (setup and %lld rows): %.2f s\n", static_cast<long long>(rows), seconds(t0, t1));
  // The conversion was timed in a separate pass, so the remainder is an estimate: 5.00 s in all
  // with 0.400 s of conversion leaves 4.60 s.
  std::printf("renderGraph in all: %.2f s: the conversion (BMP read, PNG written) %.3f s, the renderer and the rest %.2f s\n",
              seconds(t1, t2), convert, seconds(t1, t2) - convert);
  std::printf("peak resident memory: %.0f MB\n", ru.ru_maxrss / 1024.0);
  fs::remove_all(dir);
  return status < 0 ? 1 : 0;
}
