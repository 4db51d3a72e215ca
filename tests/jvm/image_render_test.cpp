// The graph image object with the real JVM and the real renderers: the in-process renderer
// with chart models, a renderer through the Java call service and the external program, the
// image module's conversions, and the clean-up of temporary files and filerefs on every
// path. The scatter data is examples/class.csv's; the markup input names its columns.
#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/jvm.h"
#include "host/atoms.h"
#include "minihost/failcall.h"
#include "minihost/files/filerefs.h"
#include "minihost/graphics/image_module.h"
#include "minihost/graphics/jnicall.h"
#include "minihost/kernel/kernel.h"
#include "minihost/objects/objects.h"
#include "minihost/output/csv.h"
#include "minihost/output/destination.h"
#include "tests/bridge/bridge_fixture.h"
#include "tests/jvm/capture.h"
#include "tests/support/png.h"
#include "xob/views/render.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PngFacts {
  uint32_t width = 0, height = 0, ppm = 0;
  int blue = 0;  // pixels of the renderer's point colour
};

PngFacts readPng(const std::string& path) {
  PngFacts f;
  std::string d = slurp(path);
  if (d.size() < 33 || d.compare(1, 3, "PNG") != 0) return f;
  f.width = qovtest::be32(d, 16);
  f.height = qovtest::be32(d, 20);
  if (size_t p = d.find("pHYs"); p != std::string::npos) f.ppm = qovtest::be32(d, p + 4);
  f.blue = std::max(0, qovtest::bluePixels(path));
  return f;
}

