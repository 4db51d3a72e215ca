// Invoking and interpreting compiled macros written record by record: the result sequence
// of the interpreter, binding of arguments, loops, jumps and labels, damaged members, and
// the image read from memory or record by record.
#include <unistd.h>

#include <filesystem>

#include "minihost/catalogs/catalogs.h"
#include "tests/invoke/invoke_fixture.h"

namespace invtest {
namespace {

using namespace qov;

// Plain log lines only.
std::vector<std::string> plain() {
  // Numbered messages carry a set such as 157 and drop out here, so the tests check them apart
  // from this text, through messages() and count().
  std::vector<std::string> out;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.set == 0 && e.status == 0) out.push_back(e.text);
  return out;
}

// The programs of the example job, compiled by hand.
void storeExamples(std::function<void(const Assembler&)> store) {
  // The numbers after the name match the records that follow: one positional parameter (A, marked
  // true) and two keyword ones (B and C, marked false). Positional records come first.
  Assembler kw{"KW", 1, 2, 1};
  kw.add(parm("A", true)).add(parm("B", false)).add(parm("C", false, "dflt"));
  kw.add(statement(MI_PUT, "kw: [&a] [&b] [&c] &syspbuff"));
  store(kw);
  Assembler loops{"LOOPS"};
  // Instructions count from 1, and the second number of a loop is where it exits, just past its
  // end record: 4 here, as the end is 3. The value is stepped before the test, so i runs 1, 2, 3
  // and leaves as 4, and j runs 5, 3, 1 and leaves as -1. The %DO %UNTIL has exit 0 because it
  // leaves at its own end; it starts with k = 3 from the loop before, runs for 4 and 5 and stops.
  loops.add(doIter(1, 4, "i", "1", "3"))             // 1
      .add(statement(MI_PUT, "i=&i"))                 // 2
      .add(loopEnd(MI_DOITEREND, 1))                  // 3
      .add(statement(MI_PUT, "after &i"))             // 4
      .add(doIter(2, 8, "j", "5", "1", "-2"))         // 5
      .add(statement(MI_PUT, "j=&j"))                 // 6
      .add(loopEnd(MI_DOITEREND, 2))                  // 7
      .add(statement(MI_PUT, "after &j"))             // 8
      .add(statement(MI_LET, "k")).add(statement(MI_LETEND, "0"))  // 9, 10
      .add(doCond(MI_DOWHILE, 3, 15, "&k < 3"))       // 11
      .add(statement(MI_LET, "k")).add(statement(MI_LETEND, "%eval(&k + 1)"))  // 12, 13
      .add(loopEnd(MI_DOWHILEEND, 3))                 // 14
      .add(statement(MI_PUT, "while &k"))             // 15
      .add(doCond(MI_DOUNTIL, 4, 0, "&k >= 5"))       // 16
      .add(statement(MI_LET, "k")).add(statement(MI_LETEND, "%eval(&k + 1)"))  // 17, 18
      .add(loopEnd(MI_DOUNTILEND, 4))                 // 19
      .add(statement(MI_PUT, "until &k"));            // 20
  store(loops);
  Assembler jump{"JUMP", 1, 0, 0, 1};
  // MI_IF goes to its target when the condition is false and falls through when it is true. With n
  // = 4, c = 1, 2 and 3 fall to the jump back to 6; at c = 4 the test fails and control goes to
  // 10. There the label name is put in a variable, so MI_GOTOV must look up DONE in the label
  // records at run time, skipping 13. Inserting an instruction means renumbering each of these
  // targets.
  jump.add(parm("N", true))                                                   // 1
      .add(label("AGAIN", 6)).add(label("DONE", 14))                          // 2, 3
      .add(statement(MI_LET, "c")).add(statement(MI_LETEND, "0"))             // 4, 5
      .add(statement(MI_LET, "c")).add(statement(MI_LETEND, "%eval(&c + 1)"))  // 6, 7
      .add(branch(MI_IF, 10, "&c < &n")).add(branch(MI_JUMP, 6))              // 8, 9
      .add(statement(MI_LET, "to")).add(statement(MI_LETEND, "DONE"))         // 10, 11
      .add(statement(MI_GOTOV, "&to"))                                        // 12
      .add(statement(MI_PUT, "never"))                                        // 13
      .add(statement(MI_PUT, "jump &c"));                                     // 14
  store(jump);
  Assembler early{"EARLY", 1};
  // For x = 1 the condition holds and control falls to MI_RETURN, so nothing is logged; for x = 2
  // it goes to 4 and logs "early 2".
  early.add(parm("X", true)).add(branch(MI_IF, 4, "&x = 1")).add(opcodeOnly(MI_RETURN)).add(statement(MI_PUT, "early &x"));
  store(early);
  Assembler fact{"FACT", 1};
  // The jump to 6 is one past the last instruction added here and ends the macro, so the recursion
  // stops at n = 1 without reaching 5. Each outer call multiplies its n by the text the inner call
  // gives back.
  fact.add(parm("N", true))                                  // 1
      .add(branch(MI_IF, 5, "&n <= 1"))                      // 2
      .add(text(" 1"))                                       // 3
      .add(branch(MI_JUMP, 6))                               // 4
      .add(text(" %eval(&n * %fact(%eval(&n - 1)))"));       // 5
  store(fact);
  Assembler inner{"INNER"};
  // MI_LOCAL must precede the assignment: it makes g local to INNER, so the global g keeps its
  // value when OUTER and then open code print it.
  inner.add(statement(MI_LOCAL, "g")).add(statement(MI_LET, "g")).add(statement(MI_LETEND, "inner"));
  inner.add(statement(MI_PUT, "inner &g"));
  store(inner);
  Assembler outer{"OUTER"};
  outer.add(text(" %inner")).add(statement(MI_PUT, "outer &g"));
  store(outer);
}

// The first statement sets the global g that the last line depends on; %loops and %jump leave it
// alone.
const char* kExampleProgram =
    "%let g = global;\n"
    "%kw(1, C=x)\n"
    "%loops\n"
    "%jump(4)\n"
    "%early(1) %early(2)\n"
    "%put fact %fact(10);\n"
    "%outer %put open &g;\n";

// The only call without a line here is %early(1). The order matters as well as the text, since the
// whole vector is compared.
const std::vector<std::string> kExampleLog = {
    "kw: [1] [] [x] (1, C=x)", "i=1", "i=2", "i=3", "after 4", "j=5", "j=3", "j=1", "after -1",
    "while 3", "until 5", "jump 4", "early 2", "fact 3628800", "inner inner", "outer global", "open global"};

TEST_F(InvokeTest, ExampleProgramsRunFromMemoryAndRecordByRecord) {
  // A limit of 1 << 20 lets the macro be read into a memory image; 0 rules the image out, so each
  // instruction is read as a record. Both ways must give the same log.
  for (int64_t limit : {int64_t{1} << 20, int64_t{0}}) {
    fresh();
    state()->image_limit = limit;
    storeExamples([&](const Assembler& a) { store(a); });
    run(kExampleProgram);
    EXPECT_EQ(plain(), kExampleLog) << "image limit " << limit;
    EXPECT_EQ(messages(), std::vector<int>{}) << "image limit " << limit;
    // After the last call no frame may be linked, no local scope open and no macro start counted
    // as in progress.
    EXPECT_EQ(state()->frame_ring, nullptr);
    EXPECT_EQ(state()->scope_array[0].depth, 0);
    EXPECT_EQ(state()->starting_count, 0);
  }
}

}  // namespace
}  // namespace invtest

