// The word scanner against a test-double macro processor: macro words handed over and
// declined, look-ahead push-back, marks, & resolution, quoting, recognition switches, the
// interpreter coroutine and macro-free text passed through unchanged.
#include <unistd.h>

#include <algorithm>
#include <random>

#include "host/scanner_blocks.h"
#include "minihost/task.h"
#include "tests/scanner/scanner_fixture.h"

namespace scantest {
namespace {

using qov::TaskCtx;
using qov::Token;

TEST_F(ScannerTest, ConsumedWordIsReplacedByItsResult) {
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "x") return 1;
    pushResult(t, "y");
    return 0;
  };
  EXPECT_EQ(run("a %x b;\n%x%x;"), "a y b;\nyy;");
}

TEST_F(ScannerTest, DeclinedWordStaysByteIdentical) {
  // The dispatcher reads the word and more, then declines without restoring: the host
  // puts the input back after the "%".
  fakes().och = [](TaskCtx* t, Token*) {
    readWord(t);
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    SVC(yjdelta)(t, k, nullptr, 0);
    SVC(ytokfr)(t, k);
    return 1;
  };
  const std::string text = "%x  %let a = 1;\n%%y %'q' %* c; \"%z\" 'sq %w'";
  EXPECT_EQ(run(text), text);
}

TEST_F(ScannerTest, TokenCarriesTextBeforeTheWordInDoubleQuotesAndDefinitions) {
  std::vector<std::string> seen;
  fakes().och = [&](TaskCtx* t, Token* k) {
    seen.emplace_back(k->text, k->length);
    std::string w = readWord(t);
    if (w == "macro") t->state->text_collect = 1;
    if (w == "mend") t->state->text_collect = 0;
    return w == "macro" || w == "mend" ? 0 : 1;
  };
  std::string out = run("say \"ab %q cd\" x %macro m; body %w text %mend; after");
  EXPECT_EQ(out, "say \"ab %q cd\" x ; after");
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "\"ab ");
  // Definition text goes to slot 27 token by token; the dispatcher's token keeps only the
  // blanks before the word, and a declined word follows as "%" with them, then the word.
  EXPECT_EQ(seen[2], " ");
  EXPECT_EQ(seen[3], " ");
  EXPECT_EQ(fakes().definition_text, " m|;| body| %|w| text|");
}

TEST_F(ScannerTest, DefinitionTextTokensCommentsAndLongBlankRuns) {
  fakes().och = [&](TaskCtx* t, Token*) {
    std::string w = readWord(t);
    if (w == "macro") {
      t->state->text_collect = 1;
      t->state->open_code = 0;
    }
    if (w == "mend") {
      t->state->text_collect = 0;
      t->state->open_code = 1;
    }
    return w == "macro" || w == "mend" ? 0 : 1;
  };
  std::string blanks(70000, ' ');
  run("%macro a 'q;%x' /* c; %y &z */ b;c" + blanks + "d\t\ne %mend;");
  // The comment is dropped whole (its ";", "%" and "&" act on nothing); the blanks around it stay.
  EXPECT_EQ(fakes().definition_text.substr(0, 19), " a| 'q;%x'|  b|;|c|");
  std::string rest = fakes().definition_text.substr(19);
  EXPECT_EQ(rest.substr(0, 65535), blanks.substr(0, 65535));  // a blank-only token first
  EXPECT_EQ(rest.substr(65535, 2), "|" + std::string(1, ' '));
  EXPECT_EQ(rest.substr(rest.size() - 5), "|  e|");  // tab and line end: one blank each
}

TEST_F(ScannerTest, LookAheadPushBackRestoresSpacing) {
  // yjlooka's push-back: blanks pushed as a new level, the token's text queued behind them.
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "look") return 1;
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    SVC(yjdelta)(t, k, nullptr, 3);
    EXPECT_EQ(std::string(k->text, k->length), "else");
    std::string blanks(k->blanks, ' ');
    SVC(yjcrel2)(t, blanks.data(), static_cast<int32_t>(blanks.size()), qov::kPushBack, 1);
    SVC(yhsdqb)(t, t->input, k->text, k->length);
    SVC(ytokfr)(t, k);
    return 0;
  };
  EXPECT_EQ(run("[%look   else rest]"), "[   else rest]");
}

TEST_F(ScannerTest, RewindToMarkDropsLevelsPushedAfterIt) {
  int depth_at_mark = 0, depth_after = 0, depth_restored = 0;
  fakes().och = [&](TaskCtx* t, Token*) {
    qov::MarkRecord marks{};
    int64_t inv = 0;
    Token* saved = nullptr;
    qov::MacroString out{};
    int32_t r1 = 0, r2 = 0;
    EXPECT_EQ(SVC(yjstart)(t, &marks, &inv, &saved, &out, &r1, &r2), 0);
    depth_at_mark = t->input->depth;
    readWord(t);
    SVC(yjcrel2)(t, "AAA", 3, qov::kPushRescan, 1);
    depth_after = SVC(yjcrel2)(t, "BBB", 3, qov::kPushRescan, 1);
    SVC(yjrest)(t, marks.start);
    depth_restored = t->input->depth;
    SVC(yjuninv)(t, inv);
    return 1;
  };
  EXPECT_EQ(run("<%w>"), "<%w>");
  EXPECT_EQ(depth_after, depth_at_mark + 2);
  EXPECT_EQ(depth_restored, depth_at_mark);
}

