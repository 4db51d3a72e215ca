// StatGraph's semantics (262) called directly: statuses 2 and 3 skip the action but keep the
// parser context and symbol table, codes outside 0 to 74 go to the base class, parameters the
// record lacks read as -1, and a refusal marks the parse and the parser context.
#include "tests/statgraph/statgraph_fixture.h"

#include "minihost/pools.h"
#include "xob/core/actions/actions.h"

namespace sgtest {
namespace {

struct Call {
  qov::ParserContext parser{};
  qov::ParserToken token{};
  qov::ReductionRecord rr{};
  qov::ParseStatus status{};
  std::vector<qov::pblk> args(qov::HostObject* symtab) {
    return {qov::pbPtr(0, qov::PBT_RECORD, &parser), qov::pbPtr(0, qov::PBT_RECORD, &token),
            qov::pbPtr(0, qov::PBT_RECORD, &rr),     qov::pbObject(0, symtab),
            qov::pbNone(0),                          qov::pbPtr(0, qov::PBT_RECORD, &status)};
  }
  void set(int16_t code, std::initializer_list<int16_t> params, const char* text, int32_t st = 0) {
    rr = {};
    rr.code = code;
    rr.count = static_cast<int16_t>(params.size());
    int i = 0;
    for (int16_t p : params) rr.params[i++] = p;
    token = {};
    token.kind = qov::kTermName;
    token.text = text;
    token.value = text;
    token.length = static_cast<uint16_t>(std::strlen(text));
    status.status = st;
  }
};

TEST_F(StatGraphTest, DispatcherStatusesCodesAndParameters) {
  qov::HostObject* sg = newStatGraph();
  qov::HostObject* symtab = newMap();
  Call c;
  // A refused statement's later actions do nothing, but the context and table are kept.
  for (int32_t st : {2, 3}) {
    c.set(13, {1}, "begingraph", st);
    EXPECT_EQ(call(sg, 262, c.args(symtab)), 0);
    EXPECT_EQ(ctx(sg)->parser, &c.parser);
    EXPECT_EQ(ctx(sg)->symtab, symtab);
    EXPECT_EQ(ctx(sg)->root, nullptr);
    EXPECT_EQ(c.status.status, st);
  }
  // Codes beyond the table are the base class's; it answers 0.
  for (int16_t code : {75, 200, -1}) {
    c.set(code, {}, "x");
    EXPECT_EQ(call(sg, 262, c.args(symtab)), 0) << code;
    EXPECT_EQ(c.parser.error, 0);
  }
  // A plain token without glue parameters (they read as -1): the token alone is recorded.
  int32_t before = count(ctx(sg)->tokens);
  c.set(15, {}, "layout");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), 0);
  EXPECT_EQ(count(ctx(sg)->tokens), before + 1);
  c.set(15, {3}, "=");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), 0);
  EXPECT_EQ(count(ctx(sg)->tokens), before + 4);
  // A layout before BEGINGRAPH: refused, the parse marked, the context's error byte set.
  c.set(13, {4}, "overlay");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), xob::kNeedsGraph);
  EXPECT_EQ(c.status.status, 3);
  EXPECT_EQ(c.parser.error, 1);
  // The refused layout still opened, outside the tree: its END closes it.
  c.set(14, {2}, "endlayout");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), 0);
  EXPECT_EQ(ctx(sg)->parent, sg);
  // The graph block opens; a second one is refused.
  c.parser.error = 0;
  c.set(13, {1}, "begingraph");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), 0);
  EXPECT_NE(ctx(sg)->root, nullptr);
  c.set(13, {1}, "begingraph");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), xob::kGraphOpen);
  EXPECT_EQ(c.status.status, 3);
  // No memory for an action's work buffer (69 rewriting a hexadecimal literal): the epilogue
  // refuses the statement and marks the parser context.
  ctx(sg)->current = standIn("STGLAYOUT", 4);
  c.set(69, {}, "'41'x");
  c.token.kind = qov::kTermQuoted;
  c.token.quote = 3;
  c.parser.error = 0;
  mh::failAllocationAfter(1);
  EXPECT_EQ(call(sg, 262, c.args(symtab)), qov::kNoMemory);
  mh::failAllocationAfter(0);
  EXPECT_EQ(c.status.status, 3);
  EXPECT_EQ(c.parser.error, 1);
  // A refusal of another kind leaves the parse status as the action set it.
  c.set(61, {}, "45");
  c.token.kind = qov::kTermInteger;
  c.parser.error = 0;
  EXPECT_EQ(call(sg, 262, c.args(symtab)), qov::st(0x80122305));
  EXPECT_EQ(c.status.status, 0);
  EXPECT_EQ(c.parser.error, 1);
}

// A statement's option blocks pushed parents; a statement that ends before closing them (a
// repair) leaves the parent where the statement found it.
TEST_F(StatGraphTest, StatementEndPopsWhatOptionBlocksPushed) {
  qov::HostObject* sg = newStatGraph();
  qov::HostObject* symtab = newMap();
  Call c;
  c.set(13, {1}, "begingraph");
  ASSERT_EQ(call(sg, 262, c.args(symtab)), 0);
  c.set(3, {}, ";");
  ASSERT_EQ(call(sg, 262, c.args(symtab)), 0);
  qov::HostObject* parent = ctx(sg)->parent;
  qov::HostObject* stmt = standIn("STGLAYOUT", 4);
  ctx(sg)->current = stmt;
  reinterpret_cast<StandIn*>(reinterpret_cast<char*>(stmt) + stmt->node->instance_offset)->option = 4130;
  c.set(19, {0, 1}, "(");
  ASSERT_EQ(call(sg, 262, c.args(symtab)), 0);
  EXPECT_EQ(ctx(sg)->parent, stmt);
  EXPECT_EQ(ctx(sg)->option_pushes, 1);
  c.set(3, {}, ";");
  EXPECT_EQ(call(sg, 262, c.args(symtab)), 0);
  EXPECT_EQ(ctx(sg)->parent, parent);
  EXPECT_EQ(ctx(sg)->option_pushes, 0);
  EXPECT_EQ(ctx(sg)->current, nullptr);
}

}  // namespace
}  // namespace sgtest
