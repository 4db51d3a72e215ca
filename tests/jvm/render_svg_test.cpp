// SVG output of the destination kinds: the in-process renderer writes an SVG document of the
// drawing its PNG gets, which the page's <img>, the markup file's image element and the
// listing line name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/png.h"

namespace {

namespace fs = std::filesystem;

// Runs the minihost program as a child process and checks the files it leaves. SetUp compiles the
// template into a store below a directory of this process, which each render call then reads; if
// the compile fails, the test body does not run. Results are loaded whole as strings, where a
// missing file reads as empty and so fails the searches on it. svgPoints extracts the blue squares
// from the markup, to be counted and, for the HTML page, compared with the pixels of a PNG render.
std::string slurp(const fs::path& p) {
  std::ifstream f(p.string(), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class RenderSvg : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_render_svg");
    fs::remove_all(dir_);
    // The renders get this folder as TMPDIR, so the check for leftovers sees their files and not
    // those of other programs.
    fs::create_directories(dir_ / "tmp");
    const std::string src = QOV_SOURCE_DIR;
    std::string cmd = std::string(QOV_MINIHOST) + " compile " + src + "/examples/scatter.tpl --store " +
                      (dir_ / "store").string() + " --module-dir " + QOV_MODULE_DIR + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override { fs::remove_all(dir_); }

  qovtest::CommandRun render(const std::string& dest, const fs::path& out, const std::string& extra) {
    const std::string src = QOV_SOURCE_DIR;
    std::string cmd = "TMPDIR=" + (dir_ / "tmp").string() + " " + QOV_MINIHOST + " render scatter --store " +
                      (dir_ / "store").string() + " --data " + src + "/examples/class.csv --dest " + dest + " --out " +
                      out.string() + " --module-dir " + QOV_MODULE_DIR + " " + extra;
    return qovtest::runCommand(cmd, (dir_ / "err.txt").string());
  }
  // Walks all levels but counts regular files alone: an empty subdirectory left behind is
  // accepted.
  bool temporaryDirectoryEmpty() {
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
      if (e.is_regular_file()) return false;
    return true;
  }
  fs::path dir_;
};

struct Square {
  int x, y;
};

// The point squares of an SVG document: <rect x= y= width="7" height="7" fill="#0000ff"/>.
std::vector<Square> svgPoints(const std::string& svg) {
  std::vector<Square> r;
  // Matches this exact attribute order, size and colour, so other rectangles of the drawing are
  // passed over. Coordinates must be plain digits: x="12" y="30" gives {12, 30}, while a negative
  // or fractional value would not match and would show up as a missing point.
  static const std::regex point(R"re(<rect x="(\d+)" y="(\d+)" width="7" height="7" fill="#0000ff"/>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), point); it != std::sregex_iterator(); ++it)
    r.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
  return r;
}

using qovtest::readPng;

TEST_F(RenderSvg, HtmlPageShowsTheSvgOfTheSameDrawing) {
  const fs::path svg_out = dir_ / "svg", png_out = dir_ / "png";
  qovtest::CommandRun r = render("html", svg_out, "-o OUTPUTFMT=SVG");
  ASSERT_EQ(r.status, 0) << r.err;
  // Status 0 alone would not reveal a fall-back to PNG; this message would, as would the
  // scatter.png looked for below.
  EXPECT_EQ(r.err.find("PNG is used"), std::string::npos) << r.err;
  const std::string page = slurp(svg_out / "scatter.html");
  EXPECT_NE(page.find("<img src=\"scatter.svg\" width=\"640\" height=\"480\" alt=\"The scatter graph\">"),
            std::string::npos)
      << page;
  EXPECT_FALSE(fs::exists(svg_out / "scatter.png"));
  const std::string svg = slurp(svg_out / "scatter.svg");
  // Searching backwards from position 0 can match only at the very start, so 0 means that the
  // document begins with this header.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "width=\"640\" height=\"480\" viewBox=\"0 0 640 480\">\n",
                      0),
            0u)
      << svg.substr(0, 200);
  // The closing tag with its newline is 7 characters, so nothing may follow it.
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  EXPECT_NE(svg.find(">HEIGHT</text>"), std::string::npos);
  EXPECT_NE(svg.find(">WEIGHT</text>"), std::string::npos);
  const std::vector<Square> points = svgPoints(svg);
  // Ends the test on a wrong count, since the pixel loop below would pass without checking
  // anything if no square were found.
  ASSERT_EQ(points.size(), 19u) << "one square per row of class.csv";
  EXPECT_TRUE(temporaryDirectoryEmpty());

  // The PNG of the same render: each SVG square covers blue pixels of the PNG.
  r = render("html", png_out, "");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<unsigned char> px;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(readPng((png_out / "scatter.png").string(), &px, &w, &h));
  ASSERT_EQ(w, 640u);
  ASSERT_EQ(h, 480u);
  for (const Square& s : points) {
    for (int dy = 0; dy < 7; ++dy)
      for (int dx = 0; dx < 7; ++dx) {
        // Pixels lie row by row with three bytes each: at width 640, the pixel x = 100, y = 50
        // starts at (50 * 640 + 100) * 3 = 96300.
        const size_t at = (static_cast<size_t>(s.y + dy) * w + static_cast<size_t>(s.x + dx)) * 3;
        // Stops the test before a square reaching past the end of the image would be read out of
        // bounds.
        ASSERT_LT(at + 2, px.size());
        // Exactly the SVG's fill #0000ff, with no tolerance: all 49 pixels of a square must be
        // pure blue.
        EXPECT_TRUE(px[at] == 0 && px[at + 1] == 0 && px[at + 2] == 255) << s.x + dx << "," << s.y + dy;
      }
  }
}

// The markup file's image element and the listing line name the SVG file; both are documents.
TEST_F(RenderSvg, MarkupAndListingNameTheSvgFile) {
  const struct {
    const char* kind;
    const char* file;  // the destination's file
    const char* names; // what it holds of the image
  } kCases[] = {
      {"markup", "scatter.xml", "<image src=\"scatter.svg\" alt=\"The scatter graph\" type=\"SVG\"/>"},
      {"monospace", "scatter.lst", "scatter.svg (SVG).\n"},
  };
  for (const auto& c : kCases) {
    // A folder for each kind, so the SVG and PNG checks below cannot be met by files from the
    // other render.
    const fs::path out = dir_ / c.kind;
    qovtest::CommandRun r = render(c.kind, out, "-o OUTPUTFMT=SVG");
    ASSERT_EQ(r.status, 0) << c.kind << r.err;
    EXPECT_NE(slurp(out / c.file).find(c.names), std::string::npos) << slurp(out / c.file);
    EXPECT_EQ(svgPoints(slurp(out / "scatter.svg")).size(), 19u) << c.kind;
    EXPECT_FALSE(fs::exists(out / "scatter.png")) << c.kind;
  }
  EXPECT_TRUE(temporaryDirectoryEmpty());
}

}  // namespace