TEST_F(ScannerTest, MarkKeepsAnExhaustedLevelForTheRewind) {
  // Reading past the end of a pushed level pops it; the rewind brings it back.
  std::vector<std::string> reads;
  fakes().och = [&](TaskCtx* t, Token*) {
    if (readWord(t) != "p") return 1;
    SVC(yjcrel2)(t, "one", 3, qov::kPushBack, 1);
    qov::MarkRecord marks{};
    int64_t inv = 0;
    Token* saved = nullptr;
    qov::MacroString out{};
    int32_t r1 = 0, r2 = 0;
    SVC(yjstart)(t, &marks, &inv, &saved, &out, &r1, &r2);
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    for (int i = 0; i < 2; ++i) {
      SVC(yjdelta)(t, k, nullptr, 0);
      reads.emplace_back(k->text, k->length);
    }
    SVC(yjrest)(t, marks.start);
    SVC(yjuninv)(t, inv);
    SVC(ytokfr)(t, k);
    return 0;
  };
  EXPECT_EQ(run("%p two"), "one two");
  EXPECT_EQ(reads, (std::vector<std::string>{"one", "two"}));
}

TEST_F(ScannerTest, ReferencesResolveThroughTheValueSlots) {
  fakes().vars = {{"A", "1"}, {"B", "2"}, {"I", "1"}, {"X1", "done"}, {"Q", "it's"}};
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&a&b.c", "12c"},
      {"&&x&i", "done"},          // && becomes & and the result is read again
      {"v=&a..z", "v=1.z"},       // the first period ends the reference
      {"'&a' \"&a\"", "'&a' \"1\""},  // single quotes protect
      {"&q", "it's"},             // a value's quote does not start a string
      {"& &1 &zz. a& b&&; x&&y &&&a", "& &1 &zz. a& b&&; x&y &1"},  // &&y: &y, unknown
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.in), c.out) << c.in;
}

TEST_F(ScannerTest, ValueJoinsTheSurroundingCharactersBeforeTokenising) {
  fakes().vars = {{"I", "1"}, {"J", "b.c"}};
  std::vector<std::pair<int, std::string>> tokens;
  fakes().och = [&](TaskCtx* t, Token*) {
    if (readWord(t) != "tok") return 1;
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    for (int i = 0; i < 2; ++i) {
      SVC(yjdelta)(t, k, nullptr, 0);
      tokens.emplace_back(k->kind, std::string(k->text, k->length));
    }
    SVC(ytokfr)(t, k);
    return 0;
  };
  run("%tok a&i x&j");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], std::make_pair(qov::kTokName, std::string("a1")));
  EXPECT_EQ(tokens[1], std::make_pair(qov::kTokNameDotted, std::string("xb.c")));
}

TEST_F(ScannerTest, SelfReferencingValueStopsWithAMessage) {
  fakes().vars = {{"A", "&b"}, {"B", "&a"}};
  std::string out = run("x &a y");
  EXPECT_EQ(session_.log().count(31, 2), 1);
  EXPECT_TRUE(out == "x &a y" || out == "x &b y") << out;
}

TEST_F(ScannerTest, ResultThatRepeatsItsWordStopsWithAMessage) {
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "x") return 1;
    pushResult(t, "%x");
    return 0;
  };
  EXPECT_EQ(run("a %x b"), "a %x b");
  EXPECT_EQ(session_.log().count(31, 6), 1);
}

TEST_F(ScannerTest, UnresolvedReferenceWarnsWhenAsked) {
  prepare("&nope.");
  scanner_->scanner().warn_refs = 1;
  EXPECT_EQ(runPrepared(), "&nope.");
  ASSERT_EQ(session_.log().count(31, 1), 1);
  EXPECT_EQ(session_.log().find(31, 1)->subs.at(0), "nope");
}

// A minimal %NRSTR as the dispatcher does it: argument read under yjfoff with the %NRSTR
// flag set, quoted with kind 2, delimited with quoting characters 1 and 2.
int32_t nrstr(TaskCtx* t, std::string* result) {
  if (readWord(t) != "nrstr") return 1;
  Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
  SVC(yjdelne)(t, k, nullptr, 0);
  EXPECT_EQ(std::string(k->text, k->length), "(");
  SVC(yjfoff)(t);
  t->state->nrstr = 1;
  std::string text = "(";
  int depth = 1;
  while (SVC(yjdelta)(t, k, nullptr, 1) != qov::kTokEndInput) {
    std::string piece(k->text, k->length);
    if (piece == "(") ++depth;
    if (piece == ")" && --depth == 0) break;
    text += std::string(k->blanks, ' ') + piece;
  }
  text += ")";
  t->state->nrstr = 0;
  SVC(yjfon)(t);
  qov::MacroString m{text.data(), static_cast<int32_t>(text.size()), 0, nullptr};
  SVC(yjfapls)(t, &m, 2, 1);
  text.front() = static_cast<char>(qov::quoteByte(qov::kQStrOpen));
  text.back() = static_cast<char>(qov::quoteByte(qov::kQStrClose));
  pushResult(t, text);
  if (result) *result = text;
  SVC(ytokfr)(t, k);
  return 0;
}

