// minihost's template parser on the generated tables: the action sequence of a template, the
// expression protocol, least-cost repair (one insertion, one deletion, one message each),
// keywords used as names, token classes, and sources the parser must refuse without harm.
#include <string>
#include <vector>

#include "minihost/objects/objects.h"
#include "tests/grammar/grammar_fixture.h"

namespace grammar_test {
namespace {

using Lines = std::vector<std::string>;

// Covers an option with a unit, nested blocks and arguments on both sides of the "/". The names
// height, weight and sex are plain column names here.
const char* kSmall =
    "define statgraph demo;\n"
    "  dynamic _title \"Title\";\n"
    "  begingraph / designheight=480px;\n"
    "    layout overlay;\n"
    "      scatterplot x=height y=weight / group=sex;\n"
    "    endlayout;\n"
    "  endgraph;\n"
    "end;\n";

TEST_F(GrammarTest, ActionsComeInOrderEachWithTheTokenThatFollowsIt) {
  mh::ParseResult r;
  Lines got = parse(kSmall, &r);
  // An action runs before the token after it is matched, so "2 dynamic" is recorded while dynamic
  // is still the current token. One token can therefore appear on several lines, as begingraph
  // does. "480px" arrives as two tokens, each with its own action 70, and action 71 follows when
  // the ";" is seen.
  Lines want = {
      "2 dynamic", "8(1,1) _title", "8(1,2) \"Title\"", "3 ;",
      "2 begingraph", "13(1) begingraph", "15 /", "4(1) designheight", "70 480",
      "70 px", "71 ;", "3 ;",
      "2 layout", "15 layout", "13(4) overlay", "3 ;",
      "2 scatterplot", "39(23) scatterplot", "4(1) x", "30(7,0) height", "4(1) y",
      "30(7,0) weight", "15 /", "4(1) group", "30(7,0) sex", "3 ;",
      "2 endlayout", "14(2) endlayout", "3 ;",
      "2 endgraph", "14(1) endgraph", "3 ;",
      "2 end", "11 end", "3 ;"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.name, "demo");
  EXPECT_EQ(r.repairs, 0);
  EXPECT_EQ(r.error, 0);
  // A sound source must leave the log empty, not just free of repairs.
  EXPECT_EQ(mh::sessionLog().entries().size(), 0u) << mh::sessionLog().text();
}

TEST_F(GrammarTest, BlocksConditionsAndDollarKeywordsReachTheirActions) {
  mh::ParseResult r;
  // Collecting is on because the condition reaches action 30 with parameter 5. The collector takes
  // exists(x) as a whole, so its tokens bring no actions of their own and the next line is for the
  // outer ")".
  Lines got = parse(
      "define statgraph g;\nbegingraph;\nif (exists(x))\n layout overlaymap;\nelse\n"
      " layout prototype / __sgproc;\nendif;\nrem anything at all;\nendgraph;\nend;\n",
      &r, true);
  Lines want = {"2 begingraph", "13(1) begingraph", "3 ;",
                "28(0) if", "15(2) (", "17(6) exists", "30(5) exists", "15(1) )", "29 layout",
                "2 layout", "15 layout", "13(24) overlaymap", "3 ;",
                "28(1) else", "29 layout", "2 layout", "15 layout", "13(9) prototype", "15 /",
                "22 __sgproc", "3 ;",
                "2 endif", "28(2) endif", "3 ;",
                "2 rem", "15 rem", "56 anything", "15 anything", "15 at", "15 all", "3 ;",
                "2 endgraph", "14(1) endgraph", "3 ;", "2 end", "11 end", "3 ;"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(r.repairs, 0) << mh::sessionLog().text();
}

TEST_F(GrammarTest, AnExpressionIsConsumedByItsActionAndTheParserMatchesTheRest) {
  mh::ParseResult r;
  // From a, the collector passes "+", "(", "b", "*", "2" and the inner ")", and leaves that last
  // one current. The parser then matches only the outer ")", and y=c follows as a normal argument.
  Lines got = parse(
      "define statgraph e;\nbegingraph;\nlayout overlay;\n"
      "scatterplot x=eval(a + (b*2)) y=c;\nendlayout;\nendgraph;\nend;\n",
      &r, true);
  // Only this stretch is compared, beginning at the first "4(1) x". The operators and the inner
  // parentheses must not appear in it.
  Lines want = {"4(1) x", "15 eval", "15(2) (", "30(5) a", "15(1) )", "4(1) y",
                "30(7,0) c", "3 ;"};
  auto at = std::find(got.begin(), got.end(), "4(1) x");
  ASSERT_NE(at, got.end());
  EXPECT_EQ(Lines(at, at + static_cast<long>(want.size())), want);
  EXPECT_EQ(r.repairs, 0) << mh::sessionLog().text();
}

TEST_F(GrammarTest, AMissingSemicolonIsInsertedOnceWithOneMessage) {
  mh::ParseResult r;
  Lines got = parse(
      "define statgraph m;\nbegingraph;\nlayout overlay\n"
      "scatterplot x=a y=b;\nendlayout;\nendgraph;\nend;\n",
      &r);
  EXPECT_EQ(r.repairs, 1);
  // The error stays set although the repair let the parse run to its end.
  EXPECT_EQ(r.error, 1);
  ASSERT_EQ(messages(mh::kMsgInserted), 1) << mh::sessionLog().text();
  EXPECT_EQ(messages(mh::kMsgDeleted), 0);
  EXPECT_EQ(mh::sessionLog().find(mh::kParserMessageSet, mh::kMsgInserted)->text,
            "Line 4, column 1: ERROR: Syntax error: \";\" inserted before \"scatterplot\".");
  // The repaired statement still ends: action 3 runs with the status cleared and sees the
  // inserted ";" at the next real token's position; the next statement compiles normally.
  auto at = std::find(got.begin(), got.end(), "13(4) overlay");
  ASSERT_NE(at, got.end());
  // The range below ends at at + 4, so at least four lines must remain from here.
  ASSERT_GT(got.end() - at, 3);
  EXPECT_EQ(Lines(at + 1, at + 4), Lines({"3 ;", "2 scatterplot", "39(23) scatterplot"}));
}

TEST_F(GrammarTest, AStrayTokenIsDeletedOnceAndTheRestOfItsStatementIsSkipped) {
  mh::ParseResult r;
  Lines got = parse(
      "define statgraph s;\nbegingraph;\nlayout overlay;\n"
      "scatterplot x=a y=b ) / group=c;\nendlayout;\nendgraph;\nend;\n",
      &r);
  EXPECT_EQ(r.repairs, 1);
  ASSERT_EQ(messages(mh::kMsgDeleted), 1) << mh::sessionLog().text();
  EXPECT_EQ(messages(mh::kMsgInserted), 0);
  EXPECT_EQ(mh::sessionLog().find(mh::kParserMessageSet, mh::kMsgDeleted)->text,
            "Line 4, column 21: ERROR: Syntax error: \")\" ignored.");
  // After the deletion the actions of the statement still run, but with a skipping status. It is
  // cleared by the time action 3 sees the ";", so that line and the next statement carry no mark.
  Lines tail = {"15 / skipped", "4(1) group skipped", "30(7,0) c skipped", "3 ;", "2 endlayout"};
  auto at = std::find(got.begin(), got.end(), "15 / skipped");
  ASSERT_NE(at, got.end());
  EXPECT_EQ(Lines(at, at + 5), tail);
}

TEST_F(GrammarTest, KeywordsStandAsNamesWhereTheGrammarWantsAName) {
  mh::ParseResult r;
  // Here x, y, height, group and name are also words of the language. The same spelling stands on
  // both sides of x=x and group=group: the left one is taken as an option and the right one as a
  // name.
  Lines got = parse(
      "define statgraph k;\nbegingraph;\nlayout overlay;\n"
      "scatterplot x=x y=height / group=group name=Y;\nendlayout;\nendgraph;\nend;\n",
      &r);
  EXPECT_EQ(r.repairs, 0) << mh::sessionLog().text();
  for (const char* line : {"30(7,0) x", "30(7,0) height", "30(7,0) group", "4(2,2) Y"})
    EXPECT_NE(std::find(got.begin(), got.end(), line), got.end()) << line;
}

TEST_F(GrammarTest, BadSourcesGetAMessageAndNeverHang) {
  struct Case {
    const char* source;
    int message;
  } cases[] = {
      {"layout overlay;", mh::kMsgNoDefine},
      {"define statgraph;", mh::kMsgNoDefine},
      {"", mh::kMsgNoDefine},
      {"define statgraph u; begingraph / name=\"open", mh::kMsgScanError},
      {"define statgraph c; /* never closed", mh::kMsgScanError},
      {"define statgraph x; ) ) ) ; ; endgraph endgraph", mh::kMsgDeleted},
      {"define statgraph y; scatterplot x=eval(", mh::kMsgInserted},
      // An insertion whose expansion meets the same ")" again: the ")" is deleted.
      {"define statgraph m; begingraph; layout overlay; boxplotparm x=sex y=height / "
       "meanattrs=)color=red) whiskeraSTAGGERTRUNCATE=2px); endlayout; endgraph; end;",
       mh::kMsgDeleted},
      {nullptr, mh::kMsgScanError},  // a quoted string past the 16-bit length field
  };
  // 70000 characters are more than the 65535 that a 16-bit length can hold.
  const std::string long_string =
      "define statgraph u; begingraph / name=\"" + std::string(70000, 'a') + "\"; endgraph; end;";
  // A null source in the table stands for the long string, which is built at run time.
  for (const Case& c : cases) {
    // The log is shared by the cases, so without this a message from an earlier source could
    // satisfy a later one.
    mh::sessionLog().clear();
    mh::ParseResult r;
    parse(c.source ? c.source : long_string.c_str(), &r);
    // One fault can lead to more than one repair, so only a minimum is required.
    EXPECT_GE(messages(c.message), 1) << c.source << "\n" << mh::sessionLog().text();
  }
}

// Token classes and values as the actions see them, through xtoknum and xtokstr.
TEST_F(GrammarTest, ScannerClassesAndValues) {
  struct Case {
    const char* text;
    int kind;
    const char* value;
    double number;  // -1: none
  } cases[] = {
      {"Height", 2, "Height", -1},     {"'It''s'", 3, "It's", -1},
      {"\"a\"\"b\"", 3, "a\"b", -1},   {"'4142'x", 3, "AB", -1},
      {"12", 4, "12", 12},             {"1.5e2", 5, "1.5e2", 150},
      {"work.cls", 6, "work.cls", -1}, {"DOLLAR8.2", 7, "DOLLAR8.2", -1},
      {"best12.", 7, "best12.", -1},   {"'01jan1960'd", 8, "01jan1960", 0},
      {"'02JAN1960'D", 8, "02JAN1960", 1}, {"'01:30't", 9, "01:30", 5400},
      {"'01jan1960:00:00:01'dt", 10, "01jan1960:00:00:01", 1}, {".", 11, ".", -1},
      {"'my col'n", 12, "my col", -1}, {"a.b.c", 13, "a.b.c", -1},
      {";", 27, ";", -1},              {"~", 1161, "~", -1},
      {"+", 0, "+", -1},
  };
  mh::SlotTable& slots = session_->slots();
  auto num = reinterpret_cast<hs_type_xtoknum*>(slots.get(hs_vec_xtoknum, hs_slot_xtoknum));
  auto str = reinterpret_cast<hs_type_xtokstr*>(slots.get(hs_vec_xtokstr, hs_slot_xtokstr));
  for (const Case& c : cases) {
    // The trailing blank ends the token and must not show up in its text, which is compared below.
    // The string is declared before the scanner and so outlives it.
    std::string src = std::string(c.text) + " ";
    mh::TemplateScanner sc(src, *block_);
    // The scanner has its first token ready when constructed, so no advance is needed.
    qov::ParserToken& t = sc.current().tok;
    EXPECT_EQ(t.kind, c.kind) << c.text;
    char buf[64];
    int32_t len = 0;
    // Mode 0 gives the value: quotes removed, doubled quotes halved and hex digits turned into
    // bytes, so '4142'x becomes "AB". Mode 1 gives the token just as it was written.
    ASSERT_EQ(str(&t, 0, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, c.value) << c.text;
    ASSERT_EQ(str(&t, 1, buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, c.text);
    double v = 0;
    // Dates count days from 1 January 1960, so 2 January is 1; times count seconds, so 01:30 is
    // 5400. None of the expected numbers is negative, which leaves -1 free to mean none.
    if (c.number >= 0) {
      EXPECT_EQ(num(&t, &v), 0) << c.text;
      EXPECT_EQ(v, c.number) << c.text;
    } else if (c.kind != 11) {
      // A token without a numeric value must be refused, even a string whose characters look like
      // digits. The "." is left out here because it does convert, to the missing value looked at
      // below.
      EXPECT_NE(num(&t, &v), 0) << c.text;
    }
  }
  // The missing value "." has its top 16 bits set and code byte 0xFE.
  mh::TemplateScanner sc(std::string_view(". "), *block_);
  double v = 0;
  ASSERT_EQ(num(&sc.current().tok, &v), 0);
  uint64_t bits;
  // The missing value is a NaN, which is unequal even to itself, so its bits are compared.
  // Shifting by 40 leaves the top three bytes.
  std::memcpy(&bits, &v, sizeof bits);
  EXPECT_EQ(bits >> 40, 0xFFFFFEu);
}

// A literal that names no real day or time is no date or time token, in the template scanner
// as in the informats it reads them with: the quoted text stays a string.
TEST_F(GrammarTest, ImpossibleDateAndTimeLiteralsStayStrings) {
  // February 2020 has 29 days and February 2021 has 28; the times have 75 minutes, or hour 25 and
  // second 61. Kind 3 is the quoted string.
  for (const char* text : {"'31feb2020'd ", "'29feb2021'd ", "'01:75't ", "'01jan2020:25:61'dt "}) {
    mh::TemplateScanner sc(text, *block_);
    EXPECT_EQ(sc.current().tok.kind, 3) << text;
  }
  // 2020 is a leap year, so this is a real day and the token is a date, kind 8.
  mh::TemplateScanner leap("'29feb2020'd ", *block_);
  EXPECT_EQ(leap.current().tok.kind, 8);
}

TEST_F(GrammarTest, PeeksAreRelativeToTheCurrentTokenAndCarryTheBlankFlag) {
  std::string src = "eval(a +b)";
  mh::TemplateScanner sc(src, *block_);
  auto peek = reinterpret_cast<hs_type_xttkpk*>(session_->slots().get(hs_vec_xttkpk, hs_slot_xttkpk));
  auto next = reinterpret_cast<hs_type_xttknx*>(session_->slots().get(hs_vec_xttknx, hs_slot_xttknx));
  qov::ParserToken* t = nullptr;
  // The current token eval is number 0, so "(" is 1, a is 2, "+" is 3 and b is 4. Peeking does not
  // move the current token, so the next peek counts from eval again.
  ASSERT_EQ(peek(&sc, 3, &t), 0);
  EXPECT_EQ(std::string(t->text, t->length), "+");
  EXPECT_EQ(t->blank_before, 1);
  ASSERT_EQ(peek(&sc, 4, &t), 0);
  // b follows the "+" directly, while the "+" has a blank before it.
  EXPECT_EQ(t->blank_before, 0);
  qov::ParserToken* first = &sc.current().tok;
  ASSERT_EQ(next(&sc), 0);
  // The advance made "(" current, so peek 1 now gives a, which was number 2 before.
  ASSERT_EQ(peek(&sc, 1, &t), 0);
  EXPECT_EQ(std::string(t->text, t->length), "a");
  EXPECT_EQ(std::string(first->text, first->length), "eval") << "a consumed token stays valid";
  // A pointer to something other than a scanner must be refused with a nonzero result.
  int not_a_scanner = 0;
  EXPECT_NE(next(&not_a_scanner), 0);
}

}  // namespace
}  // namespace grammar_test

namespace grammar_test {
namespace {

// The semantics method gets no user pointer, so the test hands over its list here. It points to a
// local vector and is valid only while that test runs.
std::vector<std::string>* g_calls = nullptr;

// semantics (262) of a probe class: records each action and checks the six arguments.
int32_t probeSemantics(qov::HostObject*, void*, int32_t, int32_t argc, qov::pblk* argv) {
  // The arguments read here are the parser context, the token, the reduction record, the symbol
  // table at index 3 and the status at index 5. A nonzero return reports a failure to the caller.
  if (argc != 6) return qov::st(0x80000000);
  auto* ctx = static_cast<qov::ParserContext*>(argv[0].value.p);
  auto* token = static_cast<qov::ParserToken*>(argv[1].value.p);
  auto* rr = static_cast<qov::ReductionRecord*>(argv[2].value.p);
  auto* status = static_cast<qov::ParseStatus*>(argv[5].value.p);
  // The token passed must be the very one the context holds, not a copy, so pointers are compared.
  if (ctx->token != token || !ctx->scanner || !status) return qov::st(0x80000000);
  g_calls->push_back(std::to_string(rr->code) + " " + std::string(token->text, token->length) +
                     (argv[3].value.p ? " symtab" : ""));
  return 0;
}

TEST_F(GrammarTest, AStatGraphObjectGivesTheTablesAndTakesEveryActionAsSemantics) {
  std::vector<std::string> calls;
  g_calls = &calls;
  // The probe class derives from TEMPLATE.TEMPLATE and supplies method 262, through which each
  // action arrives. Its instance is no larger than TemplateBase because it keeps no data of its
  // own.
  ASSERT_NE(mh::defineHostClass("TEMPLATE", "GRAMMARPROBE", "TEMPLATE.TEMPLATE",
                                sizeof(qov::TemplateBase), {{262, probeSemantics}}),
            nullptr);
  qov::HostObject* probe = nullptr;
  ASSERT_EQ(mh::createObject("TEMPLATE", "GRAMMARPROBE", session_->globalPool().record(), &probe),
            0);
  auto vir2g = reinterpret_cast<hs_type_vir2g*>(session_->slots().get(hs_vec_vir2g, hs_slot_vir2g));
  qov::FuncDesc* handle = nullptr;
  // The object holds a function descriptor, not a plain address, so stgstgr is wrapped first.
  ASSERT_EQ(vir2g(reinterpret_cast<void*>(stgstgr_), &handle, nullptr, nullptr), 0);
  // The instance data lies inside the object at an offset kept in its node, so it is reached by
  // byte arithmetic.
  auto* base = reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(probe) +
                                                    probe->node->instance_offset);
  // Must be set before the compile, which gets the grammar tables through this handle.
  base->grammar_handle = handle;
  // Counted after the probe and the handle exist, so the comparison at the end covers only what
  // the compile takes and gives back.
  size_t blocks = session_->globalPool().blockCount();
  // Only the address matters: it must reach each action as the non-null fourth argument.
  int symtab = 0;
  mh::ParseResult r;
  ASSERT_EQ(mh::compileForStatGraph(probe, "define statgraph p; begingraph; endgraph; end;",
                                    &symtab, &r),
            0);
  // The codes are recorded without parameters, and "symtab" on each line shows that the pointer
  // came through with every action.
  EXPECT_EQ(calls, (std::vector<std::string>{"2 begingraph symtab", "13 begingraph symtab",
                                             "3 ; symtab", "2 endgraph symtab",
                                             "14 endgraph symtab", "3 ; symtab", "2 end symtab",
                                             "11 end symtab", "3 ; symtab"}));
  EXPECT_EQ(session_->globalPool().blockCount(), blocks) << "the block is released";
  // The vector is about to go out of scope, so the pointer must not outlive it.
  g_calls = nullptr;
}

}  // namespace
}  // namespace grammar_test
