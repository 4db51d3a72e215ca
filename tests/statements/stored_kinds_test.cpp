// A stored member whose draw kind or symbol kind lies outside its table: restored and dumped
// with `minihost compile --restore`, it gives the internal-error message and exit 1.
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(StoredKinds, ADrawOrSymbolKindOutsideItsTableIsAnInternalErrorWithoutACrash) {
  namespace fs = std::filesystem;
  struct Case {
    const char* cls;     // the class name stored before the object's values
    uint8_t atom[2];     // the kind's atom, little-endian, stored as an int32 value
    uint8_t bad;
    const char* unit;
  } cases[] = {{"TEMPLATE.STGDRAW", {0x67, 0x00}, 9, "stgdraw"}, {"TEMPLATE.STGSYMBOL", {0xeb, 0x17}, 3, "stgsymb"}};
  std::string mh = std::string(QOV_MINIHOST) + " compile ";
  std::string modules = std::string(" --module-dir ") + QOV_MODULE_DIR;
  std::string tpl = std::string(QOV_SOURCE_DIR) + "/tests/templates/statements/draw.tpl";
  for (const Case& c : cases) {
    std::string store = testing::TempDir() + std::to_string(getpid()) + "_kinds_" + c.unit;
    fs::remove_all(store);
    ASSERT_EQ(run(mh + tpl + " --store " + store + modules + " 2>/dev/null"), 0);
    // The stored member as written, then with the first object of the class given the bad kind.
    fs::path member = fs::path(store) / "TEMPLATES.qovcat" / "DRAW.TEMPLATE";
    ASSERT_TRUE(fs::exists(member));
    EXPECT_EQ(run(mh + "--restore DRAW --store " + store + modules + " >/dev/null 2>&1"), 0) << c.unit;
    std::string bytes = readFile(member);
    size_t at = bytes.find(c.cls);
    ASSERT_NE(at, std::string::npos) << c.cls;
    const char kind[4] = {static_cast<char>(c.atom[0]), static_cast<char>(c.atom[1]), 3, 0};
    at = bytes.find(std::string(kind, 4), at);
    ASSERT_NE(at, std::string::npos) << c.cls;
    bytes[at + 4] = static_cast<char>(c.bad);
    std::ofstream(member, std::ios::binary | std::ios::trunc) << bytes;
    std::string err = store + ".err";
    EXPECT_EQ(run(mh + "--restore DRAW --store " + store + modules + " >/dev/null 2>" + err), 1) << c.unit;
    std::string log = readFile(err);
    // Logged once, by the class that knows its unit and line.
    std::string message = std::string("ERROR: Internal error in ") + c.unit;
    size_t first = log.find(message);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(message, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Internal error in  at line ."), std::string::npos) << log;
    EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
  }
}

}  // namespace
