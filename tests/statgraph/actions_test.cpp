// The semantic actions through `minihost compile`: where each block may stand, the statements
// refused in the wrong place (one message each, the next statement compiling), the SOURCE
// markers of blocks and conditions, and the options that reach a template object.
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/command.h"
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using CompileRun = qovtest::CommandRun;

CompileRun compile(const std::string& body, const std::string& extra = "") {
  std::string base = testing::TempDir() + std::to_string(getpid()) + "_act";
  std::ofstream(base + ".tpl") << "define statgraph t;\n" << body << "\nend;\n";
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + base + ".tpl " + extra + " --module-dir " +
                    QOV_MODULE_DIR;
  return qovtest::runCommand(cmd, base + ".err");
}

// Each of words stands in text.
void expectIn(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* w : words) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
}

int lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

constexpr const char* kNotHere = "ERROR: The statement is not allowed inside this layout block.";

TEST(ActionsTest, BlocksStandWhereTheirKindAllows) {
  struct Case {
    const char* body;
    const char* message;  // the one message, or null when the template compiles
  } cases[] = {
      {"begingraph; layout datapanel; endlayout; endgraph;", nullptr},
      {"begingraph; layout gridded; layout datalattice; endlayout; endlayout; endgraph;", nullptr},
      {"begingraph; layout overlay; layout datapanel; endlayout; endlayout; endgraph;", kNotHere},
      {"begingraph; layout lattice; cell; cellheader; endcellheader; endcell; endlayout; endgraph;", nullptr},
      {"begingraph; layout lattice; cellheader; endcellheader; endlayout; endgraph;", kNotHere},
      {"begingraph; layout overlay; cell; endcell; endlayout; endgraph;", kNotHere},
      {"begingraph; layout lattice; columnaxes; endcolumnaxes; rowheaders; endrowheaders; endlayout; endgraph;",
       nullptr},
      {"begingraph; layout gridded; rowaxes; endrowaxes; endlayout; endgraph;", kNotHere},
      // A block inside an IF block is judged by the block around the IF.
      {"begingraph; layout lattice; if (a) cell; endcell; else cell; endcell; endif; endlayout; endgraph;", nullptr},
      {"begingraph; layout overlay; if (a) cell; endcell; endif; endlayout; endgraph;", kNotHere},
      {"begingraph; layout globallegend; endlayout; discreteattrmap; enddiscreteattrmap; endgraph;", nullptr},
      {"begingraph; layout overlay; layout globallegend; endlayout; endlayout; endgraph;", kNotHere},
      {"begingraph; if (a) discreteattrmap; enddiscreteattrmap; endif; endgraph;", nullptr},
      // Allowed by the block table, refused by the prototype's own rules; the sidebar after the
      // prototype's end lands in the data lattice.
      {"begingraph; layout datalattice; layout prototype; layout gridded; endlayout; endlayout; sidebar; "
       "endsidebar; endlayout; endgraph;",
       kNotHere},
      {"begingraph; endgraph; begingraph; endgraph;",
       "ERROR: BEGINGRAPH is not allowed here: a graph block is already open or was closed."},
      {"layout overlay; endlayout; begingraph; endgraph;", "ERROR: The statement must stand inside a BEGINGRAPH block."},
      {"annotate; begingraph; endgraph;", "ERROR: The statement must stand inside a BEGINGRAPH block."},
      {"begingraph; scatterplot x=a y=b; endgraph;",
       "ERROR: The statement must stand inside a layout, not directly in the graph block."},
      {"begingraph; if (a) barchart x=a; endif; endgraph;",
       "ERROR: The statement must stand inside a layout, not directly in the graph block."},
      {"begingraph; layout overlay; endif; endlayout; endgraph;", "ERROR: END without an open block."},
      // A symbol definition stands directly in the graph block, not in a layout.
      {"begingraph; symbolchar / name=x; endgraph;", nullptr},
      {"begingraph; layout overlay; symbolchar / name=x; endlayout; endgraph;", kNotHere},
  };
  for (const Case& c : cases) {
    CompileRun r = compile(c.body);
    if (!c.message) {
      EXPECT_EQ(r.err, "") << c.body;
      EXPECT_EQ(r.status, 0) << c.body;
      continue;
    }
    EXPECT_EQ(lines(r.err), 1) << c.body << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.body << "\n" << r.err;
    EXPECT_EQ(r.status, 1) << c.body;
  }
}

