// StgCondBlock: its children judged by the layout around the block, the THEN and ELSE lists,
// nesting, persistence of both lists, and the block outside any component.
#include "tests/template/template_fixture.h"

namespace {

using qov::pblk;
using qov::HostObject;

class CondBlockTest : public TemplateTest {
 protected:
  xob::StgCondBlockData* blockOf(HostObject* o) {
    return reinterpret_cast<xob::StgCondBlockData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
  }
  void useElse(HostObject* blk) { EXPECT_EQ(wobmth(blk, nullptr, xob::M_USEELSEBLOCK, 0, nullptr), 0); }
};

TEST_F(CondBlockTest, ChildrenAreJudgedByTheLayoutAroundTheBlock) {
  HostObject* layout = component();
  setLayoutKind(layout, 9);  // LayoutPrototype: no entries
  HostObject* outer = condBlock();
  ASSERT_EQ(addChild(layout, outer), 0);
  HostObject* plot = statement("STGSCATTERPLOT");
  EXPECT_EQ(addChild(outer, statement("STGENTRY")), xob::kRuleRefused);
  EXPECT_EQ(addChild(outer, plot), 0);
  // An IF in an IF is judged by the layout around the outer one.
  HostObject* inner = condBlock();
  ASSERT_EQ(addChild(outer, inner), 0);
  pblk enc = qov::pbObject(xob::A_ENCLOSING, nullptr);
  mh::getAttrs(inner, 1, &enc);
  EXPECT_EQ(enc.value.p, layout);
  EXPECT_EQ(addChild(inner, statement("STGENTRY")), xob::kRuleRefused);
  HostObject* inner_plot = statement("STGSCATTERPLOT");
  EXPECT_EQ(addChild(inner, inner_plot), 0);
  EXPECT_EQ(items(blockOf(outer)->then_list), (std::vector<HostObject*>{plot, inner}));
  EXPECT_EQ(items(blockOf(inner)->then_list), std::vector<HostObject*>{inner_plot});
  // After ELSE the children go to the ELSE list; the block never uses the child list.
  useElse(outer);
  HostObject* other = statement("STGSCATTERPLOT");
  EXPECT_EQ(addChild(outer, other), 0);
  EXPECT_EQ(items(blockOf(outer)->else_list), std::vector<HostObject*>{other});
  EXPECT_EQ(childList(outer), nullptr);
}

// A block that no component holds has no rules to apply and still takes its children.
TEST_F(CondBlockTest, BlockOutsideAnyComponentChecksNothing) {
  HostObject* blk = condBlock();
  HostObject* entry = statement("STGENTRY");
  HostObject* nested = condBlock();
  EXPECT_EQ(addChild(blk, entry), 0);
  EXPECT_EQ(addChild(blk, nested), 0);
  EXPECT_EQ(items(blockOf(blk)->then_list), (std::vector<HostObject*>{entry, nested}));
  pblk enc = qov::pbObject(xob::A_ENCLOSING, nullptr);
  mh::getAttrs(nested, 1, &enc);
  EXPECT_EQ(enc.status, qov::PBS_NOTSET);
}

TEST_F(CondBlockTest, BothListsRestoreInOrderAndTheCurrentListIsThen) {
  HostObject* blk = condBlock();
  std::vector<std::string> then_names = {"t1", "t2"}, else_names = {"e1"};
  for (auto& n : then_names) {
    HostObject* c = component();
    set(c, qov::pbString(qov::A_TEXT, n.c_str(), static_cast<int32_t>(n.size())));
    addChild(blk, c);
  }
  useElse(blk);
  for (auto& n : else_names) {
    HostObject* c = component();
    set(c, qov::pbString(qov::A_TEXT, n.c_str(), static_cast<int32_t>(n.size())));
    addChild(blk, c);
  }
  std::vector<uint8_t> bytes;
  ASSERT_EQ(mh::persistTree(blk, &bytes), 0);
  HostObject* back = nullptr;
  ASSERT_EQ(mh::restoreTree(bytes.data(), bytes.size(), pool(), &back), 0);
  auto names = [&](HostObject* list) {
    std::vector<std::string> out;
    for (HostObject* c : items(list)) {
      pblk v = qov::pbString(qov::A_TEXT, nullptr, 0);
      mh::getAttrs(c, 1, &v);
      out.emplace_back(v.tail.text, v.value.n.count);
    }
    return out;
  };
  EXPECT_EQ(names(blockOf(back)->then_list), then_names);
  EXPECT_EQ(names(blockOf(back)->else_list), else_names);
  EXPECT_EQ(blockOf(back)->current, blockOf(back)->then_list);
  // A wrong block tag: 0x80122018, logged once.
  std::vector<uint8_t> empty;
  ASSERT_EQ(mh::persistTree(condBlock(), &empty), 0);
  // The block's chunk ends with 3538, two empty counts and 614.
  size_t tag_at = empty.size() - 14;
  int16_t tag = 0;
  std::memcpy(&tag, empty.data() + tag_at, 2);
  ASSERT_EQ(tag, xob::A_THENLIST);
  tag = 1;
  std::memcpy(empty.data() + tag_at, &tag, 2);
  mh::sessionLog().clear();
  EXPECT_EQ(mh::restoreTree(empty.data(), empty.size(), pool(), &back), qov::kBadTag);
  EXPECT_EQ(loggedStatuses(), std::vector<int32_t>{qov::kBadTag});
}

}  // namespace
