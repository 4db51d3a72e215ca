// The graph view GENDOC.STATGRAPHVIEW driven through the module on a stand-in template class
// (its attributes, design size 4841 and a fixed scriptOut 3365 that records its arguments):
// setup, setup_render_parms, data terms, processData's events and the document events.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/atoms.h"
#include "host/dataterm.h"
#include "host/output.h"
#include "minihost/files/filerefs.h"
#include "minihost/loader.h"
#include "minihost/log.h"
#include "minihost/objects/objects.h"
#include "minihost/output/csv.h"
#include "minihost/output/dest_kinds.h"
#include "minihost/output/destination.h"
#include "minihost/output/formats.h"
#include "minihost/output/markup.h"
#include "minihost/pools.h"
#include "minihost/registry.h"
#include "minihost/session.h"
#include "minihost/task.h"

namespace mh {
// fakeScript calls this to log its own failure, so a test can count whether the view adds a second
// line for the same status.
int32_t xprrlog(int64_t context, int32_t status);
}

namespace {

using qov::pblk;
namespace fs = std::filesystem;
using qov::HostObject;

constexpr int32_t kSetup = 733, kProcessData = 766, kRenderParms = 5456, kConvertColor = 1409, kAnnoValue = 6024,
                  kCleanup = 4932;
// These two are positive, so a test for rc < 0 lets them pass, while the two below are negative
// once cast to int32_t. 0x12225C is 580 * 2048 + 604, and the format test counts log message 580,
// 604 beside this status; 0x12225D goes with 605 in the same way.
constexpr int32_t kNoFormats = 0x0012225C, kFormatNotAccepted = 0x0012225D;
constexpr int32_t kBadColumnType = static_cast<int32_t>(0x80122255), kNoImageObject = static_cast<int32_t>(0x80122266);

// What the stand-in template's scriptOut saw.
struct Seen {
  // Counted after the check of fail, so a call that was told to fail leaves this at 0.
  int calls = 0;
  double dpi = 0;
  int32_t design_w = 0, design_h = 0;
  // The attribute bag flattened to text. Reading an absent name with [] inserts an empty entry, so
  // tests for absence use count().
  std::map<std::string, std::string> bag;
  // Copies of the records, because render() deletes the view before a test looks at them.
  std::map<std::string, qov::DataTerm> terms;  // the view's terms, by name, as scriptOut found them
  // What fakeDesign answers. The size test expects -1, and also 1, to count as no design size.
  int32_t design_answer_w = -1, design_answer_h = -1;
  // Filled by build() with the name of each term, since fakeScript can query the view's collection
  // only by key.
  std::vector<std::string> lookups;
  int32_t fail = 0;  // scriptOut logs this status and returns it
} g_seen;

// Answers in place: the width replaces argument 1 and the height argument 2, and argument 0 is
// left alone. The argc tests keep a shorter call from being written past its end.
int32_t fakeDesign(HostObject*, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc > 1) argv[1] = qov::pbInt32(qov::A_DESIGNWIDTH, g_seen.design_answer_w);
  if (argc > 2) argv[2] = qov::pbInt32(qov::A_DESIGNHEIGHT, g_seen.design_answer_h);
  return 0;
}

// Reads its arguments by position: 0 the event sink, 3 the view's term collection, 7 the
// resolution, 8 and 9 the size, 10 the attribute bag. It then writes one StatLayout element, so
// the document has a graph in it without a real template.
int32_t fakeScript(HostObject*, void*, int32_t, int32_t argc, pblk* argv) {
  if (argc < 11) return -1;
  // Logs and returns before anything is recorded or sent, as the template's own scriptOut is
  // expected to report its failure itself.
  if (g_seen.fail) {
    mh::xprrlog(0, g_seen.fail);
    return g_seen.fail;
  }
  ++g_seen.calls;
  g_seen.dpi = argv[7].value.d;
  // The height comes before the width here, the reverse of the order in which fakeDesign answers
  // them.
  g_seen.design_h = argv[8].value.i32;
  g_seen.design_w = argv[9].value.i32;
  std::vector<std::pair<std::string, std::string>> e;
  mh::mapEntries(static_cast<HostObject*>(argv[10].value.p), &e);
  g_seen.bag = {e.begin(), e.end()};
  // A term is stored only when the lookup succeeds and yields a record, so the size of
  // g_seen.terms also tells how many names the view's collection knew.
  for (const std::string& n : g_seen.lookups) {
    pblk q[2] = {qov::pbSkey(qov::A_KEY, mh::internText(nullptr, n)), qov::pbPtr(qov::A_VALUE, qov::PBT_RECORD, nullptr)};
    if (mh::callMethod(static_cast<HostObject*>(argv[3].value.p), nullptr, qov::M_GET, 2, q) == 0 && q[1].value.p)
      g_seen.terms[n] = *static_cast<qov::DataTerm*>(q[1].value.p);
  }
  auto* sink = static_cast<HostObject*>(argv[0].value.p);
  pblk start[3] = {qov::pbString(0, "StatLayout", 10), qov::pbString(qov::A_TEXT, "Fake", 4), argv[10]};
  // start[2] is a copy of the argument, so giving it the key A_ATTRBAG leaves the caller's
  // argv[10] as it was, while both refer to the same bag.
  start[2].key = qov::A_ATTRBAG;
  if (int32_t rc = mh::callMethod(sink, nullptr, qov::M_SENDEVENT, 3, start); rc < 0) return rc;
  // The same element name with A_FINISH 1 closes what the first event opened. It is not sent when
  // the opening event fails.
  pblk end[2] = {qov::pbString(0, "StatLayout", 10), qov::pbInt32(qov::A_FINISH, 1)};
  return mh::callMethod(sink, nullptr, qov::M_SENDEVENT, 2, end);
}

struct Term {
  const char* name;
  int32_t kind;
};