TEST(ActionsTest, SourceMarkersOfBlocksAndConditions) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_store";
  CompileRun r = compile(
      "begingraph; layout lattice; if (a > 1) layout overlay; endlayout; else layout gridded; endlayout; "
      "endif; endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  const char* want[] = {
      "layout lattice #-1 #-3 ",
      "if ( #-5 a > 1 #-5 ) #-7 #-3 layout overlay #-1 #-3 #-4 endlayout #-1 ",
      "#-4 else #-7 #-3 layout gridded",
      "#-4 endif #-1 #-4 endlayout #-1 #-4 endgraph #-1\n",
  };
  for (const char* w : want) EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
}

TEST(ActionsTest, OptionsReachTheLayoutAndRefusedStatementsLeaveNoState) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_store2";
  CompileRun r = compile(
      "begingraph / designwidth=6in; layout lattice / columns=2 rowgutter=5px columnweights=(0.25 0.75); "
      "cell; layout overlay; scatterplot x=a y=b / lineattrs=(color=red); endlayout; endcell; "
      "cell; layout overlay / opaque=true; endlayout; endcell; endlayout; endgraph;",
      "--store " + store + " --dump");
  // The plot and its attribute bag are written inside the overlay.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.err), 0) << r.err;
  EXPECT_NE(r.out.find("element StatScatter TEXT=\"ScatterPlot\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("empty StatAttrBag TEXT=\"LineAttrs\"\n  color=\"#FF0000\""), std::string::npos) << r.out;
  r = compile(
      "begingraph / designwidth=6in; layout lattice / columns=2 rowgutter=5px columnweights=(0.25 0.75); "
      "cell; layout overlay; endlayout; endcell; endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  expectIn(r.out, {"columns=\"2\"", "rowgutter=\"5\"", "columnweights=\"0.25 0.75\"",
                   "designwidth #-5 #-5 = #-5 #-5 6in"});
}

}  // namespace

namespace {

// Seeded token soup, every prefix of a template and random deletions from it, compiled as one
// file: every template ends with messages or compiles; nothing crashes or hangs.
TEST(ActionsTest, TokenSoupPrefixesAndDeletionsCompileSafely) {
  const char* vocab[] = {"begingraph", "endgraph", "layout", "overlay", "lattice", "gridded", "datalattice",
                         "prototype", "endlayout", "cell", "endcell", "cellheader", "endcellheader", "sidebar",
                         "endsidebar", "if", "else", "endif", "(", ")", "=", "/", ";", ":", "-", "eval",
                         "scatterplot", "x", "y", "lineattrs", "color", "red", "columns", "2", "1.5", "'q'",
                         "border", "true", "designwidth", "640px", "__sgproc", "rem", "dynamic", "entry",
                         "discreteattrmap", "enddiscreteattrmap", "discreteattrvar", "attrvar", "xaxisopts",
                         "columnweights", "annotate", "drawtext", "beginpolygon", "endpolygon", "rowaxis"};
  const std::string good =
      "begingraph / designwidth=640px ; layout lattice / columns=2 ; cell ; cellheader ; entry 'h' ; "
      "endcellheader ; layout overlay / xaxisopts=( label='x' ) ; scatterplot x=a y=b / lineattrs=( color=red ) ; "
      "endlayout ; endcell ; if ( a > eval ( b ) ) layout overlay ; endlayout ; else layout gridded ; "
      "endlayout ; endif ; endlayout ; endgraph ;";
  std::vector<std::string> toks;
  for (size_t at = 0; at < good.size();) {
    size_t end = good.find(' ', at);
    if (end == std::string::npos) end = good.size();
    toks.push_back(good.substr(at, end - at));
    at = end + 1;
  }
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  std::string file;
  int n = 0;
  // One definition per case: its name is a letter and a number, its body the words given.
  auto define = [&](char letter, const std::string& body) {
    file += "define statgraph " + std::string(1, letter) + std::to_string(n++) + ";\n" + body + "\nend;\n";
  };
  auto prefix = [](const std::vector<std::string>& words, size_t count) {
    std::string body;
    for (size_t k = 0; k < count; ++k) body += words[k] + " ";
    return body;
  };
  // Each word kept unless next() % modulo is 0.
  auto deleted = [&next](const std::vector<std::string>& words, uint32_t modulo) {
    std::string body;
    for (const std::string& w : words)
      if (next() % modulo) body += w + " ";
    return body;
  };
  for (int i = 0; i < 60; ++i) {
    std::string body;
    for (uint32_t k = next() % 30 + 1; k > 0; --k) body += std::string(vocab[next() % std::size(vocab)]) + " ";
    define('s', body);
  }
  for (size_t i = 0; i <= toks.size(); i += 2) define('p', prefix(toks, i));
  for (int i = 0; i < 20; ++i) define('d', deleted(toks, 10));
  // Every third prefix and random deletions of each corpus template, by blank-separated words.
  for (const char* name : {"values", "computed"}) {
    std::ifstream in(std::string(QOV_SOURCE_DIR) + "/tests/templates/corpus/" + name + ".tpl");
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    body = body.substr(body.find(';', body.find("define statgraph")) + 1);
    std::vector<std::string> words;
    std::istringstream ws(body);
    for (std::string w; ws >> w;) words.push_back(w);
    for (size_t i = 1; i <= words.size(); i += 3) define('c', prefix(words, i));
    for (int i = 0; i < 5; ++i) define('e', deleted(words, 8));
  }
  CompileRun r = compile("end;\n" + file);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos);
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos);
}

}  // namespace

