// Image and temporary file names through the module's exports: the numbered names of one
// base name, the characters a file name cannot take, the extension rules, web output, a
// library catalog, an image path that cannot be written, the unique temporary name and its
// failure, and a writeability test that keeps an existing file's bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/atoms.h"
#include "host/output.h"
#include "minihost/files/filerefs.h"
#include "minihost/kernel/kernel.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/output/destination.h"
#include "minihost/session.h"
#include "xob/views/render.h"
#include "xob/views/view.h"

namespace fs = std::filesystem;

namespace {

using qov::HostObject;
using qov::pblk;

class ImageNames : public ::testing::Test {
 protected:
  void SetUp() override {
    mh::sessionLog().clear();
    session_ = std::make_unique<mh::Session>();
    std::string error;
    module_ = mh::loadModule("graftpl", &error);
    ASSERT_NE(module_, nullptr) << error;
    dir_ = ::testing::TempDir() + "image_names_" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setup_ = mh::makeOutputSetup();
    ASSERT_EQ(mh::createObject("yrd", "Output", nullptr, &out_), 0);
    view_ = {};
    view_.host.octx = &setup_->octx;
    view_.host.output = out_;
    filerefs_ = mh::filerefCount();
  }
  void TearDown() override {
    setup_.reset();
    session_.reset();
    fs::remove_all(dir_);
  }
  template <typename F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(mh::moduleSymbol(*module_, name));
  }
  void path(const std::string& p, int32_t kind) {
    pblk a[2] = {qov::pbString(1012, p.c_str(), static_cast<int32_t>(p.size())), qov::pbInt32(1882, kind)};
    ASSERT_EQ(mh::setAttrs(out_, 2, a), 0);
  }
  // getFullImageName for base and extension: the name and the file, or the status.
  struct Named {
    int32_t rc;
    std::string name, file;
  };
  Named full(const std::string& base, const char* ext) {
    char name[1024], file[1024];
    int32_t nl = 0, fl = 0;
    qov::Skey cat = nullptr;
    int32_t rc = fn<decltype(::getFullImageName)>("getFullImageName")(
        &view_, mh::internText(mh::globalStringStore(), base), name, &nl, ext, static_cast<int32_t>(std::strlen(ext)),
        file, &fl, &cat);
    return {rc, std::string(name, rc < 0 ? 0 : nl), std::string(file, rc < 0 ? 0 : fl)};
  }
  std::unique_ptr<mh::Session> session_;
  mh::LoadedModule* module_ = nullptr;
  std::unique_ptr<mh::OutputSetup> setup_;
  HostObject* out_ = nullptr;
  xob::views::StatGraphViewData view_{};
  std::string dir_;
  size_t filerefs_ = 0;
};

TEST_F(ImageNames, NumberedNamesCharactersAndExtensions) {
  path(dir_, 527);
  qov::GraphicsOptions& g = setup_->gopts;
  const struct {
    const char* base;
    const char* ext;
    int32_t grf, short_ext;
    const char* name;
    const char* file;
    bool replaced;
  } kCases[] = {
      {"base", "PNG", 0, 0, "base", "base.png", false},
      {"base", "PNG", 0, 0, "base1", "base1.png", false},
      {"base", "png", 0, 0, "base2", "base2.png", false},
      {"my graph-1", "png", 0, 0, "my_graph_1", "my_graph_1.png", true},
      {"../a/b", "png", 0, 0, "___a_b", "___a_b.png", true},
      {"q\"t'<", "svg", 0, 0, "q_t__", "q_t__.svg", true},
      {"t", "tiff", 0, 0, "t", "t.tiff", false},
      {"t", "tiff", 0, 1, "t1", "t1.tif", false},
      {"p", "ps", 0, 1, "p", "p.psl", false},
      {"g", "png", 1, 0, "g", "g.grf", false},
  };
  for (const auto& c : kCases) {
    g.grf = c.grf;
    g.short_ext = c.short_ext;
    mh::sessionLog().clear();
    Named n = full(c.base, c.ext);
    ASSERT_EQ(n.rc, 0) << c.base;
    EXPECT_EQ(n.name, c.name) << c.base;
    EXPECT_EQ(n.file, dir_ + "/" + c.file) << c.base;
    EXPECT_EQ(mh::sessionLog().count(580, 600), c.replaced ? 1 : 0) << c.base;
  }
  // The base name from the store is never changed in place.
  qov::Skey k = mh::internText(mh::globalStringStore(), "my graph-1");
  EXPECT_EQ(std::string(mh::textOf(k)), "my graph-1");
  EXPECT_EQ(mh::filerefCount(), filerefs_);
}

