// The render command for the destination kinds that draw an image: the HTML page with its
// PNG, the markup file with the image inserted, and nothing left in the session's private
// temporary directory. The renderer runs in a JVM, so the sanitizer leaves its signals and
// memory alone in the child.
#include <gtest/gtest.h>

#include "tests/support/command.h"
#include "tests/support/png.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using RenderRun = qovtest::CommandRun;

std::string slurp(const fs::path& p) {
  std::ifstream f(p.string(), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class RenderDestination : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_render_dest");
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    store_ = (dir_ / "store").string();
    out_ = (dir_ / "out").string();
    const std::string src = QOV_SOURCE_DIR;
    std::string cmd = std::string(QOV_MINIHOST) + " compile " + src + "/examples/scatter.tpl --store " + store_ +
                      " --module-dir " + QOV_MODULE_DIR + " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  RenderRun render(const std::string& dest, const std::string& extra = "") {
    const std::string src = QOV_SOURCE_DIR;
    const std::string err = (dir_ / "err.txt").string();
    std::string cmd = "TMPDIR=" + (dir_ / "tmp").string() +
                      " ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0 " + QOV_MINIHOST +
                      " render scatter --store " + store_ + " --data " + src + "/examples/class.csv --dest " + dest +
                      " --out " + out_ + " --module-dir " + QOV_MODULE_DIR + " " + extra;
    return qovtest::runCommand(cmd, err);
  }
  // Nothing of the session's private temporary directory is left.
  bool temporaryDirectoryEmpty() {
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
      if (e.is_regular_file()) return false;
    return true;
  }

  fs::path dir_;
  std::string store_, out_;
};

// Width and height of a PNG from its IHDR chunk.
bool pngSize(const std::string& png, uint32_t* w, uint32_t* h) {
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return false;
  *w = qovtest::be32(png, 16);
  *h = qovtest::be32(png, 20);
  return true;
}

using qovtest::bluePixels;

TEST_F(RenderDestination, HtmlPageWithItsPng) {
  RenderRun r = render("html");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (fs::path(out_) / "scatter.html").string() + "\n");
  const std::string page = slurp(fs::path(out_) / "scatter.html");
  EXPECT_NE(page.find("<img src=\"scatter.png\" width=\"640\" height=\"480\" alt=\"The scatter graph\">\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("usemap"), std::string::npos);
  EXPECT_EQ(page.rfind("</body>\n</html>\n"), page.size() - 16);
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(pngSize(slurp(fs::path(out_) / "scatter.png"), &w, &h));
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_GE(bluePixels((fs::path(out_) / "scatter.png").string()), 19 * 20) << "the 19 points";
  EXPECT_TRUE(temporaryDirectoryEmpty());
}

TEST_F(RenderDestination, HtmlImageMapFromTheRenderer) {
  RenderRun r = render("html", "-o IMAGEMAP=1");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = slurp(fs::path(out_) / "scatter.html");
  const size_t open = page.find("<body>\n<map name=\"scatter\">\n"), close = page.find("</map>\n<img ");
  ASSERT_NE(open, std::string::npos) << page;
  ASSERT_NE(close, std::string::npos) << page;
  EXPECT_NE(page.find("<area ", open), std::string::npos);  // the renderer's map, as it wrote it
  EXPECT_NE(page.find("alt=\"The scatter graph\" usemap=\"#scatter\">\n"), std::string::npos) << page;
  EXPECT_TRUE(temporaryDirectoryEmpty());
}

// SVG asked of a renderer that draws raster images only (one run through the Java call
// service): the file is a PNG and named so.
TEST_F(RenderDestination, SvgOfARasterRendererIsAPngNamedSo) {
  for (const char* kind : {"html", "markup"}) {
    fs::remove_all(out_);
    RenderRun r = render(kind, "-o OUTPUTFMT=SVG --renderer PlotRenderer");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("NOTE: The renderer cannot write SVG images; PNG is used."), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(out_) / "scatter.svg")) << kind;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(pngSize(slurp(fs::path(out_) / "scatter.png"), &w, &h)) << kind;
  }
}

TEST_F(RenderDestination, MarkupFileWithTheImageInserted) {
  RenderRun r = render("markup");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string xml = slurp(fs::path(out_) / "scatter.xml");
  const std::string want =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<destination name=\"scatter\">\n"
      "<align_output class=\"graph\">\n"
      "<image src=\"scatter.png\" alt=\"The scatter graph\" width=\"640\" height=\"480\" type=\"PNG\"/>\n"
      "</align_output>\n"
      "</destination>\n";
  EXPECT_EQ(xml, want);
  EXPECT_TRUE(fs::exists(fs::path(out_) / "scatter.png"));
  EXPECT_TRUE(temporaryDirectoryEmpty());
}

}  // namespace

