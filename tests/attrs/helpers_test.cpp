// The attribute helpers: one option value gives one bag entry, or one warning of set 580
// with its values in order and nothing added, while the caller still gets 0.
#include <functional>

#include "tests/attrs/attrs_fixture.h"

namespace {

// Table-driven checks: a row holds a call and its full expected outcome, and run compares return
// code, bag text and warning text. Both texts are compared whole, so an extra, lost or reordered
// entry fails the row just as a wrong value does.
class AttrWritersTest : public AttrsTest {
 protected:
  struct Case {
    const char* what;
    // Deferred as a lambda because the call, along with the key(...) arguments inside it, has to
    // run after reset().
    std::function<int32_t()> call;
    int32_t rc;
    std::string entries;   // "name=value\n" lines
    // The values of one warning are joined by "|", as in "798: TRANSPARENCY|1.5|0|1" for the value
    // and its two bounds.
    std::string warnings;  // "number: values\n" lines
  };
  void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      // The expected strings describe one call alone, so whatever the previous row left in the bag
      // and the warnings must be gone first.
      reset();
      // EXPECT rather than ASSERT lets the later rows still run after a failure, and the label
      // tells which row it was.
      EXPECT_EQ(c.call(), c.rc) << c.what;
      EXPECT_EQ(entries(), c.entries) << c.what;
      EXPECT_EQ(warnings(), c.warnings) << c.what;
    }
  }
  const char* N(const char* s) { return s; }
  int32_t L(const char* s) { return static_cast<int32_t>(std::strlen(s)); }
};

// A refused number still returns 0, so the warning is the sign of the refusal. The option name is
// passed with its length; the bag entry keeps its spelling, while the range warnings carry it in
// upper case ("size" gives SIZE). Warning 1001 is the exception here and keeps "Trans".
TEST_F(AttrWritersTest, NumbersAndIntegers) {
  // A missing value, shown as "." in the warnings. Even bounds of -1e300 and 1e300 do not let it
  // through: it is refused for being missing, not for its size.
  const double miss = qov::missingDouble(-2);
  // Both range ends are accepted: 0 and 1 pass for 0 to 1, and 1.5 does not. A number list is
  // checked item by item but stored as written, so "1 2.5  0" keeps its double blank, and a single
  // -2 refuses the whole list. For expressions, EV gives its value 0.25, E has no value and gives
  // warning 1001, U is unresolved and leaves neither entry nor warning, and the plain text 2 is
  // read as a number and then fails the range.
  run({
      {"pos 0.5", [&] { return addPosDblAttribute(bag, "size", 4, 0.5); }, 0, "size=" + num("0.5") + "\n", ""},
      {"pos 0", [&] { return addPosDblAttribute(bag, "size", 4, 0); }, 0, "", "797: SIZE|0\n"},
      {"pos -1", [&] { return addPosDblAttribute(bag, "size", 4, -1); }, 0, "", "797: SIZE|-1\n"},
      {"pos missing", [&] { return addPosDblAttribute(bag, "size", 4, miss); }, 0, "", "797: SIZE|.\n"},
      {"nonmiss", [&] { return addNonMissDblAttribute(bag, "x", 1, miss); }, 0, "", "1107: X|.\n"},
      {"range low", [&] { return addRangeDblAttribute(bag, "t", 1, 0, 1, 0); }, 0, "t=" + num("0") + "\n", ""},
      {"range high", [&] { return addRangeDblAttribute(bag, "t", 1, 0, 1, 1); }, 0, "t=" + num("1") + "\n", ""},
      {"range out", [&] { return addRangeDblAttribute(bag, "transparency", 12, 0, 1, 1.5); }, 0, "",
       "798: TRANSPARENCY|1.5|0|1\n"},
      {"range missing", [&] { return addRangeDblAttribute(bag, "t", 1, -1e300, 1e300, miss); }, 0, "",
       "798: T|.|-1e+300|1e+300\n"},
      {"int", [&] { return addIntAttribute(bag, "n", 1, -5); }, 0, "n=-5\n", ""},
      {"posint 0", [&] { return addPosIntAttribute(bag, "n", 1, 0); }, 0, "", "795: N|0\n"},
      {"zposint -1", [&] { return addZPosIntAttribute(bag, "n", 1, -1); }, 0, "", "796: N|-1\n"},
      {"zposint 0", [&] { return addZPosIntAttribute(bag, "n", 1, 0); }, 0, "n=0\n", ""},
      {"rangeint", [&] { return addRangeIntAttribute(bag, "cols", 4, 1, 10, 0); }, 0, "", "801: COLS|0|1|10\n"},
      {"dbl text", [&] { return addDblFromSkeyAttribute(bag, "w", 1, nullptr, key("2.5")); }, 0,
       "w=" + num("2.5") + "\n", ""},
      {"dbl not number", [&] { return addDblFromSkeyAttribute(bag, "width", 5, nullptr, key("abc")); }, 0, "",
       "885: WIDTH|abc\n"},
      {"posdbl text -3", [&] { return addPosDblFromSkeyAttribute(bag, "w", 1, nullptr, key("-3")); }, 0, "",
       "797: W|-3\n"},
      {"numlist", [&] { return addZPosNumListAttribute(bag, "l", 1, nullptr, key("1 2.5  0")); }, 0, "l=1 2.5  0\n",
       ""},
      {"numlist bad", [&] { return addZPosNumListAttribute(bag, "l", 1, nullptr, key("1 -2 3")); }, 0, "",
       "800: L|1 -2 3\n"},
      {"expr const", [&] { return addScExprRangeDblAttribute(bag, "t", 1, table, nullptr, key("EV"), 0, 1); }, 0,
       "t=" + num("0.25") + "\n", ""},
      {"expr no value", [&] { return addScExprRangeDblAttribute(bag, "Trans", 5, table, nullptr, key("E"), 0, 1); },
       0, "", "1001: Trans\n"},
      {"expr unresolved", [&] { return addScExprRangeDblAttribute(bag, "t", 1, table, nullptr, key("U"), 0, 1); },
       0, "", ""},
      {"expr literal", [&] { return addScExprRangeDblAttribute(bag, "t", 1, table, nullptr, key("2"), 0, 1); }, 0,
       "", "798: T|2|0|1\n"},
  });
}