TEST_F(ImageNames, WebOutputCatalogAndUnwritablePaths) {
  path("_webout", 526);
  Named w = full("web", "png");
  EXPECT_EQ(w.rc, 0);
  EXPECT_EQ(w.file, "_webout");
  EXPECT_TRUE(view_.flags & xob::views::kViewWebout);
  // A library catalog: STGIMGCT names LIB.CAT.GRAPH.PNG on the CATALOG engine.
  path("lib.cat", 1866);
  EXPECT_EQ(full("graph", "png").rc, 0);
  const mh::Fileref* cat = mh::findFileref("STGIMGCT");
  ASSERT_NE(cat, nullptr);
  EXPECT_EQ(cat->engine, mh::FileEngine::Catalog);
  EXPECT_EQ(cat->path, "LIB.CAT.GRAPH.PNG");
  mh::deassignFileref("STGIMGCT");
  // A path below a regular file cannot be opened (ENOTDIR, also for root): 580/715 and the
  // current directory.
  std::ofstream(dir_ + "/plain") << "x";
  path(dir_ + "/plain/sub", 527);
  mh::sessionLog().clear();
  Named u = full("unw", "png");
  EXPECT_EQ(u.rc, 0);
  EXPECT_EQ(u.file, "unw.png");
  EXPECT_EQ(mh::sessionLog().count(580, 715), 1);
  EXPECT_FALSE(fs::exists("unw.png"));
  // Both places refused (every output open fails): 0x801223f1 with the file's name.
  mh::failOutputOpens(true);
  Named both = full("unw", "png");
  mh::failOutputOpens(false);
  EXPECT_EQ(both.rc, static_cast<int32_t>(0x801223f1));
  EXPECT_EQ(mh::filerefCount(), filerefs_);
}

TEST_F(ImageNames, TemporaryNamesAndTheWriteabilityTest) {
  auto temp = fn<decltype(::tempName)>("tempName");
  xob::views::TempFileName name{};
  char ref[8];
  ASSERT_EQ(temp(nullptr, "png", 3, &name, ref), 0);
  const std::string file(name.text, static_cast<size_t>(name.length));
  EXPECT_EQ(fs::path(file).parent_path().string(), mh::sessionTempDir());
  EXPECT_EQ(fs::path(file).filename().string().size(), 36u);  // "_" 31 digits ".png"
  EXPECT_EQ(fs::path(file).filename().string()[0], '_');
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(mh::sessionTempDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(mh::deassignFileref(std::string(ref, 8)));
  EXPECT_FALSE(fs::exists(file));
  // No unique identifier: a failure with its text, nothing assigned.
  mh::setUuidFailure(true);
  EXPECT_EQ(temp(nullptr, "png", 3, &name, ref), static_cast<int32_t>(0x80122251));
  mh::setUuidFailure(false);
  EXPECT_EQ(mh::filerefCount(), filerefs_);
  // The writeability test keeps an existing file's bytes and removes a file it made.
  auto writeable = fn<decltype(::isFileNameWriteable)>("isFileNameWriteable");
  const std::string kept = dir_ + "/kept.png", made = dir_ + "/made.png";
  std::ofstream(kept) << "bytes";
  EXPECT_EQ(writeable(kept.c_str(), static_cast<int32_t>(kept.size())), 0);
  std::ifstream in(kept);
  std::string back;
  in >> back;
  EXPECT_EQ(back, "bytes");
  EXPECT_EQ(writeable(made.c_str(), static_cast<int32_t>(made.size())), 0);
  EXPECT_FALSE(fs::exists(made));
  const std::string below = dir_ + "/kept.png/x.png";
  EXPECT_LT(writeable(below.c_str(), static_cast<int32_t>(below.size())), 0);
  EXPECT_EQ(mh::filerefCount(), filerefs_);
}

}  // namespace
