// minihost render's steps for the scatter template on examples/class.csv with a generic
// document view that renders through the base renderGraph: the view is told to use the
// in-process renderer (flag 0x08 before setup, as a destination view does), its markup file
// is the document, and after the last buffer renderGraph writes the image into the output
// folder. The image is read back; no temporary file or fileref is left, also after a
// failure at any step.
#include <gtest/gtest.h>
#include <jni.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms.h"
#include "minihost/catalogs/catalogs.h"
#include "minihost/failcall.h"
#include "minihost/files/filerefs.h"
#include "minihost/graphics/image_module.h"
#include "minihost/kernel/kernel.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/persist.h"
#include "minihost/output/csv.h"
#include "minihost/output/destination.h"
#include "minihost/session.h"
#include "minihost/task.h"
#include "tests/jvm/capture.h"
#include "tests/support/png.h"
#include "xob/views/view.h"

namespace fs = std::filesystem;

namespace {

using qov::HostObject;
using qov::pblk;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using qovtest::be32;
using qovtest::bluePixels;


class RenderBase : public ::testing::Test {
 protected:
  void SetUp() override {
    mh::setJniChecks(true);
    err_.start(2, "render_base");
    out_.start(1, "render_base");
    dir_ = ::testing::TempDir() + "render_base_" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/out");
    setenv("QOV_STANDIN_DIR", dir_.c_str(), 1);
    setenv("QOV_STANDIN_NOTEXT", "1", 1);
    // The template store, as `minihost compile` leaves it.
    const std::string cmd = std::string(QOV_MINIHOST) + " compile " + QOV_SOURCE_DIR + "/examples/scatter.tpl --store " +
                            dir_ + "/store --module-dir " + QOV_MODULE_DIR;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_EQ(mh::readCsvFile(std::string(QOV_SOURCE_DIR) + "/examples/class.csv", &csv_), "");
    mh::sessionLog().clear();
    session_ = std::make_unique<mh::Session>();
    std::string error;
    module_ = mh::loadModule("graftpl", &error);
    ASSERT_NE(module_, nullptr) << error;
    mh::setFamilyProvider("template", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
    mh::setFamilyProvider("GENDOC", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
    ASSERT_TRUE(mh::assignLibrary("TPLSTORE", dir_ + "/store"));
    filerefs_ = mh::filerefCount();
  }
  void TearDown() override {
    session_.reset();
    std::string err = err_.stop();
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    // What Java printed went to the log, none of it to standard output.
    std::string out = out_.stop();
    EXPECT_EQ(out.find("StatGraphSSR"), std::string::npos) << out;
    fs::remove_all(dir_);
    unsetenv("QOV_STANDIN_DIR");
    unsetenv("QOV_STANDIN_NOTEXT");
  }

  // The render steps; the status of the first that fails. The document is out/scatter.xml,
  // the image out/scatter.<format>.
  int32_t renderScatter(const char* format) {
    mh::Pool* pool = session_->root().pool().makeChild("render");
    struct Release {
      mh::Session& s;
      mh::Pool* p;
      ~Release() { s.root().pool().releaseChild(p); }
    } release{*session_, pool};
    HostObject* tmpl = nullptr;
    if (int32_t rc = mh::restoreTemplate("TPLSTORE", "scatter", pool->record(), &tmpl); rc < 0 || !tmpl)
      return rc < 0 ? rc : -1;
    HostObject* data = mh::makeDataObject(pool->record(), csv_);
    if (!data) return -1;
    HostObject* style = mh::makeDefaultStyle(pool->record());
    const std::string xml = dir_ + "/out/scatter.xml";
    HostObject* output = nullptr;
    if (int32_t rc = mh::makeDestination(pool->record(), "gendoc", "scatter", style, xml, &output); rc < 0) return rc;
    HostObject* view = nullptr;
    if (int32_t rc = mh::createObject("GENDOC", "StatGraphView", pool->record(), &view); rc < 0 || !view)
      return rc < 0 ? rc : -1;
    std::unique_ptr<mh::OutputSetup> setup = mh::makeOutputSetup();
    setup->octx.flags |= qov::kOutputCanUseJava;
    if (!mh::fillViewHostPart(view, *setup, {.data = data, .tmpl = tmpl, .output = output, .style = style})) return -1;
    // What a destination view does before the base setup: the Java renderer, the markup file.
    xob::views::viewOf(view)->flags |= xob::views::kViewJava;
    pblk file = qov::pbString(qov::A_TEMPFILE, xml.c_str(), static_cast<int32_t>(xml.size()));
    if (int32_t rc = mh::setAttrs(view, 1, &file); rc < 0) return rc;
    int32_t status = mh::callMethod(view, nullptr, 733, 0, nullptr);
    for (int64_t next = 0; status >= 0 && next < csv_.rows; next += 64) {
      const int64_t n = std::min<int64_t>(64, csv_.rows - next);
      pblk a[3] = {qov::pbPtr(0, qov::PBT_BUFFER, csv_.records.data() + next * csv_.row_length),
                   qov::pbInt32(0, static_cast<int32_t>(n)), qov::pbInt32(0, next + n >= csv_.rows ? 1 : 0)};
      status = mh::callMethod(view, nullptr, 766, 3, a);
    }
    pblk doc = qov::pbObject(3334, nullptr);
    if (mh::getAttrs(output, 1, &doc) >= 0 && doc.status != qov::PBS_NOTSET && doc.value.p)
      if (int32_t c = mh::callMethod(static_cast<HostObject*>(doc.value.p), nullptr, 494, 0, nullptr); status >= 0)
        status = c;
    if (status >= 0) {
      pblk f = qov::pbString(qov::A_IMAGEFORMAT, format, static_cast<int32_t>(std::strlen(format)));
      status = mh::callMethod(view, nullptr, 4237, 1, &f);
    }
    if (int32_t c = mh::callMethod(view, nullptr, 4932, 0, nullptr); status >= 0 && c < 0) status = c;
    if (int32_t d = mh::destroyObject(view); status >= 0 && d < 0) status = d;
    return status;
  }

  void expectNothingLeft() {
    EXPECT_EQ(mh::filerefCount(), filerefs_);
    const std::string& t = mh::sessionTempDir();
    if (!t.empty()) EXPECT_TRUE(fs::is_empty(t)) << t;
    EXPECT_EQ(mh::openImageObjects(), 0);
  }

  std::string dir_;
  mh::CsvData csv_;
  std::unique_ptr<mh::Session> session_;
  mh::LoadedModule* module_ = nullptr;
  size_t filerefs_ = 0;

 private:
  StreamCapture err_, out_;
};

TEST_F(RenderBase, ScatterOfClassAsPngAndJpeg) {
  ASSERT_EQ(renderScatter("PNG"), 0) << mh::sessionLog().text();
  const std::string png = dir_ + "/out/scatter.png";
  const std::string d = slurp(png);
  ASSERT_GT(d.size(), 33u);
  EXPECT_EQ(be32(d, 16), 640u);
  EXPECT_EQ(be32(d, 20), 480u);
  const size_t phys = d.find("pHYs");
  ASSERT_NE(phys, std::string::npos);
  EXPECT_EQ(be32(d, phys + 4), 3780u);  // 96 DPI in pixels per metre
  EXPECT_GE(bluePixels(png), 19 * 20) << "the 19 points";
  // The chart model the view filled: its name and each column's range and missing count.
  std::string side;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() == ".txt") side += slurp(e.path().string());
  EXPECT_NE(side.find("model statgraphdata1"), std::string::npos) << side;
  EXPECT_NE(side.find("column HEIGHT label=Height format="), std::string::npos) << side;
  EXPECT_NE(side.find("min=51.3 max=72.0 missing=0 count=19"), std::string::npos) << side;
  EXPECT_NE(mh::sessionLog().text().find("StatGraphSSR: rendering 640x480"), std::string::npos);
  expectNothingLeft();
  ASSERT_EQ(renderScatter("JPEG"), 0) << mh::sessionLog().text();
  const std::string j = slurp(dir_ + "/out/scatter.jpeg");
  ASSERT_GT(j.size(), 20u);
  EXPECT_EQ(j.substr(6, 4), "JFIF");
  EXPECT_EQ(j[13], 1);
  EXPECT_EQ((static_cast<unsigned char>(j[14]) << 8) | static_cast<unsigned char>(j[15]), 96);
  expectNothingLeft();
}

TEST_F(RenderBase, EveryFailingCallEndsWithAStatus) {
  int32_t n = 1;
  for (; n < 400; ++n) {
    const int64_t before = mh::failCallsCounted();
    session_->options().parseSetting("FAILCALL=" + std::to_string(before + n));
    int32_t rc = renderScatter("PNG");
    session_->options().parseSetting("FAILCALL=0");
    expectNothingLeft();
    if (rc == 0) break;
    EXPECT_LT(rc, 0) << n;
  }
  EXPECT_GT(n, 5);
  EXPECT_LT(n, 400);
}

}  // namespace

namespace {
// A column without a single value keeps the largest double as its minimum, the lowest as its
// maximum, and counts every row as missing.
TEST_F(RenderBase, AnAllMissingColumnKeepsItsBounds) {
  std::string text = "Name,Height,Weight\n";
  for (int i = 0; i < 5; ++i) text += "n" + std::to_string(i) + "," + std::to_string(50 + i) + ",\n";
  csv_ = mh::CsvData{};
  ASSERT_EQ(mh::parseCsv(text, &csv_), "");
  ASSERT_EQ(renderScatter("PNG"), 0) << mh::sessionLog().text();
  std::string side;
  for (const auto& e : fs::directory_iterator(dir_))
    if (e.path().extension() == ".txt") side += slurp(e.path().string());
  EXPECT_NE(side.find("column WEIGHT label=Weight format= min=1.7976931348623157E308 max=-1.7976931348623157E308 "
                      "missing=5 count=5"),
            std::string::npos)
      << side;
  EXPECT_EQ(bluePixels(dir_ + "/out/scatter.png"), 0);
  expectNothingLeft();
}
}  // namespace