TEST_F(ScannerTest, NrstrTextStaysUnresolvedWhenReadAgain) {
  fakes().vars = {{"X", "BAD"}};
  std::string quoted;
  fakes().och = [&](TaskCtx* t, Token*) { return nrstr(t, &quoted); };
  EXPECT_EQ(run("v=%nrstr(&x %y (p));"), "v=&x %y (p);");
  EXPECT_TRUE(fakes().lookups.empty());

  // The quoted result pushed to be resolved reads back as the same protected text.
  qov::TaskCtx* t = scanner_->task();
  SVC(yjcrel2)(t, quoted.data(), static_cast<int32_t>(quoted.size()), qov::kPushCallerResolved, 0);
  Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
  std::string back;
  while (SVC(yjdelta)(t, k, nullptr, 0) != qov::kTokEndInput) {
    back += std::string(k->blanks, ' ');
    back.append(k->text, k->length);
  }
  SVC(ytokfr)(t, k);
  SVC(yhsdl)(t);
  back.resize(mh::scan::unquote(back.data(), back.size()));
  EXPECT_EQ(back, "&x %y (p)");
  EXPECT_TRUE(fakes().lookups.empty());
}

TEST_F(ScannerTest, RecognitionSwitchesDecideWhatReachesTheDispatcher) {
  struct Case {
    int calls_off;
    bool macro_on;
    const char* program;
    std::vector<std::string> reached;
  } cases[] = {
      {0, true, "%abc %let %' %1 % x", {"abc", "let", "'"}},
      {1, true, "%abc %let %mend %'", {"let", "mend", "'"}},  // keywords and escapes only
      {0, false, "%abc %let %inc %run %'", {"inc", "run"}},    // processing off
  };
  for (const Case& c : cases) {
    std::vector<std::string> reached;
    fakes().och = [&](TaskCtx* t, Token*) {
      reached.push_back(readWord(t));
      return 1;
    };
    prepare(c.program);
    scanner_->state().calls_off = c.calls_off;
    scanner_->scanner().macro_on = c.macro_on ? 1 : 0;
    EXPECT_EQ(runPrepared(), c.program);
    EXPECT_EQ(reached, c.reached) << c.program;
  }
}

TEST_F(ScannerTest, ResolvedPushIsReadFullyUnderRecognitionOff) {
  fakes().vars = {{"V", "7"}};
  std::vector<std::string> inner;
  std::string collected;
  fakes().och = [&](TaskCtx* t, Token*) {
    std::string w = readWord(t);
    if (w == "inner") {
      inner.push_back(w);
      pushResult(t, "I");
      return 0;
    }
    if (w != "collect") return 1;
    SVC(yjfoff)(t);
    SVC(yjcrel2)(t, "a%inner &v", 10, qov::kPushCallerResolved, 1);
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    while (SVC(yjdelta)(t, k, nullptr, 0) != qov::kTokEndInput)
      collected += std::string(k->blanks, ' ') + std::string(k->text, k->length);
    SVC(yhsdl)(t);
    SVC(yjfon)(t);
    SVC(ytokfr)(t, k);
    return 0;
  };
  EXPECT_EQ(run("%collect;"), ";");
  EXPECT_EQ(inner.size(), 1u);
  EXPECT_EQ(collected, "aI 7");
}

TEST_F(ScannerTest, InterpreterFeedsItsMacroTextAndTheEnclosingInputGoesOn) {
  int calls = 0;
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "m") return 1;
    SVC(yjcrel2)(t, "one ", 4, qov::kPushMacroCopy, 1);
    return 0;
  };
  fakes().intrp = [&](TaskCtx* t, int32_t) {
    ++calls;
    if (calls == 1) {
      SVC(yhsdqb)(t, t->input, "two ", 4);
      return 4;
    }
    if (calls == 2) return 3;  // ran without text: called again
    return -1;                 // ended
  };
  EXPECT_EQ(run("<%m>"), "<one two >");
  EXPECT_EQ(calls, 3);
}

TEST_F(ScannerTest, LookAheadPassesAMacroByWithoutEndingIt) {
  std::vector<int32_t> resumes;
  fakes().och = [](TaskCtx* t, Token*) {
    std::string w = readWord(t);
    if (w == "m") {
      SVC(yjcrel2)(t, "x %look", 7, qov::kPushMacroCopy, 1);
      return 0;
    }
    if (w != "look") return 1;
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    SVC(yjdelta)(t, k, nullptr, 3);  // the macro has no text now: the enclosing input is seen
    std::string back = std::string(k->blanks, ' ') + std::string(k->text, k->length);
    SVC(yjcrel2)(t, back.data(), static_cast<int32_t>(back.size()), qov::kPushBack, 1);
    SVC(ytokfr)(t, k);
    return 0;
  };
  fakes().intrp = [&](TaskCtx* t, int32_t resume) {
    resumes.push_back(resume);
    if (resume == 0) return 5;
    if (resumes.size() == 2) {
      SVC(yhsdqb)(t, t->input, "B", 1);
      return 4;
    }
    return -1;
  };
  // The token the look-ahead put back came after the macro: the macro's later text "B"
  // still comes first.
  EXPECT_EQ(run("%m rest"), "x B rest");
  EXPECT_EQ(resumes, (std::vector<int32_t>{0, 1, 1}));
}

int local_pops = 0;
int32_t countLocalPop(qov::EnvCtx*, int32_t direction) {
  if (direction == -1) ++local_pops;
  return 0;
}

TEST_F(ScannerTest, MacroEndedWithTextOpenDropsItsLocalTableOnceTheTextIsRead) {
  session_.slots().set(hs_vec_yjlocal, hs_slot_yjlocal, reinterpret_cast<void*>(&countLocalPop));
  local_pops = 0;
  int pops_while_text_left = -1;
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "m") return 1;
    SVC(yjcrel2)(t, "one ", 4, qov::kPushMacroCopy, 1);
    return 0;
  };
  fakes().intrp = [&](TaskCtx* t, int32_t) {
    SVC(yhsdqb)(t, t->input, "two ", 4);
    SVC(ytscmac)(t->scanner, 0);  // the interpreter ends the macro: its text is still unread
    SVC(yhsdl)(t);
    pops_while_text_left = local_pops;
    return 2;
  };
  EXPECT_EQ(run("<%m>"), "<one two >");
  EXPECT_EQ(pops_while_text_left, 0);
  EXPECT_EQ(local_pops, 1);
}

