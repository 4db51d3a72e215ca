// Macro definitions through the real scanner and dispatcher: the members that %MEND stores
// in WORK.QOVMACR are read back with readCompiledMacro and their records asserted; refusals
// write their messages and store nothing; %MEND's catalog failures leave no half entry.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/macro_records.h"
#include "minihost/macro/macro.h"
#include "minihost/catalogs/catalogs.h"
#include "tests/opencode/opencode_fixture.h"

namespace octest {
namespace {

using Cursor = mh::RecordCursor;
// Reading and freeing a macro go through this same reader throughout the tests.
const qov::MacroReader& kReader = mh::memoryReader();

// One record of a read-back macro: opcode and its bytes.
struct Rec {
  int32_t op;
  // Not owned: it points at a record of the loaded macro, so a Rec must not be used after the next
  // load(), which frees that macro.
  const uint8_t* p;
  template <typename T>
  T at(size_t o) const {
    // The copy avoids an unaligned read, as a field may start at any byte offset. The offset is
    // not checked against the record's length.
    T v;
    std::memcpy(&v, p + o, sizeof v);
    return v;
  }
  // Both arguments are byte offsets, the first of a 32-bit length and the second of the
  // characters: text(4, 8) reads the length at 4 and the text from 8.
  std::string text(size_t at_len, size_t at_text) const {
    return std::string(reinterpret_cast<const char*>(p + at_text), static_cast<size_t>(at<int32_t>(at_len)));
  }
};

// load() reads a stored member into macro_, and body(), record() and texts() then look at it.
// Tests therefore load first and assert afterwards; a Rec they keep is good until the next load()
// or the teardown.
class DefinitionsTest : public OpenCodeTest {
 protected:
  void TearDown() override {
    // Some tests never load anything, so this call also gets the zeroed macro_; load() relies on
    // the same before its first read.
    freeCompiledMacro(&kReader, &macro_);
    OpenCodeTest::TearDown();
  }
  std::vector<mh::MemberRecords> members() {
    std::vector<mh::MemberRecords> out;
    mh::readMembers("WORK", "QOVMACR", "MACRO", &out);
    return out;
  }
  bool stored(const std::string& name) {
    for (auto& m : members())
      if (m.name == name) return true;
    return false;
  }
  // Reads the named member back; false when it is missing or damaged.
  bool load(const std::string& name) {
    freeCompiledMacro(&kReader, &macro_);
    for (auto& m : members()) {
      if (m.name != name) continue;
      // The list from members() ends with this function, so the records are copied into a field
      // that lives as long as macro_.
      records_ = m.records;
      Cursor c{&records_};
      qov::MacroProblem p;
      int32_t rc = readCompiledMacro(&kReader, &c, &macro_, &p);
      // A damaged member fails the test here with the record and reason, while a missing one only
      // returns false.
      EXPECT_EQ(rc, 0) << p.record << ": " << p.reason;
      return rc == 0;
    }
    return false;
  }
  // The body's records (no MI_LINE), in order.
  std::vector<Rec> body() {
    std::vector<Rec> out;
    // Record 0 is left out, so the first element returned is record 1 or the first one after it
    // that is not a line record.
    for (int64_t i = 1; i < macro_.count; ++i) {
      auto* r = static_cast<const uint8_t*>(compiledRecord(&macro_, i));
      Rec rec{0, r};
      rec.op = rec.at<int32_t>(0);
      if (rec.op != qov::MI_LINE) out.push_back(rec);
    }
    return out;
  }
  std::vector<int32_t> opcodes() {
    std::vector<int32_t> out;
    for (const Rec& r : body()) out.push_back(r.op);
    return out;
  }
  Rec record(int64_t i) {
    // The index counts every record, line records included, as jump targets do. Positions in
    // body() are smaller wherever line records were dropped.
    auto* r = static_cast<const uint8_t*>(compiledRecord(&macro_, i));
    Rec rec{0, r};
    rec.op = rec.at<int32_t>(0);
    return rec;
  }
  // The MI_TEXT texts of the body.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const Rec& r : body())
      if (r.op == qov::MI_TEXT) out.push_back(r.text(4, 8));
    return out;
  }
  std::string dump() {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    mh::dumpMacros(f);
    // Closing the stream flushes it and brings buf and size up to date, so both are read only
    // after this. The buffer then belongs to the caller and is freed with free.
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
  }