class ImageRender : public BridgeTest {
 protected:
  void SetUp() override {
    mh::setJniChecks(true);
    mh::osenvReset();
    err_.start(2, "image_render");
    BridgeTest::SetUp();
    dir_ = ::testing::TempDir() + "image_render_" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/out");
    setenv("QOV_STANDIN_DIR", dir_.c_str(), 1);
    setenv("QOV_STANDIN_NOTEXT", "1", 1);
    std::ofstream(dir_ + "/scatter.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<statgraph><StatLayout><StatScatter x=\"height\" "
           "y=\"weight\"/></StatLayout></statgraph>\n";
    setup_ = mh::makeOutputSetup();
    mh::clearImageModuleCalls();
    mh::clearJniCalls();
    filerefs_before_ = mh::filerefCount();
  }
  void TearDown() override {
    releaseModels();
    if (vm_) entry<decltype(::jshutdown)>("jshutdown")(ext_, vm_, env_);
    setup_.reset();
    EXPECT_EQ(mh::openTaskPools(), 0);
    BridgeTest::TearDown();
    std::string err = err_.stop();
    EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
    fs::remove_all(dir_);
    unsetenv("QOV_STANDIN_DIR");
    unsetenv("QOV_STANDIN_NOTEXT");
    mh::osenvReset();
  }
  template <typename F>
  F* entry(const char* name) { return fn<F>(name); }

  JNIEnv* jvm() {
    if (!env_) EXPECT_EQ(entry<decltype(::jstartup)>("jstartup")(&ext_, &vm_, &env_, 3), 0);
    return env_;
  }

  // One DataModel "statgraphdata1" with the numeric columns of examples/class.csv, in an
  // AssociativeArray as the views hand it over.
  qov::HostObject* classModels() {
    mh::CsvData data;
    std::string error = mh::readCsvFile(std::string(QOV_SOURCE_DIR) + "/examples/class.csv", &data);
    EXPECT_EQ(error, "");
    JNIEnv* env = jvm();
    jclass dm = env->FindClass("qov/graph/DataModel");
    jmethodID init = env->GetMethodID(dm, "<init>", "(Ljava/lang/String;)V");
    jmethodID add = env->GetMethodID(dm, "addDoubleColumn",
                                     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;DDI[D)V");
    jstring name = env->NewStringUTF("statgraphdata1");
    jobject model = env->NewObject(dm, init, name);
    for (const mh::CsvColumn& c : data.columns) {
      if (!c.numeric) continue;
      std::vector<double> v;
      double lo = 1.7976931348623157e308, hi = -1.7976931348623157e308;
      for (int64_t r = 0; r < data.rows; ++r) {
        double x;
        std::memcpy(&x, data.records.data() + r * data.row_length + c.offset, 8);
        v.push_back(x);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
      jdoubleArray arr = env->NewDoubleArray(static_cast<jsize>(v.size()));
      env->SetDoubleArrayRegion(arr, 0, static_cast<jsize>(v.size()), v.data());
      std::string upper = c.name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      jstring n = env->NewStringUTF(upper.c_str()), l = env->NewStringUTF(c.name.c_str()), f = env->NewStringUTF("");
      env->CallVoidMethod(model, add, n, l, f, lo, hi, 0, arr);
      env->DeleteLocalRef(n), env->DeleteLocalRef(l), env->DeleteLocalRef(f), env->DeleteLocalRef(arr);
    }
    global_ = env->NewGlobalRef(model);
    env->DeleteLocalRef(model), env->DeleteLocalRef(name), env->DeleteLocalRef(dm);
    qov::HostObject* map = nullptr;
    EXPECT_EQ(mh::createObject("collection", "AssociativeArray", nullptr, &map), 0);
    qov::pblk kv[2] = {qov::pbString(qov::A_KEY, "statgraphdata1", 14),
                       qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, global_)};
    EXPECT_GE(mh::callMethod(map, nullptr, qov::M_ADD, 2, kv), 0);
    return map;
  }
  void releaseModels() {
    if (env_ && global_) env_->DeleteGlobalRef(global_);
    global_ = nullptr;
  }

  qov::HostObject* image(int32_t w = 640, int32_t h = 480, double dpi = 96) {
    qov::HostObject* o = nullptr;
    qov::pblk init[4] = {qov::pbInt32(qov::A_WIDTHPX, w), qov::pbInt32(qov::A_HEIGHTPX, h),
                         qov::pbDouble(qov::A_DPI, dpi), qov::pbDouble(qov::A_SCALE, dpi / 96)};
    EXPECT_EQ(mh::createObject("yrd", "StatGraphImage", nullptr, &o, 4, init), 0);
    return o;
  }

  // render with the markup input, the type and the final file; extra arguments after them.
  int32_t render(qov::HostObject* img, const char* type, const std::string& file, const char* renderer,
                 qov::HostObject* models, std::vector<qov::pblk> extra = {}) {
    std::string in = dir_ + "/scatter.xml";
    std::vector<qov::pblk> a = {
        qov::pbSkey(qov::A_INFILE, mh::internText(mh::globalStringStore(), in)),
        qov::pbPtr(qov::A_JNIENV, qov::PBT_RECORD, env_),
        qov::pbObject(qov::A_DATAMODELS, models),
        qov::pbSkey(qov::A_IMAGETYPE, mh::internText(mh::globalStringStore(), type)),
        qov::pbString(qov::A_IMAGEFILE, file.c_str(), static_cast<int32_t>(file.size())),
        qov::pbSkey(qov::A_RENDERER, renderer ? mh::internText(mh::globalStringStore(), renderer) : nullptr),
        qov::pbInt32(qov::A_VECTOROUT, 0)};
    a.insert(a.end(), extra.begin(), extra.end());
    return mh::callMethod(img, nullptr, 788, static_cast<int32_t>(a.size()), a.data());
  }

  void expectNothingLeft() {
    EXPECT_EQ(mh::filerefCount(), filerefs_before_);
    const std::string& t = mh::sessionTempDir();
    if (!t.empty()) EXPECT_TRUE(fs::is_empty(t)) << t;
    EXPECT_EQ(mh::openImageObjects(), 0);
  }
  std::string logText() { return mh::sessionLog().text(); }

  std::string dir_;
  std::unique_ptr<mh::OutputSetup> setup_;
  qov::KqJni* ext_ = nullptr;
  JavaVM* vm_ = nullptr;
  JNIEnv* env_ = nullptr;
  jobject global_ = nullptr;
  size_t filerefs_before_ = 0;

 private:
  StreamCapture err_;
};

TEST_F(ImageRender, InProcessRendererDrawsTheScatterAsPng) {
  qov::HostObject* models = classModels();
  const std::string out = dir_ + "/out/scatter.png";
  ASSERT_EQ(render(image(), "png", out, nullptr, models), 0) << logText();
  PngFacts f = readPng(out);
  EXPECT_EQ(f.width, 640u);
  EXPECT_EQ(f.height, 480u);
  EXPECT_EQ(f.ppm, 3780u);  // 96 DPI
  EXPECT_GE(f.blue, 19 * 20) << "the 19 points of class.csv";
  // The module read the renderer's BMP and wrote the PNG with the resolution.
  const auto& calls = mh::imageModuleCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].texts.at(1), "FORMAT=BMP");
  EXPECT_EQ(calls[3].texts.at(1), "FORMAT=PNG X_DPI=96 Y_DPI=96");
  // The sidecar: the model and its columns; getNumPages answered the -99; the line printed
  // during render is in the log.
  std::string side = slurp(dir_ + "/" + fs::path(calls[2].texts.at(0)).filename().string() + ".txt");
  EXPECT_NE(side.find("model statgraphdata1"), std::string::npos) << side;
  EXPECT_NE(side.find("column HEIGHT label=Height format= min=51.3 max=72.0 missing=0 count=19"), std::string::npos)
      << side;
  EXPECT_EQ(setup_->gopts.pages, 1);
  EXPECT_NE(logText().find("StatGraphSSR: rendering 640x480"), std::string::npos) << logText();
  expectNothingLeft();
}

