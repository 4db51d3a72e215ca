// The markup document: nesting, self-closed elements, value events, escaping, the file it
// writes, and the statuses of an unmatched end and of a close with elements open.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/atoms.h"
#include "host/item_events.h"
#include "minihost/objects/objects.h"
#include "minihost/output/markup.h"
#include "minihost/session.h"

namespace {

// Builds markup documents event by event and compares the text or the file that results. An event
// opens an element, the same event with A_FINISH ends it, and method 494 closes the document,
// after which further events are refused. Elements must end in the reverse order of their starts;
// some are self-closed by their name or by a flag and need no end. The last test runs without a
// document and compares the table of self-closed names with the module's sources.
class MarkupTest : public ::testing::Test {
 protected:
  void SetUp() override { session_ = std::make_unique<mh::Session>(); }
  void TearDown() override { session_.reset(); }
  qov::MemoryPool* pool() { return session_->root().pool().record(); }
  // The name goes first, under id 0, and the further records follow in the caller's order. The
  // list is local, so whatever the call writes into it is lost and only the status comes back.
  int32_t start(qov::HostObject* d, const std::string& name, std::vector<qov::pblk> more = {}) {
    std::vector<qov::pblk> a{qov::pbString(0, name.data(), static_cast<int32_t>(name.size()))};
    a.insert(a.end(), more.begin(), more.end());
    return mh::callMethod(d, nullptr, qov::M_SENDEVENT, static_cast<int32_t>(a.size()), a.data());
  }
  int32_t end(qov::HostObject* d, const std::string& name) { return start(d, name, {qov::pbInt32(qov::A_FINISH, 1)}); }
  int32_t close(qov::HostObject* d) { return mh::callMethod(d, nullptr, 494, 0, nullptr); }
  std::unique_ptr<mh::Session> session_;
};

TEST_F(MarkupTest, WritesNestedSelfClosedAndValueEvents) {
  qov::HostObject* d = mh::makeMarkupDocument(pool(), "", "UTF-8");
  ASSERT_NE(d, nullptr);
  qov::HostObject* bag = nullptr;
  ASSERT_EQ(mh::createObject("collection", "AssociativeArray", pool(), &bag), 0);
  // An entry is added as a key followed by its value. It comes out as width="640" on the element,
  // after eventid.
  qov::pblk e[2] = {qov::pbString(0, "width", 5), qov::pbString(0, "640", 3)};
  ASSERT_EQ(mh::callMethod(bag, nullptr, qov::M_ADD, 2, e), 0);
  // This element closes itself because of its name, StatPlain below because of A_EMPTYELEM.
  // StatLayout has neither and stays open until its end event, so what comes between is written
  // inside it.
  EXPECT_EQ(start(d, "StatInitLists"), 0);
  EXPECT_EQ(start(d, "StatLayout", {qov::pbString(qov::A_EVENTID, "id1", 3), qov::pbObject(qov::A_ATTRBAG, bag)}), 0);
  EXPECT_EQ(start(d, "StatPlain", {qov::pbInt32(qov::A_EMPTYELEM, 1)}), 0);
  // A value event has the number 165 in its first record where other events have a name, and is
  // written as a v element. The < in its value is escaped on the way.
  qov::pblk value[3] = {qov::pbInt32(0, 165), qov::pbString(qov::A_EVENTID, "", 0), qov::pbString(qov::A_VALUE, "a<b", 3)};
  EXPECT_EQ(mh::callMethod(d, nullptr, qov::M_SENDEVENT, 3, value), 0);
  // The v element was already closed when it was written, so its end adds no text, yet it is
  // accepted and not reported as unmatched.
  qov::pblk value_end[3] = {qov::pbInt32(0, 165), qov::pbString(qov::A_EVENTID, "", 0), qov::pbInt32(qov::A_FINISH, 1)};
  EXPECT_EQ(mh::callMethod(d, nullptr, qov::M_SENDEVENT, 3, value_end), 0);
  EXPECT_EQ(end(d, "StatLayout"), 0);
  EXPECT_EQ(close(d), 0);
  EXPECT_EQ(mh::markupText(d),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<statgraph>\n"
            "  <StatInitLists/>\n"
            "  <StatLayout eventid=\"id1\" width=\"640\">\n"
            "    <StatPlain/>\n"
            "    <v value=\"a&lt;b\"/>\n"
            "  </StatLayout>\n"
            "</statgraph>\n");
  EXPECT_NE(start(d, "Late"), 0);  // nothing after close
}

TEST_F(MarkupTest, TextsTheModuleEscapedAreWrittenOnce) {
  qov::HostObject* d = mh::makeMarkupDocument(pool(), "", "UTF-8");
  // An & that begins a complete reference such as &lt; or &#38; is kept, while any other & is
  // escaped. R&D therefore becomes R&amp;D, and &lt without its semicolon becomes &amp;lt.
  const struct {
    const char* sent;
    const char* written;
  } kCases[] = {{"a&lt;b &amp; &#38;", "a&lt;b &amp; &#38;"}, {"a<b", "a&lt;b"}, {"R&D", "R&amp;D"},
                {"&lt", "&amp;lt"}, {"say \"x\"", "say &quot;x&quot;"}};
  // All cases go into one document as sibling elements, so each must close itself or the next
  // would be nested in it.
  for (const auto& c : kCases)
    EXPECT_EQ(start(d, "E", {qov::pbString(qov::A_TEXT, c.sent, static_cast<int32_t>(std::strlen(c.sent))),
                             qov::pbInt32(qov::A_EMPTYELEM, 1)}),
              0);
  close(d);
  const std::string t = mh::markupText(d);
  // The search text runs from the opening of the tag to its end, so a value with extra or missing
  // characters cannot match.
  for (const auto& c : kCases) EXPECT_NE(t.find(std::string("<E text=\"") + c.written + "\"/>"), std::string::npos) << t;
}

TEST_F(MarkupTest, UnmatchedEndAndCloseWithOpenElementsAreStatuses) {
  qov::HostObject* d = mh::makeMarkupDocument(pool(), "", "UTF-8");
  // The refused end does no lasting harm: the same document accepts the two starts that follow.
  EXPECT_EQ(end(d, "StatLayout"), mh::kMarkupUnbalanced);
  EXPECT_EQ(start(d, "A"), 0);
  EXPECT_EQ(start(d, "B"), 0);
  // An end must name the innermost open element. The refusal closes nothing, which is why both B
  // and A are still open at the close.
  EXPECT_EQ(end(d, "A"), mh::kMarkupUnbalanced);  // B is the open one
  EXPECT_EQ(close(d), mh::kMarkupOpenAtClose);
  const std::string t = mh::markupText(d);  // still well-formed: B and A ended for it
  EXPECT_NE(t.find("    </B>\n  </A>\n</statgraph>\n"), std::string::npos) << t;
}

TEST_F(MarkupTest, EscapesMarkupAndControlCharacters) {
  EXPECT_EQ(mh::escapeDocumentText("<&\"'>"), "&lt;&amp;&quot;&apos;&gt;");
  // The literal is split after \x01 because the b would otherwise be read as another hex digit.
  // Tab, line feed and carriage return pass unchanged, and the other two control characters become
  // question marks.
  EXPECT_EQ(mh::escapeDocumentText(std::string("a\x01" "b\tc\nd\re\x1f", 10)), "a?b\tc\nd\re?");
  qov::HostObject* d = mh::makeMarkupDocument(pool(), "", "UTF-8");
  qov::pblk a[3] = {qov::pbString(0, "x<\x02", 3), qov::pbInt32(442, 1), qov::pbInt32(917, 0)};
  ASSERT_EQ(mh::callMethod(d, nullptr, qov::M_ESCAPETEXT, 3, a), 0);
  // The escaped text does not come back in the records of the call; the document keeps it, and it
  // is read as attribute 915.
  qov::pblk r = qov::pbString(915, nullptr, 0);
  ASSERT_EQ(mh::getAttrs(d, 1, &r), 0);
  EXPECT_EQ(mh::valueText(r), "x&lt;?");
  qov::pblk tags = qov::pbObject(qov::A_TAGSET, nullptr);
  ASSERT_EQ(mh::getAttrs(d, 1, &tags), 0);
  ASSERT_NE(tags.value.p, nullptr);
  qov::pblk key = qov::pbString(0, "linepatternmap", 14);
  qov::pblk out = qov::pbObject(0, nullptr);
  qov::pblk q[2] = {key, out};
  // Only the status is checked: the tagset must accept the key, whatever object it answers with.
  EXPECT_EQ(mh::callMethod(static_cast<qov::HostObject*>(tags.value.p), nullptr, 176, 2, q), 0);
}

TEST_F(MarkupTest, WritesTheFileFromTheFirstEvent) {
  const std::string path = ::testing::TempDir() + "markup_test.xml";
  // A file left by an earlier run would fail the check below that creating the document writes no
  // file.
  std::remove(path.c_str());
  // No encoding is passed, and the header expected below then names ISO-8859-1.
  qov::HostObject* d = mh::makeMarkupDocument(pool(), path);
  EXPECT_FALSE(std::ifstream(path).good());  // nothing yet
  // This name is not self-closed, so even with nothing inside it the element gets a start tag and
  // an end tag on separate lines.
  ASSERT_EQ(start(d, "StatGraphView"), 0);
  ASSERT_EQ(end(d, "StatGraphView"), 0);
  ASSERT_EQ(close(d), 0);
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<statgraph>\n  <StatGraphView>\n"
                     "  </StatGraphView>\n</statgraph>\n");
  std::remove(path.c_str());
}

// Every element name the module's sources send as an item ("...Item", "...item") is in the
// table of self-closed events.
TEST(ItemEventTable, HoldsEveryItemNameTheModuleSends) {
  for (const char* dir : {"/xob/core", "/xob/statements", "/xob/views"}) {
    // With -h and -o grep prints just the quoted names, one to a line and without file names, and
    // sort -u drops the repeats.
    std::string cmd = std::string("grep -rhoE '\"(Stat|stat)[A-Za-z]*(Item|item)\"' ") + QOV_SOURCE_DIR + dir +
                      " 2>/dev/null | sort -u";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::string n(line);
      // Takes the text between the quotes and drops the line end. For "StatItem" the closing quote
      // is at 9, so 8 characters are taken from position 1.
      n = n.substr(1, n.find('"', 1) - 1);
      if (n == "StatLegendItem" || n == "StatEntryItem") continue;  // elements with children
      EXPECT_TRUE(qov::isSelfClosedEvent(n)) << n;
    }
    pclose(p);
  }
}

}  // namespace