namespace invtest {
namespace {

using namespace qov;

// The unnamed namespace reopened above is the same one as at the top, so a second function called
// plain() would be a redefinition.
std::vector<std::string> plainLines() {
  std::vector<std::string> out;
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.set == 0 && e.status == 0) out.push_back(e.text);
  return out;
}

// Each check of a record read from a member, on an image and record by record: the macro
// ends with 157/369 and the release report, and nothing of it is left.
TEST_F(InvokeTest, DamagedMembersEndWithTheReleaseReport) {
  struct Case {
    const char* what;
    std::function<void(std::vector<Record>&)> damage;
  };
  // Record 0 is the header, so r[n] is instruction n. The edits touch the opcode at offset 0, the
  // text length at 4 and the 64-bit target at 8: for example, the two-character text of
  // instruction 2 claims 400.
  const Case cases[] = {
      {"unknown opcode", [](std::vector<Record>& r) { int32_t op = 40; std::memcpy(r[2].data(), &op, 4); }},
      {"text past its record", [](std::vector<Record>& r) { int32_t n = 400; std::memcpy(r[2].data() + 4, &n, 4); }},
      {"jump target past the end", [](std::vector<Record>& r) { int64_t t = 99; std::memcpy(r[3].data() + 8, &t, 8); }},
      {"jump target 0", [](std::vector<Record>& r) { int64_t t = 0; std::memcpy(r[3].data() + 8, &t, 8); }},
      {"%DO %UNTIL with an exit", [](std::vector<Record>& r) { int64_t t = 2; std::memcpy(r[4].data() + 8, &t, 8); }},
      {"header where an instruction stands", [](std::vector<Record>& r) { r[2] = r[0]; }},
  };
  for (int64_t limit : {int64_t{1} << 20, int64_t{0}}) {
    for (const Case& c : cases) {
      fresh();
      state()->image_limit = limit;
      // Undamaged, this runs to its end: the jump goes to the next instruction and the loop body
      // runs once. A case therefore fails only through its own edit, and any new instruction must
      // keep the indexes used in the cases.
      Assembler a{"BAD"};
      a.add(statement(MI_PUT, "first"))           // 1
          .add(text(" x"))                        // 2
          .add(branch(MI_JUMP, 4))                // 3
          .add(doCond(MI_DOUNTIL, 1, 0, "1"))     // 4
          .add(loopEnd(MI_DOUNTILEND, 1));        // 5
      std::vector<Record> recs = a.records();
      c.damage(recs);
      store("BAD", recs);
      // The statement behind the call shows that only the macro ends and the program text after it
      // still runs.
      run("%bad %put after;");
      std::string what = std::string(c.what) + (limit ? " (image)" : " (records)");
      // Either number will do, but exactly one of the two may appear, and once.
      EXPECT_EQ(count(369) + count(370), 1) << what;
      EXPECT_EQ(count(20), 1) << what;
      EXPECT_EQ(plainLines().back(), "after") << what;
      EXPECT_EQ(state()->frame_ring, nullptr) << what;
      EXPECT_EQ(state()->scope_array[0].depth, 0) << what;
    }
  }
}

// Header counts that do not fit the member's records (found by fuzzing: the start allocated
// a parameter table by them): 157/369 or 157/374, no allocation, nothing left running.
TEST_F(InvokeTest, DamagedHeaderCountsEndTheStart) {
  struct Case {
    const char* what;
    int32_t positional, keyword, count;
    int32_t message;
  };
  // The first case sums to 2^31, one more than int32_t can hold, so a check that adds the counts
  // in 32 bits would miss it. The third claims six parameters for a member with a single
  // statement.
  const Case cases[] = {
      {"huge positional count", 1 << 30, 1 << 30, 0, 374},
      {"negative keyword count", 0, -1, 0, 374},
      {"more parameters than instructions", 3, 3, 0, 374},
      {"instruction count past the records", 0, 0, 1 << 29, 369},
      {"instruction count 1", 0, 0, 1, 369},
  };
  for (int64_t limit : {int64_t{1} << 20, int64_t{0}}) {
    for (const Case& c : cases) {
      fresh();
      state()->image_limit = limit;
      Assembler a{"BAD"};
      a.add(statement(MI_PUT, "first"));
      std::vector<Record> recs = a.records();
      auto* h = reinterpret_cast<qov::MacroHeader*>(recs[0].data());
      h->positional = c.positional;
      h->keyword = c.keyword;
      // A count of 0 in the table means the header keeps the count the assembler gave it.
      if (c.count) h->count = c.count;
      store("BAD", recs);
      run("%bad %put after;");
      std::string what = std::string(c.what) + (limit ? " (image)" : " (records)");
      EXPECT_EQ(count(c.message), 1) << what;
      EXPECT_EQ(plainLines().back(), "after") << what;
      EXPECT_EQ(state()->frame_ring, nullptr) << what;
    }
  }
}

// Builds a blank-padded name with its length beside it; n must not be longer than the text field.
qov::NameRecord nameOf(std::string_view n) {
  qov::NameRecord r{};
  std::memset(r.text, ' ', sizeof r.text);
  std::memcpy(r.text, n.data(), n.size());
  r.length = static_cast<uint16_t>(n.size());
  return r;
}

TEST_F(InvokeTest, StoredMacrosAreFoundAfterTheSessionCatalog) {
  // The process id keeps test processes running at the same time out of each other's directory.
  std::string dir = "/tmp/qov_stored_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(mh::assignLibrary("MYLIB", dir));
  void* stored = nullptr;
  ASSERT_EQ(ISVC(yjcatop)(session_->root().ctx(), "MYLIB   ", &state()->macro_catalog_name, kCatalogUpdate, &stored), 0);
  // S exists only in the library, BOTH also in the session with other text, so the log shows which
  // copy ran. SC clears the stored catalog from inside a macro that came from it.
  Assembler s{"S"};
  s.add(statement(MI_PUT, "stored s"));
  store(s, stored);
  Assembler both{"BOTH"};
  both.add(statement(MI_PUT, "stored both"));
  store(both, stored);
  Assembler clear{"SC"};
  clear.add(opcodeOnly(MI_MSTORECLEAR)).add(statement(MI_PUT, "still"));
  store(clear, stored);
  ISVC(yjcatcl)(stored);
  Assembler session_both{"BOTH"};
  session_both.add(statement(MI_PUT, "session both"));
  store(session_both);
  auto& o = session_->options();
  o.setText("STORED_LIBREF", 0, "mylib");
  // Off: nothing of the library is found.
  run("%s %both");
  // The libref is already set, yet %s stays unresolved until STORED_SEARCH is on: both options are
  // needed.
  EXPECT_EQ(plainLines(), std::vector<std::string>{"session both"});
  EXPECT_EQ(count(21), 1);
  // On: the session copy first, then the library.
  mh::sessionLog().clear();
  o.setNumber("STORED_SEARCH", 0, 1);
  run("%both %s");
  EXPECT_EQ(plainLines(), (std::vector<std::string>{"session both", "stored s"}));
  // %SYSMSTORECLEAR while a stored macro runs: the catalog stays open.
  mh::sessionLog().clear();
  run("%sc");
  EXPECT_EQ(count(351), 1);
  EXPECT_NE(state()->stored_catalog, nullptr);
  EXPECT_EQ(plainLines(), std::vector<std::string>{"still"});
  // Without a running stored macro it closes (text after it is reported); the next call
  // opens it again.
  mh::sessionLog().clear();
  run("%sysmstoreclear x;");
  EXPECT_EQ(count(352), 1);
  EXPECT_EQ(state()->stored_catalog, nullptr);
  o.setNumber("TRACE_NOTES", 0, 1);  // a stored macro without a description: its library
  run("%s");
  o.setNumber("TRACE_NOTES", 0, 0);
  EXPECT_EQ(plainLines(), std::vector<std::string>{"stored s"});
  EXPECT_EQ(count(196), 1);
  for (const mh::LogEntry& e : mh::sessionLog().entries())
    if (e.set == 157 && e.number == 196) EXPECT_NE(e.text.find("library MYLIB, stored "), std::string::npos) << e.text;
  // The libref changes while a macro of the open catalog runs: 157/209, the search goes on
  // and the catalog stays open.
  mh::sessionLog().clear();
  void* open_catalog = state()->stored_catalog;
  ASSERT_NE(open_catalog, nullptr);
  // A hand-made ring of one frame, linked to itself, makes the open catalog look in use without
  // running a macro.
  qov::ExecFrame running{};
  running.next = running.prev = &running;
  running.source_catalog = open_catalog;
  running.name = nameOf("S");
  state()->frame_ring = &running;
  o.setText("STORED_LIBREF", 0, "otherlib");
  void* member = nullptr;
  qov::NameRecord both_name = nameOf("BOTH");
  // BOTH does exist in the catalog still open, so the failure and the null member show that it is
  // not searched on behalf of the new libref.
  EXPECT_NE(slot<int32_t(qov::TaskCtx*, void**, const qov::NameRecord*)>(42)(task(), &member, &both_name), 0);
  // The frame is a local variable and must be unlinked before the next run walks the ring.
  state()->frame_ring = nullptr;
  EXPECT_EQ(count(209), 1);
  EXPECT_EQ(member, nullptr);
  EXPECT_EQ(state()->stored_catalog, open_catalog);
  // WORK cannot hold stored macros; an unassigned libref cannot be opened.
  for (auto [libref, msg] : {std::pair{"work", 199}, std::pair{"nolib", 194}}) {
    mh::sessionLog().clear();
    // Closes the catalog left open, with no stored macro running, so that the next %s has to open
    // the libref set below.
    run("%sysmstoreclear;");
    o.setText("STORED_LIBREF", 0, libref);
    run("%s");
    EXPECT_EQ(count(msg), 1) << libref;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace invtest
