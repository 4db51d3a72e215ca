// The data object built from a CSV data set, the graphics options read from the session
// options, and the gendoc destination's output and image-format objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/atoms.h"
#include "host/output.h"
#include "minihost/objects/objects.h"
#include "minihost/output/destination.h"
#include "minihost/output/markup.h"
#include "minihost/session.h"

namespace {

// Checks the output side of minihost in one process: the data object, the graphics options, the
// gendoc destination, the view's host part and the font registry. Each test gets a new session,
// and the objects it makes come from the pool of that session's root. Questions go out as arrays
// of pblk records: the test fills in an id and a starting value, getAttrs or callMethod writes the
// answer into the same record, and the returned status is checked before an answer is read.
class DestinationTest : public ::testing::Test {
 protected:
  void SetUp() override { session_ = std::make_unique<mh::Session>(); }
  void TearDown() override { session_.reset(); }
  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  std::unique_ptr<mh::Session> session_;
};

TEST_F(DestinationTest, DataObjectDescribesTheColumns) {
  mh::CsvData csv;
  ASSERT_EQ(mh::parseCsv("Name,Height\nAl,69\nBo,56.5\n", &csv), "");
  qov::HostObject* d = mh::makeDataObject(pool(), csv);
  ASSERT_NE(d, nullptr);
  // The numeric records start at 0, so the 2 and the 10 expected below cannot come from a record
  // the call left alone.
  qov::pblk a[4] = {qov::pbObject(311, nullptr), qov::pbInt32(330, 0), qov::pbPtr(331, qov::PBT_RECORD, nullptr),
                    qov::pbInt32(335, 0)};
  ASSERT_EQ(mh::getAttrs(d, 4, a), 0);
  EXPECT_NE(a[0].value.p, nullptr);
  EXPECT_EQ(a[1].value.i32, 2);
  // Name is 2 bytes wide, the length of Al and Bo, and Height is a double of 8 bytes.
  EXPECT_EQ(a[3].value.i32, 10);  // 2 + 8
  auto* v = static_cast<const qov::VariableRecord*>(a[2].value.p);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(mh::textOf(v->name), "Name");
  EXPECT_EQ(v->type, qov::kVarChar);
  EXPECT_EQ(v->length, 2);
  EXPECT_EQ(v->format, nullptr);
  // A column without a format has a null format pointer and the width -1, not 0.
  EXPECT_EQ(v->format_width, -1);
  ASSERT_NE(v->next, nullptr);
  EXPECT_EQ(mh::textOf(v->next->name), "Height");
  EXPECT_EQ(v->next->type, qov::kVarDouble);
  // Height follows the 2 bytes of Name with no padding, so code that reads the double cannot count
  // on an aligned address.
  EXPECT_EQ(v->next->offset, 2);
  EXPECT_EQ(v->next->next, nullptr);
  qov::pblk nobs = qov::pbString(0, "___NOBS___", 10);
  qov::pblk out = qov::pbInt32(0, 0);
  // The array holds copies of nobs and out, so the answer is read from q[1] and out itself stays
  // 0. The 2 is the number of data rows, without the header line.
  qov::pblk q[2] = {nobs, out};
  EXPECT_EQ(mh::callMethod(v->props, nullptr, 175, 2, q), 0);
  EXPECT_EQ(q[1].value.i32, 2);
}

TEST_F(DestinationTest, GraphicsOptionsFromTheSessionOptions) {
  // Made before any option is set. An unset size or resolution is negative, while an unset format
  // has length 0.
  auto unset = mh::makeOutputSetup();
  EXPECT_LT(unset->gopts.width.value, 0);
  EXPECT_LT(unset->gopts.height.value, 0);
  EXPECT_LT(unset->gopts.dpi, 0);
  EXPECT_EQ(unset->gopts.outputfmt_len, 0);
  // The pointer leads back into the same setup object, so the setup has to outlive every use of
  // its octx.
  EXPECT_EQ(unset->octx.gopts, &unset->gopts);
  auto& o = session_->options();
  o.setText("OUTPUTFMT", 0, "png");
  o.setText("WIDTH", 0, "6.4in");
  o.setText("HEIGHT", 0, "480px");
  o.setNumber("DPI", 0, 150);
  o.setNumber("IMAGEMAP", 0, 1);
  // A second setup is made because makeOutputSetup takes no argument and picks up the session's
  // options as they stand at the call.
  auto s = mh::makeOutputSetup();
  // The text is taken with its length, not up to a closing 0, and png has become upper case.
  EXPECT_EQ(std::string(s->gopts.outputfmt, s->gopts.outputfmt_len), "PNG");
  // The number and its unit are kept apart: 6.4in stays 6.4 with the inch unit and is not turned
  // into pixels here.
  EXPECT_EQ(s->gopts.width.value, 6.4);
  EXPECT_EQ(s->gopts.width.unit, qov::kUnitIn);
  EXPECT_EQ(s->gopts.height.unit, qov::kUnitPx);
  EXPECT_EQ(s->gopts.dpi, 150);
  EXPECT_EQ(s->gopts.imagemap, 1);
  qov::SizeRecord r;
  // The first text has no number and the second has a number with an unknown unit; both are
  // refused.
  EXPECT_FALSE(mh::parseSizeOption("wide", &r));
  EXPECT_FALSE(mh::parseSizeOption("3furlongs", &r));
}

TEST_F(DestinationTest, GendocOutputAndImageFormatObjects) {
  qov::HostObject* out = nullptr;
  EXPECT_EQ(mh::makeDestination(pool(), "nosuch", "g", nullptr, "x.xml", &out), mh::kUnknownDestination);
  const std::string path = ::testing::TempDir() + "destination_test.xml";
  // A file left by an earlier run must not be taken for this run's output when the text is
  // compared at the end.
  std::remove(path.c_str());
  ASSERT_EQ(mh::makeDestination(pool(), "gendoc", "scatter", nullptr, path, &out), 0);
  qov::pblk a[5] = {qov::pbString(528, nullptr, 0), qov::pbString(2752, nullptr, 0), qov::pbDouble(3351, 0),
                    qov::pbObject(765, nullptr), qov::pbObject(3334, nullptr)};
  ASSERT_EQ(mh::getAttrs(out, 5, a), 0);
  EXPECT_EQ(mh::valueText(a[0]), "GENDOC");
  EXPECT_EQ(mh::valueText(a[1]), "scatter");
  EXPECT_EQ(a[2].value.d, 96);
  EXPECT_EQ(a[4].status, qov::PBS_NOTSET);  // no document until the view stores one
  auto* fmt = static_cast<qov::HostObject*>(a[3].value.p);
  ASSERT_NE(fmt, nullptr);
  // The middle record starts at -1 because the expected answer is 0, which an untouched record
  // would otherwise match. The object answered in f[0] is needed again below, to create the
  // document.
  qov::pblk f[3] = {qov::pbObject(907, nullptr), qov::pbInt32(2914, -1), qov::pbInt32(3695, 0)};
  ASSERT_EQ(mh::getAttrs(fmt, 3, f), 0);
  EXPECT_EQ(f[1].value.i32, 0);
  EXPECT_EQ(f[2].value.i32, 1);
  // The first two records carry the size in and the last two take the answer as doubles. 640 by
  // 480 comes back unscaled.
  qov::pblk size[4] = {qov::pbInt32(5008, 640), qov::pbInt32(5009, 480), qov::pbDouble(278, 0), qov::pbDouble(924, 0)};
  ASSERT_EQ(mh::callMethod(out, nullptr, 5007, 4, size), 0);
  EXPECT_EQ(size[2].value.d, 640);
  EXPECT_EQ(size[3].value.d, 480);
  // The document created as the view creates it writes into the sink's file.
  qov::HostObject* doc = nullptr;
  // The first text becomes the name of the root element and the second the encoding in the XML
  // header. f[0] is passed on with its id and ties the document to the file the destination was
  // given.
  qov::pblk init[3] = {qov::pbString(103, "statgraph", 9), qov::pbString(2578, "UTF-8", 5), f[0]};
  ASSERT_EQ(mh::createObject("markup", "document", pool(), &doc, 3, init), 0);
  qov::pblk ev = qov::pbString(0, "StatInitLists", 13);
  ASSERT_EQ(mh::callMethod(doc, nullptr, qov::M_SENDEVENT, 1, &ev), 0);
  // The close writes the end tag of the root, so the file is read only after it.
  ASSERT_EQ(mh::callMethod(doc, nullptr, 494, 0, nullptr), 0);
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<statgraph>\n  <StatInitLists/>\n</statgraph>\n");
  std::remove(path.c_str());
}

}  // namespace