TEST_F(ScannerTest, IdleInterpreterIsBoundedWithAMessage) {
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "m") return 1;
    SVC(yjcrel2)(t, "x", 1, qov::kPushMacroCopy, 1);
    return 0;
  };
  fakes().intrp = [](TaskCtx*, int32_t) { return 3; };
  EXPECT_EQ(run("%m;"), "x;");
  EXPECT_EQ(session_.log().count(31, 3), 1);
}

TEST_F(ScannerTest, QuotedCharactersStayInTheirNameAndLeaveProgramText) {
  std::string w = std::string("O") + static_cast<char>(qov::quoteByte(qov::kQApostrophe)) + "Neil";
  fakes().och = [&](TaskCtx* t, Token*) {
    if (readWord(t) != "q") return 1;
    SVC(yjcrel2)(t, w.data(), static_cast<int32_t>(w.size()), qov::kPushCallerResolved, 1);
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    SVC(yjdelta)(t, k, nullptr, 0);
    EXPECT_EQ(k->kind, qov::kTokName);
    EXPECT_EQ(std::string(k->text, k->length), w);
    EXPECT_EQ(SVC(yjundlt)(t, k), 1);
    EXPECT_EQ(std::string(k->text, k->length), "O'Neil");
    SVC(ytokfr)(t, k);
    SVC(yhsdl)(t);
    pushResult(t, w);
    return 0;
  };
  EXPECT_EQ(run("%q 'x'"), "O'Neil 'x'");
}

// The run loop passes long runs of text in blocks: every stop is still found where it
// stands, at any offset of a run.
TEST_F(ScannerTest, StopsAreFoundAtEveryOffsetOfALongRun) {
  fakes().vars = {{"A", "1"}};
  int words = 0;
  fakes().och = [&](TaskCtx* t, Token*) {
    ++words;
    if (readWord(t) != "q") return 1;
    pushResult(t, std::string(40, '-') + static_cast<char>(qov::quoteByte(qov::kQAmpersand)) + "x");
    return 0;
  };
  struct Case {
    const char* in;
    const char* out;
    int words;
  } cases[] = {
      {"&a", "1", 0},
      {"%tok", "%tok", 1},
      {"';&a%tok'", "';&a%tok'", 0},
      {"\"&a\"", "\"1\"", 0},
      {"/*&a*/;&a", "/*&a*/;1", 0},
      {"%q", "----------------------------------------&x", 1},  // a result's quoting byte
  };
  for (const Case& c : cases)
    for (size_t k = 0; k < 80; ++k) {
      const std::string pad(k, '-');
      words = 0;
      EXPECT_EQ(run(pad + c.in + pad), pad + c.out + pad) << c.in << " at " << k;
      EXPECT_EQ(words, c.words) << c.in << " at " << k;
    }
  // A run longer than one scan part (256 KB): a stop on either side of a part's end.
  for (size_t k : {size_t{262143}, size_t{262144}, size_t{262145}, size_t{600000}}) {
    const std::string pad(k, '-');
    EXPECT_EQ(run(pad + "&a;" + pad), pad + "1;" + pad) << "at " << k;
  }
}

// The block scan agrees with a byte-by-byte one for every start, on random text, for
// tables of the stop bytes and for one holding another byte.
TEST(FindStop, AgreesWithAByteByByteScan) {
  std::mt19937 rng(11);
  const std::string alphabet = "ab -\n%&'\";/\x01\x02\x08\x09\x0d\x0e\x14\x15\x7f\xff";
  std::string text;
  for (int i = 0; i < 4000; ++i) text.push_back(alphabet[rng() % (i % 500 < 250 ? 4 : alphabet.size())]);
  const auto* d = reinterpret_cast<const unsigned char*>(text.data());
  for (const char* set : {"%&'\"", "'", ";/%", "\x01\x08\x0e\x14&", "-"}) {
    uint8_t stops[256] = {};
    for (const char* p = set; *p; ++p) stops[static_cast<uint8_t>(*p)] = 1;
    for (size_t i = 0; i <= text.size(); ++i) {
      size_t want = i;
      while (want < text.size() && !stops[d[want]]) ++want;
      ASSERT_EQ(mh::scan::findStop(d, i, text.size(), stops), want) << set << " from " << i;
    }
  }
}

TEST_F(ScannerTest, MacroFreeMegabyteIsByteIdentical) {
  std::mt19937 rng(7);
  // Bytes that look like quoting characters are plain text when the program holds them.
  const std::string alphabet = "abcXYZ_019 \t\n;,.()=+-*/'\"%&!@#$^~|{}[]<>?\r\x01\x02\x08\x0e\x14";
  std::string text;
  text.reserve(1 << 20);
  while (text.size() < (1u << 20)) {
    char c = alphabet[rng() % alphabet.size()];
    if (c == '&' && !text.empty() && text.back() == '&') continue;  // "&&x" is a reference
    text.push_back(c);
  }
  text.push_back('\0');
  text.append("\x7f\xff end");
  int words = 0;
  fakes().och = [&](TaskCtx* t, Token*) {
    ++words;
    readWord(t);
    return 1;
  };
  std::string out = run(text);
  auto diff = std::mismatch(out.begin(), out.end(), text.begin(), text.end());
  EXPECT_TRUE(out == text) << "first difference at byte " << (diff.first - out.begin());
  EXPECT_GT(words, 100);
}

}  // namespace
}  // namespace scantest

