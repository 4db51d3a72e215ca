// The destination views against what their destinations receive: `minihost render` run in
// this process, with a hook that changes what the destination or the template answer (the
// tagset, the destination record 2479, the accepted formats, the vector restriction, the
// external graph files, no image-format object, a failing 850). The expected calls come from
// the views' rules: every case below differs from the others only in its data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms.h"
#include "minihost/objects/objects.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/destination.h"
#include "minihost/output/render.h"
#include "minihost/session.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream f(p.string(), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void replaceAll(std::string* s, const std::string& from, const std::string& to) {
  for (size_t at = 0; !from.empty() && (at = s->find(from, at)) != std::string::npos; at += to.size())
    s->replace(at, from.size(), to);
}

// A destination record whose kind character is C, and one of another kind.
char g_record_c[16] = "C";
char g_record_r[16] = "R";

struct Case {
  const char* name;
  const char* kind;
  const char* graph = "scatter";     // the template rendered
  const char* data = "class.csv";    // examples/class.csv, or rows130.csv (three buffers)
  std::vector<std::string> options;  // -o NAME=VALUE
  int64_t read_size = 0;             // the map stream's buffer size (3173)
  // What the hook changes.
  const char* tagset = nullptr;    // the output's 2700
  const char* encoding = nullptr;  // the output's 2578
  char* record = nullptr;          // the image-format object's 2479
  const char* formats = nullptr;   // 3203 (of the image-format object, or of the output without one)
  int32_t vector_code = 0;         // the template's 5571
  const char* renderer = nullptr;  // --renderer
  bool external_files = false;     // the template's 4235 and 4236 (a data file and a graph file)
  bool no_format_object = false;   // the output has no 765
  int32_t failing = 0;             // a method of the destination that fails
  // What the destination receives: these transcript lines in this order (OUT is the folder,
  // TEMP a temporary file), or the whole transcript when whole is set.
  std::vector<std::string> lines;
  bool whole = false;
  const char* file_has = nullptr;  // the destination's file holds this
  int exit_status = 0;
  std::vector<int32_t> notes;       // messages of set 580 written once each
  std::vector<int32_t> no_notes;    // messages of set 580 not written
};

