// The HTML and markup writers of the destination objects: every attribute value and every
// line that is not one of our map lines is escaped, so an item text cannot change the page;
// the map reader stream hands its file out in buffers of its size.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/atoms.h"
#include "minihost/files/filerefs.h"
#include "minihost/objects/objects.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/destination.h"
#include "minihost/session.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a session and a scratch directory, then drives host objects through numeric
// attribute and method codes passed in pblk arrays. The HTML test creates a destination, sends
// lines and an image to its formatter, finishes it and compares the complete file. The stream test
// opens a file, reads until a count of zero and compares the bytes. Path splitting needs no
// session, so it is tested outside the fixture.
class DestKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<mh::Session>();
    // The process id keeps test programs running at the same time out of each other's directory.
    // Tests within one process share the name, so TearDown has to empty it.
    dir_ = fs::path(testing::TempDir()) / ("dest_kinds_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The session goes first, so that its directory still exists while it shuts down.
    session_.reset();
    fs::remove_all(dir_);
  }
  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  // Reads in binary mode so that line breaks and bytes compare exactly. A file that cannot be
  // opened comes back as "", which then fails the comparison.
  std::string slurp(const fs::path& p) {
    std::ifstream f(p.string(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::unique_ptr<mh::Session> session_;
  fs::path dir_;
};

TEST_F(DestKinds, HtmlWriterEscapesWhatIsNotOurs) {
  const std::string path = (dir_ / "g.html").string();
  qov::HostObject* out = nullptr;
  ASSERT_EQ(mh::makeDestination(pool(), "html", "g", nullptr, path, &out), 0);
  qov::pblk f = qov::pbObject(qov::A_DESTOBJ, nullptr);
  // getAttrs fills in the block it is given; the formatter found there, not the destination
  // itself, receives the line and image calls.
  ASSERT_EQ(mh::getAttrs(out, 1, &f), 0);
  auto* fmt = static_cast<qov::HostObject*>(f.value.p);
  auto line = [&](const char* t) {
    qov::pblk a[3] = {qov::pbString(153, t, static_cast<int32_t>(std::strlen(t))), qov::pbInt32(1779, 1),
                      qov::pbInt32(821, 1)};
    return mh::callMethod(fmt, nullptr, 820, 3, a);
  };
  ASSERT_EQ(line("<map name=\"g\">"), 0);
  // It begins and ends like a genuine map line, so a check of only its start or its end would let
  // the script through.
  ASSERT_EQ(line("<map name=\"a\"><script>\">"), 0);  // not a map line of ours
  ASSERT_EQ(line("</map>"), 0);
  // Holds all five characters that need escaping. The ampersand must not be escaped after the
  // others, or &quot; would turn into &amp;quot;.
  const char* alt = "\"><script>alert('x')</script>&";
  qov::pblk img[5] = {qov::pbString(102, "g.png", 5), qov::pbString(2982, alt, static_cast<int32_t>(std::strlen(alt))),
                      qov::pbInt32(qov::A_WIDTHPX, 640), qov::pbInt32(qov::A_HEIGHTPX, 480),
                      qov::pbString(773, "g", 1)};
  ASSERT_EQ(mh::callMethod(fmt, nullptr, 809, 5, img), 0);
  bool written = false;
  // Has to come before the file is read: the expected text includes the closing body and html
  // tags.
  ASSERT_EQ(mh::finishDestination(out, &written), 0);
  EXPECT_TRUE(written);
  EXPECT_EQ(slurp(path),
            "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>g</title>\n</head>\n<body>\n"
            "<map name=\"g\">\n"
            "&lt;map name=&quot;a&quot;&gt;&lt;script&gt;&quot;&gt;\n"
            "</map>\n"
            "<img src=\"g.png\" width=\"640\" height=\"480\" "
            "alt=\"&quot;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;\" usemap=\"#g\">\n"
            "</body>\n</html>\n");
}

TEST_F(DestKinds, FlatfileStreamReadsInBuffersOfItsSize) {
  const std::string file = (dir_ / "m.map").string();
  // Six bytes, with the two-byte character at bytes 4 and 5, so a buffer of 4 splits it. The
  // stream must pass bytes on without regard to characters.
  std::ofstream(file, std::ios::binary) << "abc\xc3\xa9z";
  ASSERT_TRUE(mh::assignFileref("MAPF", file));
  mh::setFlatfileBufferSize(4);
  qov::HostObject* s = nullptr;
  qov::pblk init = qov::pbString(qov::A_FILEREF, "MAPF", 4);
  ASSERT_EQ(mh::createObject("yrd", "stream_flatfile", pool(), &s, 1, &init), 0);
  // The size is a global setting, put back as soon as the stream exists. The stream must still
  // report 4, which shows that it took the size when it was created.
  mh::setFlatfileBufferSize(4096);
  qov::pblk size = qov::pbNone(3173);
  size.type = qov::PBT_INT64;
  ASSERT_EQ(mh::getAttrs(s, 1, &size), 0);
  EXPECT_EQ(size.value.i64, 4);
  qov::pblk open = qov::pbNone(0);
  open.type = qov::PBT_CHAR;
  open.value.c = 'I';
  ASSERT_EQ(mh::callMethod(s, nullptr, 708, 1, &open), 0);
  std::string got;
  for (;;) {
    char buf[4];
    // Built anew for each read, because the call writes the number of bytes delivered into the
    // third block. Full buffers give 4, then 2, then the 0 that ends the loop.
    qov::pblk r[3] = {qov::pbPtr(504, qov::PBT_BUFFER, buf), qov::pbNone(937), qov::pbNone(939)};
    r[1].type = qov::PBT_INT64;
    r[1].value.i64 = 4;
    ASSERT_EQ(mh::callMethod(s, nullptr, 136, 3, r), 0);
    if (r[2].value.i64 == 0) break;
    got.append(buf, static_cast<size_t>(r[2].value.i64));
  }
  EXPECT_EQ(got, "abc\xc3\xa9z");
  EXPECT_EQ(mh::callMethod(s, nullptr, 494, 0, nullptr), 0);
  mh::deassignFileref("MAPF");
}

}  // namespace

namespace mh {
// Declared by hand, so it must be kept in step with the definition; a parameter type that differs
// shows up only when linking.
int32_t xxname2(const char* path, int32_t length, char* file, int32_t file_capacity, int32_t* file_length,
                char* directory, int32_t directory_capacity, int32_t* directory_length);
}

namespace {

// xxname2 splits a path at its last slash; a bare name (an image path that fell back to the
// current directory) has an empty directory part.
TEST(DestServices, PathSplitsIntoFileAndDirectory) {
  // The slash at the split belongs to neither part. "/scatter.png" therefore has the same empty
  // directory as the bare name, and a caller cannot tell the two apart by that part.
  const struct {
    const char *path, *file, *dir;
  } kCases[] = {{"/out/dir/scatter.png", "scatter.png", "/out/dir"}, {"scatter.png", "scatter.png", ""},
                {"/scatter.png", "scatter.png", ""},                {"out/", "", "out"},
                {"", "", ""}};
  for (const auto& c : kCases) {
    char file[64], dir[64];
    // Starting at -1 keeps a length that was never set from passing as an empty part.
    int32_t fl = -1, dl = -1;
    ASSERT_EQ(mh::xxname2(c.path, static_cast<int32_t>(std::strlen(c.path)), file, 64, &fl, dir, 64, &dl), 0) << c.path;
    EXPECT_EQ(std::string(file, static_cast<size_t>(fl)), c.file) << c.path;
    EXPECT_EQ(std::string(dir, static_cast<size_t>(dl)), c.dir) << c.path;
  }
  char small[4], dir[64];
  int32_t fl = 0, dl = 0;
  // The file part has 11 characters and the buffer 4, so the call must return a negative value
  // rather than a shortened name.
  EXPECT_LT(mh::xxname2("/a/scatter.png", 14, small, 4, &fl, dir, 64, &dl), 0) << "a file part longer than its buffer";
}

}  // namespace