namespace {

// DYNAMIC names match without regard to case; an undeclared name is a column.
TEST(ActionsTest, DynamicDeclarationsMatchWithoutRegardToCase) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_store3";
  CompileRun r = compile("dynamic THRESHOLD; begingraph; if (threshold > limit) layout overlay; endlayout; endif; endgraph;",
                         "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("var threshold kind=2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("var limit kind=7"), std::string::npos) << r.out;
}

}  // namespace

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bad templates print exactly their reviewed messages, exit 1 and store nothing.
TEST(ActionsTest, BadTemplatesPrintTheirMessagesAndStoreNothing) {
  for (const char* name : {"misplaced", "soup", "unbalanced", "values"}) {
    std::string dir = std::string(QOV_SOURCE_DIR) + "/tests/templates/bad/";
    std::string store = testing::TempDir() + std::to_string(getpid()) + "_bad_" + name;
    std::string err = store + ".err";
    std::string cmd = std::string(QOV_MINIHOST) + " compile " + dir + name + ".tpl --store " + store +
                      " --module-dir " + QOV_MODULE_DIR + " >/dev/null 2>" + err;
    int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1) << name;
    EXPECT_EQ(readAll(err), readAll(std::string(QOV_SOURCE_DIR) + "/tests/golden/bad/" + name + ".err")) << name;
    EXPECT_EQ(readAll(store + "/TEMPLATES.qovcat/" + std::string(name) + ".TEMPLATE"), "") << name;
  }
}

}  // namespace