namespace scantest {
namespace {

std::string runFile(const std::string& program, int* rc) {
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_scanner_run_input.txt";
  std::FILE* in = std::fopen(path.c_str(), "wb");
  std::fwrite(program.data(), 1, program.size(), in);
  std::fclose(in);
  std::FILE* out = std::tmpfile();
  std::string error;
  *rc = mh::runProgramFile(path, out, &error);
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  return text;
}

TEST_F(ScannerTest, TaskEndedInsideTheDispatcherKeepsTheTextBeforeIt) {
  fakes().och = [](TaskCtx* t, Token*) -> int32_t {
    qov::MarkRecord marks{};
    int64_t inv = 0;
    Token* saved = nullptr;
    qov::MacroString out{};
    int32_t r1 = 0, r2 = 0;
    SVC(yjstart)(t, &marks, &inv, &saved, &out, &r1, &r2);
    mh::endTask(1016, "out of memory");
  };
  int rc = 0;
  EXPECT_EQ(runFile("kept text %boom lost", &rc), "kept text ");
  EXPECT_EQ(rc, 1);
}

TEST_F(ScannerTest, RestoreRefusesAReleasedMark) {
  fakes().och = [](TaskCtx* t, Token*) {
    qov::MarkRecord marks{};
    int64_t inv = 0;
    Token* saved = nullptr;
    qov::MacroString out{};
    int32_t r1 = 0, r2 = 0;
    SVC(yjstart)(t, &marks, &inv, &saved, &out, &r1, &r2);
    readWord(t);
    SVC(yjuninv)(t, inv);
    EXPECT_EQ(SVC(yjrest)(t, marks.start), -1);
    return 0;
  };
  EXPECT_EQ(run("a %w b"), "a  b");
}

TEST_F(ScannerTest, RunExitsNonZeroOnlyWhenAnErrorWasReported) {
  int rc = -1;
  fakes().vars = {{"A", "1"}};
  EXPECT_EQ(runFile("x=&a; 'it''s' 100%;\n", &rc), "x=1; 'it''s' 100%;\n");
  EXPECT_EQ(rc, 0);
  fakes().vars = {{"A", "&b"}, {"B", "&a"}};
  runFile("x=&a;\n", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(runFile("", &rc), "");
  EXPECT_EQ(rc, 0);
}

// A program of a megabyte or more is mapped, and its long runs of text are sent from the
// file: they come out in their places among the text that macro words and references give.
TEST_F(ScannerTest, MappedProgramComesOutInOrder) {
  fakes().vars = {{"A", "1"}};
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "x") return 1;
    pushResult(t, "y");
    return 0;
  };
  std::string run, want;
  for (int part = 0; part < 5; ++part) {
    const std::string text(300000 + part * 70001, static_cast<char>('a' + part));
    run += text + "&a %x;\n";
    want += text + "1 y;\n";
  }
  int rc = -1;
  const std::string out = runFile(run, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(out == want) << "lengths " << out.size() << " and " << want.size();
}

}  // namespace
}  // namespace scantest

namespace scantest {
namespace {

TEST_F(ScannerTest, SpecialSettingsAreKeptPerScanner) {
  prepare("");
  qov::TaskCtx* t = scanner_->task();
  EXPECT_TRUE(mh::scan::setSpecialSetting(t, 14, 1));
  EXPECT_EQ(SVC(yttkqsp)(t, 14), 1);
  EXPECT_EQ(SVC(yttkqsp)(t, 99), 0);
  int other = 0;
  EXPECT_FALSE(mh::scan::setSpecialSetting(&other, 14, 1));  // not a scanner of this host
}

TEST_F(ScannerTest, GrowingTextsJoinSpacingAndText) {
  prepare("");
  qov::TaskCtx* t = scanner_->task();
  char* b = SVC(yjcatb)(t, "a", nullptr, 0);
  b = SVC(yjcatb)(t, "= 1", b, 2);
  b = SVC(yjcatb)(t, nullptr, b, 1);  // extend by one blank
  EXPECT_STREQ(b, "a  = 1 ");
  b = SVC(yjcatb2)(t, b, 4, "x", 1, 3);
  EXPECT_STREQ(b, "a  =   x");  // the first 4 bytes, 3 blanks, the text
  mh::Environment::of(t->env)->pool().release(b);
  EXPECT_EQ(mh::Environment::of(t->env)->pool().blockCount(), 0u);
}

TEST_F(ScannerTest, IncludeReadsTheNamedFileAsTheNextInput) {
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_scanner_include.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("inner &a\n", f);
  std::fclose(f);
  fakes().vars = {{"A", "1"}};
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "inc") return 1;
    SVC(yjinc)(t, nullptr, 1, 0);
    return 0;
  };
  EXPECT_EQ(run("<%inc \"" + path + "\";>"), "<inner 1\n>");
  EXPECT_EQ(run("<%inc 'no/such/file';>"), "<>");
  EXPECT_EQ(session_.log().count(31, 4), 1);
  EXPECT_EQ(run("<%inc name;>"), "<>");
  EXPECT_EQ(session_.log().count(31, 5), 1);
}

}  // namespace
}  // namespace scantest

