// The collection family as module code calls it: 1-based List and Stack indexes, keyed
// AssociativeArray in insertion order, iterators and their end status, forEach.
#include <cmath>

#include "tests/objects/objects_fixture.h"

#include "host/status.h"

namespace {

using qov::pblk;

class CollectionsTest : public ObjectsTest {
 protected:
  // Moves the arguments into last_ before the call, so the callee writes its results into storage
  // the test can still read: after M_GET the item is in last_[1]. The next call replaces the
  // vector, so a result has to be read or copied out before then. An empty list gives an argument
  // count of 0.
  int32_t call(qov::HostObject* o, int32_t m, std::vector<pblk> args) {
    last_ = std::move(args);
    return wobmth(o, nullptr, m, static_cast<int32_t>(last_.size()), last_.data());
  }
  // The value starts at -1, so a read that succeeds without writing a count cannot pass for an
  // empty collection.
  int32_t count(qov::HostObject* o) {
    pblk c = qov::pbInt32(qov::A_COUNT, -1);
    EXPECT_EQ(qov::getAttributes(o, 1, &c), 0);
    return c.value.i32;
  }
  std::string text(const pblk& v) { return mh::valueText(v); }
  pblk str(int16_t key, const char* t) { return qov::pbString(key, t, static_cast<int32_t>(std::strlen(t))); }
  // Walks an iterator: first, then current/key and next until the end status.
  std::vector<std::string> walk(qov::HostObject* it, int16_t atom) {
    std::vector<std::string> seen;
    // M_FIRST puts the iterator back at the start, so one iterator can be walked several times. On
    // an empty collection it already gives the end status, and the result is an empty vector.
    int32_t rc = wobmth(it, nullptr, qov::M_FIRST, 0, nullptr);
    while (rc == 0) {
      // A fresh value for every step that carries just the atom to read, so nothing from the step
      // before can be taken for the current item.
      pblk cur = qov::pbNone(atom);
      EXPECT_EQ(qov::getAttributes(it, 1, &cur), 0);
      seen.push_back(text(cur));
      rc = wobmth(it, nullptr, qov::M_NEXT, 0, nullptr);
    }
    // The loop ends on any nonzero status, errors included. These two checks tell the normal end
    // apart: it has this masked code and is positive, while a failure is negative.
    EXPECT_EQ(qov::masked(rc), 0x8031u);
    EXPECT_GT(rc, 0);
    return seen;
  }
  std::vector<pblk> last_;
};

TEST_F(CollectionsTest, ListIndexesFromOneAndIteratesInOrder) {
  qov::HostObject* l = make("List");
  for (const char* t : {"a", "b", "c"}) ASSERT_EQ(call(l, qov::M_ADD, {str(0, t)}), 0);
  EXPECT_EQ(count(l), 3);
  // Three items are stored, so 1 and 3 are the valid ends, and 0 and 4 are the first indexes
  // outside them.
  struct {
    int32_t index;
    int32_t status;
    const char* item;
  } cases[] = {{1, 0, "a"}, {3, 0, "c"}, {0, qov::kNotFound, ""}, {4, qov::kNotFound, ""}};
  for (auto& c : cases) {
    EXPECT_EQ(call(l, qov::M_GET, {qov::pbInt32(qov::A_INDEX, c.index), qov::pbObject(qov::A_ITEM, nullptr)}),
              c.status);
    // The item is compared just for the rows that succeed; the empty texts in the other rows are
    // never looked at.
    if (c.status == 0) {
      EXPECT_EQ(text(last_[1]), c.item);
    }
  }
  ASSERT_EQ(call(l, qov::M_GETITERATOR, {qov::pbObject(0, nullptr)}), 0);
  // The iterator comes back in the first argument. The pointer is copied out here because the next
  // call() replaces last_.
  auto* it = static_cast<qov::HostObject*>(last_[0].value.p);
  EXPECT_EQ(walk(it, 185), (std::vector<std::string>{"a", "b", "c"}));
  // Reading the current item does not advance; restart binds another collection.
  pblk cur[2] = {qov::pbNone(185), qov::pbNone(185)};
  ASSERT_EQ(wobmth(it, nullptr, qov::M_FIRST, 0, nullptr), 0);
  // Asks for the same attribute twice in one request. If reading moved the iterator on, the second
  // entry would be "b".
  ASSERT_EQ(qov::getAttributes(it, 2, cur), 0);
  EXPECT_EQ(text(cur[1]), "a");
  qov::HostObject* empty = make("List");
  // The iterator was bound to the three-item list until now; after the restart its walk has to
  // follow the empty one and collect nothing.
  ASSERT_EQ(call(it, qov::M_RESTART, {qov::pbObject(0, empty)}), 0);
  EXPECT_TRUE(walk(it, 185).empty());

  // M_REMOVE takes either an index or a value. Index 2 drops "b", "zz" matches nothing, and "c"
  // goes by its text, so of a, b, c only "a" is left and the count is 1.
  EXPECT_EQ(call(l, qov::M_REMOVE, {qov::pbInt32(qov::A_INDEX, 2)}), 0);
  EXPECT_EQ(call(l, qov::M_REMOVE, {str(0, "zz")}), qov::kNotFound);
  EXPECT_EQ(call(l, qov::M_REMOVE, {str(0, "c")}), 0);
  EXPECT_EQ(count(l), 1);
  EXPECT_EQ(call(l, qov::M_CLEAR, {}), 0);
  EXPECT_EQ(count(l), 0);
}

TEST_F(CollectionsTest, AssociativeArrayKeyedByTextInInsertionOrder) {
  qov::HostObject* m = make("AssociativeArray");
  ASSERT_EQ(call(m, qov::M_ADD, {str(qov::A_KEY, "zeta"), qov::pbInt32(qov::A_VALUE, 1)}), 0);
  // The first add names its arguments A_KEY and A_VALUE; this one leaves both atoms 0 and is
  // accepted just the same.
  ASSERT_EQ(call(m, qov::M_ADD, {qov::pbSkey(0, yrdtxt("alpha")), qov::pbInt32(0, 2)}), 0);
  ASSERT_EQ(call(m, qov::M_ADD, {str(0, "mid"), qov::pbInt32(0, 3)}), 0);
  ASSERT_EQ(call(m, qov::M_ADD, {str(0, "zeta"), qov::pbInt32(0, 9)}), 0);  // replaces
  // Four adds but three entries: the second "zeta" changed the value from 1 to 9 and kept its
  // first place, as the walks below show.
  EXPECT_EQ(count(m), 3);
  // An skey and a counted text of the same characters are the same key.
  EXPECT_EQ(call(m, qov::M_GET, {str(qov::A_KEY, "alpha"), qov::pbInt32(qov::A_VALUE, 0)}), 0);
  EXPECT_EQ(last_[1].value.i32, 2);
  // Keys of this class are case-sensitive, so "ALPHA" misses the entry stored as "alpha".
  EXPECT_EQ(call(m, qov::M_GET, {str(qov::A_KEY, "ALPHA"), qov::pbInt32(qov::A_VALUE, 0)}), qov::kNotFound);
  EXPECT_EQ(call(m, qov::M_FIND, {str(0, "mid")}), 0);
  EXPECT_EQ(call(m, qov::M_FIND, {str(0, "none")}), qov::kNotFound);
  // The status only says that the question was answered; the answer itself is written to the
  // second argument. It starts at -1, so the 1 read back must have come from the call.
  EXPECT_EQ(call(m, qov::M_CONTAINS, {str(0, "mid"), qov::pbInt32(0, -1)}), 0);
  EXPECT_EQ(last_[1].value.i32, 1);
  // Unlike M_ADD, M_REPLACE does not insert: an absent key is reported as not found. For "mid" the
  // value goes from 3 to 5.
  EXPECT_EQ(call(m, qov::M_REPLACE, {str(0, "none"), qov::pbInt32(0, 5)}), qov::kNotFound);
  EXPECT_EQ(call(m, qov::M_REPLACE, {str(0, "mid"), qov::pbInt32(0, 5)}), 0);

  ASSERT_EQ(call(m, qov::M_GETITERATOR, {qov::pbObject(0, nullptr)}), 0);
  auto* it = static_cast<qov::HostObject*>(last_[0].value.p);
  EXPECT_EQ(walk(it, qov::A_ITERKEY), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  // Values come in the order of their keys: 9 from the second add of "zeta", 2 as added, 5 from
  // the replace.
  EXPECT_EQ(walk(it, qov::A_ITERVALUE), (std::vector<std::string>{"9", "2", "5"}));

  EXPECT_EQ(call(m, qov::M_REMOVE, {str(0, "alpha")}), 0);
  EXPECT_EQ(call(m, qov::M_REMOVE, {str(0, "alpha")}), 0);  // an absent key: nothing changes
  // This is the iterator made before the removal. walk() starts it over with M_FIRST, and it then
  // shows the map as it is now.
  EXPECT_EQ(walk(it, qov::A_ITERKEY), (std::vector<std::string>{"zeta", "mid"}));
  EXPECT_EQ(call(m, qov::M_CLEAR, {}), 0);
  EXPECT_EQ(count(m), 0);
}

// A number key is the integer it holds: a double beyond the int64 range is the range's nearest
// end, one that is not a number is 0.
TEST_F(CollectionsTest, NumberKeysBeyondTheRangeAreItsEnds) {
  qov::HostObject* m = make("AssociativeArray");
  // 4.9e180 is above the largest int64, so the entry lands under 9223372036854775807; -1e300 below
  // lands under the smallest one in the same way.
  ASSERT_EQ(call(m, qov::M_ADD, {qov::pbDouble(qov::A_KEY, 4.9e180), qov::pbInt32(qov::A_VALUE, 1)}), 0);
  ASSERT_EQ(call(m, qov::M_ADD, {qov::pbDouble(qov::A_KEY, -1e300), qov::pbInt32(qov::A_VALUE, 2)}), 0);
  ASSERT_EQ(call(m, qov::M_ADD, {qov::pbDouble(qov::A_KEY, std::nan("")), qov::pbInt32(qov::A_VALUE, 3)}), 0);
  // The lookups use the decimal text of each integer, so this also checks that a number key and
  // its text form name the same entry.
  const struct {
    const char* key;
    int32_t value;
  } kKeys[] = {{"9223372036854775807", 1}, {"-9223372036854775808", 2}, {"0", 3}};
  for (const auto& k : kKeys) {
    ASSERT_EQ(call(m, qov::M_GET, {str(qov::A_KEY, k.key), qov::pbInt32(qov::A_VALUE, 0)}), 0) << k.key;
    EXPECT_EQ(last_[1].value.i32, k.value) << k.key;
  }
}

TEST_F(CollectionsTest, StackPopsTheMostRecentAndReportsEmpty) {
  qov::HostObject* s = make("Stack");
  for (int32_t v : {1, 2, 3}) ASSERT_EQ(call(s, qov::M_PUSH, {qov::pbInt32(0, v)}), 0);
  // Index 1 is the top of the stack: after pushing 1, 2, 3 it gives 3, and index 3 gives the
  // oldest, 1. M_GET removes nothing, since the pops below still return all three.
  EXPECT_EQ(call(s, qov::M_GET, {qov::pbInt32(qov::A_INDEX, 1), qov::pbObject(qov::A_ITEM, nullptr)}), 0);
  EXPECT_EQ(last_[1].value.i32, 3);
  EXPECT_EQ(call(s, qov::M_GET, {qov::pbInt32(qov::A_INDEX, 3), qov::pbObject(qov::A_ITEM, nullptr)}), 0);
  EXPECT_EQ(last_[1].value.i32, 1);
  for (int32_t want : {3, 2, 1}) {
    ASSERT_EQ(call(s, qov::M_POP, {qov::pbInt32(0, 0)}), 0);
    EXPECT_EQ(last_[0].value.i32, want);
  }
  // Popping an empty stack has a status of its own, different from the kNotFound that a List gives
  // for a bad index.
  EXPECT_EQ(call(s, qov::M_POP, {qov::pbInt32(0, 0)}), qov::kStackEmpty);
  EXPECT_EQ(count(s), 0);
}

// Global because the callback is a plain function that cannot reach the fixture; a test resets it
// before each use.
int g_seen = 0;
// Adds up the arguments it receives. A wrong argument count adds 1000, which cannot end in the
// expected total. With 10 per call the sum runs 10, 20, 30, and the third call returns -5.
int32_t countCall(qov::HostObject*, void*, int32_t, int32_t argc, pblk* argv) {
  g_seen += argc == 1 ? argv[0].value.i32 : 1000;
  return g_seen >= 30 ? -5 : 0;
}
std::string g_pairs;
// Records how many user arguments arrived, so the text shows both the item order and the size of
// the argument list.
int32_t onItem(pblk* item, pblk* args) {
  g_pairs += mh::valueText(*item) + ":" + std::to_string(args->value.n.count) + ",";
  return 0;
}
// Takes the second element of the argument list, which shows that the list keeps the order in
// which the user arguments were given.
int32_t onEntry(pblk* key, pblk* value, pblk* args) {
  g_pairs += mh::valueText(*key) + "=" + mh::valueText(*value) + "/" + mh::valueText(args->tail.list[1]) + ",";
  return 0;
}

TEST_F(CollectionsTest, ForEachByMethodOrFunction) {
  // By method number on each object item, with the argument list; a negative status stops.
  mh::defineHostClass("fixture", "Counter", "", 8, {{777, &countCall}});
  qov::HostObject* counters = make("List");
  // Four objects are added although the third call fails, so that a loop that did not stop would
  // be seen in the total.
  for (int i = 0; i < 4; ++i) {
    qov::HostObject* c = nullptr;
    ASSERT_EQ(mh::createObject("fixture", "Counter", pool(), &c), 0);
    ASSERT_EQ(call(counters, qov::M_ADD, {qov::pbObject(0, c)}), 0);
  }
  pblk args[1] = {qov::pbInt32(0, 10)};
  g_seen = 0;
  EXPECT_EQ(call(counters, qov::M_FOREACH, {qov::pbInt32(qov::A_METHOD, 777), qov::pbList(qov::A_ARGS, 1, args)}),
            -5);
  EXPECT_EQ(g_seen, 30);  // the third call failed and the fourth was not made
  // By function: items get (item, args), map entries (key, value, args).
  qov::FuncDesc* fi = nullptr;
  qov::FuncDesc* fe = nullptr;
  // The callback is passed as the descriptor that vir2g makes for it, not as the bare function
  // address.
  ASSERT_EQ(vir2g(reinterpret_cast<void*>(&onItem), &fi, nullptr, nullptr), 0);
  ASSERT_EQ(vir2g(reinterpret_cast<void*>(&onEntry), &fe, nullptr, nullptr), 0);
  qov::HostObject* words = make("List");
  for (const char* t : {"x", "y"}) ASSERT_EQ(call(words, qov::M_ADD, {str(0, t)}), 0);
  g_pairs.clear();
  // The repeated A_USERARG arguments reach the callback as one list, hence the count of 2 for each
  // word.
  EXPECT_EQ(call(words, qov::M_FOREACH, {qov::pbPtr(qov::A_FUNCTION, qov::PBT_FUNCTION, fi),
                                         qov::pbInt32(qov::A_USERARG, 1), qov::pbInt32(qov::A_USERARG, 2)}),
            0);
  EXPECT_EQ(g_pairs, "x:2,y:2,");
  qov::HostObject* m = make("AssociativeArray");
  ASSERT_EQ(call(m, qov::M_ADD, {str(0, "k1"), str(0, "v1")}), 0);
  ASSERT_EQ(call(m, qov::M_ADD, {str(0, "k2"), str(0, "v2")}), 0);
  g_pairs.clear();
  // The map itself is the first user argument and "dest" the second, the one that onEntry prints.
  EXPECT_EQ(call(m, qov::M_FOREACH, {qov::pbPtr(qov::A_FUNCTION, qov::PBT_FUNCTION, fe),
                                     qov::pbObject(qov::A_USERARG, m), str(qov::A_USERARG, "dest")}),
            0);
  EXPECT_EQ(g_pairs, "k1=v1/dest,k2=v2/dest,");
}

}  // namespace