namespace {

// The blocks template compiles silently and its restored dump is the reviewed one.
TEST(ActionsTest, BlocksTemplateCompilesAndDumpsAsReviewed) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_blocks";
  std::string tpl = std::string(QOV_SOURCE_DIR) + "/tests/templates/blocks.tpl";
  std::string base = std::string(QOV_MINIHOST) + " compile " + tpl + " --store " + store + " --module-dir " +
                     QOV_MODULE_DIR;
  std::string out = store + ".out";
  int st = std::system((base + " >" + out + " 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(readAll(out), "");
  st = std::system((base + " --dump >" + out + " 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(readAll(out), readAll(std::string(QOV_SOURCE_DIR) + "/tests/golden/blocks.dump"));
}

}  // namespace

namespace {

// Checked option values and required arguments, one template a line in one file: each line
// prints its one message, or none. A VECTORPLOT after a draw statement sees only its own
// arguments (the seen-argument mask ends with every statement).
TEST(ActionsTest, CheckedValuesAndRequiredArgumentsOneMessageEach) {
  struct Case {
    const char* body;     // statements inside LAYOUT OVERLAY
    const char* message;  // the line's message, or null
  } cases[] = {
      {"scatterplot x=a y=b / rotate=270;", nullptr},
      {"scatterplot x=a y=b / rotate=0;", nullptr},
      {"scatterplot x=a y=b / rotate=45;", "The rotation angle must be 0, 90, 180 or 270."},
      {"scatterplot x=a y=b / rotate=360;", "The rotation angle must be 0, 90, 180 or 270."},
      {"scatterplot x=a y=b / datatransparency=1 fillattrs=(transparency=0);", nullptr},
      {"scatterplot x=a y=b / datatransparency=1.5;", "The value must lie between 0 and 1."},
      {"scatterplot x=a y=b / lineattrs=(transparency=1.01);", "The value must lie between 0 and 1."},
      {"scatterplot x=a y=b / datatransparency=tvar;", nullptr},
      {"scatterplot x=a y=b / discreteoffset=-0.5;", nullptr},
      {"scatterplot x=a y=b / discreteoffset=0.6;", "The value must lie between -0.5 and 0.5."},
      {"scatterplot x=a y=b / discreteoffset=-0.6;", "The value must lie between -0.5 and 0.5."},
      {"scatterplot x=a y=b / base=10;", nullptr},
      {"scatterplot x=a y=b / base=3;", "The value is not one of the allowed values."},
      {"scatterplot x=a y=b / unicode='03B1'x;", nullptr},
      {"scatterplot x=a y=b / unicode=\"abc\";", "The text is not a valid hexadecimal Unicode literal."},
      {"layout gridded / columns=2 rows=nrow; endlayout;", nullptr},
      {"layout gridded / columns=0; endlayout;", "The value must be positive."},
      {"vectorplot x=a y=b xorigin=0 yorigin=0;", nullptr},
      {"vectorplot x=a y=b xorigin=0;", "The required argument YORIGIN is missing."},
      {"vectorplot y=b xorigin=0 yorigin=0 / datatransparency=0.5;", "The required argument X is missing."},
      {"ellipseparm semimajor=1 semiminor=2 slope=0 xorigin=0 yorigin=0;", nullptr},
      {"ellipseparm semimajor=1 semiminor=2 slope=0 xorigin=0;", "The required argument YORIGIN is missing."},
      {"drawline x1=1 y1=2 x2=3 y2=4;", nullptr},
      {"drawline x1=1;", "The required argument Y1 is missing."},
      {"drawtext x=1 y=2 'hello';", nullptr},
      {"drawtext y=2 'hello';", "The required argument X is missing."},
  };
  std::string base = testing::TempDir() + std::to_string(getpid()) + "_checks";
  {
    std::ofstream f(base + ".tpl");
    for (size_t i = 0; i < std::size(cases); ++i)
      f << "define statgraph t" << i << "; begingraph; layout overlay; " << cases[i].body
        << " endlayout; endgraph; end;\n";
    // A draw statement's arguments, then a VECTORPLOT that lacks YORIGIN.
    f << "define statgraph td; begingraph; layout overlay; drawrectangle x=1 y=2 width=3 height=4; "
         "vectorplot x=a y=b xorigin=0; endlayout; endgraph; end;\n";
  }
  std::string cmd = std::string(QOV_MINIHOST) + " compile " + base + ".tpl --module-dir " + QOV_MODULE_DIR +
                    " >/dev/null 2>" + base + ".err";
  int st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 1);
  std::ifstream e(base + ".err");
  std::vector<std::vector<std::string>> by_line(std::size(cases) + 2);
  for (std::string line; std::getline(e, line);) {
    size_t n = line.rfind("Line ", 0) == 0 ? std::strtoul(line.c_str() + 5, nullptr, 10) : 0;
    if (n >= 1 && n < by_line.size()) by_line[n - 1].push_back(line);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    if (!c.message) {
      EXPECT_TRUE(by_line[i].empty()) << c.body << "\n" << by_line[i][0];
      continue;
    }
    ASSERT_EQ(by_line[i].size(), 1u) << c.body;
    EXPECT_NE(by_line[i][0].find(c.message), std::string::npos) << c.body << "\n" << by_line[i][0];
  }
  std::vector<std::string>& draw = by_line[std::size(cases)];
  int missing = 0;
  for (const std::string& m : draw) {
    missing += m.find("The required argument") != std::string::npos;
    if (m.find("The required argument") != std::string::npos)
      EXPECT_NE(m.find("YORIGIN"), std::string::npos) << m;
  }
  EXPECT_EQ(missing, 1);
}

// The Parts' own examples: GROUP= naming an attribute variable compiles as its variable and
// keeps the name written; BOXPLOT's computed columns come from "BOX(" with the Y value first;
// CLM= of a fit plot becomes a flag and the band name, which the MODELBAND of that name takes.
TEST(ActionsTest, AttributeVariablesComputedColumnsAndBands) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_parts";
  CompileRun r = compile(
      "begingraph; discreteattrvar attrvar=av var=sex attrmap=\"m\"; layout overlay;"
      " scatterplot x=a y=b / group=av; boxplot y=weight x=sex;"
      " regressionplot x=a y=b / clm=\"band1\"; modelband \"band1\"; endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectIn(r.out, {"var SEX kind=7", "group #-5 #-5 = #-5 #-5 av #-1", "groupattrvar=\"av\"",
                   "text=\"BOX(weight,X=sex)\"", "key skey \"BOX_WEIGHT_X_SEX__DL\"",
                   "text=\"REGRESSION(a,b,CLM=1)\"", "key skey \"REGRESSION_A_B_CLM_1_MLU\""});
  // Without the attribute variable, GROUP=av is a column of its own.
  r = compile("begingraph; layout overlay; scatterplot x=a y=b / group=av; endlayout; endgraph;",
              "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("var av kind=7"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("groupattrvar"), std::string::npos) << r.out;
  // An EVAL expression that is an attribute variable's name compiles as its variable; another
  // stays an expression, its tokens taken once.
  r = compile(
      "begingraph; discreteattrvar attrvar=av var=sex attrmap=\"m\"; layout overlay;"
      " scatterplot x=a y=b / group=eval(av); scatterplot x=a y=b / group=eval(weight * 2); endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectIn(r.out, {"var SEX kind=7", "group #-5 #-5 = #-5 #-5 eval ( #-5 av #-5 ) #-1", "groupattrvar=\"av\"",
                   "expr \"_WEIGHT_2_\" order=0 text=\"weight * 2\"", "term _WEIGHT_2_ kind=5"});
  // The analysis variable written before the keyed arguments is X (17(2)); a density curve's
  // kind stands among its options (17(9)).
  r = compile("begingraph; layout overlay; histogram height; densityplot height; fringeplot age;"
              " densityplot age / kernel(); endlayout; endgraph;",
              "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectIn(r.out, {"text=\"BIN(height)\"", "text=\"NORMLD(height)\"", "term age kind=7", "text=\"KERNEL(age)\"",
                   "histogram height #-1 densityplot height #-1 fringeplot age #-1"});
  // An attribute variable of an EVAL expression: GROUP=av compiles as the expression's text.
  r = compile(
      "begingraph; discreteattrvar attrvar=av var=eval(sex || height) attrmap=\"m\"; layout overlay;"
      " scatterplot x=a y=b / group=av; endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  expectIn(r.out, {"text=\"sex || height\"", "text=\"SEX || HEIGHT\"", "groupattrvar=\"av\""});
}