  qov::CompiledMacro macro_{};
  std::vector<std::string> records_;
};

using namespace qov;

TEST_F(DefinitionsTest, ExampleListingMatchesTheGoldenFile) {
  std::ifstream in(std::string(QOV_SOURCE_DIR) + "/examples/definitions.mac");
  std::stringstream program;
  program << in.rdbuf();
  std::string text = run(program.str());
  std::ifstream golden(std::string(QOV_SOURCE_DIR) + "/tests/golden/definitions.list");
  std::stringstream want;
  want << golden.rdbuf();
  EXPECT_EQ(text + dump(), want.str());
  EXPECT_TRUE(messages().empty());
}

TEST_F(DefinitionsTest, MacroStatements) {
  struct Case {
    const char* program;
    std::vector<int> messages;
    bool stored;
  };
  const Case cases[] = {
      {"%macro m(a, b=1, c=(x,y)); %mend;", {}, true},
      {"%macro m(a=&a); %mend;", {347}, true},
      {"%macro m(a=&ab, b='&b'); %mend;", {}, true},
      {"%macro m(a, a); %mend;", {323, 105}, false},
      {"%macro m(a=1, b); %mend;", {161}, false},
      {"%macro m(1a); %mend;", {13, 84, 105}, false},
      {"%macro m(a b); %mend;", {25, 105}, false},
      {"%macro m / source; %mend;", {284, 105}, false},
      {"%macro m / secure nosecure; %mend;", {314, 105}, false},
      {"%macro m / minoperator nominoperator; %mend;", {335, 105}, false},
      {"%macro m / mindelimiter='ab'; %mend;", {321, 105}, false},
      {"%macro m / mindelimiter=','  mindelimiter=','; %mend;", {322, 105}, false},
      {"%macro m / des=x; %mend;", {195, 105}, false},
      {"%macro m / store; %mend;", {193, 105}, false},
      {"%macro m / nosuch; %mend;", {192, 105}, false},
      {"%macro let; %mend;", {187, 105}, false},
      {"%macro 1x; %mend;", {18, 105}, false},
      {"%macro m(a) x; %mend;", {19, 105}, false},
  };
  // Apart from 161, every refusal in the table ends with 105. Message 347, for a default that
  // refers to its own parameter, does not stop the macro from being stored.
  for (const Case& c : cases) {
    fresh();
    run(c.program);
    EXPECT_EQ(messages(), c.messages) << c.program;
    EXPECT_EQ(stored("M"), c.stored) << c.program;
    EXPECT_EQ(count(355), 0) << c.program;
  }
  fresh();
  run("%macro m(a, b=1, c=(x,y)) / stmt cmd minoperator mindelimiter='#' parmbuff des='" + std::string(300, 'd') +
      "'; %mend;");
  EXPECT_EQ(messages(), std::vector<int>{38});
  EXPECT_EQ(members().at(0).description, std::string(256, 'd'));  // DES= cut to 256
  ASSERT_TRUE(load("M"));
  const MacroHeader& h = macro_.header;
  EXPECT_EQ(h.positional, 1);
  EXPECT_EQ(h.keyword, 2);
  EXPECT_EQ(h.style, kStyleStmt | kStyleCmd);
  // The first two options are set although the statement names neither. STMT and CMD go to style
  // instead, and PARMBUFF has a field of its own.
  EXPECT_EQ(h.options, kOptInMemory | kOptLineRecords | kOptMinOperator | kOptMinDelimiter);
  EXPECT_EQ(h.mindelimiter, '#');
  EXPECT_EQ(h.parmbuff, 1);
  std::vector<Rec> b = body();
  ASSERT_EQ(b.size(), 4u);
  // Parameters come first in the body, so b[2] is c. Its default keeps the parentheses, and the
  // comma inside them does not start another parameter.
  EXPECT_EQ(b[2].text(40, 44), "(x,y)");
  NameRecord name = {1, {'M'}};
  // The lookup name is M followed by 31 blanks, not zero bytes. Slot 26 gives a negative result
  // when the name is absent from the registry chosen by 'S' (STMT) or 'C' (CMD).
  std::memset(name.text + 1, ' ', 31);
  EXPECT_GE(slot<int32_t(EnvCtx*, int32_t, NameRingNode**, const NameRecord*)>(26)(session_->root().ctx(), 'S', nullptr, &name), 0);
  EXPECT_GE(slot<int32_t(EnvCtx*, int32_t, NameRingNode**, const NameRecord*)>(26)(session_->root().ctx(), 'C', nullptr, &name), 0);
  run("%macro m; %mend;");  // without the options the names leave both registries
  EXPECT_LT(slot<int32_t(EnvCtx*, int32_t, NameRingNode**, const NameRecord*)>(26)(session_->root().ctx(), 'S', nullptr, &name), 0);
  EXPECT_LT(slot<int32_t(EnvCtx*, int32_t, NameRingNode**, const NameRecord*)>(26)(session_->root().ctx(), 'C', nullptr, &name), 0);
}

TEST_F(DefinitionsTest, RegistryGrowsASecondNodeForTheSixthName) {
  auto add = slot<int32_t(EnvCtx*, int32_t, NameRingNode**, const NameRecord*)>(25);
  std::vector<NameRingNode*> nodes;
  for (char c = 'A'; c <= 'F'; ++c) {
    NameRecord n{1, {c}};
    NameRingNode* node = nullptr;
    add(session_->root().ctx(), 'S', &node, &n);
    nodes.push_back(node);
  }
  // A node holds five names: A to E share the first one, and F gets a new node linked in front of
  // it.
  EXPECT_EQ(nodes[0], nodes[4]);
  EXPECT_NE(nodes[0], nodes[5]);
  EXPECT_EQ(nodes[5]->next, nodes[0]);
}

TEST_F(DefinitionsTest, TextRecordsBreakAtDelimiters) {
  struct Case {
    std::string body;
    std::vector<std::string> texts;
  };
  // A record takes 255 characters unless a single word is longer. The blank before the body
  // counts, so the first case has 251 characters, and 12 more would make 263. In the third, 241 +
  // 2 for " &" would fit, but the 17 that follow would make 260, so " &" moves along with them.
  std::string w250(250, 'a'), w10(10, 'b');
  const Case cases[] = {
      // 250 characters without a delimiter and a glued token of 10: two records.
      {w250 + "'" + w10 + "'", {" " + w250, "'" + w10 + "'"}},
      // A token with blanks that no longer fits starts the next record whole.
      {w250 + "   " + w10, {" " + w250, "   " + w10}},
      // " &" stays with what follows.
      {std::string(240, 'c') + " &" + "       " + w10, {" " + std::string(240, 'c'), " &       " + w10}},
      // 600 blanks before a short word: two records of 255 blanks, the word with 90.
      {std::string(599, ' ') + "x", {std::string(255, ' '), std::string(255, ' '), std::string(90, ' ') + "x"}},
      // One word of 300 characters is one record.
      {std::string(300, 'w'), {" ", std::string(300, 'w')}},
  };
  for (const Case& c : cases) {
    fresh();
    // The blank after "%macro m;" becomes the start of the first text, while the one before %mend
    // is not stored.
    run("%macro m; " + c.body + " %mend;");
    ASSERT_TRUE(load("M"));
    EXPECT_EQ(texts(), c.texts) << c.body.substr(0, 40);
  }
}

TEST_F(DefinitionsTest, LinesGapsAndLabels) {
  run("%macro m;\n%if a %then b;\n\n\n%top: c\n%mend;");
  ASSERT_TRUE(load("M"));
  // One gap (lines 3 and 4) and one label: every target grows by 2.
  Rec gap = record(1);
  EXPECT_EQ(gap.op, MI_LINE);
  EXPECT_EQ(gap.at<int32_t>(4), 3);
  EXPECT_EQ(gap.at<int32_t>(8), 4);
  EXPECT_EQ(gap.at<int32_t>(12), 1);
  EXPECT_EQ(record(2).op, MI_LABEL);
  Rec iff = record(4);
  ASSERT_EQ(iff.op, MI_IF);
  // The false branch of %if goes to the line record of "c". Without the gap and label records in
  // front it would be record 7; those two are placed ahead of the code, so the stored target is 7
  // + 2 = 9.
  EXPECT_EQ(iff.at<int64_t>(8), 9);
  EXPECT_EQ(record(8).at<int64_t>(8), 9);  // the jump
  EXPECT_EQ(record(2).at<int64_t>(40), 9);  // the label: the line record of "c"
}

TEST_F(DefinitionsTest, ControlStatementMessages) {
  struct Case {
    const char* body;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"%end;", {40}},
      {"%do; %end x;", {41}},
      {"%goto;", {60, 105}},
      {"%do i = 1; %end;", {69, 105}},
      {"%do %while x; %end;", {74, 105}},
      {"%do %while(x) y; %end;", {75, 105}},
      {"%do i; = 1 %to 2; %end;", {92, 105}},
      {"%go out; %out:", {146, 105}},
      {"%goto let;", {157, 105}},
      {"%if a %then %then b;", {59, 105}},
      {"%else b;", {39, 105}},
      {"%top: %top: x", {61}},
      {"%if a %then b %else c;", {183}},
  };
  // Messages 40, 41, 61 and 183 come alone, while the other errors are followed by 105, the
  // message that goes with an unstored macro in MacroStatements.
  for (const Case& c : cases) {
    fresh();
    run(std::string("%macro m; ") + c.body + " %mend;");
    std::vector<int> got = messages();
    EXPECT_EQ(got, c.messages) << c.body;
  }
}