TEST_F(AttrWritersTest, TextsAndBooleans) {
  // Options are counted from the high bit of the first byte: 0x80 sets option 0, while option 9
  // falls in the second byte, which is clear.
  uint8_t bits[2] = {0x80, 0};
  // Quotes are stripped before escaping, and just when the flag is 1 and the same quote stands at
  // both ends: 'a<b' becomes a&lt;b, whereas a lone quote or a mixed pair stays and is escaped
  // itself. In the typed form the quotes also decide the type, String with them and Keyword
  // without. For addAttrTypeInfo a nonzero first number gives Variable or Numeric, depending on
  // the second; a zero first number gives Keyword or String.
  run({
      {"strip single", [&] { return addCleanSkeyAttribute(bag, "t", 1, nullptr, sink, 0, 1, key("'a<b'")); }, 0,
       "t=a&lt;b\n", ""},
      {"mixed quotes kept", [&] { return addCleanSkeyAttribute(bag, "t", 1, nullptr, sink, 0, 1, key("\"x'")); },
       0, "t=&quot;x&apos;\n", ""},
      {"one quote", [&] { return addCleanSkeyAttribute(bag, "t", 1, nullptr, sink, 0, 1, key("'")); }, 0,
       "t=&apos;\n", ""},
      {"no strip", [&] { return addCleanSkeyAttribute(bag, "t", 1, nullptr, sink, 0, 0, key("'x'")); }, 0,
       "t=&apos;x&apos;\n", ""},
      {"typed string", [&] { return addCleanSkeyTypedAttribute(bag, "t", 1, nullptr, sink, 0, 1, key("'x'")); }, 0,
       "t=x\nt_type=String\n", ""},
      {"typed keyword", [&] { return addCleanSkeyTypedAttribute(bag, "t", 1, nullptr, sink, 0, 1, key("x")); }, 0,
       "t=x\nt_type=Keyword\n", ""},
      // A stored text reaches the document escaped; one without markup stays as it is.
      {"skey markup", [&] { return addSkeyAttribute(bag, "t", 1, nullptr, key("a<b&c")); }, 0, "t=a&lt;b&amp;c\n",
       ""},
      {"skey plain", [&] { return addSkeyAttribute(bag, "t", 1, nullptr, key("plain text")); }, 0,
       "t=plain text\n", ""},
      {"type var", [&] { return addAttrTypeInfo(bag, 7, 0, "x", 1); }, 0, "x_type=Variable\n", ""},
      {"type num", [&] { return addAttrTypeInfo(bag, 1, 1, "x", 1); }, 0, "x_type=Numeric\n", ""},
      {"type kw", [&] { return addAttrTypeInfo(bag, 0, 1, "x", 1); }, 0, "x_type=Keyword\n", ""},
      {"type str", [&] { return addAttrTypeInfo(bag, 0, 0, "x", 1); }, 0, "x_type=String\n", ""},
      {"bool on", [&] { return addBoolOptAttribute(bag, "b", 1, bits, 0); }, 0, "b=true\n", ""},
      {"bool off", [&] { return addBoolOptAttribute(bag, "b", 1, bits, 9); }, 0, "b=false\n", ""},
  });
}