namespace scantest {
namespace {

TEST_F(ScannerTest, WordScannerBlockSettingsReachTheScanner) {
  qov::WordScannerBlock block{};
  session_.root().anchors().word_scanner = &block;
  session_.root().ctx()->principal = session_.root().ctx();
  fakes().vars = {{"A", "1"}};
  std::vector<std::string> reached;
  fakes().och = [&](TaskCtx* t, Token*) {
    reached.push_back(readWord(t));
    return 1;
  };
  block.macro_off = 1;
  prepare("%let &a %inc;");
  mh::scan::loadBlockSettings(*scanner_);
  EXPECT_EQ(runPrepared(), "%let &a %inc;");
  EXPECT_EQ(reached, (std::vector<std::string>{"inc"}));

  block.macro_off = 0;
  prepare("&zz");
  mh::scan::loadBlockSettings(*scanner_);
  EXPECT_EQ(runPrepared(), "&zz");
  EXPECT_EQ(session_.log().count(31, 1), 1);  // a cleared block warns
  session_.root().anchors().word_scanner = nullptr;
}

// A statement's reads (yjdelta) act on macro words inside a double-quoted string, as the
// run loop does in program text; a string reads on through a macro's text as the
// interpreter gives it. A single-quoted string stays as it is.
TEST_F(ScannerTest, StatementReadActsOnMacroWordsInsideDoubleQuotes) {
  std::vector<std::string> before;
  fakes().vars["I"] = "1";
  fakes().och = [&](TaskCtx* t, Token* k) {
    std::string w = readWord(t);
    if (w == "m") {
      SVC(yjcrel2)(t, "\"one ", 5, qov::kPushMacroCopy, 1);
      return 0;
    }
    before.emplace_back(k->text, k->length);
    EXPECT_TRUE(k->flags & qov::kTokFlagInDoubleQuotes);
    if (w == "x") pushResult(t, "y");
    return w == "x" ? 0 : 1;
  };
  int calls = 0;
  fakes().intrp = [&](TaskCtx* t, int32_t) {
    if (++calls > 1) return -1;
    SVC(yhsdqb)(t, t->input, "two", 3);
    return 4;
  };
  prepare("\"a %x &i %w\" 'b %x &i' %m>\" \"c");
  TaskCtx* t = scanner_->task();
  Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
  std::vector<std::pair<std::string, int32_t>> read;
  while (SVC(yjdelta)(t, k, nullptr, 0) != qov::kTokEndInput)
    read.emplace_back(std::string(k->text, k->length), k->subkind);
  SVC(ytokfr)(t, k);
  const std::vector<std::pair<std::string, int32_t>> want = {
      {"\"a y 1 %w\"", qov::kSubDoubleQuoted}, {"'b %x &i'", qov::kSubSingleQuoted},
      {"\"one two>\"", qov::kSubDoubleQuoted}, {"\"c", qov::kSubDoubleOpen}};
  EXPECT_EQ(read, want);
  EXPECT_EQ(before, (std::vector<std::string>{"\"a ", "\"a y 1 "}));
  EXPECT_EQ(scanner_->state().in_double_quotes, 0);
}

// The input ending inside a quoted string is reported once per string; a token longer than
// the 16-bit length field is cut with a message, never silently.
TEST_F(ScannerTest, OpenStringAndOverlongTokenAreReported) {
  struct Case {
    std::string program;
    int open_strings;
    int too_long;
  };
  const Case cases[] = {
      {"x='abc; y\nz", 1, 0},
      {"x=\"abc; y", 1, 0},
      {"x='a''b' \"c\"\"d\";", 0, 0},
      {std::string(70000, 'a') + ";", 0, 1},
      {std::string(65535, 'a') + ";", 0, 0},
  };
  for (const Case& c : cases) {
    session_.log().clear();
    prepare(c.program);
    TaskCtx* t = scanner_->task();
    Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
    size_t longest = 0;
    while (SVC(yjdelta)(t, k, nullptr, 0) != qov::kTokEndInput) longest = std::max<size_t>(longest, k->length);
    SVC(ytokfr)(t, k);
    EXPECT_EQ(session_.log().count(31, 8), c.open_strings) << c.program.substr(0, 20);
    EXPECT_EQ(session_.log().count(31, 7), c.too_long) << c.program.substr(0, 20);
    if (c.too_long) {
      EXPECT_EQ(longest, 65535u);
    }
  }
}

// A statement discard (yjdr) passes a ";" between the delimiters of quoted text pushed
// before it; the ";" that ends the statement ends the discard.
TEST_F(ScannerTest, DiscardPassesSemicolonsInsideQuotedText) {
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "d") return 1;
    pushResult(t, "\x01" "a;\x04" "b;\x08\x02 c; d");
    SVC(yjdr)(t, 0);
    return 0;
  };
  EXPECT_EQ(run("%d after"), " d after");
}


// Fifteen thousand macro levels, each ending in turn when its text is read: every refill
// ends one, so the reading goes on to the rest of the program.
TEST_F(ScannerTest, ManyMacroLevelsEndingInTurnLeaveTheProgramToBeRead) {
  int pushed = 0;
  fakes().och = [&](TaskCtx* t, Token*) {
    if (readWord(t) != "m") return 1;
    ++pushed;
    const char* text = pushed < 15000 ? "%m" : "x";
    SVC(yjcrel2)(t, text, static_cast<int32_t>(std::strlen(text)), 0x4000008, 1);
    return 0;
  };
  fakes().intrp = [](TaskCtx* t, int32_t) {
    SVC(yhsdl)(t);
    return 3;
  };
  EXPECT_EQ(run("%m after"), "x after");
  EXPECT_EQ(pushed, 15000);
  EXPECT_EQ(session_.log().count(31, 3), 0);
}

