// The scatter plot matrix: its variable items, the diagonal cells with their computed-column
// names, the ellipse cells with their cell numbers, the inset items, and its persisted form
// with the seven Lists the constructor makes.
#include "tests/statements/cases_fixture.h"

namespace {

using namespace stmt_test;

constexpr int16_t A_COLVARS = 3516, A_ROWVARS = 3667, A_FREQ = 1132;
constexpr int16_t A_HISTOGRAM = 1570, A_NORMAL = 3662, A_KERNEL = 3663, A_ELLIPSE = 4456;
constexpr int16_t kEllipseAtoms[] = {3606, 3607, 3380, 3464, 3465};

class MatrixTest : public CaseTest {
 protected:
  HostObject* matrix(std::vector<const char*> columns, std::vector<const char*> rows = {}) {
    HostObject* o = nullptr;
    EXPECT_GE(mh::createObject("template", "StgScatterMatrix", pool(), &o), 0);
    if (!o) return nullptr;
    EXPECT_GE(set(o, qov::pbInt32(qov::A_STMTKIND, 24)), 0);
    add(o, A_COLVARS, columns);
    add(o, A_ROWVARS, rows);
    return o;
  }
  void add(HostObject* o, int16_t atom, const std::vector<const char*>& items) {
    pblk v = qov::pbObject(atom, nullptr);
    ASSERT_GE(mh::getAttrs(o, 1, &v), 0);
    ASSERT_NE(v.value.p, nullptr) << atom;
    for (const char* i : items) {
      pblk item = qov::pbSkey(0, key(i));
      ASSERT_GE(wobmth(static_cast<HostObject*>(v.value.p), nullptr, qov::M_ADD, 1, &item), 0);
    }
  }
  void on(HostObject* o, int16_t atom) { ASSERT_GE(set(o, qov::pbInt16(atom, 1)), 0); }
  // One ellipse as the compiler files it: its five column names, then updateEllipse.
  void ellipse(HostObject* o, const std::string& stem, bool constants = true) {
    for (int i = 0; i < 5; ++i) {
      std::string name = stem + "_" + std::to_string(i);
      if (constants) numberConstant(name.c_str(), i + 0.5);
      text(o, kEllipseAtoms[i], name.c_str());
    }
    ASSERT_EQ(wobmth(o, nullptr, 4455, 0, nullptr), 0);
  }
  std::string write(HostObject* o, int32_t result = 0) {
    clearEvents();
    mh::sessionLog().clear();
    EXPECT_EQ(scriptOut(o), result) << mh::sessionLog().text();
    return events() + mh::sessionLog().text();
  }
  static size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(MatrixTest, SquareMatrixWritesItemsDiagonalAndItsComputedColumns) {
  columns({"BIN_HEIGHT_FREQ_W___X", "BIN_HEIGHT_FREQ_W___Y", "KERNEL_HEIGHT_FREQ_W___X", "W"});
  HostObject* o = matrix({"height", "mass", "sex"});
  symbol("mass", &column_);
  on(o, A_HISTOGRAM);
  on(o, A_KERNEL);
  text(o, A_FREQ, "W");
  text(o, 440, "topleft");
  text(o, 300, "sex");
  std::string all = write(o);
  EXPECT_EQ(count(all, "empty StatColumnVarsItem"), 3u) << all;
  EXPECT_EQ(count(all, "element StatLayout TEXT=\"LayoutOverlay\""), 3u) << all;
  EXPECT_EQ(count(all, "empty StatHistogram"), 3u) << all;
  EXPECT_EQ(count(all, "empty StatSeries TEXT=\"SeriesPlot\" VALUE=\"notip\""), 3u) << all;
  for (const char* h : {"StatColumnVarsItem VALUE=\"HEIGHT\"", "element StatScatterPlotMatrix", "freqvar=\"W\"",
                        "start=\"topleft\"", "element StatDiagonal", "xvar=\"BIN_HEIGHT_FREQ_W___X\"",
                        "yvar=\"BIN_HEIGHT_FREQ_W___Y\"", "empty StatHistogram", "xvar=\"KERNEL_HEIGHT_FREQ_W___X\"",
                        "yvar=\"\"", "linepattern=\"DASH\"", "end StatDiagonal", "end StatScatterPlotMatrix"})
    EXPECT_NE(all.find(h), std::string::npos) << h << "\n" << all;
  // The diagonal's cells carry no plot-level data roles; the end event carries no bag.
  size_t diag = all.find("element StatDiagonal");
  EXPECT_LT(all.find("groupvar=\"SEX\""), diag) << all;
  EXPECT_EQ(all.find("groupvar", diag), std::string::npos) << all;
  EXPECT_NE(all.find("end StatScatterPlotMatrix\n"), std::string::npos) << all;
  EXPECT_EQ(all.find("StatMatrixEllipseList"), std::string::npos) << all;
}

// A name longer than 29 characters is cut before the suffix; the second forms are tried only
// in a multi-byte session.
TEST_F(MatrixTest, ComputedColumnNamesAreCutAndSecondFormsNeedAMultiByteSession) {
  const char* longname = "abcdefghijklmnopqrstuvwxyz0123456789";  // BIN_ + 36 + _ = 41 characters
  columns({"BIN_ABCDEFGHIJKLMNOPQRSTUVWXY__X", "BIN(V1)__X", longname, "v1"});
  HostObject* o = matrix({longname, "v1"});
  on(o, A_HISTOGRAM);
  std::string all = write(o);
  EXPECT_NE(all.find("xvar=\"BIN_ABCDEFGHIJKLMNOPQRSTUVWXY__X\""), std::string::npos) << all;
  EXPECT_EQ(all.find("BIN(V1)"), std::string::npos) << all;
  session_->setMultibyte(true);
  all = write(o);
  session_->setMultibyte(false);
  EXPECT_NE(all.find("xvar=\"BIN(V1)__X\""), std::string::npos) << all;
}

TEST_F(MatrixTest, EllipseCellsAreNumberedAmongTheDataColumnCells) {
  columns({"c"});
  HostObject* o = matrix({"height", "weight", "c"});
  on(o, A_ELLIPSE);
  for (const char* pair : {"hw", "hc", "wh", "wc", "ch", "cw"}) ellipse(o, pair);
  std::string all = write(o);
  EXPECT_EQ(count(all, "empty StatMatrixEllipse\n"), 6u) << all;
  size_t at = 0;
  for (const char* n : {"2", "3", "4", "6", "7", "8"}) {
    at = all.find(std::string("cellnumber=\"") + n + "\"", at);
    EXPECT_NE(at, std::string::npos) << n << "\n" << all;
  }
  EXPECT_NE(all.find("semimajor=\"0.5"), std::string::npos) << all;
  EXPECT_NE(all.find("yorigin=\"4.5"), std::string::npos) << all;
  // The ellipse names go out of the bag after each cell.
  EXPECT_EQ(all.find("semimajor", all.find("end StatMatrixEllipseList")), std::string::npos) << all;

  // The second variable a constant: first-third is cell 2, third-first cell 3.
  numberConstant("k", 1);
  HostObject* with_constant = matrix({"height", "k", "c"});
  on(with_constant, A_ELLIPSE);
  for (const char* pair : {"hk", "hc", "kh", "kc", "ch", "ck"}) ellipse(with_constant, std::string("x") + pair);
  all = write(with_constant);
  EXPECT_EQ(count(all, "empty StatMatrixEllipse\n"), 2u) << all;
  EXPECT_NE(all.find("semimajor=\"0.5"), std::string::npos);
  size_t two = all.find("cellnumber=\"2\""), three = all.find("cellnumber=\"3\"");
  EXPECT_NE(two, std::string::npos) << all;
  EXPECT_NE(three, std::string::npos) << all;
  EXPECT_EQ(count(all, "StatColumnVarsItem"), 2u) << all;

  // Ellipses whose values are no constants are passed over, their cell numbers used up.
  HostObject* unresolved_values = matrix({"height", "weight"});
  on(unresolved_values, A_ELLIPSE);
  ellipse(unresolved_values, "u1", false);
  ellipse(unresolved_values, "u2");
  all = write(unresolved_values);
  EXPECT_EQ(count(all, "empty StatMatrixEllipse\n"), 1u) << all;
  EXPECT_NE(all.find("cellnumber=\"3\""), std::string::npos) << all;

  // No stored ellipse: no list.
  HostObject* none = matrix({"height", "weight"});
  on(none, A_ELLIPSE);
  all = write(none);
  EXPECT_EQ(all.find("StatMatrixEllipseList"), std::string::npos) << all;
}

TEST_F(MatrixTest, RowVariablesMakeARectangularMatrixWithoutDiagonal) {
  numberConstant("k1", 1);
  HostObject* o = matrix({"height", "weight"}, {"sex", "bw"});
  on(o, A_HISTOGRAM);
  std::string all = write(o);
  EXPECT_EQ(count(all, "empty StatRowVarsItem"), 2u) << all;
  EXPECT_EQ(all.find("StatDiagonal"), std::string::npos) << all;
  // Row variables that are all constants leave the matrix square.
  HostObject* square = matrix({"height", "weight"}, {"k1"});
  on(square, A_HISTOGRAM);
  all = write(square);
  EXPECT_EQ(all.find("StatRowVarsItem"), std::string::npos) << all;
  EXPECT_NE(all.find("element StatDiagonal"), std::string::npos) << all;
  // No column variable that is a data column: nothing at all.
  HostObject* empty = matrix({"k1"});
  all = write(empty);
  EXPECT_EQ(all.find("StatScatterPlotMatrix"), std::string::npos) << all;
  EXPECT_EQ(all.find("StatColumnVarsItem"), std::string::npos) << all;
}

TEST_F(MatrixTest, InsetItemsNeedTheInsetOption) {
  HostObject* o = matrix({"height", "weight"});
  text(o, 4767, "sex");
  text(o, 4768, "k9");
  std::string all = write(o);
  EXPECT_EQ(all.find("StatInsetVars"), std::string::npos) << all;
  text(o, 2944, "nobs");
  all = write(o);
  EXPECT_EQ(count(all, "empty StatInsetVars VALUE=\"SEX\""), 1u) << all;
  EXPECT_LT(all.find("StatInsetVars"), all.find("element StatScatterPlotMatrix")) << all;
}

TEST_F(MatrixTest, PersistedFormAndUnequalEllipseLists) {
  HostObject* o = matrix({"height", "weight"}, {"sex"});
  on(o, A_ELLIPSE);
  ellipse(o, "p1");
  ellipse(o, "p2");
  std::vector<uint8_t> bytes = persist(o);
  HostObject* back = nullptr;
  ASSERT_EQ(restore("StgScatterMatrix", bytes, bytes.size(), &back), 0) << mh::sessionLog().text();
  EXPECT_EQ(persist(back), bytes);
  EXPECT_EQ(write(back), write(o));
  // After the parent's part: 3516, the seven Lists (here each with a count of 0), 614.
  HostObject* bare = matrix({});
  std::vector<uint8_t> empty = persist(bare);
  std::vector<uint8_t> tail(empty.end() - 32, empty.end());
  std::vector<uint8_t> want = {0xbc, 0x0d};
  for (int i = 0; i < 7; ++i) want.insert(want.end(), {0, 0, 0, 0});
  want.insert(want.end(), {0x66, 0x02});
  EXPECT_EQ(tail, want);
  // A stream cut short, or a wrong tag, fails with a status.
  EXPECT_LT(restore("StgScatterMatrix", bytes, bytes.size() - 1, &back), 0);
  std::vector<uint8_t> wrong = empty;
  wrong[wrong.size() - 32] = 0xbd;
  EXPECT_EQ(restore("StgScatterMatrix", wrong, wrong.size(), &back), qov::kBadTag);

  // A slope List shorter than the semimajor List: the get past its end ends scriptOut with
  // its status. The five ellipse Lists follow the StgGraph2D part of the instance data.
  HostObject* uneven = matrix({"height", "weight"});
  on(uneven, A_ELLIPSE);
  ellipse(uneven, "e1");
  ellipse(uneven, "e2");
  auto** lists = reinterpret_cast<HostObject**>(reinterpret_cast<char*>(uneven) + uneven->node->instance_offset + 280);
  pblk second = qov::pbInt32(qov::A_INDEX, 2);
  ASSERT_EQ(wobmth(lists[4], nullptr, qov::M_REMOVE, 1, &second), 0);
  std::string all = write(uneven, qov::kNotFound);
  EXPECT_EQ(count(all, "empty StatMatrixEllipse\n"), 1u) << all;
  EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kNotFound}) << all;
}

// The seven Lists the constructor made go with the matrix.
TEST_F(MatrixTest, DeleteReleasesTheSevenLists) {
  size_t before = mh::liveObjectCount();
  HostObject* o = matrix({"height"});
  ellipse(o, "d1");
  EXPECT_EQ(mh::liveObjectCount(), before + 8);
  EXPECT_EQ(mh::destroyObject(o), 0);
  EXPECT_EQ(mh::liveObjectCount(), before);
  EXPECT_EQ(mh::repeatedReleases(), 0u);
}

}  // namespace