TEST_F(AttrWritersTest, Sizes) {
  // With 96 pixels to the inch, 12pt gives 12 * 96 / 72 = 16, and 10% is taken of 480 and gives
  // 48. Fractions are cut, not rounded: 20 pt is 26.67 and is stored as 26. A value too large for
  // an int32 is held at 2147483647. The return code tells two refusals apart: text that is no size
  // returns 1, while a negative size is warned about with the same number 794 but returns 0. A
  // list with one bad item adds nothing.
  run({
      {"12 pixels", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("12")); }, 0,
       "pad=12\n", ""},
      {"12 points", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 1, 480, 96, key("12")); }, 0,
       "pad=12\n", ""},
      {"12pt in pixels", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("12pt")); }, 0,
       "pad=16\n", ""},
      {"blank and unit", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("1 IN")); }, 0,
       "pad=96\n", ""},
      {"percent", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("10%")); }, 0,
       "pad=48\n", ""},
      {"no size", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("wide")); }, 1, "",
       "794: PAD|wide\n"},
      {"huge", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("1e300px")); }, 0,
       "pad=2147483647\n", ""},
      {"negative", [&] { return addLengthAttribute(bag, "pad", 3, nullptr, 0, 480, 96, key("-5px")); }, 0, "",
       "794: PAD|-5px\n"},
      {"list", [&] { return addLengthListAttribute(bag, "w", 1, nullptr, 480, key("10px 20 pt 5"), 96); }, 0,
       "w=10 26 5\n", ""},
      {"list two", [&] { return addLengthListAttribute(bag, "w", 1, nullptr, 480, key("10 20"), 96); }, 0,
       "w=10 20\n", ""},
      {"list bad", [&] { return addLengthListAttribute(bag, "w", 1, nullptr, 480, key("10 x 5"), 96); }, 1, "",
       "800: W|10 x 5\n"},
  });
  // Starts at a value no case expects, so the checks below prove that the call wrote it.
  double out = -1;
  // The last argument is the resolution: 3 inches at 100 to the inch give 300.
  EXPECT_EQ(resolveLength("3in", 3, 0, 0, &out, 100), 0);
  EXPECT_EQ(out, 300);
  // An unknown unit returns 1 and sets the result to 0, so the 300 of the call before does not
  // survive.
  EXPECT_EQ(resolveLength("3 feet", 6, 0, 0, &out, 100), 1);
  EXPECT_EQ(out, 0);
}