// A macro that writes a long text in many pieces: what the scanner has read is dropped,
// so the level holds only the piece being read.
TEST_F(ScannerTest, ReadMacroTextIsDroppedWhileNoMarkNeedsIt) {
  fakes().och = [](TaskCtx* t, Token*) {
    if (readWord(t) != "m") return 1;
    SVC(yjcrel2)(t, "", 0, 0x4000008, 1);
    return 0;
  };
  const std::string piece(99, 'a');
  int calls = 0;
  size_t largest = 0;
  fakes().intrp = [&](TaskCtx* t, int32_t) {
    largest = std::max(largest, scanner_->top()->own.size());
    if (++calls > 20000) return -1;
    std::string line = piece + "\n";
    SVC(yhsdqb)(t, t->input, line.data(), static_cast<int32_t>(line.size()));
    return 4;
  };
  prepare("%m");
  std::string out = runPrepared();
  EXPECT_EQ(out.size(), 20000u * 100u);
  EXPECT_LE(largest, 100u);
}

// Inside one long dispatcher call (a macro that runs without text), levels pushed and
// dropped again leave nothing behind: the rewind log keeps only what a rewind needs.
TEST_F(ScannerTest, LevelsPushedAndDroppedUnderAMarkAreNotKept) {
  size_t before = 0, after = 0;
  fakes().och = [&](TaskCtx* t, Token*) {
    if (readWord(t) != "m") return 1;
    before = scanner_->liveLevels();
    for (int i = 0; i < 10000; ++i) {
      SVC(yjcrel2)(t, "a b;", 4, 0x8020000, 1);
      Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
      while (SVC(yjdelta)(t, k, nullptr, 1) != qov::kTokEndInput) {
      }
      SVC(ytokfr)(t, k);
      SVC(yhsdl)(t);
    }
    after = scanner_->liveLevels();
    return 0;
  };
  EXPECT_EQ(run("<%m>"), "<>");
  EXPECT_EQ(after, before);
}

namespace lookup {

// Sixteen-byte blank-padded entries in read-only memory (the indexed form), with an entry
// repeated (the first one answers), entries that differ only in case and one of other bytes.
constexpr char kTable[] =
    "LET             PUT             Do              NRBQUOTE        A               "
    "AB              NRBQUOTE        let             ****************x_1.\xe9           "
    "                ";
constexpr int32_t kEntries = 11;
static_assert(sizeof kTable == kEntries * 16 + 1);

// The reference: the first entry equal to the word, letters compared through upper case.
int32_t firstMatch(const char* word, const char* table, int32_t count, int32_t width) {
  for (int32_t k = 0; k < count; ++k) {
    bool eq = true;
    for (int32_t i = 0; i < width && eq; ++i)
      eq = std::toupper(static_cast<unsigned char>(word[i])) ==
           std::toupper(static_cast<unsigned char>(table[k * width + i]));
    if (eq) return k;
  }
  return -1;
}

}  // namespace lookup

TEST_F(ScannerTest, KeywordLookUpAgreesWithAScanOfTheTable) {
  using lookup::kEntries;
  using lookup::kTable;
  run("");
  std::vector<std::string> words;
  for (int32_t k = 0; k < kEntries; ++k) {
    std::string e(kTable + k * 16, 16);
    words.push_back(e);
    for (size_t i = 0; i < e.size(); ++i) {
      std::string w = e;
      w[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[i])));
      words.push_back(w);
      w[i] = i + 1 < e.size() ? e[i + 1] : '\0';  // a changed byte, a prefix, a longer word
      words.push_back(w);
    }
  }
  std::mt19937 rng(17);
  for (int n = 0; n < 2000; ++n) {
    std::string w(16, ' ');
    std::string e(kTable + static_cast<int32_t>(rng() % kEntries) * 16, 16);
    for (size_t i = 0; i < 16; ++i) w[i] = rng() % 4 ? e[i] : static_cast<char>(rng() % 256);
    words.push_back(w);
  }
  // The same entries in writable memory are scanned: both answers must be the reference's.
  std::vector<char> copy(kTable, kTable + kEntries * 16);
  for (const std::string& w : words) {
    int32_t expected = lookup::firstMatch(w.data(), kTable, kEntries, 16);
    EXPECT_EQ(SVC(zlkupcs)(w.data(), kTable, kEntries, 16), expected) << w;
    EXPECT_EQ(SVC(zlkupcs)(w.data(), copy.data(), kEntries, 16), expected) << w;
    // A shorter view of the same read-only table is a table of its own.
    EXPECT_EQ(SVC(zlkupcs)(w.data(), kTable, 4, 16), lookup::firstMatch(w.data(), kTable, 4, 16)) << w;
  }
  EXPECT_EQ(SVC(zlkupcs)("nrbquote        ", kTable, kEntries, 16), 3);
  EXPECT_EQ(SVC(zlkupcs)("LET             ", kTable, kEntries, 16), 0);
  EXPECT_EQ(SVC(zlkupcs)("                ", kTable, kEntries, 16), 10);
  EXPECT_EQ(SVC(zlkupcs)("L", kTable, kEntries, 1), 0);  // one-byte entries: "L", "E", "T", ...
  EXPECT_EQ(SVC(zlkupcs)("x", kTable, 0, 16), -1);
}

