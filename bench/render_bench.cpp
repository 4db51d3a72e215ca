// The scatter template over a generated data set of N rows (default 1,000,000) through the
// generic document view and the in-process renderer: seconds in the data model (setup and
// every data buffer), in the Java renderer and in the image conversion (from the image
// object's timing lines), and the peak resident memory. A plain timed program.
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The clock value of a timing line "STG_TIMESTAMP: ddMMMyyyy:hh:mm:ss.ss label.".
double stamp(const std::string& line) {
  size_t colon = line.find(':', 15);
  if (colon == std::string::npos) return 0;
  int h = 0, m = 0;
  double s = 0;
  std::sscanf(line.c_str() + colon + 1, "%d:%d:%lf", &h, &m, &s);
  return h * 3600.0 + m * 60 + s;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t rows = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const std::string dir = (fs::temp_directory_path() / ("render_bench_" + std::to_string(getpid()))).string();
  fs::create_directories(dir + "/out");
  std::string csv_text = "Name,Height,Weight\n";
  std::mt19937 rng(7);
  std::normal_distribution<double> height(62, 5), weight(100, 20);
  char line[96];
  for (int64_t i = 0; i < rows; ++i) {
    std::snprintf(line, sizeof line, "n%lld,%.1f,%.1f\n", static_cast<long long>(i), height(rng), weight(rng));
    csv_text += line;
  }
  const std::string cmd = std::string(QOV_MINIHOST) + " compile " + QOV_SOURCE_DIR + "/examples/scatter.tpl --store " +
                          dir + "/store --module-dir " + QOV_MODULE_DIR;
  if (std::system(cmd.c_str()) != 0) return 1;
  mh::CsvData csv;
  if (!mh::parseCsv(csv_text, &csv).empty()) return 1;
  csv_text.clear();
  csv_text.shrink_to_fit();
  setenv("QOV_STANDIN_NOTEXT", "1", 1);
  mh::Session session;
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  if (!m) return std::fprintf(stderr, "%s\n", error.c_str()), 1;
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
  setup->gopts.flags |= qov::kGraphicsTiming;
  uint32_t trace = 0;
  qov::ViewHostPart part{};
  part.trace = &trace;
  part.octx = &setup->octx;
  part.data = data;
  part.tmpl = tmpl;
  part.output = output;
  part.style = style;
  mh::fillViewHostPart(view, part);
  xob::views::viewOf(view)->flags |= xob::views::kViewJava;
  qov::pblk file = qov::pbString(qov::A_TEMPFILE, xml.c_str(), static_cast<int32_t>(xml.size()));
  mh::setAttrs(view, 1, &file);
  const auto t0 = Clock::now();
  int32_t status = mh::callMethod(view, nullptr, 733, 0, nullptr);
  for (int64_t next = 0; status >= 0 && next < csv.rows; next += 64) {
    const int64_t n = std::min<int64_t>(64, csv.rows - next);
    qov::pblk a[3] = {qov::pbPtr(0, qov::PBT_BUFFER, csv.records.data() + next * csv.row_length),
                      qov::pbInt32(0, static_cast<int32_t>(n)), qov::pbInt32(0, next + n >= csv.rows ? 1 : 0)};
    status = mh::callMethod(view, nullptr, 766, 3, a);
  }
  qov::pblk doc = qov::pbObject(3334, nullptr);
  if (mh::getAttrs(output, 1, &doc) >= 0 && doc.value.p)
    mh::callMethod(static_cast<qov::HostObject*>(doc.value.p), nullptr, 494, 0, nullptr);
  const auto t1 = Clock::now();
  qov::pblk f = qov::pbString(qov::A_IMAGEFORMAT, "PNG", 3);
  if (status >= 0) status = mh::callMethod(view, nullptr, 4237, 1, &f);
  const auto t2 = Clock::now();
  mh::callMethod(view, nullptr, 4932, 0, nullptr);
  mh::destroyObject(view);
  double enter = 0, exit = 0, conv0 = 0, conv1 = 0;
  for (const mh::LogEntry& e : mh::sessionLog().entries()) {
    if (e.text.find("Begin jni:enter client") != std::string::npos) enter = stamp(e.text);
    if (e.text.find("End jni:exit client") != std::string::npos) exit = stamp(e.text);
    if (e.text.find("Begin server:convert image") != std::string::npos) conv0 = stamp(e.text);
    if (e.text.find("End server:convert image") != std::string::npos) conv1 = stamp(e.text);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("rows %lld status %d\n", static_cast<long long>(rows), status);
  std::printf("data model (setup and %lld rows): %.2f s\n", static_cast<long long>(rows), seconds(t0, t1));
  std::printf("renderGraph in all: %.2f s; renderer %.2f s, conversion %.2f s (timing lines, 0.01 s steps)\n",
              seconds(t1, t2), exit - enter, conv1 - conv0);
  std::printf("peak resident memory: %.0f MB\n", ru.ru_maxrss / 1024.0);
  fs::remove_all(dir);
  return status < 0 ? 1 : 0;
}
