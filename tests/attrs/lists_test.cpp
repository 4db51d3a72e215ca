// The list-to-event writers: one item event per accepted item, in token order, with the
// warnings of refused items; and every writer ends on every prefix of a hostile text.
#include <functional>

#include "tests/attrs/attrs_fixture.h"

namespace {

// Adds nothing to the shared fixture; it gives these tests a suite of their own. The first two
// tests compare exact events, the last one just asks that the readers come to an end.
class ListEventsTest : public AttrsTest {};

TEST_F(ListEventsTest, TextWriters) {
  struct Case {
    const char* what;
    // The writers differ in their extra arguments, so a lambda binds those and leaves the key,
    // which the loop makes from the text after its reset.
    std::function<int32_t(qov::Skey)> call;
    const char* text;
    std::string events;
    std::string warnings;
  };
  const char* I = "item";
  // How a bad item ends differs by writer. The number lists stop at it: "1 2 x 4" keeps the events
  // for 1 and 2, warns with the whole text and does not reach 4. The colour list warns about
  // nocolor and goes on to the next token. An empty quoted text becomes a blank marked
  // ___EMPTY___, while a trailing blank yields one more item with empty text. A kpi sign is held
  // for the number after it, so "<" alone gives no event.
  const Case cases[] = {
      {"str", [&](qov::Skey k) { return strListToEvents(k, I, 4, nullptr, 0, sink); }, "red 'dark blue' ''",
       "element item TEXT=\"red\" VALUE=\"OK\"\nelement item TEXT=\"dark blue\" VALUE=\"OK\"\n"
       "element item TEXT=\" \" VALUE=\"___EMPTY___\"\n",
       ""},
      {"str markup", [&](qov::Skey k) { return strListToEvents(k, I, 4, nullptr, 0, sink); }, "a<b c",
       "element item TEXT=\"a&lt;b\" VALUE=\"OK\"\nelement item TEXT=\"c\" VALUE=\"OK\"\n", ""},
      {"str trailing blank", [&](qov::Skey k) { return strListToEvents(k, I, 4, nullptr, 0, sink); }, "a ",
       "element item TEXT=\"a\" VALUE=\"OK\"\nelement item TEXT=\"\" VALUE=\"OK\"\n", ""},
      {"nvp", [&](qov::Skey k) { return strNVPListToEvents(k, I, 4, nullptr, 0, sink); }, "x=1 y='a b'",
       "element item TEXT=\"x\" VALUE=\"1\"\nelement item TEXT=\"y\" VALUE=\"a b\"\n", ""},
      {"nvp markup", [&](qov::Skey k) { return strNVPListToEvents(k, I, 4, nullptr, 0, sink); }, "<x=&",
       "element item TEXT=\"&lt;x\" VALUE=\"&amp;\"\n", ""},
      {"keywords", [&](qov::Skey k) { return strKeyWordListToEvents(k, I, 4, nullptr, 0, sink); }, "a 'b c' <",
       "element item TEXT=\"a\" KIND=\"Keyword\"\nelement item TEXT=\"b c \" KIND=\"String\"\n"
       "element item TEXT=\"&lt;\" KIND=\"Keyword\"\n",
       ""},
      {"kpi", [&](qov::Skey k) { return kpiBoundsListToEvents(k, I, 4, nullptr, 0, sink); }, "< 10 > 20 30",
       "element item TEXT=\"10\" KIND=\"&lt;\"\nelement item TEXT=\"20\" KIND=\"&gt;\"\n"
       "element item TEXT=\"30\" KIND=\" \"\n",
       ""},
      {"kpi prefix alone", [&](qov::Skey k) { return kpiBoundsListToEvents(k, I, 4, nullptr, 0, sink); }, "<", "",
       ""},
      {"numbers", [&](qov::Skey k) { return strNumListToEvents(k, I, 4, 0, "VALUES", 6, nullptr, 0, sink); },
       "1 2 x 4", "element item TEXT=\"1\"\nelement item TEXT=\"2\"\n", "878: VALUES|1 2 x 4\n"},
      {"numbers quoted", [&](qov::Skey k) { return strNumListToEvents(k, I, 4, 0, "V", 1, nullptr, 0, sink); },
       "1 '' '2'", "element item TEXT=\"1\"\n", "878: V|1 '' '2'\n"},
      {"missing refused", [&](qov::Skey k) { return strNumListToEvents(k, I, 4, 0, "V", 1, nullptr, 0, sink); },
       ". 1", "", "878: V|. 1\n"},
      {"missing allowed", [&](qov::Skey k) { return strNumListToEvents(k, I, 4, 1, "V", 1, nullptr, 0, sink); },
       ". 1", "element item TEXT=\".\"\nelement item TEXT=\"1\"\n", ""},
      {"min max", [&](qov::Skey k) { return strMinMaxNumListToEvents(k, I, 4, 0, "V", 1, nullptr, 0, sink); },
       "min 5 Max", "element item TEXT=\"MIN\"\nelement item TEXT=\"5\"\nelement item TEXT=\"MAX\"\n", ""},
      {"colors", [&](qov::Skey k) { return colorListToEvents(k, I, 4, "DATACOLORS", 10, nullptr, style, 0, sink); },
       "red nocolor GraphData1:color Nostyle:color cx00ff00",
       "element item TEXT=\"#FF0000\"\nelement item TEXT=\"GraphDataStyle1:color\"\n"
       "element item TEXT=\"#00FF00\"\n",
       "875: DATACOLORS|nocolor\n1000: Nostyle:color|DATACOLORS\n"},
      {"style attrs", [&](qov::Skey k) {
         // The literal dash goes through unchanged and a known reference is translated in both
         // halves, GraphData2:linestyle to GraphDataStyle2:linePattern. The unknown Foo:bar costs
         // a warning and its own event, nothing more.
         return styleElemAttrListToEvents(k, I, 4, "PATTERNS", 8, nullptr, style, 0, sink);
       }, "dash GraphData2:linestyle Foo:bar",
       "element item TEXT=\"dash\"\nelement item TEXT=\"GraphDataStyle2:linePattern\"\n",
       "1000: Foo:bar|PATTERNS\n"},
  };
  for (const Case& c : cases) {
    // Events and warnings are compared as whole texts, so the previous row must leave nothing
    // behind.
    reset();
    // The return code is 0 for refused items too; the warnings checked below are what reports
    // them.
    EXPECT_EQ(c.call(key(c.text)), 0) << c.what;
    EXPECT_EQ(events(), c.events) << c.what;
    EXPECT_EQ(warnings(), c.warnings) << c.what;
  }
}

// Four names cover the outcomes: Height is a column, C1 a constant, DYN a dynamic variable leading
// to the column Weight, and nosuch is unknown. The two that end at a column are accepted.
TEST_F(ListEventsTest, VariableItemsAndTheirMaps) {
  qov::HostObject* list = make("List");
  qov::HostObject* store = mh::makeSymbolStore(pool());
  // A dynamic variable whose value names a column.
  ASSERT_EQ(mh::setSymbolValue(store, key("DYN"), qov::pbSkey(0, key("Weight"))), 0);
  for (const char* n : {"Height", "C1", "DYN", "nosuch"}) {
    qov::pblk it = qov::pbSkey(qov::A_ITEM, key(n));
    ASSERT_EQ(mh::callMethod(list, nullptr, qov::M_ADD, 1, &it), 0);
  }
  // The call fills both containers: the list takes the accepted items, the map takes their names
  // and positions.
  qov::HostObject* out_list = make("List");
  qov::HostObject* out_map = make("AssociativeArray");
  int32_t count = 0;
  // The stores are passed as an array with its length, here 1.
  qov::HostObject* stores[] = {store};
  EXPECT_EQ(scriptVarListItems(list, stores, 1, nullptr, table, sink, 0, 1, out_list, out_map, &count, "V", 1), 0);
  // DYN appears as WEIGHT, the column it leads to, not under its own name.
  EXPECT_EQ(events(), "empty V VALUE=\"HEIGHT\"\nempty V VALUE=\"WEIGHT\"\n");
  // Counts the accepted items, not the four that were offered.
  EXPECT_EQ(count, 2);
  // The map gives the zero-based position in the input list, and skipped items still take up a
  // position: Weight came from DYN, the third item, hence 2 and not 1. Its keys keep the column's
  // spelling, unlike the events.
  EXPECT_EQ(entries(out_map), "Height=0\nWeight=2\n");
  // The record names the attribute to read, and getAttrs puts the count into its value.
  qov::pblk n = qov::pbInt32(qov::A_COUNT, 0);
  ASSERT_EQ(mh::getAttrs(out_list, 1, &n), 0);
  EXPECT_EQ(n.value.i32, 2);
}

// Every prefix of a text of quotes, blanks, "=", "<", ">" and units: each writer and token
// reader ends, and nothing reads outside the text (the sanitizers watch).
TEST_F(ListEventsTest, EveryPrefixEnds) {
  // Ends inside an unclosed quote and mixes closed, empty and stray quotes with signs, units and a
  // style reference, so that the cuts fall in the middle of all these forms.
  const std::string hostile = "a 'b c' \"d\" = x= =y '' \"\" < 10 > 20pt 5 px 3% MIN 'open GraphData1:color \"";
  // Runs from 0 up to and including the full length, so the empty text and the whole text are both
  // tried.
  for (size_t n = 0; n <= hostile.size(); ++n) {
    // The token readers below point into this copy, so it has to outlive their loop.
    std::string t = hostile.substr(0, n);
    qov::Skey k = key(t);
    reset();
    // The results of the writers are ignored on purpose: many prefixes are rightly refused, and
    // what counts here is that the call returns.
    strListToEvents(k, "i", 1, nullptr, 28, sink);
    strNVPListToEvents(k, "i", 1, nullptr, 0, sink);
    strKeyWordListToEvents(k, "i", 1, nullptr, 0, sink);
    kpiBoundsListToEvents(k, "i", 1, nullptr, 0, sink);
    colorListToEvents(k, "i", 1, "O", 1, nullptr, style, 0, sink);
    styleElemAttrListToEvents(k, "i", 1, "O", 1, nullptr, style, 0, sink);
    strNumListToEvents(k, "i", 1, 1, "O", 1, nullptr, 0, sink);
    strMinMaxNumListToEvents(k, "i", 1, 0, "O", 1, nullptr, 0, sink);
    addLengthListAttribute(bag, "w", 1, nullptr, 480, k, 96);
    addLengthAttribute(bag, "w", 1, nullptr, 0, 480, 96, k);
    addZPosNumListAttribute(bag, "w", 1, nullptr, k);
    addSEALengthAttribute(bag, "w", 1, sink, nullptr, style, 96, 1, 480, k);
    addColorStyleRefAttribute(bag, "c", 1, k, nullptr, style, sink);
    addStyleRefAttribute(bag, "c", 1, k, nullptr, style, sink);
    addStyleElemAttrAttribute(bag, "c", 1, k, nullptr, style, sink);
    // Reader 0 is stgGetNextToken, reader 1 is stgGetNextNameToken; both start again from the
    // beginning of the prefix.
    for (int reader = 0; reader < 2; ++reader) {
      const char* cur = t.data();
      int32_t left = static_cast<int32_t>(t.size());
      int steps = 0;
      // Allows two calls more than the text has characters, 5 for a text of 3. A reader that stops
      // advancing thus leaves the loop with text remaining and fails the check after it, instead
      // of hanging the test.
      while (left > 0 && steps++ <= static_cast<int>(t.size()) + 1) {
        const char* tok = nullptr;
        int32_t len = reader ? stgGetNextNameToken(&cur, &left, &tok) : stgGetNextToken(&cur, &left, &tok, nullptr);
        // Where the name reader finds no name, the general reader takes the next token so that the
        // loop moves on. The length stays 0, so the bound below then checks just where that token
        // starts.
        if (reader && len == 0) stgGetNextToken(&cur, &left, &tok, nullptr);
        // A negative length would make the end computed in the next check meaningless, so the test
        // stops here.
        ASSERT_GE(len, 0);
        ASSERT_LE(tok + len, t.data() + t.size());
      }
      // The remaining length may drop below 0 at the end of the text, so the check is not for
      // exactly 0.
      EXPECT_LE(left, 0) << "reader " << reader << " on [" << t << "]";
    }
  }
}

}  // namespace