// Holds what a view needs from its host. A test calls build(), may then adjust columns, options or
// the destination, calls makeView(), and drives the view by method number: setup, one or more
// buffers through feed(), delete. The view gets pointers into csv_ and records_, so these members
// must outlive it.
class ViewTest : public ::testing::Test {
 protected:
  // Starts from an empty record and an empty log, so counts of calls and log lines belong to one
  // test or table case.
  void SetUp() override {
    g_seen = Seen{};
    mh::sessionLog().clear();
    session_ = std::make_unique<mh::Session>();
    std::string error;
    module_ = mh::loadModule("graftpl", &error);
    ASSERT_NE(module_, nullptr) << error;
    // Makes createObject("GENDOC", ...) reach the class in the loaded module. Tests that need
    // SCRIPT or MARKUP register these families themselves, again after each fresh().
    mh::setFamilyProvider("GENDOC", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
    mh::defineHostClass("test", "FakeGraph", "YRD.YRD", 8, {{4841, &fakeDesign}, {3365, &fakeScript}});
  }
  // The session goes first, because its objects refer to the term records and the CSV rows cleared
  // after it. item_ is reset too, so a later case has no output item unless it makes one.
  void TearDown() override {
    session_.reset();
    records_.clear();
    item_ = nullptr;
    csv_ = mh::CsvData{};
  }
  // A new session for the next case of a table.
  void fresh() {
    // SetUp replaces g_seen and the session, so whatever a case sets there, such as design
    // answers, options, registry keys or family providers, must be set after this call.
    TearDown();
    SetUp();
  }
  qov::MemoryPool* pool() { return session_->root().pool().record(); }

  // A template with the terms, the data of csv, the gendoc destination and a view on them.
  void build(const std::string& csv_text, std::vector<Term> terms) {
    // parseCsv returns its error text, and an empty text means success.
    ASSERT_EQ(mh::parseCsv(csv_text, &csv_), "");
    data_ = mh::makeDataObject(pool(), csv_);
    ASSERT_NE(data_, nullptr);
    ASSERT_EQ(mh::createObject("test", "FakeGraph", pool(), &tmpl_), 0);
    ASSERT_EQ(mh::createObject("collection", "AssociativeArray", pool(), &tmpl_terms_), 0);
    for (const Term& t : terms) {
      // Each record has its own heap allocation, so the address stored in the collection stays
      // valid when records_ grows and moves its pointers.
      auto& rec = records_.emplace_back(std::make_unique<qov::DataTerm>());
      *rec = qov::DataTerm{};
      rec->kind = t.kind;
      rec->refcount = 1;
      pblk e[2] = {qov::pbSkey(0, mh::internText(nullptr, t.name)), qov::pbPtr(0, qov::PBT_RECORD, rec.get())};
      ASSERT_EQ(mh::callMethod(tmpl_terms_, nullptr, qov::M_ADD, 2, e), 0);
      g_seen.lookups.push_back(t.name);
    }
    // Attribute 3398 is where the view finds the template's terms. The collection refers to the
    // records of records_ themselves, which lets tests check later that a view did not change
    // them.
    pblk a = qov::pbObject(3398, tmpl_terms_);
    ASSERT_EQ(mh::setAttrs(tmpl_, 1, &a), 0);
    style_ = mh::makeDefaultStyle(pool());
    // A destination without a file name. Script and markup tests put their own into out_
    // afterwards, which has to happen before makeView() reads it.
    ASSERT_EQ(mh::makeDestination(pool(), "gendoc", "fake", style_, "", &out_), 0);
  }
  // Creates the view and fills its host part from the current data_, tmpl_, out_, item_ and
  // style_, so a change to one of these members afterwards does not go through this function. It
  // does not run setup. When creation fails it records a test failure and returns null.
  HostObject* makeView(const char* family = "GENDOC") {
    HostObject* view = nullptr;
    EXPECT_EQ(mh::createObject(family, "StatGraphView", pool(), &view), 0);
    if (!view) return nullptr;
    if (setup_) earlier_setups_.push_back(std::move(setup_));  // an earlier view may still be live
    // Each view has its own output setup, so setup_->gopts always belongs to the view made last;
    // an option flag must be set after makeView() to reach it.
    setup_ = mh::makeOutputSetup();
    EXPECT_TRUE(mh::fillViewHostPart(view, *setup_,
                                     {.data = data_, .tmpl = tmpl_, .output = out_, .item = item_, .style = style_}));
    return view;
  }
  // Hands over n rows starting at row first, which lies first * row_length into the records. With
  // n 0 and end 1, as in feed(view, 8, 0, 1), no row is read and the call just ends the data.
  int32_t feed(HostObject* view, int64_t first, int64_t n, int32_t end) {
    pblk a[3] = {qov::pbPtr(0, qov::PBT_BUFFER, csv_.records.data() + first * csv_.row_length),
                 qov::pbInt32(0, static_cast<int32_t>(n)), qov::pbInt32(0, end)};
    return mh::callMethod(view, nullptr, kProcessData, 3, a);
  }
  // setup, every row in one buffer with the end flag, delete.
  int32_t render(HostObject* view) {
    // Only a negative status stops here; a positive one is a warning and the rows are still fed.
    if (int32_t rc = mh::callMethod(view, nullptr, kSetup, 0, nullptr); rc < 0) return rc;
    int32_t rc = feed(view, 0, csv_.rows, 1);
    // The view is deleted even when feeding failed, and the status returned is that of the data,
    // not of the delete.
    mh::destroyObject(view);
    return rc;
  }
  HostObject* document() {
    pblk d = qov::pbObject(3334, nullptr);
    mh::getAttrs(out_, 1, &d);
    // A value the output does not have comes back marked PBS_NOTSET, which is told apart here
    // before the pointer is used.
    return d.status == qov::PBS_NOTSET ? nullptr : static_cast<HostObject*>(d.value.p);
  }
  std::string text() {
    HostObject* d = document();
    if (!d) return "";
    // Method 494 is called on the document before its text is collected.
    mh::callMethod(d, nullptr, 494, 0, nullptr);
    return mh::markupText(d);
  }
  // Walks the data object's linked column records from index 0 and returns null past the last one.
  // The records are the live ones, so tests change type, offset or format through them, and do it
  // before the view's setup.
  qov::VariableRecord* column(int i) {
    pblk v = qov::pbPtr(331, qov::PBT_RECORD, nullptr);
    mh::getAttrs(data_, 1, &v);
    auto* r = static_cast<qov::VariableRecord*>(v.value.p);
    while (r && i-- > 0) r = r->next;
    return r;
  }
  // Gives column i its own count of rows, which takes the place of the row count of the data. The
  // column must exist, since its property array is used without a test.
  void setNobs(int i, pblk value) {
    pblk e[2] = {qov::pbString(0, "___NOBS___", 10), value};
    ASSERT_EQ(mh::callMethod(column(i)->props, nullptr, qov::M_ADD, 2, e), 0);
  }
  static size_t count(const std::string& t, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches would count
    // too; the tags searched for cannot overlap.
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<mh::Session> session_;
  mh::LoadedModule* module_ = nullptr;
  mh::CsvData csv_;
  HostObject *data_ = nullptr, *tmpl_ = nullptr, *tmpl_terms_ = nullptr, *out_ = nullptr, *style_ = nullptr;
  HostObject* item_ = nullptr;  // the output item of the views made, null for none
  // Owns the DataTerm records that the template's collection points at.
  std::vector<std::unique_ptr<qov::DataTerm>> records_;
  std::unique_ptr<mh::OutputSetup> setup_;
  std::vector<std::unique_ptr<mh::OutputSetup>> earlier_setups_;
};

// ---- setup ------------------------------------------------------------------------------
TEST_F(ViewTest, SetupSizesAndResolution) {
  // The expected size follows the width option first, then the design size, then 640 by 480, and
  // each side is settled by itself: with "320px" the width is 320 and the height stays 480. An
  // empty width text counts as not given.
  const struct {
    int32_t design_w, design_h;
    double dpi;  // the output's 3351 (0: left at 0)
    const char* width;
    int32_t want_w, want_h;
    double want_dpi;
  } kCases[] = {
      {-1, -1, 96, "", 640, 480, 96},   // no size anywhere
      {1, 1, 96, "", 640, 480, 96},     // one pixel is no size
      {800, 600, 96, "", 800, 600, 96}, // the template's design size
      {-1, -1, 0, "", 640, 480, 96},    // DPI 0 counts as 96 (no division by zero)
      {-1, -1, 96, "320px", 320, 480, 96},
  };
  for (const auto& c : kCases) {
    fresh();
    build("x,y\n1,2\n", {{"x", 0}});
    g_seen.design_answer_w = c.design_w;
    g_seen.design_answer_h = c.design_h;
    session_->options().setText("WIDTH", 0, c.width);
    // The resolution is an attribute of the output, so it is set after build() has made out_.
    pblk dpi = qov::pbDouble(3351, c.dpi);
    ASSERT_EQ(mh::setAttrs(out_, 1, &dpi), 0);
    ASSERT_EQ(render(makeView()), 0) << c.design_w;
    // One call, since render() feeds the rows in a single buffer with the end flag.
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.design_w, c.want_w) << c.design_w << c.width;
    EXPECT_EQ(g_seen.design_h, c.want_h);
    EXPECT_EQ(g_seen.dpi, c.want_dpi);
    EXPECT_EQ(g_seen.bag["width"], std::to_string(c.want_w));
    EXPECT_EQ(g_seen.bag["designheight"], std::to_string(c.want_h));
    // The cases all end at 96 dpi, where neither scaling entry may appear. count() is used because
    // [] would create the entry.
    EXPECT_EQ(g_seen.bag.count("dpiscalingfactor"), 0u);
    EXPECT_EQ(g_seen.bag.count("scalingfactor"), 0u);
    EXPECT_EQ(g_seen.bag["missingoption"], ".");
    EXPECT_EQ(g_seen.bag["notesoption"], "true");
  }
}

TEST_F(ViewTest, SetupWithoutImageFormatObjectIsAStatus) {
  build("x\n1\n", {{"x", 0}});
  // build() made a destination that has an image format object; taking it away must give a status
  // from setup, and the view must still be deletable after that.
  pblk none = qov::pbObject(qov::A_DESTOBJ, nullptr);
  ASSERT_EQ(mh::setAttrs(out_, 1, &none), 0);
  HostObject* view = makeView();
  EXPECT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), kNoImageObject);
  mh::destroyObject(view);
}