TEST_F(DefinitionsTest, MendEndings) {
  run("%macro g; %goto out; %do; %mend;");
  // The missing label and the open %do are both found at %mend and both reported before the
  // closing 105.
  EXPECT_EQ(messages(), (std::vector<int>{63, 82, 105}));
  EXPECT_FALSE(stored("G"));
  fresh();
  run("%macro m; 1 %mend; %macro m; %goto; %mend; %put %sysmacexist(m);");
  EXPECT_EQ(lines().back(), "0");  // the failed recompile leaves no entry
  fresh();
  run("%macro m; x %mend other;");
  // A different name on %mend only gives a message; the macro is stored under the name from
  // %macro.
  EXPECT_EQ(messages(), std::vector<int>{33});
  EXPECT_TRUE(stored("M"));
  fresh();
  // Here the %macro statement itself is refused, so the earlier K stays and the result is 1. In
  // the case of M above the error came in the body, after compilation had begun, and the old entry
  // was lost.
  run("%macro k; 1 %mend; %macro k / nosuch; 2 %mend; %put %sysmacexist(k);");
  EXPECT_EQ(messages(), (std::vector<int>{192, 105}));
  EXPECT_EQ(lines().back(), "1");
  fresh();
  run("%macro q; %if a %then b; %else %mend;");
  EXPECT_EQ(messages(), (std::vector<int>{906, 105}));
  EXPECT_FALSE(stored("Q"));
  fresh();
  run("%mend;");
  EXPECT_EQ(messages(), std::vector<int>{29});
  // A macro named SYSTEMP does not share the second-pass member.
  fresh();
  run("%macro systemp; x %mend;");
  EXPECT_TRUE(messages().empty());
  EXPECT_TRUE(load("SYSTEMP"));
}