// A text is first looked up in the symbol table. A column goes out under the variable name in
// upper case, a constant under the plain name with its value, an unresolved symbol not at all, and
// a text the table does not know is written as a literal.
TEST_F(AttrWritersTest, ConstantsAndVariables) {
  // Fixes the arguments these rows share, so that a row shows just the key, the two attribute
  // names and the strip flag.
  auto sk = [&](const char* k, const char* name, const char* var, int16_t strip = 0) {
    return addConstVarSkeyAttribute(key(k), bag, name, var, nullptr, table, sink, 0, 1, strip);
  };
  // A null attribute name drops the entry without a warning: Height needs the variable name, the
  // literal needs the plain one. A literal is escaped whether or not its quotes are stripped. The
  // typed-value rows write the type entry ahead of the value, the reverse of
  // addCleanSkeyTypedAttribute above.
  run({
      {"column without var name", [&] { return sk("Height", "x", nullptr); }, 0, "", ""},
      {"column", [&] { return sk("Height", "x", "xoriginvar"); }, 0, "xoriginvar=HEIGHT\n", ""},
      {"numeric constant", [&] { return sk("N1", "xorigin", "xoriginvar"); }, 0, "xorigin=" + num("2.5") + "\n", ""},
      {"character constant", [&] { return sk("C1", "xorigin", nullptr); }, 0, "xorigin=hello\n", ""},
      {"counted constant", [&] { return sk("S1", "xorigin", nullptr); }, 0, "xorigin=counted\n", ""},
      {"unresolved", [&] { return sk("U", "xorigin", "v"); }, 0, "", ""},
      {"literal stripped", [&] { return sk("'a<b'", "l", nullptr, 1); }, 0, "l=a&lt;b\n", ""},
      {"literal unstripped escaped", [&] { return sk("a<b", "l", nullptr); }, 0, "l=a&lt;b\n", ""},
      {"no name", [&] { return sk("lit", nullptr, "v"); }, 0, "", ""},
      {"pblk number", [&] {
         // Passed by address, so it has to live until the call returns; building it inside the
         // lambda ensures that.
         qov::pblk v = qov::pbInt32(0, 3);
         return addConstVarPblkAttribute(&v, bag, "n", nullptr, nullptr, table, sink, 0, 0, 0);
       }, 0, "n_type=Numeric\nn=" + num("3") + "\n", ""},
      {"pblk column", [&] {
         qov::pblk v = qov::pbString(0, "Weight", 6);
         return addConstVarPblkAttribute(&v, bag, "x", "xvar", nullptr, table, sink, 0, 0, 0);
       }, 0, "x_type=Variable\nxvar=WEIGHT\n", ""},
      {"pblk literal no type", [&] {
         // Same value route as the rows above, but the additional last argument is 0 and no x_type
         // entry appears.
         qov::pblk v = qov::pbString(0, "lit", 3);
         return addConstVarPblkAttr2(&v, bag, "x", nullptr, nullptr, table, sink, 0, 0, 0, 0);
       }, 0, "x=lit\n", ""},
  });
  // The column's own stored text is not changed by the upper-casing.
  EXPECT_EQ(text(key("Height")), "Height");

  // A List of names becomes item events of its data columns.
  qov::HostObject* list = make("List");
  // N1 is a constant placed between two columns, to show that an item which is no column is passed
  // over without ending the walk.
  for (const char* n : {"Height", "N1", "Weight"}) {
    qov::pblk it = qov::pbSkey(qov::A_ITEM, key(n));
    // ASSERT, because with an item lacking the event text below would fail for the wrong reason.
    ASSERT_EQ(mh::callMethod(list, nullptr, qov::M_ADD, 1, &it), 0);
  }
  // Clears what the table rows left behind; the list built above stays usable afterwards.
  reset();
  qov::pblk lv = qov::pbObject(0, list);
  EXPECT_EQ(addConstVarVarListPblkAttribute(&lv, bag, "x", "xv", "StatVarItem", 11, nullptr, 0, nullptr, table,
                                            sink, 0, 1, 0),
            0);
  // Three items went in and two events come out, in list order and with the names in upper case.
  EXPECT_EQ(events(), "empty StatVarItem VALUE=\"HEIGHT\"\nempty StatVarItem VALUE=\"WEIGHT\"\n");
  // The columns travel as events alone, so neither "x" nor "xv" may show up in the bag.
  EXPECT_EQ(entries(), "");
}

}  // namespace