TEST_F(ViewTest, RenderParmsChooseTheImageFormat) {
  // The requested format is kept when the accepted list has it, under an equivalent name if need
  // be: "JPEG" matches the entry JPG and stays "JPEG", and "QOVEMF" becomes "EMF". Otherwise the
  // first entry of the list is taken with a warning, so "PS" against "EPSI,PNG" gives "EPSI". An
  // empty list leaves no format at all.
  const struct {
    const char* accepted;
    const char* outputfmt;
    int32_t status;
    const char* format;  // null: none chosen
    int logged605, logged604;
  } kCases[] = {
      {"PNG,JPG", "JPEG", 0, "JPEG", 0, 0},
      {"EMF,PNG", "QOVEMF", 0, "EMF", 0, 0},
      {"PNG,GIF", "SVG", kFormatNotAccepted, "PNG", 1, 0},
      {"PNG,GIF", "PN", kFormatNotAccepted, "PNG", 1, 0},  // whole entries, not substrings
      {"EPSI,PNG", "PS", kFormatNotAccepted, "EPSI", 1, 0},
      {"", "PNG", kNoFormats, nullptr, 0, 1},
  };
  for (const auto& c : kCases) {
    fresh();
    build("x\n1\n", {{"x", 0}});
    session_->options().setText("OUTPUTFMT", 0, c.outputfmt);
    pblk fmt = qov::pbObject(qov::A_DESTOBJ, nullptr);
    mh::getAttrs(out_, 1, &fmt);
    pblk list = qov::pbString(3203, c.accepted, static_cast<int32_t>(std::strlen(c.accepted)));
    // The accepted list belongs to the output's image format object, not to the output, and is set
    // before the view is made.
    ASSERT_EQ(mh::setAttrs(static_cast<HostObject*>(fmt.value.p), 1, &list), 0);
    HostObject* view = makeView();
    // Called without setup, so the choice of format is tested alone. The two warnings are
    // positive, hence the comparison with the exact status.
    EXPECT_EQ(mh::callMethod(view, nullptr, kRenderParms, 0, nullptr), c.status) << c.outputfmt;
    EXPECT_EQ(mh::sessionLog().count(580, 605), c.logged605) << c.outputfmt;
    EXPECT_EQ(mh::sessionLog().count(580, 604), c.logged604) << c.outputfmt;
    // The view's image format (StatGraphViewData 264/260).
    const char* chosen = *reinterpret_cast<char**>(reinterpret_cast<char*>(view) + view->node->instance_offset + 264);
    // The pointer was read from the view's instance data, so it is compared before the view is
    // deleted.
    if (c.format) {
      ASSERT_NE(chosen, nullptr);
      EXPECT_STREQ(chosen, c.format) << c.outputfmt;
    } else {
      EXPECT_EQ(chosen, nullptr);
    }
    mh::destroyObject(view);
  }
}

