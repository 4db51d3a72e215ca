// The legend, legend item and entry classes: their vocabularies by kind, the texts of their
// items and the kinds a stored object may hold that the tables do not name.
#include "tests/statements/cases_fixture.h"

namespace {

using namespace stmt_test;

// Writes legend, legend item and entry objects and checks which texts appear in the result and
// which stay absent. Most tests hand table rows to run; a row gives the class, the stored kind,
// the option values, the expected texts, the forbidden texts and, for a failure, the expected
// status. Tests that need more than a row can say build the object first, change it and pass it to
// check. A value in quotes is a literal, while a bare one is a name.
class LegendsTest : public CaseTest {};

TEST_F(LegendsTest, LegendKindsChooseTheSubTypeAndTheNamesForm) {
  // Kind 2 turns the stored name into an attribute, 'xx' becoming axisname="xx", while kind 0
  // makes one item for each name and writes no axisname. In the kind 3 row a value count of 0 is
  // reported and its attribute left out, yet the element is still written.
  const Case cases[] = {
      {"StgLegend", 2, {{3418, "'xx'"}, {292, "'T'"}}, {"StatLegend TEXT=\"AxisLegend\"", "axisname=\"xx\"", "title=\"T\""},
       {"StatLegendGraphNameItem"}},
      {"StgLegend", 0, {{3418, "'a' 'b'"}},
       {"StatLegendGraphNameItem TEXT=\"a\"", "StatLegendGraphNameItem TEXT=\"b\"", "StatLegend TEXT=\"DiscreteLegend\""},
       {"axisname"}},
      {"StgLegend", 1, {{6131, "'c'"}, {3059, "'d'"}},
       {"StatLegendAdditionalNameItem TEXT=\"c\"", "StatLegendExcludeListItem TEXT=\"d\"", "TEXT=\"ContinuousLegend\""}, {}},
      {"StgLegend", 3, {integer(1620, 2), integer(3249, 0)},
       {"StatLegend TEXT=\"MergedLegend\"", "across=\"2\"", "VALUECOUNT=0 must be greater than 0"}, {"valuecount="}},
      {"StgLegend", 4, {}, {"element StatLegend TEXT=\"SizeLegend\"", "end StatLegend TEXT=\"SizeLegend\""}, {}},
  };
  for (const Case& c : cases) run(c);
}

// A stored kind that names no legend: the internal error with the unit, no element.
TEST_F(LegendsTest, AKindOutsideTheTableFailsWithNoElement) {
  // 5 is one past the highest kind written in the test above, -1 lies below the range and 99 far
  // beyond it.
  for (int32_t kind : {5, -1, 99}) {
    std::string all = run({"StgLegend", kind, {{3418, "'a'"}}, {"stglgnd"}, {"element StatLegend "}, qov::kInternal});
    // The list must hold exactly one status, so the failure is logged once and not again by a
    // caller.
    EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kInternal}) << kind << "\n" << all;
  }
}

TEST_F(LegendsTest, LegendItemLabelsAndTheStatementName) {
  textConstant("cname", "Constant text");
  // A quoted literal or a text constant becomes the label. The name height is a column in the
  // fixture's symbol table, so its row expects no label at all.
  const Case cases[] = {
      {"StgLegendItem", -1, {{296, "height"}, {577, "'A <b>'"}},
       {"element StatLegendItem", "text=\"A &lt;b&gt;\"", "The LegendItem statement"}, {"label="}},
      {"StgLegendItem", -1, {{296, "'Quoted'"}, {103, "marker"}}, {"type=\"marker\"", "label=\"Quoted\"", "LegendItem"}, {}},
      {"StgLegendItem", -1, {{296, "cname"}}, {"label=\"Constant text\"", "end StatLegendItem"}, {}},
  };
  for (const Case& c : cases) run(c);
  // The rows here list only texts, so the boolean is set on a finished object and check is given
  // that same object.
  HostObject* item = object({"StgLegendItem", -1, {}});
  flag(item, 6005, true);
  check({"StgLegendItem", -1, {}, {"filledoutlinedmarker=\"true\""}, {}}, item);
}

constexpr int16_t A_TEXTVALUE = 3424, A_ITEMTYPE = 4184, A_ROTATION = 3993;