TEST_F(ImageRender, JpegAtItsResolutionAndTheFormatTexts) {
  qov::HostObject* models = classModels();
  const std::string out = dir_ + "/out/scatter.jpg";
  ASSERT_EQ(render(image(640, 480, 150), "JPEG", out, nullptr, models), 0) << logText();
  std::string d = slurp(out);
  ASSERT_GT(d.size(), 20u);
  EXPECT_EQ(d.substr(6, 4), "JFIF");
  EXPECT_EQ(d[13], 1);  // density in dots per inch
  EXPECT_EQ((static_cast<unsigned char>(d[14]) << 8) | static_cast<unsigned char>(d[15]), 150);
  EXPECT_EQ(mh::imageModuleCalls().back().texts.at(1), "FORMAT=JFIF X_DPI=150 Y_DPI=150");
  expectNothingLeft();
}

TEST_F(ImageRender, JavaCallRendererAndTheExternalProgram) {
  // A renderer through the Java call service: its main gets the vector ending in -dpi.
  const std::string out = dir_ + "/out/frame.png";
  jvm();
  ASSERT_EQ(render(image(0, 0), "PNG", out, "PlotRenderer2", nullptr), 0) << logText();
  ASSERT_EQ(mh::jniCalls().size(), 1u);
  const mh::JniCallRecord& call = mh::jniCalls()[0];
  EXPECT_EQ(call.renderer, "PlotRenderer");
  EXPECT_EQ(call.components, "qovrender-a.list");
  ASSERT_EQ(call.args.size(), 6u);
  EXPECT_EQ(call.args[2], "640");
  EXPECT_EQ(call.args[3], "480");
  EXPECT_EQ(call.args[4], "-dpi");
  EXPECT_EQ(readPng(out).width, 640u);
  // The external program: R from DIZ_YRD_GRAPHICS, its PNG converted by the module.
  const std::string r = dir_ + "/vela";
  fs::create_directories(r);
  fs::create_symlink(std::string(QOV_MODULE_DIR) + "/../bin/statgraph", r + "/statgraph");
  std::ofstream(r + "/sidecars") << "\n";
  mh::osenvOverride("DIZ_YRD_GRAPHICS", r);
  mh::osenvOverride("QOVROOT", std::nullopt);
  session().options().parseSetting("FONTSLOC=/usr/share/fonts");
  const std::string vela = dir_ + "/out/vela.png";
  ASSERT_EQ(render(image(), "PNG", vela, "VelaSSR", nullptr), 0) << logText();
  EXPECT_EQ(readPng(vela).width, 640u);
  std::string args;
  for (const auto& e : fs::directory_iterator(r))
    if (e.path().extension() == ".args") args = slurp(e.path().string());
  std::istringstream lines(args);
  std::string first;
  std::getline(lines, first);
  const std::string cur = mh::imageModuleCalls().at(mh::imageModuleCalls().size() - 2).texts.at(0);
  EXPECT_EQ(first, "-infile " + dir_ + "/scatter.xml -outfile " + cur +
                       " -outtype image -width 640 -height 480 -dpi 96 -locale en_US -resourceloc " + r +
                       " -fontsloc /usr/share/fonts");
  EXPECT_NE(args.find("EGL_DRIVERS_PATH=" + r + ":" + r + "/egl:" + r + "/gallium\n"), std::string::npos) << args;
  EXPECT_NE(args.find("MAGICK_FONT_PATH=/usr/share/fonts\n"), std::string::npos);
  EXPECT_NE(args.find("DISPLAY=\n"), std::string::npos);
  // Nothing outside the launcher's allow-list reaches the program.
  std::istringstream env(args);
  for (std::string line; std::getline(env, line);) {
    if (line.rfind("env ", 0) != 0) continue;
    std::string name = line.substr(4, line.find('=') - 4);
    EXPECT_TRUE(name == "PATH" || name == "HOME" || name == "LANG" || name == "LC_ALL" || name == "TMPDIR" ||
                name == "EGL_DRIVERS_PATH" || name == "MAGICK_FONT_PATH" || name == "DISPLAY")
        << name;
  }
  expectNothingLeft();
}