TEST_F(DefinitionsTest, IndexInTheHostBufferAndBeyondIt) {
  // Each "%put;" is two records (its line record and MI_PUT).
  auto puts = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "%put;";
    return s;
  };
  for (int records : {8000, 9000}) {
    fresh();
    // The division rounds down: 8000 gives 3998 puts and so 7996 records, 9000 gives 4498 and
    // 8996. The macro's few other records bring the count to at least the requested number less 2.
    run("%macro m;" + puts((records - 3) / 2) + "%mend;");
    ASSERT_TRUE(load("M")) << records;
    EXPECT_GE(macro_.count, records - 2);
  }
  // N = 8190 exactly, with a gap: the index fills the host buffer to its last slot.
  fresh();
  // 4093 puts make 8186 records, and the other four, one of them the gap from the empty lines,
  // bring the count to 8190. Changing the program's layout would move it off this limit.
  run("%macro m;\n\n\n" + puts(4093) + "%mend;");
  ASSERT_TRUE(load("M"));
  EXPECT_EQ(macro_.count, 8190);
  EXPECT_EQ(record(1).at<int32_t>(12), 1);
}

TEST_F(DefinitionsTest, EverySecondPassCatalogCallFailingLeavesNoHalfEntry) {
  const char* services[] = {"ylmclos", "ylmopen", "ylminfo", "ylmread", "ylmwrit", "ylmdel", "ylmpoin", "ylmrenm"};
  for (const char* service : services) {
    int aborts = 0;
    for (int n = 1; n <= 4; ++n) {
      fresh();
      // An older version is stored first, so that an abort has something it could damage.
      run("%macro m; old %mend;");
      // The failing call comes during %MEND's second pass of the redefinition.
      mh::failCatalogCall(nullptr, 0, 0);
      // The program is prepared before the failure is armed, so only calls made while it runs
      // count towards n.
      prepare("%macro m; %if a %then b; %mend;");
      mh::failCatalogCall(service, n, kCatalogIo);
      runPrepared();
      // Disarmed before the checks, which read the catalog themselves and must not meet a failure
      // that was never reached.
      mh::failCatalogCall(nullptr, 0, 0);
      for (auto& m : members()) EXPECT_NE(m.name, "#SYSTEMP") << service << n;
      // Message 355 marks an aborted second pass. Without it the run made fewer than n such calls
      // or coped with the failure, and M must then load whole.
      if (count(355)) {
        ++aborts;
        // After the abort no member under the name, or the old one whole.
        if (stored("M")) EXPECT_TRUE(load("M")) << service << n;
      } else {
        EXPECT_TRUE(load("M")) << service << n;
      }
    }
    // At least one n from 1 to 4 must cause an abort, otherwise the loop would pass without
    // testing this service.
    EXPECT_GT(aborts, 0) << service;
  }
}

