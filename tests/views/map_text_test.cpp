// writeImgMapText: the renderer's image map copied into the destination in chunks, converted
// from UTF-8 to the session's Latin-1 only at complete sequences, so a character that a read splits is written whole
// with the next chunk; an incomplete sequence at the end of the file is still written, and
// so is a chunk that is not UTF-8 (the rest of the map is never lost).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/atoms.h"
#include "host/encodings.h"
#include "minihost/files/filerefs.h"
#include "minihost/loader.h"
#include "minihost/objects/objects.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/destination.h"
#include "minihost/session.h"
#include "xob/views/markup_views.h"

namespace fs = std::filesystem;

namespace {

TEST(MapText, SplitSequencesAreConvertedWhole) {
  auto session = std::make_unique<mh::Session>();
  std::string error;
  mh::LoadedModule* module = mh::loadModule("graftpl", &error);
  ASSERT_NE(module, nullptr) << error;
  auto* copy = reinterpret_cast<decltype(::writeImgMapText)*>(mh::moduleSymbol(*module, "writeImgMapText"));
  ASSERT_NE(copy, nullptr);
  const fs::path dir = fs::path(testing::TempDir()) / ("map_text_" + std::to_string(getpid()));
  fs::create_directories(dir);
  qov::MemoryPool* pool = session->root().pool().record();
  const struct {
    std::string text;
    std::vector<std::string> chunks;
    int64_t buffer = 7;  // bytes a read
  } kCases[] = {
      // "abcdef" and the first byte of é, which waits for the next read.
      {"abcdef\xc3\xa9z", {"abcdef", "\xe9z"}},
      // A three-byte character split after its first two bytes (Latin-1 lacks it: "?").
      {"abcde\xe2\x82\xac", {"abcde", "?"}},
      // The file ends inside a sequence: the bytes are written as they are.
      {"xy\xc3", {"xy", "\xc3"}},
      // A Latin-1 byte in the map: that chunk as it is, and the rest of the map after it.
      {"ab\xe9" "cdefgh", {"ab\xe9" "cdef", "gh"}},
      // A buffer of one byte that the held lead byte fills: the next read still has room.
      {"\xc3\xa9z", {"\xe9z"}, 1},
  };
  int n = 0;
  for (const auto& c : kCases) {
    const std::string file = (dir / ("m" + std::to_string(++n) + ".map")).string();
    std::ofstream(file, std::ios::binary) << c.text;
    ASSERT_TRUE(mh::assignFileref("MAPT", file));
    qov::HostObject* out = nullptr;
    ASSERT_EQ(mh::makeDestination(pool, "rtf", "g", nullptr, (dir / "g.rtf.txt").string(), &out), 0);
    qov::pblk f = qov::pbObject(qov::A_DESTOBJ, nullptr);
    ASSERT_EQ(mh::getAttrs(out, 1, &f), 0);
    mh::setFlatfileBufferSize(c.buffer);
    qov::HostObject* stream = nullptr;
    qov::pblk init = qov::pbString(qov::A_FILEREF, "MAPT", 4);
    ASSERT_EQ(mh::createObject("yrd", "stream_flatfile", pool, &stream, 1, &init), 0);
    mh::setFlatfileBufferSize(4096);
    qov::pblk open = qov::pbNone(0);
    open.type = qov::PBT_CHAR;
    open.value.c = 'I';
    ASSERT_EQ(mh::callMethod(stream, nullptr, 708, 1, &open), 0);
    // A UTF-8 destination in the Latin-1 session: the map is converted to Latin-1.
    EXPECT_EQ(copy(stream, static_cast<qov::HostObject*>(f.value.p), out, qov::kEncodingUtf8), 1) << c.text;
    std::vector<std::string> want;
    for (const std::string& chunk : c.chunks) want.push_back("6093 153=" + chunk + " 1779=1 821=0");
    want.push_back("850 2534=1");
    EXPECT_EQ(mh::destinationTranscript(out), want) << c.text;
    mh::callMethod(stream, nullptr, 494, 0, nullptr);
    mh::deassignFileref("MAPT");
  }
  session.reset();
  fs::remove_all(dir);
}

}  // namespace