TEST_F(ImageRender, RefusalsAndFailuresLeaveNothingBehind) {
  jvm();
  const std::string out = dir_ + "/out/x.png";
  // A renderer named after a JDK tool class: refused, nothing runs.
  EXPECT_LT(render(image(), "PNG", out, "javax.tools.ToolProvider", nullptr), 0);
  EXPECT_NE(logText().find("javax.tools.ToolProvider"), std::string::npos);
  EXPECT_TRUE(mh::jniCalls().empty());
  // The in-process renderer without models.
  EXPECT_EQ(render(image(), "PNG", out, nullptr, nullptr), xob::views::kNoJniEnvironment);
  // A relative or empty resource directory for the external program.
  mh::osenvOverride("QOVROOT", std::nullopt);
  mh::osenvOverride("DIZ_YRD_GRAPHICS", "relative/dir");
  EXPECT_LT(render(image(), "PNG", out, "VelaSSR", nullptr), 0);
  mh::osenvOverride("DIZ_YRD_GRAPHICS", std::nullopt);
  EXPECT_LT(render(image(), "PNG", out, "VelaSSR", nullptr), 0);
  // A program that writes its PNG and exits 2: a failure and no image file.
  const std::string r = dir_ + "/vela";
  fs::create_directories(r);
  fs::create_symlink(std::string(QOV_MODULE_DIR) + "/../bin/statgraph", r + "/statgraph");
  std::ofstream(r + "/exit-status") << "2\n";
  mh::osenvOverride("DIZ_YRD_GRAPHICS", r);
  EXPECT_LT(render(image(), "PNG", out, "VelaSSR", nullptr), 0);
  EXPECT_FALSE(fs::exists(out));
  // No image module, and one whose open fails: failures with a message.
  mh::setImageModuleAvailable(false);
  EXPECT_EQ(render(image(), "PNG", out, "PlotRenderer", nullptr), xob::views::kNoImageModule);
  mh::setImageModuleAvailable(true);
  mh::setImageOpenFails(true);
  EXPECT_EQ(render(image(), "PNG", out, "PlotRenderer", nullptr), xob::views::kNoImageModule);
  mh::setImageOpenFails(false);
  EXPECT_FALSE(fs::exists(out));
  // A text of 1024 characters is refused, not cut.
  EXPECT_LT(render(image(), "PNG", "/" + std::string(1023, 'a'), "PlotRenderer", nullptr), 0);
  expectNothingLeft();
}