class DestViews : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / (std::to_string(getpid()) + "_dest_views");
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    const std::string src = QOV_SOURCE_DIR;
    std::string cmd = std::string(QOV_MINIHOST) + " compile " + src + "/examples/scatter.tpl --store " +
                      (dir_ / "store").string() + " --module-dir " + QOV_MODULE_DIR + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // 130 rows of class.csv: the data reach the view in three buffers of at most 64.
    {
      std::ifstream in(src + "/examples/class.csv");
      std::vector<std::string> lines;
      for (std::string l; std::getline(in, l);) lines.push_back(l);
      std::ofstream csv(dir_ / "rows130.csv");
      csv << lines[0] << "\n";
      for (size_t i = 0; i < 130; ++i) csv << lines[1 + i % (lines.size() - 1)] << "\n";
    }
    // A graph with a title, which the renderer's image map carries.
    std::ofstream(dir_ / "titled.tpl") << "define statgraph titled;\n  begingraph;\n    entrytitle \"Größe und "
                                          "Gewicht\";\n    layout overlay;\n      scatterplot x=height y=weight;\n"
                                          "    endlayout;\n  endgraph;\nend;\n";
    cmd = std::string(QOV_MINIHOST) + " compile " + (dir_ / "titled.tpl").string() + " --store " +
          (dir_ / "store").string() + " --module-dir " + QOV_MODULE_DIR + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The external graph file of the style-only cases: the graph document of a gendoc render.
    cmd = "TMPDIR=" + (dir_ / "tmp").string() + " " + QOV_MINIHOST + " render scatter --store " +
          (dir_ / "store").string() + " --data " + src + "/examples/class.csv --out " + (dir_ / "graph").string() +
          " --module-dir " + QOV_MODULE_DIR + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    mh::setRenderHook({});
    fs::remove_all(dir_);
  }
  bool temporaryDirectoryEmpty() {
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
      if (e.is_regular_file()) return false;
    return true;
  }

  // Renders scatter to c.kind in OUT = dir_/c.name; the transcript with OUT and TEMP put in.
  int run(const Case& c, std::string* transcript, std::string* log) {
    const fs::path out = dir_ / c.name;
    const std::string src = QOV_SOURCE_DIR;
    const std::string graph = (dir_ / "graph" / "scatter.xml").string();
    const std::string data = std::string(c.data) == "class.csv" ? src + "/examples/class.csv" : (dir_ / c.data).string();
    mh::setRenderHook([&](qov::HostObject* tmpl, qov::HostObject* output) -> int32_t {
      qov::pblk f = qov::pbObject(qov::A_DESTOBJ, nullptr);
      if (int32_t rc = mh::getAttrs(output, 1, &f); rc < 0) return rc;
      auto* fmt = static_cast<qov::HostObject*>(f.value.p);
      if (c.failing) mh::failDestinationMethod(output, c.failing);
      if (c.tagset) {
        qov::pblk t = qov::pbString(2700, c.tagset, static_cast<int32_t>(std::strlen(c.tagset)));
        if (int32_t rc = mh::setAttrs(output, 1, &t); rc < 0) return rc;
      }
      if (c.encoding) {
        qov::pblk e = qov::pbString(2578, c.encoding, static_cast<int32_t>(std::strlen(c.encoding)));
        if (int32_t rc = mh::setAttrs(output, 1, &e); rc < 0) return rc;
      }
      if (c.record) {
        qov::pblk r = qov::pbPtr(2479, qov::PBT_RECORD, c.record);
        if (int32_t rc = mh::setAttrs(fmt, 1, &r); rc < 0) return rc;
      }
      if (c.no_format_object) {
        qov::pblk none = qov::pbObject(qov::A_DESTOBJ, nullptr);
        if (int32_t rc = mh::setAttrs(output, 1, &none); rc < 0) return rc;
        fmt = output;
      }
      if (c.formats) {
        qov::pblk l = qov::pbString(3203, c.formats, static_cast<int32_t>(std::strlen(c.formats)));
        if (int32_t rc = mh::setAttrs(fmt, 1, &l); rc < 0) return rc;
      }
      if (c.vector_code) {
        qov::pblk v = qov::pbInt32(5571, c.vector_code);
        if (int32_t rc = mh::setAttrs(tmpl, 1, &v); rc < 0) return rc;
      }
      if (c.external_files) {
        qov::pblk x[2] = {qov::pbString(4235, data.c_str(), static_cast<int32_t>(data.size())),
                          qov::pbString(4236, graph.c_str(), static_cast<int32_t>(graph.size()))};
        if (int32_t rc = mh::setAttrs(tmpl, 2, x); rc < 0) return rc;
      }
      return 0;
    });
    mh::SessionConfig config;
    config.module_dir = QOV_MODULE_DIR;
    config.option_settings = c.options;
    int status = 0;
    mh::setFlatfileBufferSize(c.read_size);
    {
      mh::Session session(config);
      session.log().clear();
      std::vector<std::string> args = {c.graph, "--store", (dir_ / "store").string(), "--data", data,
                                       "--dest",  c.kind,    "--out",   out.string()};
      if (c.renderer) args.insert(args.end(), {"--renderer", c.renderer});
      status = mh::renderCommand(session, args);
      *log = session.log().text();
      for (int32_t n : c.notes) EXPECT_EQ(session.log().count(580, n), 1) << c.name << " 580/" << n << "\n" << *log;
      for (int32_t n : c.no_notes) EXPECT_EQ(session.log().count(580, n), 0) << c.name << " 580/" << n << "\n" << *log;
    }
    mh::setRenderHook({});
    mh::setFlatfileBufferSize(0);
    transcript->clear();
    chunks_.clear();
    for (std::string line : mh::lastDestinationTranscript()) {
      if (line.rfind("6093 153=", 0) == 0) chunks_.push_back(line.substr(9, line.rfind(" 1779=") - 9));
      replaceAll(&line, out.string(), "OUT");
      // A temporary file's name is the session's own: TEMP stands for it.
      for (size_t at; (at = line.find((dir_ / "tmp").string())) != std::string::npos;) {
        const size_t end = line.find(' ', at);
        line.replace(at, (end == std::string::npos ? line.size() : end) - at, "TEMP");
      }
      *transcript += line + "\n";
    }
    return status;
  }

  fs::path dir_;
  std::vector<std::string> chunks_;  // the map text chunks (6093) of the last run
};