TEST_F(LegendsTest, EntryTextsByKindAndItemType) {
  noValue("empty");
  textConstant("ctext", "From a constant");
  // With item type 3 the form of the value decides: the hex literal 'e282ac'x keeps its digits and
  // gets no symbol flag, the name alpha becomes ALPHA with unicodesymbol, and the malformed
  // '12zz'x leaves an empty text and a message. An item without a text still writes an empty
  // textvalue, whereas an entry of kind 0 leaves the attribute out.
  const Case cases[] = {
      // Items: type names, Unicode literals and symbols, the empty text of an item without one.
      {"StgEntry", 4, {integer(A_ITEMTYPE, 1), {A_TEXTVALUE, "'2'"}},
       {"element StatEntryItem", "textvalue=\"2\"", "itemtypestr=\"Sub\""}, {"entrytypestr"}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 3), {A_TEXTVALUE, "'e282ac'x"}},
       {"element StatEntryItemUnicode", "textvalue=\"e282ac\""}, {"unicodesymbol", "itemtypestr"}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 3), {A_TEXTVALUE, "alpha"}},
       {"StatEntryItemUnicode", "unicodesymbol=\"true\"", "textvalue=\"ALPHA\""}, {}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 3), {A_TEXTVALUE, "a<b"}},
       {"StatEntryItemUnicode", "unicodesymbol=\"true\"", "textvalue=\"A&lt;B\""}, {}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 3), {A_TEXTVALUE, "'12zz'x"}},
       {"StatEntryItemUnicode", "textvalue=\"\"", "UNICODE="}, {"unicodesymbol"}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 0)}, {"textvalue=\"\"", "itemtypestr=\"EntryItem\""}, {}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 5), {A_TEXTVALUE, "\"a'"}}, {"textvalue=\"&quot;a&apos;\"", "\"Text\""}, {}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 4), {A_TEXTVALUE, "ctext"}}, {"textvalue=\"From a constant\"", "\"Label\""}, {}},
      {"StgEntry", 4, {integer(A_ITEMTYPE, 0), {A_TEXTVALUE, "empty"}}, {"textvalue=\"\"", "could not be made"}, {}},
      // Entries: the type name; no text value without one.
      {"StgEntry", 0, {}, {"element StatEntry", "entrytypestr=\"Entry\""}, {"textvalue", "itemtypestr"}},
      {"StgEntry", 1, {{A_TEXTVALUE, "'Foot <1>'"}}, {"textvalue=\"Foot &lt;1&gt;\"", "\"EntryFootnote\""}, {}},
      {"StgEntry", 3, {{6028, "center"}, {4453, "wrap"}},
       {"haligncenter=\"center\"", "textfitpolicy=\"wrap\"", "entrytypestr=\"ShortText\""}, {}},
  };
  for (const Case& c : cases) run(c);
}

// Rotations other than 0, 90, 180 and 270 take the component's "rotate" out of the bag; a
// bag without one (the component found the value unresolved) loses nothing.
TEST_F(LegendsTest, EntryRotationKeepsOrRemovesTheRotateEntry) {
  // -90 is refused although it is the same turn as 270: the number is compared as stored, without
  // being brought into the range 0 to 359.
  const struct {
    int32_t rotation;
    bool kept;
  } cases[] = {{90, true}, {45, false}, {-90, false}, {270, true}};
  for (const auto& r : cases) {
    // For 45 the name is 45.0, stored as a text in the second pass. The message expected below
    // shows that the statement still reads the number from it.
    std::string name = std::to_string(r.rotation) + ".0";
    unresolved(name.c_str());
    for (bool with_rotate : {true, false}) {
      Case c{"StgEntry", 2, {}, {"element StatEntry"}, {}};
      HostObject* o = object(c);
      if (with_rotate) put(o, integer(A_ROTATION, r.rotation));
      else text(o, A_ROTATION, name.c_str());
      std::string all = check(c, o);
      EXPECT_EQ(all.find("rotate=") != std::string::npos, with_rotate && r.kept) << r.rotation << "\n" << all;
      // The message depends on the rotation alone, so 45 is reported in both passes, even when
      // there is no rotate entry to remove.
      EXPECT_EQ(all.find("is not a valid rotation") != std::string::npos, !r.kept) << r.rotation << "\n" << all;
    }
  }
}

// The symbol name is upper-cased in a copy: the stored text stays as it was.
TEST_F(LegendsTest, AUnicodeSymbolLeavesItsStoredTextAlone) {
  HostObject* o = object({"StgEntry", 4, {integer(A_ITEMTYPE, 3), {A_TEXTVALUE, "alpha"}}});
  // Writing the same object twice makes the second round start from whatever the first one left in
  // it.
  for (int round = 0; round < 2; ++round) check({"StgEntry", 4, {}, {"textvalue=\"ALPHA\""}, {}}, o);
  pblk v = qov::pbSkey(A_TEXTVALUE, nullptr);
  ASSERT_GE(mh::getAttrs(o, 1, &v), 0);
  EXPECT_EQ(mh::valueText(v), "alpha");
}

// The title variable stops kind 2 and the footnote variable stops kind 1. The footnote is first
// written with only the title variable set, then disappears once its own is set too. The values 1
// and x both suppress, so the variable need not hold 1.
TEST_F(LegendsTest, NoTitleAndNoFootnoteSuppressTheirKindOnly) {
  dynamic("__NOGTITLE__", "1");
  run({"StgEntry", 2, {{A_TEXTVALUE, "'T'"}}, {}, {"StatEntry"}});
  run({"StgEntry", 1, {{A_TEXTVALUE, "'F'"}}, {"element StatEntry", "EntryFootnote"}, {}});
  run({"StgEntry", 0, {{A_TEXTVALUE, "'E'"}}, {"element StatEntry", "\"Entry\""}, {}});
  dynamic("__NOGFOOTNOTE__", "x");
  run({"StgEntry", 1, {{A_TEXTVALUE, "'F'"}}, {}, {"StatEntry"}});
}

TEST_F(LegendsTest, AnItemTypeOrEntryKindOutsideTheTablesFails) {
  // An item of type 6 and an item with no type fail alike, so a missing type is not taken for type
  // 0. The text 295 marks these two failures and 315 the unknown entry kind.
  const Case cases[] = {
      {"StgEntry", 4, {integer(A_ITEMTYPE, 6)}, {"stgntry", "295"}, {"element StatEntry"}, qov::kInternal},
      {"StgEntry", 4, {}, {"stgntry", "295"}, {"element StatEntry"}, qov::kInternal},
      {"StgEntry", 7, {}, {"stgntry", "315"}, {"element StatEntry"}, qov::kInternal},
  };
  for (const Case& c : cases) {
    run(c);
    EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kInternal}) << c.kind;
  }
}

}  // namespace