namespace {

TEST_F(DestinationTest, ViewHostPartSetupAndAttach) {
  qov::HostObject* v = nullptr;
  ASSERT_EQ(mh::createObject("YRD", "VIEW", pool(), &v), 0);
  auto setup = mh::makeOutputSetup();
  uint32_t trace = 1;
  qov::HostObject* out = nullptr;
  ASSERT_EQ(mh::makeDestination(pool(), "gendoc", "g", nullptr, "unused.xml", &out), 0);
  // The fields not set here stay null, among them yrd_octx, which the view's own record must
  // nevertheless hold afterwards, equal to octx.
  qov::ViewHostPart part{};
  part.trace = &trace;
  part.octx = &setup->octx;
  ASSERT_TRUE(mh::fillViewHostPart(v, part));
  const qov::ViewHostPart* p = mh::viewHostPart(v);
  EXPECT_EQ(p->yrd_octx, &setup->octx);
  EXPECT_EQ(p->octx, &setup->octx);
  EXPECT_EQ(p->trace, &trace);
  EXPECT_EQ(mh::viewSetupArgs(v), nullptr);
  // Until method 733 is called the view has no setup arguments at all; after it, both records sent
  // are kept.
  qov::pblk args[2] = {qov::pbInt32(0, 7), qov::pbInt32(5, 9)};
  ASSERT_EQ(mh::callMethod(v, nullptr, 733, 2, args), 0);
  ASSERT_NE(mh::viewSetupArgs(v), nullptr);
  EXPECT_EQ(mh::viewSetupArgs(v)->size(), 2u);
  qov::pblk a = qov::pbObject(0, out);
  ASSERT_EQ(mh::callMethod(v, nullptr, 775, 1, &a), 0);
  // p was fetched before the output was attached and still shows it, so viewHostPart gives the
  // view's live record and not a snapshot.
  EXPECT_EQ(p->output, out);
  EXPECT_EQ(mh::destroyObject(v), 0);
  // The setup arguments go with the view: once it is destroyed, the lookup gives null again.
  EXPECT_EQ(mh::viewSetupArgs(v), nullptr);
  qov::HostObject* notview = mh::makeMarkupDocument(pool(), "");
  EXPECT_EQ(mh::viewHostPart(notview), nullptr);
}

}  // namespace