// A colour option takes a colour (stored as its code), a style reference, or a dynamic
// variable; a name that is neither is refused where it stands.
TEST(ActionsTest, ColourOptionsTakeColoursReferencesOrDynamicVariables) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_colours";
  CompileRun r = compile(
      "dynamic cvar; begingraph / backgroundcolor=cvar; layout overlay / wallcolor=GraphData1:Color;"
      " scatterplot x=a y=b / markerattrs=(color=cx00ff00) lineattrs=(color=Red); endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectIn(r.out, {"var cvar kind=2", "wallcolor=\"GraphDataStyle1:color\"", "color=\"#00FF00\"",
                   "color=\"#FF0000\"", "backgroundcolor #-5 #-5 = #-5 #-5 cvar #-1"});
  // Not declared: one message at the name; the next statements compile.
  r = compile("begingraph / backgroundcolor=myvar;\nlayout overlay / wallcolor=blue; endlayout; endgraph;",
              "--store " + store);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Line 2, column 30: ERROR: The name is not a dynamic variable.\n");
}

// Options the classes write as data columns only (a data lattice's class variables, one column
// and a List, its strip labels, a plot's group and frequency columns) reach the rendered document.
TEST(ActionsTest, DataColumnOptionsReachTheRenderedDocument) {
  std::string base = testing::TempDir() + std::to_string(getpid()) + "_act_classvars";
  CompileRun r = compile(
      "begingraph; layout datalattice / rowvar=sex columnvar=(sex age) striplabelstart=age; layout prototype;"
      " scatterplot x=height y=weight / markercolorgroup=sex freq=age; endlayout; endlayout;"
      " endgraph;",
      "--store " + base);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string cmd = std::string(QOV_MINIHOST) + " render T --store " + base + " --data " + QOV_SOURCE_DIR +
                    "/examples/class.csv --out " + base + "_out --module-dir " + QOV_MODULE_DIR;
  r = qovtest::runCommand(cmd, base + ".err");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(base + "_out/T.xml");
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  expectIn(doc, {"rowvar=\"SEX\"", "striplabelstart=\"AGE\"", "<StatColumnVarsItem value=\"SEX\"/>",
                 "<StatColumnVarsItem value=\"AGE\"/>", "markercolorgroup=\"SEX\"", "freqvar=\"AGE\""});
}