TEST_F(DestViews, WhatEachDestinationReceives) {
  const std::string img = "1992 0= 309=0 1993=1 527=scatter.png";
  const Case kCases[] = {
      // HTML: the data handler around the insertion, the reference released last.
      {.name = "html",
       .kind = "html",
       .lines = {"803 132=766 174=list(0)", img, "809 102=scatter.png 2982=The scatter graph 278=640 924=480",
                 "804 132=766", "4291 0=scatter.png"},
       .whole = true},
      // A destination record of kind C wants 999 before and 1000 after the insertion.
      {.name = "html_kind_c",
       .kind = "html",
       .record = g_record_c,
       .lines = {"803 132=766 174=list(0)", "999", img, "809 102=scatter.png 2982=The scatter graph 278=640 924=480",
                 "1000", "804 132=766", "4291 0=scatter.png"},
       .whole = true},
      {.name = "html_kind_r",
       .kind = "html",
       .record = g_record_r,
       .lines = {"803 132=766 174=list(0)", img, "809 102=scatter.png 2982=The scatter graph 278=640 924=480",
                 "804 132=766", "4291 0=scatter.png"},
       .whole = true},
      // 626 pixels at 100 DPI: 626 / (100 / 96) = 600.96, and 0.05 makes it 601; 480 gives 460.8.
      {.name = "html_rounding",
       .kind = "html",
       .options = {"DPI=100", "WIDTH=626px"},
       .lines = {"809 102=scatter.png 2982=The scatter graph 278=601 924=460"},
       .file_has = "<img src=\"scatter.png\" width=\"601\" height=\"460\""},
      // A markup image mode is switched to image output with its note.
      {.name = "html_601",
       .kind = "html",
       .options = {"OUTPUTFMT=XML"},
       .lines = {"809 102=scatter.png 2982=The scatter graph 278=640 924=480"},
       .file_has = "<img src=\"scatter.png\" width=\"640\" height=\"480\"",
       .notes = {601}},
      // The renderer's UTF-8 map read in 7-byte pieces for a destination whose encoding
      // (UTF-8) is not the session's (Latin-1): each piece is cut after a whole character
      // and converted to Latin-1, so every area keeps its title, "ö" and "ß" one byte each.
      {.name = "html_map_utf8",
       .kind = "html",
       .graph = "titled",
       .options = {"IMAGEMAP=1"},
       .read_size = 7,
       .encoding = "utf-8",
       .lines = {"820 153=<map name=\"titled\"> 1779=1 821=1", "850 2534=1", "820 153=</map> 1779=1 821=1",
                 "809 102=titled.png 2982=The titled graph 278=640 924=480 773=titled"},
       .file_has = "<area shape=\"circle\" coords=\"539,175,3\" title=\"Gr\xf6\xdf" "e und Gewicht\"/>\n"},
      // Markup SVG: the tagset decides which sizes the image element gets.
      {.name = "svg_html5",
       .kind = "markup",
       .options = {"OUTPUTFMT=SVG"},
       .tagset = "html5",
       .file_has = "<image src=\"scatter.svg\" alt=\"The scatter graph\" width=\"640\" height=\"480\" type=\"SVG\"/>"},
      {.name = "svg_htmlpanel",
       .kind = "markup",
       .options = {"OUTPUTFMT=SVG", "WIDTH=640px", "HEIGHT=480px"},
       .tagset = "TAGSETS.HTMLPANEL",
       .file_has = "<image src=\"scatter.svg\" alt=\"The scatter graph\" type=\"SVG\"/>"},
      // The name is compared over its own length: a prefix of TAGSETS.HTMLPANEL is that tagset.
      {.name = "svg_tagsets",
       .kind = "markup",
       .options = {"OUTPUTFMT=SVG", "WIDTH=640px"},
       .tagset = "TAGSETS",
       .file_has = "<image src=\"scatter.svg\" alt=\"The scatter graph\" type=\"SVG\"/>"},
      // Any other tagset: each size whose setting is given.
      {.name = "svg_other_width",
       .kind = "markup",
       .options = {"OUTPUTFMT=SVG", "WIDTH=640px"},
       .tagset = "XHTML",
       .file_has = "<image src=\"scatter.svg\" alt=\"The scatter graph\" width=\"640\" type=\"SVG\"/>"},
      {.name = "svg_other_none",
       .kind = "markup",
       .options = {"OUTPUTFMT=SVG"},
       .tagset = "XHTML",
       .file_has = "<image src=\"scatter.svg\" alt=\"The scatter graph\" type=\"SVG\"/>"},
      // Any format but SVG always gets both.
      {.name = "png_htmlpanel",
       .kind = "markup",
       .tagset = "TAGSETS.HTMLPANEL",
       .file_has = "<image src=\"scatter.png\" alt=\"The scatter graph\" width=\"640\" height=\"480\" type=\"PNG\"/>"},
      // MONOSPACE: PDF under the restriction 1010 is vector output (no renderer named); the
      // listing's images are drawn at 150 DPI then.
      {.name = "listing_pdf_1010",
       .kind = "monospace",
       .options = {"OUTPUTFMT=PDF"},
       .formats = "PNG,PDF,SVG",
       .vector_code = 1010,
       .lines = {"543 0=20 0=? 0=0 0=OUT/scatter.pdf 0=PDF", "4748 164=1 4759=image/pdf 527=OUT/scatter.pdf"},
       .whole = true,
       .no_notes = {1010, 1022}},
      // The same with the renderer StatGraphSSR: 1022 and a PNG.
      {.name = "listing_pdf_ssr",
       .kind = "monospace",
       .options = {"OUTPUTFMT=PDF"},
       .formats = "PNG,PDF,SVG",
       .vector_code = 1010,
       .renderer = "StatGraphSSR",
       .lines = {"543 0=20 0=? 0=0 0=OUT/scatter.png 0=PNG", "4748 164=1 4759=image/png 527=OUT/scatter.png"},
       .whole = true,
       .notes = {1022}},
      // An SVG listing from a renderer other than StatGraphSSR3: 1022, a PNG named and
      // registered as image/png.
      {.name = "listing_svg_plot",
       .kind = "monospace",
       .options = {"OUTPUTFMT=SVG"},
       .renderer = "PlotRenderer",
       .lines = {"543 0=20 0=? 0=0 0=OUT/scatter.png 0=PNG", "4748 164=1 4759=image/png 527=OUT/scatter.png"},
       .whole = true,
       .notes = {1022}},
      // The printer hands its page record on after every buffer, the image before the last.
      {.name = "printer_buffers",
       .kind = "printer",
       .data = "rows130.csv",
       .lines = {"5073 0=record", "5073 0=record", "809 138=TEMP 103=PNG 278=640 924=480 4577=1", "5073 0=record",
                 "850"},
       .whole = true},
      // RTF with both external files renders during setup, from the graph file: then once
      // more at the end of the data.
      {.name = "rtf_external",
       .kind = "rtf",
       .external_files = true,
       .lines = {"809 138=TEMP 103=PNG 278=640 924=480 4577=1", "809 138=TEMP 103=PNG 278=640 924=480 4577=1", "850"},
       .whole = true},
      // Without an image-format object nothing is inserted and delete has no 850 to call.
      {.name = "rtf_no_format",
       .kind = "rtf",
       .formats = "PNG,SVG,JPG",
       .no_format_object = true,
       .whole = true},
      // A failing 850: its status is the render's, and the view is still destroyed whole.
      {.name = "rtf_850",
       .kind = "rtf",
       .failing = 850,
       .lines = {"809 138=TEMP 103=PNG 278=640 924=480 4577=1", "850"},
       .whole = true,
       .exit_status = 1},
      {.name = "measured_850",
       .kind = "measured",
       .failing = 850,
       .lines = {"809 138=TEMP 103=PNG 278=640 924=480 4577=1", "850"},
       .whole = true,
       .exit_status = 1},
      {.name = "printer_850",
       .kind = "printer",
       .failing = 850,
       .lines = {"809 138=TEMP 103=PNG 278=640 924=480 4577=1", "5073 0=record", "850"},
       .whole = true,
       .exit_status = 1},
  };
  for (const Case& c : kCases) {
    std::string transcript, log;
    const int status = run(c, &transcript, &log);
    EXPECT_EQ(status, c.exit_status) << c.name << "\n" << log;
    if (c.whole) {
      std::string want;
      for (const std::string& l : c.lines) want += l + "\n";
      EXPECT_EQ(transcript, want) << c.name;
    } else {
      size_t at = 0;
      for (const std::string& l : c.lines) {
        const size_t found = transcript.find(l + "\n", at);
        EXPECT_NE(found, std::string::npos) << c.name << ": " << l << "\n" << transcript;
        if (found != std::string::npos) at = found + l.size();
      }
    }
    if (c.read_size) {
      EXPECT_GT(chunks_.size(), 100u) << c.name;
      std::string map;
      for (const std::string& chunk : chunks_) map += chunk;
      size_t titles = 0;
      for (size_t at = 0; (at = map.find("title=\"Gr\xf6\xdf" "e und Gewicht\"", at)) != std::string::npos; ++at) ++titles;
      EXPECT_EQ(titles, 19u) << c.name << ": one area per point\n" << map;
    }
    if (c.file_has) {
      const fs::path file = mh::destinationFile(c.kind, c.graph, (dir_ / c.name).string());
      EXPECT_NE(slurp(file).find(c.file_has), std::string::npos) << c.name << "\n" << slurp(file);
    }
    if (c.exit_status) EXPECT_NE(log.find("ERROR: The destination's file cannot be written."), std::string::npos) << log;
    EXPECT_TRUE(temporaryDirectoryEmpty()) << c.name;
  }
}

}  // namespace