// ---- data terms ---------------------------------------------------------------------------
TEST_F(ViewTest, DataTermsBindToColumnsAndConstants) {
  // Two rows of five columns and seven terms. "B" tests case, and "nosuch" and "k" have no column;
  // "k" alone is given a constant further down.
  build("a,b,c,d,e\n1,2,3,4,5\n1,2,3,4,5\n", {{"a", 0}, {"B", 0}, {"c", 0}, {"d", 0}, {"e", 0}, {"nosuch", 0}, {"k", 0}});
  setNobs(2, qov::pbInt32(0, -3));          // c: a negative NOBS is none
  column(3)->offset = csv_.row_length;      // d: its value would lie past the row
  pblk k[2] = {qov::pbSkey(311, mh::internText(nullptr, "k")), qov::pbDouble(qov::A_VALUE, 7)};
  ASSERT_EQ(mh::callMethod(data_, nullptr, 316, 2, k), 0);  // k: a constant of the data's symbol table
  // The DEBUG lines looked for below are expected with this option in force.
  session_->options().setText("DEBUG", 4163, "graftpl");
  HostObject* view = makeView();
  ASSERT_EQ(render(view), 0);
  const std::string log = mh::sessionLog().text();
  for (const char* line : {"DEBUG: Zero NOBS data term: c: ignored", "DEBUG: Bad offset data term: d: ignored",
                           "DEBUG: Unresolved data term: nosuch: ignored"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Seven entries mean that ignored terms stay in the view's collection and can still be found
  // under the names the template gave them.
  ASSERT_EQ(g_seen.terms.size(), 7u);
  EXPECT_EQ(g_seen.terms["a"].binding, qov::kBindColumn);
  EXPECT_EQ(g_seen.terms["B"].binding, qov::kBindColumn);  // column names match without regard to case
  EXPECT_EQ(g_seen.terms["c"].binding, qov::kBindIgnored);
  EXPECT_EQ(g_seen.terms["d"].binding, qov::kBindIgnored);
  EXPECT_EQ(g_seen.terms["nosuch"].binding, qov::kBindIgnored);
  EXPECT_EQ(g_seen.terms["k"].binding, qov::kBindNumConst);
  EXPECT_EQ(g_seen.terms["k"].constant.value.d, 7);
  EXPECT_EQ(g_seen.terms["a"].value_class, 2);
  // Column a has no ___NOBS___ property, so its count is the two rows of the data.
  EXPECT_EQ(g_seen.terms["a"].nobs, 2);
  EXPECT_EQ(g_seen.terms["e"].dataset, 1);
  // The template's own records are never touched by a view.
  for (const auto& r : records_) {
    // A view binds copies of the records; a binding left here would leak into the next view of the
    // same template.
    EXPECT_EQ(r->binding, 0);
    EXPECT_EQ(r->column, nullptr);
  }
}

TEST_F(ViewTest, ColumnsWithOneCountOfRowsFormOneDataSet) {
  // The counts 10, 20.7 and 10 make two data sets. p opens set 1 with 10 rows, q is cut to 20 and
  // opens set 2, and r with 10 joins p in set 1. The counts come from the property, not from the
  // single row fed.
  build("p,q,r\n1,2,3\n", {{"p", 0}, {"q", 0}, {"r", 0}});
  setNobs(0, qov::pbInt32(0, 10));
  setNobs(1, qov::pbDouble(0, 20.7));  // truncated
  setNobs(2, qov::pbInt32(0, 10));
  ASSERT_EQ(render(makeView()), 0);
  EXPECT_EQ(g_seen.terms["p"].dataset, 1);
  EXPECT_EQ(g_seen.terms["q"].dataset, 2);
  EXPECT_EQ(g_seen.terms["q"].nobs, 20);
  EXPECT_EQ(g_seen.terms["r"].dataset, 1);
  const std::string t = text();
  // Two data sets: named blocks, item stores, and StatPutData for each.
  EXPECT_EQ(count(t, "<StatGraphData eventid=\"statgraphdata1\">"), 1u) << t;
  EXPECT_EQ(count(t, "<StatGraphData eventid=\"statgraphdata2\">"), 1u);
  EXPECT_EQ(count(t, "<StatPutData eventid=\"statgraphdata2\"/>"), 1u);
  // The text is the column name in upper case, while outitem keeps the term's own spelling.
  EXPECT_NE(t.find("<StatVariable text=\"Q\" outitem=\"q\" kind=\"Numeric\" eventid=\"statgraphdata2\""), std::string::npos);
}

TEST_F(ViewTest, TwoViewsLeaveTheTemplateAsItWasAndTheLastOneReleases) {
  build("a\n1\n", {{"a", 0}});
  // The first view is gone before the second is made, yet the count reads 1 and then 2: in this
  // state the delete does not lower it.
  for (int i = 0; i < 2; ++i) {
    HostObject* view = makeView();
    ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
    pblk counts = qov::pbInt32(4993, 0);
    mh::getAttrs(tmpl_, 1, &counts);
    EXPECT_EQ(counts.value.i32, i + 1);
    mh::destroyObject(view);
  }
  pblk n = qov::pbInt32(qov::A_COUNT, 0);
  mh::getAttrs(tmpl_terms_, 1, &n);
  // The template's collection still holds its single term, so the views added nothing to it and
  // took nothing out.
  EXPECT_EQ(n.value.i32, 1);
  EXPECT_EQ(records_[0]->binding, 0);
  // The last view: counts 4052 and 4993 at 1 release the shared formats.
  pblk one[2] = {qov::pbInt32(qov::A_GRAPHCOUNT, 1), qov::pbInt32(-4993, 1)};
  // The count is written under the key -4993 and read back under 4993.
  ASSERT_EQ(mh::setAttrs(tmpl_, 2, one), 0);
  HostObject* view = makeView();
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  pblk f1 = qov::pbInt32(-4993, 1);
  // Setup has raised the count again, as the loop above shows, so it is put back to 1 to make this
  // view the last user when cleanup runs.
  ASSERT_EQ(mh::setAttrs(tmpl_, 1, &f1), 0);
  EXPECT_EQ(mh::callMethod(view, nullptr, kCleanup, 0, nullptr), 0);
  pblk after[2] = {qov::pbInt32(4993, -1), qov::pbObject(4994, nullptr)};
  // The value was preset to -1, so the 0 expected next must have come from the template.
  mh::getAttrs(tmpl_, 2, after);
  EXPECT_EQ(after[0].value.i32, 0);
  EXPECT_EQ(after[1].value.p, nullptr);
  // The delete follows an explicit cleanup, so it meets a view whose shared formats have already
  // been released.
  mh::destroyObject(view);
}

// ---- processData ----------------------------------------------------------------------------
TEST_F(ViewTest, ValueEventsRowsMissingValuesAndBuffers) {
  // The second row is a lone comma, which makes both values missing.
  build("n,s\n1,x\n,\n3,z\n4,w\n5,v\n6,u\n7,t\n8,r\n", {{"n", 0}, {"s", 0}});
  setNobs(0, qov::pbInt32(0, 5));  // n: rows 0 to 4 of the 8
  HostObject* view = makeView();
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  // End flag 0: the rows are written but the data stay open for another buffer.
  ASSERT_EQ(feed(view, 0, 8, 0), 0);
  ASSERT_EQ(feed(view, 8, 0, 1), 0);  // an empty last buffer: only the closing events and the graph
  mh::destroyObject(view);
  const std::string t = text();
  EXPECT_EQ(count(t, "<v "), 13u) << t;  // 5 of n, 8 of s
  // n and s have 5 and 8 rows: two data sets, each put into the document as a whole.
  EXPECT_EQ(count(t, "<v missing=\".\" eventid=\"statgraphdata1\"/>"), 1u);
  EXPECT_EQ(count(t, "<v missing=\" \" eventid=\"statgraphdata2\"/>"), 1u);
  // The value 3 of n is written padded with blanks to a fixed width, which is why the search below
  // for row six looks for "6 " with a blank.
  EXPECT_NE(t.find("<v value=\"3                               \" eventid=\"statgraphdata1\"/>"), std::string::npos);
  // Row six lies past the five rows that n was given, so its value must not appear.
  EXPECT_EQ(t.find("<v value=\"6 "), std::string::npos);
  EXPECT_NE(t.find("<StatVariable text=\"S\" outitem=\"s\" kind=\"String\" eventid=\"statgraphdata2\" length=\"1\" "
                   "nobs=\"8\"/>"),
            std::string::npos);
  // The first data set is put into the document before the second one is opened.
  EXPECT_LT(t.find("<StatPutData eventid=\"statgraphdata1\"/>"), t.find("<StatGraphData eventid=\"statgraphdata2\">"));
  EXPECT_EQ(g_seen.calls, 1);
}

TEST_F(ViewTest, UnsupportedColumnTypeEndsTheDataAndClosesTheDocument) {
  build("n\n1\n2\n", {{"n", 0}});
  column(0)->type = 9;  // no numeric type
  HostObject* view = makeView();
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  // Fetched before the failing buffer, so that the number of handlers can be compared on the same
  // document before and after.
  HostObject* doc = document();
  ASSERT_NE(doc, nullptr);
  // Setup has added one handler to the document; the failure must take it away again, without
  // waiting for the delete.
  EXPECT_EQ(mh::markupHandlers(doc), 1);
  EXPECT_EQ(feed(view, 0, 2, 1), kBadColumnType);
  EXPECT_EQ(mh::markupHandlers(doc), 0);  // withdrawn once
  const std::string t = mh::markupText(doc);
  // "</statgraph>" is 12 characters and the line end makes 13, so this compares exactly the end of
  // the document.
  EXPECT_EQ(t.substr(t.size() - 13), "</statgraph>\n");  // closed once, well-formed
  EXPECT_EQ(count(t, "</statgraph>"), 1u);
  // The data failed, so the template was never asked to write the graph.
  EXPECT_EQ(g_seen.calls, 0);
  mh::destroyObject(view);
}

// ---- the SCRIPT view ----------------------------------------------------------------------
// Setup makes the generic script view in a sub-pool and attaches it to the output; the view's
// reference cell points at it until the delegate goes, by the view's delete or first.
TEST_F(ViewTest, ScriptViewDelegatesAndForgetsADelegateReleasedFirst) {
  // The second pass releases the delegate ahead of its view, which leaves the view to cope with a
  // delegate that is already gone.
  for (bool released_first : {false, true}) {
    fresh();
    build("n\n1\n", {{"n", 0}});
    mh::setFamilyProvider("SCRIPT", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
    // Replaces the gendoc destination that build() made, before makeView() takes it over.
    ASSERT_EQ(mh::makeDestination(pool(), "script", "fake", style_, "", &out_), 0);
    HostObject* view = makeView("SCRIPT");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0) << mh::sessionLog().text();
    // After setup the output's view is no longer the one the test made but the generic view made
    // on its behalf.
    HostObject* delegate = mh::outputView(out_);
    ASSERT_NE(delegate, nullptr);
    ASSERT_NE(delegate, view);
    EXPECT_EQ(mh::className(delegate->node), "SCRIPT.GENSTATGRAPHVIEW");
    EXPECT_EQ(mh::viewHostPart(delegate)->tmpl, tmpl_);  // the host part of the view it stands for
    EXPECT_EQ(mh::viewHostPart(delegate)->output, out_);
    auto* cell = reinterpret_cast<qov::RefCell*>(reinterpret_cast<char*>(view) + view->node->instance_offset + 304);
    EXPECT_EQ(cell->object, delegate);
    if (released_first) {
      // The delegate lives in a pool of its own below another one, so releasing that sub-pool
      // removes the delegate and leaves the view alive.
      mh::Pool* sub = mh::Pool::of(delegate->pool);
      ASSERT_NE(sub->parent(), nullptr);
      sub->parent()->releaseChild(sub);
      // Releasing the delegate must clear the view's reference, or the view's delete would follow
      // a dangling pointer.
      EXPECT_EQ(cell->object, nullptr);
    }
    EXPECT_EQ(mh::destroyObject(view), 0) << released_first;
    EXPECT_EQ(cell->object, nullptr);
    EXPECT_FALSE(mh::isLive(delegate));
    // No object may be released twice, whichever of the two went first.
    EXPECT_EQ(mh::repeatedReleases(), 0u);
  }
}

// The arguments of the graph image object's render (788), texts by atom.
struct RenderSeen {
  int calls = 0;
  std::map<int, std::string> args;
} g_render;

// Replaces the renderer: it keeps the arguments of the latest call and reports success without
// writing an image. A null key is stored as "null" to tell it from an empty text, and an argument
// of any type not handled here is stored as empty text.
int32_t fakeRender(HostObject*, void*, int32_t, int32_t argc, pblk* argv) {
  ++g_render.calls;
  g_render.args.clear();
  for (int32_t i = 0; i < argc; ++i) {
    const pblk& a = argv[i];
    std::string t;
    // Texts are taken by their stated length, not up to a terminator.
    if (a.type == qov::PBT_SKEY) t = a.value.skey ? std::string(a.value.skey->text, a.value.skey->length) : "null";
    else if (a.type == qov::PBT_STRING) t = a.tail.text ? std::string(a.tail.text, a.value.n.count) : "";
    else if (a.type == qov::PBT_INT32) t = std::to_string(a.value.i32);
    g_render.args[a.key] = t;
  }
  return 0;
}

// The generic script view's render_graph with a stand-in render: the vector decision, the
// renderer's files, the package's MIME type and the insertion of a raster image.
TEST_F(ViewTest, GenericScriptViewRendersAndInsertsRasterImages) {
  const struct {
    const char* format;       // OUTPUTFMT
    int32_t vector_code;      // A_VECTORCODE, -1 for none
    const char* xmlfile;      // A_DOCXMLFILE, null for none
    const char* again;        // render_graph's {4934} after the data's end rendered, or null
    const char* mime;         // of the last render
    const char* vector;       // A_VECTOROUT given to the last render
    const char* size;         // the insertion's width and height
  } kCases[] = {
      {"PNG", -1, nullptr, nullptr, "image/png", "0", "4028=640 4029=480"},
      {"SVG", 0, nullptr, nullptr, "image/svg+xml", "1", nullptr},
      {"PDF", 1010, nullptr, nullptr, "image/pdf", "1", nullptr},
      // A PDF view given PNG keeps its vector flag: the code refuses it, a raster image.
      {"PDF", 1010, nullptr, "PNG", "image/png", "0", "4028=1000 4029=750"},
      {"JPG", -1, "/graphs/external.xml", nullptr, "image/jpeg", "0", "4028=640 4029=480"},
  };
  // The process id in the name keeps test programs running at the same time out of each other's
  // files.
  const fs::path dir = fs::path(testing::TempDir()) / ("script_views_" + std::to_string(getpid()));
  for (const auto& c : kCases) {
    fresh();
    fs::remove_all(dir);
    fs::create_directories(dir);
    g_render = RenderSeen{};
    // Set before the view is made, and after fresh(), which brings a new set of options.
    session_->options().parseSetting(std::string("OUTPUTFMT=") + c.format);
    build("n\n1\n2\n", {{"n", 0}});
    mh::setFamilyProvider("SCRIPT", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
    // The destination's file lies in dir, and the images are expected next to it under the
    // destination's name, such as fake.png.
    ASSERT_EQ(mh::makeDestination(pool(), "script", "fake", style_, (dir / "fake.script.txt").string(), &out_), 0);
    // Needed before makeView(), which passes item_ on; the teardown in fresh() has set it back to
    // null.
    item_ = mh::makeOutputItem(pool(), "fake");
    pblk fmt = qov::pbObject(qov::A_DESTOBJ, nullptr);
    mh::getAttrs(out_, 1, &fmt);
    pblk formats = qov::pbString(3203, "PNG,SVG,JPG,PDF", 15);
    ASSERT_EQ(mh::setAttrs(static_cast<HostObject*>(fmt.value.p), 1, &formats), 0);
    // 0 is a code to be set, as in the SVG case, so only -1 means that the template gets none.
    if (c.vector_code >= 0) {
      pblk code = qov::pbInt32(qov::A_VECTORCODE, c.vector_code);
      ASSERT_EQ(mh::setAttrs(tmpl_, 1, &code), 0);
    }
    if (c.xmlfile) {
      pblk x = qov::pbString(qov::A_DOCXMLFILE, c.xmlfile, static_cast<int32_t>(std::strlen(c.xmlfile)));
      ASSERT_EQ(mh::setAttrs(tmpl_, 1, &x), 0);
    }
    int32_t rc = 0;
    // The class is requested first so that it exists when its method 788 is replaced below.
    ASSERT_NE(mh::requestClass("yrd", "StatGraphImage", &rc), nullptr);
    ASSERT_TRUE(mh::bindClassMethod("YRD", "STATGRAPHIMAGE", 788, &fakeRender));
    HostObject* view = makeView("SCRIPT");
    ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
    HostObject* delegate = mh::outputView(out_);
    ASSERT_NE(delegate, view);
    // The delegate is a view in its own right and needs its own setup; the setup of the view that
    // made it does not run it.
    ASSERT_EQ(mh::callMethod(delegate, nullptr, kSetup, 0, nullptr), 0) << mh::sessionLog().text();
    pblk tempfile = qov::pbString(qov::A_TEMPFILE, nullptr, 0);
    mh::getAttrs(delegate, 1, &tempfile);
    // Copied, because the name is compared after later calls on the delegate. It names the markup
    // file that the renderer is expected to receive.
    const std::string markup(tempfile.tail.text ? tempfile.tail.text : "", tempfile.value.n.count);
    EXPECT_FALSE(markup.empty());
    // The end flag makes the delegate render, hence exactly one call afterwards.
    ASSERT_EQ(feed(delegate, 0, 2, 1), 0) << mh::sessionLog().text();
    EXPECT_EQ(g_render.calls, 1) << c.format;
    // want starts as what the destination has received so far. It is kept only when a second
    // render follows, so that the lines of the last render can be appended to it.
    std::vector<std::string> want = mh::destinationTranscript(out_);
    EXPECT_EQ(mh::sessionLog().count(580, 1010), 0) << c.format;
    if (c.again) {
      pblk t = qov::pbString(qov::A_IMAGEFORMAT, c.again, static_cast<int32_t>(std::strlen(c.again)));
      // Renders again in another format. The vector flag of the PDF view does not fit a PNG, which
      // is logged once as 580, 1010 and gives a raster image.
      ASSERT_EQ(mh::callMethod(delegate, nullptr, 4237, 1, &t), 0) << mh::sessionLog().text();
      EXPECT_EQ(mh::sessionLog().count(580, 1010), 1) << c.format;
    } else {
      // With a single render the expected lines are built from nothing below.
      want.clear();
    }
    std::string type = c.again ? c.again : c.format, lower = type;
    // tolower takes the value of an unsigned char; a negative char would be outside its range.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A second image of the graph is numbered.
    const std::string image = (dir / ((c.again ? "fake1." : "fake.") + lower)).string();
    EXPECT_EQ(g_render.calls, c.again ? 2 : 1) << c.format;
    EXPECT_EQ(g_render.args[qov::A_VECTOROUT], c.vector) << c.format;
    EXPECT_EQ(g_render.args[qov::A_IMAGETYPE], type);
    EXPECT_EQ(g_render.args[qov::A_IMAGEFILE], image);
    // With an external XML file that file is the renderer's input and the view's own markup goes
    // into A_STYLEELEM; without one the markup is the input and A_STYLEELEM is null.
    EXPECT_EQ(g_render.args[qov::A_INFILE], c.xmlfile ? c.xmlfile : markup);
    EXPECT_EQ(g_render.args[qov::A_STYLEELEM], c.xmlfile ? markup : "null");
    EXPECT_EQ(g_render.args[qov::A_DATAFILE], "null");
    want.push_back("4748 164=1 4759=" + std::string(c.mime) + " 527=" + image + " 4790=");
    // Vector cases have no size and must show no 816 line, as only raster images are inserted. For
    // the PDF case rendered again as PNG the image is fake1.png at 1000 by 750.
    if (c.size) want.push_back("816 4119=28 380= 153= 4999=" + image + " 2953=" + type + " 2982=The fake graph " + c.size);
    EXPECT_EQ(mh::destinationTranscript(out_), want) << c.format;
    EXPECT_EQ(mh::destroyObject(view), 0) << mh::sessionLog().text();
    // Deleting the view adds a single line, the end of the text, and changes nothing before it.
    want.push_back("850");
    EXPECT_EQ(mh::destinationTranscript(out_), want) << c.format;
    EXPECT_FALSE(mh::isLive(delegate));
  }
  fs::remove_all(dir);
}

// A second view of the template while the first uses it counts 2 and shares the first one's
// data-model collection; A_GENVIEW 0 makes the delegate the markup view under its own name.
TEST_F(ViewTest, ScriptViewsCountOnTheTemplateAndChooseTheirDelegate) {
  build("n\n1\n", {{"n", 0}});
  mh::setFamilyProvider("SCRIPT", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
  mh::setFamilyProvider("MARKUP", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
  HostObject* models = nullptr;
  // The views are kept alive through the loop, so the count on the shared template rises 1, 2, 3.
  std::vector<HostObject*> views;
  for (int32_t genview : {1, 1, 0}) {
    // Each view gets a destination of its own, while data and template stay the same.
    ASSERT_EQ(mh::makeDestination(pool(), "script", "fake", style_, "", &out_), 0);
    pblk fmt = qov::pbObject(qov::A_DESTOBJ, nullptr);
    mh::getAttrs(out_, 1, &fmt);
    pblk g = qov::pbInt32(qov::A_GENVIEW, genview);
    ASSERT_EQ(mh::setAttrs(static_cast<HostObject*>(fmt.value.p), 1, &g), 0);
    HostObject* view = makeView("SCRIPT");
    ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
    HostObject* delegate = mh::outputView(out_);
    ASSERT_NE(delegate, view);
    EXPECT_EQ(mh::className(delegate->node), genview ? "SCRIPT.GENSTATGRAPHVIEW" : "SCRIPT.XMLSTATGRAPHVIEW");
    EXPECT_EQ(mh::className(delegate->node->parent), genview ? "GENDOC.STATGRAPHVIEW" : "MARKUP.STATGRAPHVIEW");
    setup_->gopts.flags |= qov::kGraphicsTiming;  // the delegate's output context is the view's
    // Cleared so that the timing lines below can only come from the delegate's setup.
    mh::sessionLog().clear();
    ASSERT_EQ(mh::callMethod(delegate, nullptr, kSetup, 0, nullptr), 0) << mh::sessionLog().text();
    const std::string log = mh::sessionLog().text();
    if (genview) {
      EXPECT_NE(log.find(" Begin server:SETUP."), std::string::npos) << log;
      EXPECT_NE(log.find(" End server:SETUP."), std::string::npos) << log;
      EXPECT_LT(log.find(" Begin server:SETUP."), log.find(" End server:SETUP.")) << log;
    }
    pblk t[2] = {qov::pbInt32(qov::A_GRAPHCOUNT, 0), qov::pbObject(qov::A_DATAMODELS, nullptr)};
    mh::getAttrs(tmpl_, 2, t);
    // views does not hold the current one yet, hence the + 1: the first pass expects 1.
    EXPECT_EQ(t[0].value.i32, static_cast<int32_t>(views.size()) + 1);
    // Remembered from the first view; the later ones must find the same collection, not a new one.
    if (!models) models = static_cast<HostObject*>(t[1].value.p);
    EXPECT_NE(models, nullptr);
    EXPECT_EQ(t[1].value.p, models);
    views.push_back(view);
  }
  EXPECT_EQ(mh::bagCounts().created >= 1, true);
  // Deleted in the order of creation, so the view that came first goes while others still use the
  // template.
  for (HostObject* v : views) EXPECT_EQ(mh::destroyObject(v), 0);
}

// With A_GENVIEW 0 the delegate is the markup view under its own name: the same calls reach
// the destination as from a markup destination's view.
TEST_F(ViewTest, XmlScriptViewWritesAsTheMarkupView) {
  const fs::path dir = fs::path(testing::TempDir()) / ("xml_script_" + std::to_string(getpid()));
  // Run 0 goes through a markup destination and run 1 through a script destination with A_GENVIEW
  // 0. Both use the same directory and file name, so the paths in the two transcripts can be
  // equal.
  std::vector<std::string> seen[2];
  for (int i = 0; i < 2; ++i) {
    fresh();
    fs::remove_all(dir);
    fs::create_directories(dir);
    build("n\n1\n2\n", {{"n", 0}});
    for (const char* f : {"SCRIPT", "MARKUP"})
      mh::setFamilyProvider(f, reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
    const char* kind = i == 0 ? "markup" : "script";
    ASSERT_EQ(mh::makeDestination(pool(), kind, "fake", style_, (dir / "fake.txt").string(), &out_), 0);
    item_ = mh::makeOutputItem(pool(), "fake");
    if (i == 1) {
      pblk fmt = qov::pbObject(qov::A_DESTOBJ, nullptr);
      mh::getAttrs(out_, 1, &fmt);
      pblk g = qov::pbInt32(qov::A_GENVIEW, 0);
      ASSERT_EQ(mh::setAttrs(static_cast<HostObject*>(fmt.value.p), 1, &g), 0);
    }
    int32_t rc = 0;
    ASSERT_NE(mh::requestClass("yrd", "StatGraphImage", &rc), nullptr);
    ASSERT_TRUE(mh::bindClassMethod("YRD", "STATGRAPHIMAGE", 788, &fakeRender));
    HostObject* view = makeView(i == 0 ? "MARKUP" : "SCRIPT");
    ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
    HostObject* target = mh::outputView(out_);
    // A markup view is the output's own view, while the script view has put a delegate there.
    ASSERT_EQ(target == view, i == 0);
    // In the markup run the target is the view itself, which has been set up already.
    if (target != view) ASSERT_EQ(mh::callMethod(target, nullptr, kSetup, 0, nullptr), 0);
    ASSERT_EQ(feed(target, 0, 2, 1), 0) << mh::sessionLog().text();
    EXPECT_EQ(mh::destroyObject(view), 0);
    // Taken after the delete, so the closing lines are compared too.
    seen[i] = mh::destinationTranscript(out_);
  }
  EXPECT_EQ(seen[1], seen[0]);
  bool image = false;
  // rfind with position 0 tests whether the line begins with "809 ". Two transcripts that both
  // lack the image would also be equal, so its presence is checked separately.
  for (const std::string& line : seen[1]) image |= line.rfind("809 ", 0) == 0;
  EXPECT_TRUE(image);
  fs::remove_all(dir);
}

// Stands in for method 850 and fails with a status that is negative as an int32_t.
int32_t failingEndOfText(HostObject*, void*, int32_t, int32_t, pblk*) { return static_cast<int32_t>(0x80fe0019); }

// The generic script view's delete: a failing end of the image-format object's text (850) is
// logged and returned, and the view is released all the same.
TEST_F(ViewTest, FailingEndOfTextStillReleasesTheGenericView) {
  build("n\n1\n", {{"n", 0}});
  mh::setFamilyProvider("SCRIPT", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
  ASSERT_EQ(mh::makeDestination(pool(), "script", "fake", style_, "", &out_), 0);
  ASSERT_TRUE(mh::bindClassMethod("yrd", "ImageFormat", 850, &failingEndOfText));
  HostObject* view = makeView("SCRIPT");
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  HostObject* delegate = mh::outputView(out_);
  ASSERT_EQ(mh::callMethod(delegate, nullptr, kSetup, 0, nullptr), 0);
  // The failure reaches the caller through the delete of the outer view, though it arises while
  // its delegate is being deleted.
  EXPECT_EQ(mh::destroyObject(view), static_cast<int32_t>(0x80fe0019));
  EXPECT_FALSE(mh::isLive(delegate));
  EXPECT_FALSE(mh::isLive(view));
  size_t lines = 0;
  for (const mh::LogEntry& e : mh::sessionLog().entries()) lines += e.status == static_cast<int32_t>(0x80fe0019);
  // One line means the failure is logged where it happens and not again on its way up.
  EXPECT_EQ(lines, 1u);
}

// A view deleted while its data are still open (a render abandoned between buffers) closes
// its document with the failure that gives, and is released all the same.
TEST_F(ViewTest, DeleteWithTheDataOpenStillReleasesTheView) {
  build("n\n1\n2\n", {{"n", 0}});
  mh::setFamilyProvider("SCRIPT", reinterpret_cast<mh::ModuleEntryFn>(module_->entry));
  ASSERT_EQ(mh::makeDestination(pool(), "script", "fake", style_, "", &out_), 0);
  // Counted before the view exists, as the baseline for the check after the delete.
  const size_t filerefs = mh::filerefCount();
  HostObject* view = makeView("SCRIPT");
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  HostObject* delegate = mh::outputView(out_);
  ASSERT_EQ(mh::callMethod(delegate, nullptr, kSetup, 0, nullptr), 0);
  EXPECT_GT(mh::filerefCount(), filerefs);  // the markup file's
  // One of the two rows and no end flag, so the document is left open.
  ASSERT_EQ(feed(delegate, 0, 1, 0), 0);
  EXPECT_LT(mh::destroyObject(view), 0);
  EXPECT_FALSE(mh::isLive(delegate));
  EXPECT_FALSE(mh::isLive(view));
  // Even on the failing path the markup file's reference has to be given back.
  EXPECT_EQ(mh::filerefCount(), filerefs);
}

// ---- document events ----------------------------------------------------------------------
// The template logs a failure of its scriptOut; the view passes it up without a second line.
TEST_F(ViewTest, TemplateFailureIsLoggedOnce) {
  build("n\n1\n2\n", {{"n", 0}});
  // Set after SetUp has replaced g_seen, and before the data end, when scriptOut is called.
  g_seen.fail = static_cast<int32_t>(0x80fe0019);
  HostObject* view = makeView();
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  EXPECT_EQ(feed(view, 0, 2, 1), g_seen.fail);
  size_t lines = 0;
  for (const mh::LogEntry& e : mh::sessionLog().entries()) lines += e.status == g_seen.fail;
  // fakeScript has logged the status itself, so a second line would come from the view.
  EXPECT_EQ(lines, 1u);
  mh::destroyObject(view);
}

TEST_F(ViewTest, StyleSchemeAndRegistryFonts) {
  build("a\n1\n", {{"a", 0}});
  ASSERT_EQ(render(makeView()), 0);
  std::string t = text();
  EXPECT_EQ(count(t, "<StatDataStyle "), 12u);
  EXPECT_NE(t.find("<StatDataStyle style=\"GraphData12\" eventid=\"12\"/>"), std::string::npos);
  EXPECT_EQ(count(t, "Scheme/>"), 73u);
  // The numbered data styles must come before the scheme elements.
  EXPECT_LT(t.find("<StatDataStyle style=\"GraphData12\""), t.find("<StatDataDefaultScheme/>"));
  EXPECT_EQ(count(t, "<StatFontMapItem "), 3u);

  // The key without values: no fonts element, the graph is written.
  fresh();
  build("a\n1\n", {{"a", 0}});
  session_->registry().clear();
  // An existing key without values is the case tested here; the one below leaves the key out
  // altogether.
  session_->registry().setKey("YRD\\FONTS");
  ASSERT_EQ(render(makeView()), 0);
  t = text();
  EXPECT_EQ(t.find("StatLogicalFonts"), std::string::npos);
  EXPECT_EQ(g_seen.calls, 1);

  // No key: the failure is logged and returned, no graph.
  fresh();
  build("a\n1\n", {{"a", 0}});
  session_->registry().clear();
  EXPECT_LT(render(makeView()), 0);
  // The failure comes before the template is asked for its graph.
  EXPECT_EQ(g_seen.calls, 0);
  EXPECT_NE(mh::sessionLog().text().find("ERROR"), std::string::npos);
}

TEST_F(ViewTest, TimingLinesWhenTheOptionsAskForThem) {
  build("a\n1\n", {{"a", 0}});
  HostObject* view = makeView();
  // Set after makeView(), because that call replaces setup_.
  setup_->gopts.flags |= qov::kGraphicsTiming;
  ASSERT_EQ(render(view), 0);
  const std::string log = mh::sessionLog().text();
  for (const char* phase : {"Begin server:script data.", "End server:script data.", "Begin server:script graph_spec.",
                            "End server:script graph_spec."})
    EXPECT_NE(log.find(std::string(" ") + phase), std::string::npos) << phase << log;
  // Two phases with a begin and an end line each.
  EXPECT_EQ(count(log, "STG_TIMESTAMP: "), 4u);
}

TEST_F(ViewTest, DebugOptionAndJunkPrefixes) {
  // JUNK and its beginning JU keep the option out of the bag; another word goes in exactly as
  // given, with its case kept.
  const struct {
    const char* words;
    bool present;
  } kCases[] = {{"JUNK", false}, {"JU", false}, {"nobug", true}};
  for (const auto& c : kCases) {
    fresh();
    build("a\n1\n", {{"a", 0}});
    session_->options().setText("DEBUG", 4163, c.words);
    ASSERT_EQ(render(makeView()), 0);
    EXPECT_EQ(g_seen.bag.count("debugoption"), c.present ? 1u : 0u) << c.words;
    if (c.present) EXPECT_EQ(g_seen.bag["debugoption"], c.words);
  }
}

TEST_F(ViewTest, ConvertColorAndAnnotationValues) {
  build("a\n1\n", {{"a", 0}});
  HostObject* view = makeView();
  ASSERT_EQ(mh::callMethod(view, nullptr, kSetup, 0, nullptr), 0);
  auto color = [&](const char* name) {
    // The third argument goes in as the size of the buffer and comes back as the length of the
    // text. An unknown colour is not an error: status 0 and length 0.
    char out[16] = {};
    pblk a[3] = {qov::pbSkey(0, mh::internText(nullptr, name)), qov::pbPtr(0, qov::PBT_BUFFER, out),
                 qov::pbInt32(0, sizeof out)};
    EXPECT_EQ(mh::callMethod(view, nullptr, kConvertColor, 3, a), 0);
    return std::string(out, static_cast<size_t>(a[2].value.i32));
  };
  EXPECT_EQ(color("BLACK"), "CX000000");
  EXPECT_EQ(color("nosuchcolour"), "");
  // Source names match without regard to case. An unknown colour gives eight blanks, as long as a
  // value like CXFF0000; a line pattern of "." or of no text gives 1; a label is escaped for
  // markup; a source without a rule returns its value unchanged.
  const struct {
    const char* source;
    const char* value;
    const char* want;
  } kCases[] = {
      {"fillcolor", "red", "CXFF0000"},
      {"FILLCOLOR", "nosuchcolour", "        "},
      {"LINEPATTERN", ".", "1"},
      {"LINEPATTERN", "", "1"},
      {"LINEPATTERN", "46", "46"},
      {"LABEL", "a<b", "a&lt;b"},
      {"OTHER", "keep", "keep"},
  };
  for (const auto& c : kCases) {
    qov::Skey source = mh::internText(nullptr, c.source);
    // The result is returned in the third argument, which goes in as a null key; its type is
    // checked before the text is read.
    pblk a[3] = {qov::pbSkey(0, source), qov::pbSkey(0, mh::internText(nullptr, c.value)), qov::pbSkey(0, nullptr)};
    EXPECT_EQ(mh::callMethod(view, nullptr, kAnnoValue, 3, a), 0) << c.source;
    ASSERT_EQ(a[2].type, qov::PBT_SKEY);
    EXPECT_EQ(mh::textOf(a[2].value.skey), c.want) << c.source << " " << c.value;
    EXPECT_EQ(mh::textOf(source), c.source);  // the store's text is not upper-cased in place
  }
  mh::destroyObject(view);
}

TEST_F(ViewTest, ColumnTextsAreEscapedOnce) {
  build("h<w,t\n1,a&b\n", {{"h<w", 0}, {"t", 0}});
  ASSERT_EQ(render(makeView()), 0);
  const std::string t = text();
  // A second escaping would turn &lt; into &amp;lt;. The name is in upper case but the entity is
  // not, as H&LT;W would not be valid markup.
  EXPECT_NE(t.find("<StatVariable text=\"H&lt;W\" outitem=\"h&lt;w\""), std::string::npos) << t;
  // Both columns belong to one data set here, and the value then carries no eventid.
  EXPECT_NE(t.find("<v value=\"a&amp;b\"/>"), std::string::npos) << t;
}

TEST_F(ViewTest, UserFormatsAreEmittedOnce) {
  build("a\n1\n", {{"a", 0}});
  mh::registerUserFormat("SEXF");
  // The column's format has a width and a period, SEXF8., while the format element is expected to
  // carry the registered name SEXF alone.
  column(0)->format = mh::internText(nullptr, "SEXF8.");
  ASSERT_EQ(render(makeView()), 0);
  const std::string t = text();
  EXPECT_EQ(count(t, "<format text=\"SEXF\"/>"), 1u) << t;
  EXPECT_NE(t.find("format=\"SEXF8.\""), std::string::npos);
}

}  // namespace