// One read of a token and what it left: the token's fields and the input's depth.
std::string describe(const Token* k, const TaskCtx* t) {
  return std::to_string(k->kind) + "/" + std::to_string(k->subkind) + " [" + std::string(k->text, k->length) + "] b" +
         std::to_string(k->blanks) + " f" + std::to_string(k->flags) + " l" + std::to_string(k->first_line) + "-" +
         std::to_string(k->last_line) + " d" + std::to_string(t->input->depth) + "\n";
}

// The one-pass reader of common tokens against the general path alone, over texts whose
// tokens end inside a level, at its end (the program's, a held text's, a pushed value's that
// joins what follows) and after references, in every read mode, with and without a rewind:
// the same tokens, blanks, flags, lines, depths, look-ups and output.
TEST_F(ScannerTest, QuickTokensReadAsTheGeneralPathDoes) {
  const char* texts[] = {
      " s = %eval(&s + 12*2);\nnext",
      " a.b.c a. 1.5e-3 2E+4 3e+x 1.2.3e-4 x.1 <= >= ^= ~= ** *= < = ;;  \t\n\n z",
      " &s&s &s1 a&s &n.b &d &e x &amp &&s &s. &o= 1&s &d.z",
      " &s+1 &n;x &n..y &s..5 &n_ &s) &o=&s &x1e &x1e+5 &s",
      " a %r b %r;%r%r %r",
      " v&s x v&s.y v&s..y v&e z v&d w v&x1e+1 a&s&s b&nope c&n.d v&amp; &&v&n; x&n&s y v&s",
      " 'q' \"d &s\" c %str(x) %% ab\x0e" "cd \x01" "x\x02 \x10q",
      " name_at_end",
      " 12e",
      " <",
  };
  struct Push {  // pushed before the read: `below` (when given), then `text` on top
    const char* text;
    int32_t flags;
    const char* below = "";
  } pushes[] = {{"", 0},
                {"12", qov::kPushRescan},
                {"a", qov::kPushBack},
                {"<", qov::kPushBack},
                {"1e", qov::kPushRescan},
                {"x y", qov::kPushResolved},
                {"abc. ", qov::kPushRescan},
                {"a.", qov::kPushRescan},
                {"12", qov::kPushRescan, "3 x"},
                {"ab", qov::kPushRescan, "c.d"},
                {"a.", qov::kPushBack, "b"},
                {"a", qov::kPushRescan, ".x"},
                {"1e", qov::kPushBack, "-2"},
                {"*", qov::kPushBack, "*"},
                {"x", qov::kPushRescan, "&s"},
                {"y", qov::kPushResolved, "z"},
                {"y &s", qov::kPushResolved},
                {"v&s", qov::kPushResolved}};
  struct Mode {
    int service;  // 0 yjdelta, 1 yjdelne, 2 yjnext
    int32_t mode;
  } modes[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {2, 6}};
  auto transcript = [&](const std::string& program, const Push& push, const Mode& mode, bool rewind, bool quick) {
    fakes() = Fakes{};
    fakes().vars = {{"S", "12"}, {"E", ""}, {"N", "a1"}, {"D", "x.y"}, {"AMP", "&s"}, {"O", "<"}, {"X1E", "1e"}, {"VA1", "value 1 of"}};
    std::string seen;
    bool inside = false;
    fakes().och = [&](TaskCtx* t, Token*) {
      std::string word = readWord(t);
      if (inside && word == "r") {  // a word whose result is read on
        pushResult(t, "5 six");
        return 0;
      }
      if (inside || word != "tok") return 1;
      inside = true;
      for (const char* text : {push.below, push.text})
        if (*text) SVC(yjcrel2)(t, text, static_cast<int32_t>(std::strlen(text)), push.flags, 1);
      qov::MarkRecord marks{};
      int64_t inv = 0;
      Token* saved = nullptr;
      qov::MacroString out{};
      int32_t r1 = 0, r2 = 0;
      if (rewind) SVC(yjstart)(t, &marks, &inv, &saved, &out, &r1, &r2);
      Token* k = SVC(ytokal)(t, 0, 0, nullptr, 0, 0);
      for (int pass = 0; pass < (rewind ? 2 : 1); ++pass) {
        for (int i = 0; i < 60; ++i) {
          int32_t kind = mode.service == 0   ? SVC(yjdelta)(t, k, nullptr, mode.mode)
                         : mode.service == 1 ? SVC(yjdelne)(t, k, nullptr, mode.mode)
                                             : SVC(yjnext)(t, k, nullptr, mode.mode);
          seen += describe(k, t);
          if (kind == qov::kTokEndInput) break;
        }
        if (rewind && pass == 0) SVC(yjrest)(t, marks.start);
      }
      if (rewind) SVC(yjuninv)(t, inv);
      SVC(ytokfr)(t, k);
      inside = false;
      return 0;
    };
    prepare(program).settings().quick_tokens = quick;
    seen += "out [" + runPrepared() + "]\n";
    for (const std::string& name : fakes().lookups) seen += name + " ";
    return seen;
  };
  for (const char* text : texts)
    for (const Push& push : pushes)
      for (const Mode& mode : modes)
        for (bool rewind : {false, true}) {
          std::string program = std::string("%tok") + text;
          std::string general = transcript(program, push, mode, rewind, false);
          ASSERT_EQ(transcript(program, push, mode, rewind, true), general)
              << program << " with " << push.below << "|" << push.text << " pushed, service " << mode.service << " mode " << mode.mode
              << (rewind ? ", rewound" : "");
        }
}

}  // namespace
}  // namespace scantest
