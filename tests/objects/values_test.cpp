// Typed values as texts (pblkToSkey), the string store, symbol-table lookups (yrdscvl),
// the source quoter and the output-table helpers, and the event recorder's dump.
#include "tests/objects/objects_fixture.h"

#include "host/status.h"
#include "xob/core/yrd.h"

namespace mh {
int32_t xprrlog(int64_t context, int32_t status);
}

namespace {

using qov::pblk;

class ValuesTest : public ObjectsTest {
 protected:
  // Copies the text with its padding, so trailing blanks take part in the comparisons.
  std::string skeyText(qov::Skey k) { return std::string(mh::textOf(k)); }
  pblk str(int16_t key, const char* t) { return qov::pbString(key, t, static_cast<int32_t>(std::strlen(t))); }
};

TEST_F(ValuesTest, PblkToSkeyByType) {
  qov::Skey named = yrdtxt("named");
  const char* cs = "plain";
  pblk ch{};
  ch.type = qov::PBT_CHAR;
  ch.value.c = 'x';
  pblk falseBool = qov::pbBool(0, 0);
  falseBool.value.i32 = 7;  // a boolean's value is at byte 16, byte 8 is not read
  // Numbers and booleans become texts of 32 characters, filled with blanks: "3" plus 31, "-7" plus
  // 30, "2.5" plus 29. Any true boolean is "1", even when given as 5. Missing values are a single
  // character without padding: -1 is "_", -2 is ".", and -3 to -28 run from "A" to "Z". Texts and
  // characters are taken as they are.
  struct Case {
    pblk v;
    std::string text;
  } cases[] = {
      {qov::pbInt32(0, 3), "3" + std::string(31, ' ')},
      {qov::pbInt16(0, -7), "-7" + std::string(30, ' ')},
      {qov::pbDouble(0, 2.5), "2.5" + std::string(29, ' ')},
      {qov::pbBool(0, 5), "1" + std::string(31, ' ')},
      {falseBool, "0" + std::string(31, ' ')},
      {qov::pbDouble(0, qov::missingDouble(-1)), "_"},
      {qov::pbDouble(0, qov::missingDouble(-2)), "."},
      {qov::pbDouble(0, qov::missingDouble(-3)), "A"},
      {qov::pbDouble(0, qov::missingDouble(-28)), "Z"},
      {str(0, "counted"), "counted"},
      {qov::pbPtr(0, qov::PBT_CSTRING, cs), "plain"},
      {ch, "x"},
      {qov::pbSkey(0, named), "named"},
  };
  for (const Case& c : cases) {
    qov::Skey out = nullptr;
    ASSERT_EQ(xob::pblkToSkey(nullptr, &c.v, &out, 0), 0) << c.text;
    EXPECT_EQ(skeyText(out), c.text);
  }
  // An skey is the same handle; equal texts give the same skey of the store.
  qov::Skey out = nullptr;
  pblk k = qov::pbSkey(0, named);
  ASSERT_EQ(xob::pblkToSkey(nullptr, &k, &out, 0), 0);
  EXPECT_EQ(out, named);
  // A counted text that was never an skey must still lead to the handle made by yrdtxt, because
  // equal texts are stored once.
  pblk again = str(0, "named");
  ASSERT_EQ(xob::pblkToSkey(nullptr, &again, &out, 0), 0);
  EXPECT_EQ(out, named);
  // Another type is refused with its type code as substitution.
  pblk obj = qov::pbObject(0, nullptr);
  EXPECT_EQ(xob::pblkToSkey(nullptr, &obj, &out, 0), qov::kBadValueType);
  // Logging the status brings out its substitutions; only the length of the type code, two
  // characters, is checked.
  mh::xprrlog(0, qov::kBadValueType);
  ASSERT_EQ(mh::sessionLog().entries().back().subs.size(), 1u);
  EXPECT_EQ(mh::sessionLog().entries().back().subs[0].size(), 2u);
}

TEST_F(ValuesTest, StringStoreInternsAndFormats) {
  mh::StringStore* other = mh::makeStringStore();
  qov::Skey a = nullptr, b = nullptr, c = nullptr;
  ASSERT_EQ(yrdstxt(nullptr, "same", 4, &a), 0);
  // Only the counted 4 characters are stored, so "same and more" becomes "same" and gives the
  // handle of the first text.
  ASSERT_EQ(yrdstxt(nullptr, "same and more", 4, &b), 0);
  ASSERT_EQ(yrdstxt(other, "same", 4, &c), 0);
  EXPECT_EQ(a, b);
  // A null store means the one that yrdtxt uses.
  EXPECT_EQ(a, yrdtxt("same"));
  // Interning holds within one store: the same text in another store has a different handle and a
  // different number.
  EXPECT_NE(a, c);
  EXPECT_NE(a->number, c->number);
  const char* t = nullptr;
  int32_t len = 0;
  ASSERT_EQ(yrdgstr(nullptr, c, &t, &len), 0);
  // The string is built from pointer and length, without relying on a terminator.
  EXPECT_EQ(std::string(t, len), "same");
  EXPECT_EQ(yrdgstr(nullptr, nullptr, &t, &len), qov::kNotFound);
  qov::Skey f = nullptr;
  // The 12 is the length of the format. %k writes an skey as a name: height stays bare, while "a
  // b" holds a blank and becomes 'a b'n. %*s takes the 2 as a limit, so "xyz" is cut to "xy".
  ASSERT_EQ(yrdsfmt(nullptr, "%k,%k,%d,%*s", 12, &f, yrdtxt("height"), yrdtxt("a b"), 42, 2, "xyz"), 0);
  EXPECT_EQ(skeyText(f), "height,'a b'n,42,xy");
  EXPECT_LT(yrdsfmt(nullptr, "%q", 2, &f), 0);
}

TEST_F(ValuesTest, ScvlWalksToParentTablesOnlyWhenAsked) {
  qov::HostObject* parent = make("AssociativeArray");
  qov::HostObject* child = make("AssociativeArray");
  qov::HostObject* lonely = make("AssociativeArray");
  qov::Skey inParent = yrdtxt("p_only"), inChild = yrdtxt("c_only"), listed = yrdtxt("listed");
  pblk a[2] = {qov::pbSkey(0, inParent), qov::pbInt32(0, 11)};
  ASSERT_EQ(wobmth(parent, nullptr, qov::M_ADD, 2, a), 0);
  pblk b[2] = {qov::pbSkey(0, inChild), qov::pbInt32(0, 22)};
  ASSERT_EQ(wobmth(child, nullptr, qov::M_ADD, 2, b), 0);
  // The link to the parent table is an ordinary entry under the key ^P_S_T^ whose value is the
  // parent object.
  pblk link[2] = {str(0, "^P_S_T^"), qov::pbObject(0, parent)};
  ASSERT_EQ(wobmth(child, nullptr, qov::M_ADD, 2, link), 0);
  // yrdadvl is given the address of this value; static storage keeps it valid even while the
  // session is torn down after the test body.
  static pblk nested = qov::pbDouble(0, 4.5);
  ASSERT_EQ(yrdadvl(child, listed, &nested, 0), 0);  // stored as a nested list

  // The same name in the parent is missed with walk 0 and found with walk 1. The table without a
  // link shows that walk 1 simply finds nothing when there is no parent to go to.
  struct Case {
    qov::HostObject* table;
    qov::Skey name;
    int32_t walk;
    uint16_t type;
  } cases[] = {{child, inChild, 0, qov::PBT_INT32},  {child, inParent, 0, qov::PBT_NONE},
               {child, inParent, 1, qov::PBT_INT32}, {lonely, inParent, 1, qov::PBT_NONE},
               {child, listed, 0, qov::PBT_DOUBLE},  {child, yrdtxt("nowhere"), 1, qov::PBT_NONE}};
  for (const Case& c : cases) {
    pblk out;
    // Filled with a nonzero pattern, so a lookup that wrote nothing could not pass for a miss: on
    // a miss both the type and the value must be written as none and 0.
    std::memset(&out, 0x5a, sizeof out);
    yrdscvl(&out, c.table, c.name, c.walk);
    EXPECT_EQ(out.type, c.type) << mh::textOf(c.name) << " walk " << c.walk;
    if (c.type == qov::PBT_NONE) {
      EXPECT_EQ(out.value.i64, 0);
    }
  }
  pblk out;
  yrdscvl(&out, child, inParent, 1);
  EXPECT_EQ(out.value.i32, 11);
  yrdscvl(&out, child, listed, 0);
  // The lookup gives the number itself, not the list it was stored in.
  EXPECT_EQ(out.value.d, 4.5);
  // The compile-time symbol table: names match without regard to case, in the table it links
  // to as well.
  qov::HostObject* outer = make("SymbolTable");
  qov::HostObject* inner = make("SymbolTable");
  pblk limit[2] = {qov::pbSkey(0, yrdtxt("Limit")), qov::pbInt32(0, 7)};
  ASSERT_EQ(wobmth(outer, nullptr, qov::M_ADD, 2, limit), 0);
  pblk up[2] = {str(0, "^P_S_T^"), qov::pbObject(0, outer)};
  ASSERT_EQ(wobmth(inner, nullptr, qov::M_ADD, 2, up), 0);
  // "Limit" is only in the outer table. With walk 1 the link is followed and "LIMIT" matches it;
  // with walk 0 the search ends in the inner table.
  yrdscvl(&out, inner, yrdtxt("LIMIT"), 1);
  EXPECT_EQ(out.type, qov::PBT_INT32);
  EXPECT_EQ(out.value.i32, 7);
  yrdscvl(&out, inner, yrdtxt("limit"), 0);
  EXPECT_EQ(out.type, qov::PBT_NONE);
}

TEST_F(ValuesTest, QuoteMeNeedsRoom) {
  // The result is the length of the quoted text, or -1 when it does not fit. Type 1 uses double
  // quotes and doubles an inner one, so a"b grows from 3 to 6. "my name" takes two quotes and an
  // n, 7 + 3 = 10. With part 2 only "ab" is quoted and counted, giving 4, and "rest" stays behind
  // it. 'abc' needs 5 characters, so a capacity of 4 is refused.
  struct Case {
    const char* in;
    int32_t type, part, capacity;
    int32_t result;
    const char* out;
  } cases[] = {
      {"abc", 2, 0, 64, 5, "'abc'"},
      {"it's", 1, 0, 64, 6, "\"it's\""},
      {"a\"b", 1, 0, 64, 6, "\"a\"\"b\""},
      {"my name", 3, 0, 64, 10, "'my name'n"},
      {"a&b(1)", 1, 0, 64, 18, "%nrstr(\"a&b%(1%)\")"},
      {"abrest", 2, 2, 64, 4, "'ab'rest"},
      {"abc", 2, 0, 4, -1, "abc"},  // no room: refused, buffer unchanged
  };
  for (const Case& c : cases) {
    char buf[64] = {};
    // The text is quoted in place, so it is copied to a writable buffer. That buffer has 64 bytes
    // in every case; only the capacity passed on differs.
    std::strcpy(buf, c.in);
    int32_t len = static_cast<int32_t>(std::strlen(c.in));
    EXPECT_EQ(quote_me(buf, len, c.type, c.part, c.capacity), c.result) << c.in;
    EXPECT_STREQ(buf, c.out);
  }
}

TEST_F(ValuesTest, AtomDictionaryBothWays) {
  const char* name = nullptr;
  int32_t len = 0;
  ASSERT_EQ(wobsels(3027, &name, &len), 0);
  EXPECT_EQ(std::string(name, len), "ATTRBAG");
  EXPECT_EQ(wobsels(31999, &name, &len), qov::kNotFound);
  // Names are found in lower or mixed case, and an unknown name gives 0 where the lookup by number
  // gives a status.
  EXPECT_EQ(mh::atomNumber("finish"), 458);
  EXPECT_EQ(mh::atomNumber("StmtKind"), 3752);
  EXPECT_EQ(mh::atomNumber("nosuchatom"), 0);
}

// The tree links are part of the node itself, and the tree functions are told the offset of the
// key from the start of the node.
struct TreeNode {
  xob::TreeLinks links;
  int32_t key;
};

TEST_F(ValuesTest, BalancedTreeStaysShallowAndFindsEveryKey) {
  // Sized once and never grown: the tree keeps pointers into this vector, and a reallocation would
  // leave them dangling.
  std::vector<TreeNode> nodes(1000);
  xob::TreeLinks* root = nullptr;
  for (int32_t i = 0; i < 1000; ++i) {
    nodes[i].key = i - 500;  // ascending inserts: the worst case for an unbalanced tree
    // Getting back the links that were passed in means the node was added as new.
    ASSERT_EQ(yrdbdf(&root, &nodes[i].links, 0, offsetof(TreeNode, key)), &nodes[i].links);
  }
  EXPECT_LE(root->height, 14);  // 1.44 log2(1000) + 1
  TreeNode dup{};
  dup.key = 17;
  // For a key already present the existing node is returned: key 17 was stored at index 17 + 500 =
  // 517.
  EXPECT_EQ(yrdbdf(&root, &dup.links, 0, offsetof(TreeNode, key)), &nodes[517].links);
  // The smallest, a middle and the largest key, at indexes 0, 500 and 999.
  for (int32_t k : {-500, 0, 499}) {
    TreeNode probe{};
    probe.key = k;
    EXPECT_EQ(yrdfdf(&root, &probe, 0, offsetof(TreeNode, key)), &nodes[k + 500].links);
  }
  TreeNode missing{};
  // One above the largest stored key, 499.
  missing.key = 500;
  EXPECT_EQ(yrdfdf(&root, &missing, 0, offsetof(TreeNode, key)), nullptr);
}

int g_columns = 0;
int32_t addColumn(qov::HostObject*, void*, int32_t, int32_t argc, pblk* argv) {
  ++g_columns;
  return argc;
}

TEST_F(ValuesTest, TableColumnsByFormatLetter) {
  // Both method numbers lead to the same counter, so g_columns counts the calls whichever of the
  // two is used.
  mh::defineHostClass("fixture", "Table", "", 8, {{338, &addColumn}, {164, &addColumn}});
  qov::HostObject* t = nullptr;
  ASSERT_EQ(mh::createObject("fixture", "Table", pool(), &t), 0);
  char buffer[32];
  g_columns = 0;
  EXPECT_EQ(yrdinsc(t, "col", "Label", "l", buffer), 0);
  EXPECT_EQ(yrdinsc(t, "col", "Label", "g", buffer), 0);
  EXPECT_EQ(g_columns, 2);
  // A letter without a format gives no width or decimals: refused, nothing is called.
  EXPECT_EQ(yrdinsc(t, "col", "Label", "q", buffer), 1);
  EXPECT_EQ(g_columns, 2);
  const char* name = nullptr;
  int32_t flag = -1, decimals = -1, width = -1;
  get_format('p', &name, &flag, &decimals, &width);
  EXPECT_STREQ(name, "PVALUE");
  EXPECT_EQ(width, 6);
  // An unknown letter sets the name to null, replacing "PVALUE" from the call before, but leaves
  // the width of 6. A caller therefore has to check the name before using the numbers.
  get_format('?', &name, &flag, &decimals, &width);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(width, 6);  // untouched
  // yrdaddf's unknown letter: the report gets the letter as a text, nothing is added.
  double v = 1;
  mh::sessionLog().clear();
  EXPECT_EQ(yrdaddf(t, "col", &v, "q"), 1);
  EXPECT_EQ(g_columns, 2);
  EXPECT_NE(mh::sessionLog().text().find("yrdaddfact: unknown format q\n"), std::string::npos)
      << mh::sessionLog().text();
  // A known letter does reach the table, so the counter goes from 2 to 3.
  EXPECT_EQ(yrdaddf(t, "col", &v, "i"), 0);
  EXPECT_EQ(g_columns, 3);
}

TEST_F(ValuesTest, EventRecorderDump) {
  qov::HostObject* sink = mh::makeEventRecorder(pool());
  ASSERT_NE(sink, nullptr);
  qov::HostObject* bag = make("AssociativeArray");
  pblk e1[2] = {str(0, "border"), str(0, "true")};
  ASSERT_EQ(wobmth(bag, nullptr, qov::M_ADD, 2, e1), 0);
  pblk e2[2] = {str(0, "columns"), str(0, "2")};
  ASSERT_EQ(wobmth(bag, nullptr, qov::M_ADD, 2, e2), 0);
  pblk start[3] = {str(0, "StatLayout"), str(qov::A_TEXT, "LayoutGridded"), qov::pbObject(qov::A_ATTRBAG, bag)};
  pblk item[2] = {str(0, "StatItem"), qov::pbSkey(qov::A_TEXT, yrdtxt("a \"q\""))};
  pblk empty[2] = {str(0, "graph_fxd_parameters"), qov::pbInt32(qov::A_EMPTYELEM, 1)};
  pblk end[2] = {str(0, "StatLayout"), qov::pbInt32(qov::A_FINISH, 1)};
  for (auto* ev : {start, item, empty, end}) {
    // The arrays have decayed to pointers in the loop's list and lost their size, so the count is
    // chosen by address: three arguments for the event with the bag, two for the rest.
    int32_t n = ev == start ? 3 : 2;
    ASSERT_EQ(wobmth(sink, nullptr, qov::M_SENDEVENT, n, ev), 0);
  }
  // The snapshot is taken at the event: a later change of the bag does not show.
  pblk e3[2] = {str(0, "late"), str(0, "x")};
  ASSERT_EQ(wobmth(bag, nullptr, qov::M_ADD, 2, e3), 0);
  // The bag's entries appear as indented lines in insertion order, "late" is absent, and quotes
  // inside a text are written with a backslash.
  EXPECT_EQ(mh::eventDump(sink),
            "element StatLayout TEXT=\"LayoutGridded\"\n"
            "  border=\"true\"\n"
            "  columns=\"2\"\n"
            "element StatItem TEXT=\"a \\\"q\\\"\"\n"
            "empty graph_fxd_parameters\n"
            "end StatLayout\n");
  // An event without an element name is refused with a negative status.
  pblk nameless[1] = {qov::pbInt32(qov::A_FINISH, 1)};
  EXPECT_LT(wobmth(sink, nullptr, qov::M_SENDEVENT, 1, nameless), 0);
}

}  // namespace