TEST_F(ImageRender, EveryFailingCallEndsWithAStatusAndNothingLeft) {
  qov::HostObject* models = classModels();
  const std::string out = dir_ + "/out/scatter.png";
  int32_t n = 1;
  for (; n < 200; ++n) {
    qov::HostObject* img = image();
    session().options().parseSetting("FAILCALL=" + std::to_string(n + mh::failCallsCounted()));
    int32_t rc = render(img, "PNG", out, nullptr, models);
    session().options().parseSetting("FAILCALL=0");
    expectNothingLeft();
    if (rc == 0) break;
    EXPECT_LT(rc, 0) << n;
    EXPECT_FALSE(fs::exists(out)) << n;
  }
  EXPECT_GT(n, 3);
  EXPECT_LT(n, 200);
  EXPECT_EQ(readPng(out).width, 640u);
}

}  // namespace

namespace {

// The renderer kinds and the output paths of render, one case each.
TEST_F(ImageRender, RendererKindsAndOutputPaths) {
  qov::HostObject* models = classModels();
  // "StatGraphSSR3": in process, the data file as -datafile, no chart model.
  const std::string data = dir_ + "/data.xml", three = dir_ + "/out/three.png";
  std::ofstream(data) << "<data/>\n";
  ASSERT_EQ(render(image(), "PNG", three, "StatGraphSSR3", models,
                   {qov::pbSkey(qov::A_DATAFILE, mh::internText(mh::globalStringStore(), data))}),
            0)
      << logText();
  std::string side = slurp(dir_ + "/" + fs::path(mh::imageModuleCalls().at(2).texts.at(0)).filename().string() + ".txt");
  EXPECT_NE(side.find("arg -datafile\narg " + data + "\n"), std::string::npos) << side;
  EXPECT_EQ(side.find("model "), std::string::npos) << side;
  // BMP straight from the renderer: no module, no temporary file.
  mh::clearImageModuleCalls();
  const std::string bmp = dir_ + "/out/direct.bmp";
  ASSERT_EQ(render(image(), "BMP", bmp, nullptr, models, {qov::pbInt16(qov::A_DIRECTOUT, 1)}), 0) << logText();
  EXPECT_TRUE(mh::imageModuleCalls().empty());
  EXPECT_EQ(slurp(bmp).substr(0, 2), "BM");
  // PCL: the format text the module gets (it writes no PCL: a failure, nothing left).
  EXPECT_LT(render(image(), "PCL", dir_ + "/out/p.pcl", nullptr, models), 0);
  EXPECT_EQ(mh::imageModuleCalls().back().texts.at(1), "FORMAT=PCL5C DPI=96");
  // The arguments nested in A_ARGS are read; nesting beyond eight levels is refused.
  std::vector<qov::pblk> inner = {qov::pbString(qov::A_IMAGEFILE, three.c_str(), static_cast<int32_t>(three.size()))};
  std::vector<std::vector<qov::pblk>> levels(10);
  qov::pblk last = qov::pbList(qov::A_ARGS, 1, inner.data());
  for (auto& l : levels) {
    l = {last};
    last = qov::pbList(qov::A_ARGS, 1, l.data());
  }
  std::string in = dir_ + "/scatter.xml";
  qov::pblk deep[2] = {qov::pbSkey(qov::A_INFILE, mh::internText(mh::globalStringStore(), in)), last};
  EXPECT_LT(mh::callMethod(image(), nullptr, 788, 2, deep), 0);
  // QOVROOT holding "QOVFoundation": R is its beginning and "QOVYRDGraphics/9.4".
  mh::osenvOverride("QOVROOT", "/opt/x/QOVFoundation/9.4");
  EXPECT_LT(render(image(), "PNG", dir_ + "/out/v.png", "VelaSSR", nullptr), 0);
  EXPECT_NE(logText().find("EGL_DRIVERS_PATH=/opt/x/QOVYRDGraphics/9.4:/opt/x/QOVYRDGraphics/9.4/egl:"),
            std::string::npos)
      << logText();
  expectNothingLeft();
}

}  // namespace
