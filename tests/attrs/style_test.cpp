// Style references: recognised against the style, translated through the document's tag
// set, and the four helpers that take a reference or a literal.
#include "tests/attrs/attrs_fixture.h"

namespace {

// Adds a helper that runs the two steps of a translation in order: recognise the reference and
// measure its parts, then rewrite it through the tag set of the document.
class StyleRefsTest : public AttrsTest {
 protected:
  std::string translate(const std::string& ref, int32_t capacity = xob::kStyleRefCapacity, int32_t* rc = nullptr) {
    // Lengths of the element and attribute parts, filled by the recognition and handed on to the
    // transformation.
    int32_t el = 0, al = 0;
    isStyleElementOrAttr(ref.data(), static_cast<int32_t>(ref.size()), style, 1, &el, &al);
    // Without an attribute the whole text counts as the element: GraphDataDefault goes on with an
    // element length of 16.
    if (al == 0) el = static_cast<int32_t>(ref.size());
    // Has exactly the capacity that is announced to the call, so a write past it would leave the
    // vector.
    std::vector<char> out(static_cast<size_t>(capacity));
    // If the call does not set a length, this stays negative and the result reads as an empty
    // text.
    int32_t n = -1;
    int32_t r = transformStyleRefToV1(ref.data(), static_cast<int32_t>(ref.size()), el, al, nullptr, style, sink,
                                      out.data(), capacity, &n);
    if (rc) *rc = r;
    return std::string(out.data(), n > 0 ? n : 0);
  }
};

TEST_F(StyleRefsTest, Translations) {
  // The keys are in lower case although the references are not: GraphOutliers:color finds its
  // entry under graphoutliers.
  std::vector<std::pair<std::string, std::string>> elements = {
      {"graphdatatext", "GraphDataText"}, {"graphoutliers", "GraphOutlierMarker"}, {"graphwalls", "GraphWallFill"},
      {"graph", "Graph"}};
  // The second entry has a replacement of 120 characters, needed for the overflow case at the end
  // of this test.
  std::vector<std::pair<std::string, std::string>> attrs = {{"linethickness", "lineThickness"},
                                                            {"long", std::string(120, 'L')}};
  // Has to precede the translations, which read their maps from the tag set of this document.
  mh::setTagSet(sink, mh::makeTagSet(pool(), &elements, &attrs));
  // The attribute depends on the element: color becomes textColor, markerColor or fillColor, and
  // contrastcolor becomes altColor for GraphData2 but lineColor for Graph. Numbered GraphData
  // elements turn into GraphDataStyle without an entry in the map above. An unknown attribute
  // leaves the element and its colon, with nothing after it.
  struct Case {
    std::string ref, out;
  } cases[] = {
      {"GraphData2:ContrastColor", "GraphDataStyle2:altColor"},
      {"GraphData2:Color", "GraphDataStyle2:color"},
      {"GraphDataDefault", "GraphDataStyleDefault"},
      {"GraphDataText:color", "GraphDataText:textColor"},       // through the elementmap
      {"GraphOutliers:color", "GraphOutlierMarker:markerColor"},  // no attributemap lookup
      {"GraphWalls:contrastcolor", "GraphWallFill:fillColor"},
      {"Graph:color", "Graph:fillColor"},
      {"Graph:contrastcolor", "Graph:lineColor"},
      {"GraphData1:LineThickness", "GraphDataStyle1:lineThickness"},
      {"GraphData1:nosuch", "GraphDataStyle1:"},
  };
  for (const Case& c : cases) {
    std::string ref = c.ref;
    EXPECT_EQ(translate(ref), c.out) << c.ref;
    EXPECT_EQ(ref, c.ref);  // the caller's text is not changed
  }
  // A translation that does not fit the caller's buffer is not made.
  int32_t rc = 0;
  // "GraphDataStyle1:" has 16 characters and the replacement 120, so 136 would be needed where 112
  // are allowed.
  EXPECT_EQ(translate("GraphData1:long", 112, &rc), "");
  EXPECT_EQ(rc, xob::kStyleRefTooLong);
  // The helper turns the failed translation into a warning and returns 0, adding nothing to the
  // bag.
  EXPECT_EQ(addStyleElemAttrAttribute(bag, "c", 1, key("GraphData1:long"), nullptr, style, sink), 0);
  EXPECT_EQ(warnings(), "1000: GraphData1:long|C\n");
  EXPECT_EQ(entries(), "");
}

// A missing element map is not an error for the caller: the code is 0, the text is empty, and the
// notice goes to the session log rather than to the numbered warnings.
TEST_F(StyleRefsTest, TagSetWithoutAMap) {
  std::vector<std::pair<std::string, std::string>> attrs = {{"x", "y"}};
  mh::setTagSet(sink, mh::makeTagSet(pool(), nullptr, &attrs));
  int32_t rc = -1;
  EXPECT_EQ(translate("GraphData1:color", 112, &rc), "");
  EXPECT_EQ(rc, 0);
  // Stops the test if the log is empty, since back() on an empty container is undefined.
  ASSERT_FALSE(mh::sessionLog().entries().empty());
  EXPECT_EQ(mh::sessionLog().entries().back().status, xob::kNoStyleMap);
  EXPECT_EQ(mh::sessionLog().entries().back().text, "WARNING: No style elementmap found in tagset.");
}

TEST_F(StyleRefsTest, ColoursAndHelpers) {
  // Room for "#" and six digits without a terminating zero, so the text has to be built with the
  // returned length.
  char color[7];
  int32_t n = 0;
  // Three spellings are accepted: a colour name, CX with six hex digits, and # with six hex
  // digits. They all come out as # with upper-case digits, so CX00ff7f gives #00FF7F.
  struct Colour {
    const char* text;
    int32_t ok;
    const char* out;
  } colours[] = {{"red", 1, "#FF0000"}, {"CX00ff7f", 1, "#00FF7F"}, {"#0a0B0c", 1, "#0A0B0C"},
                 {"FOREGROUND", 0, ""}, {"notacolor", 0, ""},       {"", 0, ""}};
  for (const Colour& c : colours) {
    EXPECT_EQ(isValidColor(c.text, static_cast<int32_t>(std::strlen(c.text)), nullptr, color, &n), c.ok) << c.text;
    EXPECT_EQ(std::string(color, c.ok ? n : 0), c.out) << c.text;
  }
  enum Helper { Color, StyleRef, ElemAttr, SeaPixels, SeaPoints };
  // Gives the helpers one signature. The two Sea entries call the same function and differ in one
  // flag, 0 for pixels and 1 for points.
  auto call = [&](Helper h, qov::Skey k) {
    switch (h) {
      case Color: return addColorStyleRefAttribute(bag, "c", 1, k, nullptr, style, sink);
      case StyleRef: return addStyleRefAttribute(bag, "c", 1, k, nullptr, style, sink);
      case ElemAttr: return addStyleElemAttrAttribute(bag, "c", 1, k, nullptr, style, sink);
      case SeaPixels: return addSEALengthAttribute(bag, "c", 1, sink, nullptr, style, 96, 0, 480, k);
      case SeaPoints: return addSEALengthAttribute(bag, "c", 1, sink, nullptr, style, 96, 1, 480, k);
    }
    return -1;
  };
  // The helpers fall back differently when the element is unknown. The colour helper tries the
  // text as a colour and gives warning 875, the size helper tries it as a size, gives 794 and
  // returns 1, and addStyleRefAttribute gives 824. That last one takes an element without an
  // attribute: a bare trailing colon is dropped, a full reference is refused. For the literal red,
  // addStyleElemAttrAttribute returns 1 without any warning.
  struct Case {
    Helper helper;
    const char* value;
    int32_t rc;
    std::string entries, warnings;
  } cases[] = {
      {Color, "GraphData3:color", 0, "c=GraphDataStyle3:color\n", ""},
      {Color, "blue", 0, "c=#0000FF\n", ""},
      {Color, "foreground", 0, "", "875: C|foreground\n"},     // kind "c"
      {Color, "Nostyle:color", 0, "", "875: C|Nostyle:color\n"},  // no such element: a colour
      {StyleRef, "GraphData1:color", 0, "", "824: GraphData1:color|C\n"},
      {StyleRef, "GraphData1", 0, "c=GraphDataStyle1\n", ""},
      {StyleRef, "GraphData1:", 0, "c=GraphDataStyle1\n", ""},
      {StyleRef, "Nostyle", 0, "", "824: Nostyle|C\n"},
      {ElemAttr, "red", 1, "", ""},
      {SeaPixels, "GraphData1:linethickness", 0, "c=GraphDataStyle1:lineThickness\n", ""},
      {SeaPoints, "12", 0, "c=12\n", ""},
      {SeaPixels, "Foo:bar", 1, "", "794: C|Foo:bar\n"},  // no such element: a size
  };
  for (const Case& c : cases) {
    // The rows share one attribute name, so an entry left by the row before could pass for the
    // result of this one.
    reset();
    EXPECT_EQ(call(c.helper, key(c.value)), c.rc) << c.value;
    EXPECT_EQ(entries(), c.entries) << c.value;
    EXPECT_EQ(warnings(), c.warnings) << c.value;
  }
}

}  // namespace