namespace {

// The transcript of a kind's insertion calls, with the temporary image's name as TEMP.
std::string transcript(const fs::path& file) {
  std::string t = slurp(file), r;
  std::istringstream in(t);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("138=");
    if (at != std::string::npos) {
      const size_t end = line.find(' ', at);
      line.replace(at + 4, end - at - 4, "TEMP");
    }
    r += line + "\n";
  }
  return r;
}

TEST_F(RenderDestination, ImageKindsInsertTheImageAndEndTheirText) {
  const struct {
    const char* kind;
    const char* extra;
    const char* want;
    const char* note;
  } kCases[] = {
      {"rtf", "", "809 138=TEMP 103=PNG 278=640 924=480 4577=1\n850\n", nullptr},
      // A markup image mode becomes image output with its note.
      {"measured", "-o OUTPUTFMT=XML", "809 138=TEMP 103=PNG 278=640 924=480 4577=1\n850\n",
       "image output is used"},
      // The printer hands its page record on after the (one) buffer, after the image.
      {"printer", "", "809 138=TEMP 103=PNG 278=640 924=480 4577=1\n5073 0=record\n850\n", nullptr},
  };
  for (const auto& c : kCases) {
    fs::remove_all(out_);
    RenderRun r = render(c.kind, c.extra);
    ASSERT_EQ(r.status, 0) << c.kind << r.err;
    EXPECT_EQ(transcript(fs::path(out_) / (std::string("scatter.") + c.kind + ".txt")), c.want) << c.kind;
    if (c.note) EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    EXPECT_TRUE(temporaryDirectoryEmpty()) << c.kind;
  }
}

}  // namespace

namespace {

TEST_F(RenderDestination, ListingNamesTheImageFile) {
  const struct {
    const char* extra;
    const char* note;  // the note besides 580/880
  } kCases[] = {
      {"", nullptr},
      // SVG asked of a renderer other than StatGraphSSR3: a PNG, with its note.
      {"-o OUTPUTFMT=SVG --renderer PlotRenderer", "The renderer cannot write vector images; PNG is used."},
  };
  for (const auto& c : kCases) {
    fs::remove_all(out_);
    RenderRun r = render("monospace", c.extra);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string png = (fs::path(out_) / "scatter.png").string();
    EXPECT_EQ(slurp(fs::path(out_) / "scatter.lst"), "The graph is in the image file " + png + " (PNG).\n");
    EXPECT_NE(r.err.find("NOTE: The graph was written to the image file " + png + "."), std::string::npos) << r.err;
    if (c.note) EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(pngSize(slurp(png), &w, &h) && w == 640 && h == 480);
    EXPECT_TRUE(temporaryDirectoryEmpty());
  }
}

}  // namespace

namespace {

// The resolution a PNG records (its pHYs chunk), in pixels per metre; 0 without one.
uint32_t pngPixelsPerMetre(const std::string& png) {
  const size_t at = png.find("pHYs");
  if (at == std::string::npos || at + 8 > png.size()) return 0;
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(png[at + 4 + i]);
  return v;
}

// A listing's image is drawn at 96 DPI whatever the resolution asked (the base setup's
// monospace rule, the destination type being the view's family); other kinds keep it.
TEST_F(RenderDestination, TheListingsImageIsDrawnAtScreenResolution) {
  const struct {
    const char* kind;
    uint32_t ppm;  // 96 DPI is 3780 pixels per metre, 200 DPI 7874
  } kCases[] = {{"monospace", 3780}, {"html", 7874}};
  for (const auto& c : kCases) {
    fs::remove_all(out_);
    RenderRun r = render(c.kind, "-o DPI=200");
    ASSERT_EQ(r.status, 0) << c.kind << r.err;
    EXPECT_EQ(pngPixelsPerMetre(slurp(fs::path(out_) / "scatter.png")), c.ppm) << c.kind;
  }
}

// The SCRIPT view's delegate renders the image and inserts it into the output object: the
// package entry with its MIME type, then the insertion with the item text and the size.
TEST_F(RenderDestination, ScriptDelegateInsertsTheImageIntoTheOutput) {
  RenderRun r = render("script");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string png = (fs::path(out_) / "scatter.png").string();
  EXPECT_EQ(slurp(fs::path(out_) / "scatter.script.txt"),
            "4748 164=1 4759=image/png 527=" + png + " 4790=\n"
            "816 4119=28 380= 153= 4999=" + png + " 2953=PNG 2982=The scatter graph 4028=640 4029=480\n"
            "850\n");
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(pngSize(slurp(png), &w, &h) && w == 640 && h == 480);
  EXPECT_GE(bluePixels(png), 19 * 20) << "the 19 points";
  EXPECT_TRUE(temporaryDirectoryEmpty());
}

}  // namespace