// The ranges of a range attribute map: bounds as written, MIN and MAX, negative bounds, and
// "<" on the side whose bound is excluded.
TEST(ActionsTest, RangesOfARangeAttributeMap) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_ranges";
  CompileRun r = compile(
      "begingraph; rangeattrmap name=\"h\"; range min - 60 / rangecolor=green; range 60 <- 65.5;"
      " range 65.5 -< max; range -10 - 0; endrangeattrmap; layout overlay; endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string range = "element StatAttrStmt TEXT=\"Range\"\n  _stmt=\"range\"\n";
  expectIn(r.out, {"minvalue=\"MIN\"\n  maxvalue=\"60\"\n  rangecolor=\"#008000\"",
                   "minvalue=\"60\"\n  minexclude=\"&lt;\"\n  maxvalue=\"65.5\"\n",
                   "minvalue=\"65.5\"\n  maxvalue=\"MAX\"\n  maxexclude=\"&lt;\"\n",
                   "minvalue=\"-10\"\n  maxvalue=\"0\"\n",
                   "range 60 < - 65.5 #-1 range 65.5 - < max #-1 range - 10 - 0 #-1"});
  EXPECT_NE(r.out.find(range), std::string::npos) << r.out;
  // A range without its "-": the parser's message at the high bound.
  r = compile("begingraph; rangeattrmap name=\"h\"; range 1 2; endrangeattrmap; endgraph;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Line 2, column 44: ERROR: Syntax error: \"-\" inserted before \"2\".\n");
}

// TYPE= of a categorization attribute map and of a merged legend is their own option; on another
// layout or legend it is refused, never stored over the block's kind (the END then failed).
TEST(ActionsTest, TypeOptionNeverReplacesTheKindOfALayoutOrLegend) {
  std::string store = testing::TempDir() + std::to_string(getpid()) + "_act_type";
  CompileRun r = compile(
      "begingraph; categorizationattrmap name=\"c\" / type=ordered; level 10; endcategorizationattrmap;"
      " layout overlay; scatterplot x=a y=b / name=\"s\"; mergedlegend \"s\" / type=fill; endlayout; endgraph;",
      "--store " + store + " --dump");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectIn(r.out, {"element StatLayout TEXT=\"CategorizationAttrMap\"\n  name=\"&quot;c&quot;\"\n  cattype=\"ORDERED\"",
                   "element StatLegend TEXT=\"MergedLegend\"\n  subtype=\"FILL\""});
  r = compile("begingraph; layout overlay / type=x;\nscatterplot x=a y=b / name=\"s\";"
              " discretelegend \"s\" / type=x; endlayout; endgraph;",
              "--store " + store);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Line 2, column 30: ERROR: The option keyword is not known to the template classes.\n"
            "Line 3, column 54: ERROR: The option keyword is not known to the template classes.\n");
}

// A token that no insertion lets through (here the ")" after ELSE, where the cheapest repair
// inserted KERNEL again and again) is deleted after a few repairs: the compile ends.
TEST(ActionsTest, RepairsThatLetNoTokenThroughEndByDeletingIt) {
  CompileRun r = compile("0 cell color 0 endpolygon freq else ) GraphData1 prototype densityplot if markercolorgroup tickvaluelist");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Syntax error: \")\" ignored."), std::string::npos) << r.err;
  EXPECT_LT(lines(r.err), 40) << r.err;
}

}  // namespace