TEST_F(DefinitionsTest, StoredMacroFunctionsWithoutARunningMacro) {
  run("%macro m / stmt; %mend; %put %sysmacexist(m) %sysmacexec(m) %sysmacexist(" + std::string(33, 'a') + ");");
  // M exists but is not running, hence 1 and 0. The name of 33 characters is too long: it gives
  // message 18 and counts as not existing.
  EXPECT_EQ(lines().back(), "1 0 0");
  EXPECT_EQ(messages(), std::vector<int>{18});
  mh::sessionLog().clear();
  run("%sysmacdelete m extra; %put %sysmacexist(m); %sysmacdelete m / nowarn; %sysmacdelete m;");
  // The extra word gives 359, yet M is still deleted. The second delete finds nothing but is quiet
  // because of NOWARN, and the third gives 357.
  EXPECT_EQ(messages(), (std::vector<int>{359, 357}));
  EXPECT_EQ(lines().back(), "0");
  NameRecord name = {1, {'M'}};
  std::memset(name.text + 1, ' ', 31);
  // Deleting the macro must also take its name out of the STMT registry, not only remove the
  // member.
  EXPECT_LT(slot<int32_t(EnvCtx*, int32_t, NameRingNode**, const NameRecord*)>(26)(session_->root().ctx(), 'S', nullptr, &name), 0);
}

TEST_F(DefinitionsTest, DamagedMembersAreReportedNeverTrusted) {
  run("%macro m(a, b=2); %if &a %then %do i = 1 %to 3; x %end; %else y; %top: %goto top; %mend;");
  std::vector<std::string> base = members().at(0).records;
  // The fixed seed gives the same sequence of damage on each run, so a failure can be repeated.
  std::mt19937 rng(1313);
  int refused = 0, listed = 0;
  for (int k = 0; k < 2000; ++k) {
    std::vector<std::string> r = base;
    size_t i = rng() % r.size();
    // Every fourth round cuts a record to a random length and the others overwrite one byte. The
    // new length or byte can equal the old one, and some changes are still valid, so a few copies
    // are expected to be accepted.
    if (k % 4 == 3) r[i].resize(rng() % (r[i].size() + 1));
    else if (!r[i].empty()) r[i][rng() % r[i].size()] = static_cast<char>(rng());
    Cursor c{&r};
    CompiledMacro m;
    MacroProblem p;
    if (readCompiledMacro(&kReader, &c, &m, &p) == 0) {
      ++listed;
      // Only an accepted macro is freed here; after a refusal the test leaves m alone.
      freeCompiledMacro(&kReader, &m);
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 1000);
  EXPECT_GT(listed, 0);
  // Through the listing: the damaged member gets 157/905 and the next one follows.
  run("%macro z; z %mend;");
  std::string file = mh::libraryPath("WORK") + "/QOVMACR.qovcat/M.MACRO";
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  // One byte, twelve from the end, is overwritten in place, so the file keeps its length and only
  // its content is wrong.
  f.seekp(-12, std::ios::end);
  f.put('\x7f');
  // Closing writes the changed byte out before dump() reads the member.
  f.close();
  std::string listing = dump();
  EXPECT_EQ(count(905), 1);
  EXPECT_NE(listing.find("MACRO Z"), std::string::npos);
}

TEST_F(DefinitionsTest, TriedAsANewUser) {
  run("%macro m; text");
  // The source ends inside the definition, with no %mend: this is logged as 31/9, nothing is
  // stored and the error status rises to at least 1012.
  EXPECT_EQ(mh::sessionLog().count(31, 9), 1);
  EXPECT_FALSE(stored("M"));
  EXPECT_GE(mh::hostFacts().error_status, 1012);
  fresh();
  // The inner definitions are only text in the body of A, with each %mend matched to its own
  // %macro. B and C would be defined only when A runs, so one member is stored.
  run("%macro a; %macro b; %macro c; x %mend c; %mend b; y %mend a;");
  std::vector<mh::MemberRecords> all = members();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "A");
}

}  // namespace
}  // namespace octest