namespace mh {  // the registry services as minihost provides them
// These declarations are written by hand and must follow the definitions. A changed parameter type
// there shows up as a link error, not as a compile error.
int32_t xaaopen(const char* path, int32_t length, void** key);
int32_t xaaqkey(void* key);
int32_t xaaeval(void* key, int32_t index, char* name, int32_t name_cap, char* data, int32_t data_cap);
int32_t xaaclos(void* key);
}  // namespace mh

namespace {

TEST_F(DestinationTest, RegistryHoldsTheLogicalFonts) {
  void* key = nullptr;
  ASSERT_EQ(mh::xaaopen("yrd\\fonts", -1, &key), 0);
  ASSERT_EQ(mh::xaaqkey(key), 3);
  char name[255], data[255];
  // The order matters: the value at index i must have the name at i. The data is only checked for
  // not being empty, as the font family depends on the machine.
  const char* kNames[] = {"GraphDataFont", "GraphLabelFont", "GraphTitleFont"};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(mh::xaaeval(key, i, name, sizeof name, data, sizeof data), 0);
    EXPECT_STREQ(name, kNames[i]);
    EXPECT_GT(std::strlen(data), 0u);
  }
  // With three values the indexes run from 0 to 2, so index 3 gives a negative status.
  EXPECT_LT(mh::xaaeval(key, 3, name, sizeof name, data, sizeof data), 0);
  char small[5];
  // A name that does not fit still gives status 0, so a caller cannot tell from the status that it
  // was cut.
  ASSERT_EQ(mh::xaaeval(key, 0, small, sizeof small, data, sizeof data), 0);
  EXPECT_STREQ(small, "Grap");  // cut to the buffer, ended by 0
  EXPECT_EQ(mh::xaaclos(key), 0);
}

}  // namespace
