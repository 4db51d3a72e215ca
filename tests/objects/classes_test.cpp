// The object system through a fixture module: class requests and xobmkcl, binds, calls by
// number up the chain, the direct entries and objects dying with their pool.
#include "tests/objects/objects_fixture.h"

#include "host/status.h"

namespace {

using qov::pblk;

class ClassesTest : public ObjectsTest {};

TEST_F(ClassesTest, ChainDefinedLazilyAndCalledByNumber) {
  qov::HostObject* o = nullptr;
  ASSERT_EQ(create("Template", "fixchild", pool(), &o), 0);
  ASSERT_NE(o, nullptr);
  // The child's definition asked for its parent first; each class was requested once.
  const auto& sent = mh::sentClassRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].name, "fixchild");
  EXPECT_EQ(sent[1].name, "FIXBASE");
  EXPECT_EQ(std::string(fixture::calls().order), "BC");  // constructors: parent part first

  qov::ClassNode* child = mh::findClass("template", "fixchild");
  qov::ClassNode* base = mh::findClass("TEMPLATE", "FIXBASE");
  ASSERT_TRUE(child && base);
  EXPECT_EQ(o->node, child);
  EXPECT_EQ(child->parent, base);
  EXPECT_EQ(o->pool, pool());
  EXPECT_EQ(std::string(child->info->name, child->info->name_len), "FIXCHILD");
  EXPECT_EQ(child->info->factory, mh::classFactory());
  auto* d = reinterpret_cast<fixture::FixData*>(reinterpret_cast<char*>(o) + child->instance_offset);
  EXPECT_EQ(d->base_mark, 1);
  EXPECT_EQ(d->child_mark, 2);
  EXPECT_NE(d->base.trace, nullptr);
  ASSERT_NE(d->base.ocb, nullptr);
  EXPECT_NE(d->base.ocb->record, nullptr);

  // Found only in the ancestor: runs with the ancestor's method context.
  EXPECT_EQ(wobmth(o, nullptr, 10, 0, nullptr), 0);
  ASSERT_NE(fixture::calls().who_ctx, nullptr);
  EXPECT_EQ(fixture::calls().who_ctx->node, base);
  EXPECT_EQ(fixture::calls().who_ctx->parent, base->parent);
  // The override, and the inherited implementation from the parent class node.
  EXPECT_EQ(wobmth(o, nullptr, 11, 0, nullptr), 2);
  EXPECT_EQ(wobmth(o, base, 11, 0, nullptr), 1);
  // An unknown number calls nothing.
  int before = fixture::calls().who;
  EXPECT_EQ(wobmth(o, nullptr, 999, 0, nullptr), qov::kNoMethod);
  EXPECT_EQ(wobmth(o, nullptr, 10 + 16, 0, nullptr), qov::kNoMethod);  // same hash chain
  EXPECT_EQ(fixture::calls().who, before);

  // Later objects of a defined class send no request.
  qov::HostObject* o2 = nullptr;
  ASSERT_EQ(create("TEMPLATE", "FIXCHILD", pool(), &o2), 0);
  EXPECT_EQ(mh::sentClassRequests().size(), 2u);
  EXPECT_NE(o2, o);
}

TEST_F(ClassesTest, RequestsThatDefineNothingFail) {
  qov::HostObject* o = nullptr;
  struct Case {
    const char* cls;
    int32_t status;
  } cases[] = {
      {"FixOrphan", qov::kNoClass},       // a parent nobody provides
      {"FixBadBits", mh::kBadClassDef},   // a boolean outside the bit arrays
      {"FixSelf", qov::kNoClass},         // its own ancestor: not requested again
      {"NoSuchClass", qov::kNoClass},     // the module serves no such name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create("template", c.cls, pool(), &o), c.status) << c.cls;
    EXPECT_EQ(o, nullptr) << c.cls;
    EXPECT_EQ(mh::findClass("template", c.cls), nullptr) << c.cls;
  }
  EXPECT_EQ(create("nosuchfamily", "x", pool(), &o), qov::kNoClass);
}

TEST_F(ClassesTest, ASmallerChildHoldsItsParentsFieldsAndAMarkedBooleanLivesInTheBitArrays) {
  qov::HostObject* o = nullptr;
  ASSERT_EQ(create("template", "FixSmall", pool(), &o), 0);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(fixture::dataOf(o)->child_mark, 2);  // the parent's field at 252, inside the instance
  qov::pblk on = qov::pbBool(4020, 1);
  ASSERT_EQ(mh::setAttrs(o, 1, &on), 0);
  qov::pblk back = qov::pbBool(4020, 0);
  mh::getAttrs(o, 1, &back);
  EXPECT_NE(back.status, qov::PBS_NOTSET);
  EXPECT_EQ(back.tail.b, 1);
  const auto* base = reinterpret_cast<const qov::TemplateBase*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
  EXPECT_TRUE(qov::boolBit(base->bool_set, 120));
  EXPECT_TRUE(qov::boolBit(base->bool_values, 120));
}

TEST_F(ClassesTest, FailedBindIsNegative) {
  qov::HostObject* o = nullptr;
  ASSERT_EQ(create("template", "FixBase", pool(), &o), 0);
  qov::ClassRequest req{};
  req.existing = mh::findClass("template", "FixBase");
  EXPECT_EQ(fixture::bindNullHandle(&req), mh::kBadClassDef);
  qov::ClassRequest none{};
  qov::FuncDesc* h = nullptr;
  ASSERT_EQ(virv2g(reinterpret_cast<void*>(&fixture::bindNullHandle), &h, 1, nullptr, nullptr), 0);
  EXPECT_EQ(xobasse(&none, 12, h, 1, wobggcb()), mh::kBadClassDef);  // no class node
  EXPECT_EQ(wobmth(o, nullptr, 12, 0, nullptr), qov::kNoMethod);
}

TEST_F(ClassesTest, AttributesThroughTheDirectEntries) {
  qov::HostObject* o = nullptr;
  ASSERT_EQ(create("template", "FixBase", pool(), &o), 0);
  // Internal attribute set with the negative key, read with the positive one.
  pblk set[3] = {qov::pbObject(-3366, o), qov::pbString(4313, "bar x;", 6), qov::pbBool(1026, 1)};
  ASSERT_EQ(qov::setAttributes(o, 3, set), 0);
  set[1].tail.text = "changed";  // the host keeps its own copy
  pblk get[4] = {qov::pbObject(3366, nullptr), qov::pbString(4313, nullptr, 0), qov::pbBool(1026, 0),
                 qov::pbInt32(4444, -1)};
  ASSERT_EQ(qov::getAttributes(o, 4, get), 0);
  EXPECT_EQ(get[0].value.p, o);
  EXPECT_EQ(std::string(get[1].tail.text, get[1].value.n.count), "bar x;");
  EXPECT_EQ(get[2].tail.b, 1);
  EXPECT_EQ(get[3].status, qov::PBS_NOTSET);  // unset: status only, preset kept
  EXPECT_EQ(get[3].value.i32, -1);
  // The declared boolean lives in the base part's bit arrays (bit 79).
  auto* b = reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
  EXPECT_TRUE(qov::boolBit(b->bool_values, 79));
  EXPECT_TRUE(qov::boolBit(b->bool_set, 79));
  // getAttrValues copies the value bits and fills the wanted values.
  uint8_t bits[26] = {};
  pblk gv[3] = {qov::pbCounted(0, qov::PBT_ARRAY, 0, nullptr), qov::pbPtr(0, qov::PBT_BUFFER, bits),
                qov::pbString(4313, nullptr, 0)};
  ASSERT_EQ(wobmth(o, nullptr, qov::M_GETATTRVALUES, 3, gv), 0);
  EXPECT_TRUE(qov::boolBit(bits, 79));
  EXPECT_EQ(gv[2].value.n.count, 6);
  // A dynamic reference asked for as a value: the variable records answer, through the
  // parent key of a table; a variable they lack leaves the value not set; asked for as a list
  // it stays the reference.
  static pblk ref = qov::pbSkey(596, mh::internText(nullptr, "myvar"));
  static pblk other = qov::pbSkey(544, mh::internText(nullptr, "nosuch"));
  pblk dyn[2] = {qov::pbList(3901, 1, &ref), qov::pbList(3902, 1, &other)};
  ASSERT_EQ(qov::setAttributes(o, 2, dyn), 0);
  qov::HostObject* outer = nullptr;
  qov::HostObject* inner = nullptr;
  ASSERT_EQ(create("collection", "SymbolTable", pool(), &outer), 0);
  ASSERT_EQ(create("collection", "SymbolTable", pool(), &inner), 0);
  pblk var[2] = {qov::pbSkey(0, mh::internText(nullptr, "MYVAR")), qov::pbSkey(0, mh::internText(nullptr, "blue"))};
  ASSERT_EQ(wobmth(outer, nullptr, qov::M_ADD, 2, var), 0);
  pblk up[2] = {qov::pbString(0, "^P_S_T^", 7), qov::pbObject(0, outer)};
  ASSERT_EQ(wobmth(inner, nullptr, qov::M_ADD, 2, up), 0);
  qov::HostObject* tables[1] = {inner};
  pblk rv[5] = {qov::pbCounted(0, qov::PBT_ARRAY, 1, tables), qov::pbPtr(0, qov::PBT_BUFFER, bits),
                qov::pbSkey(3901, nullptr), qov::pbSkey(3902, nullptr), qov::pbCounted(3901, qov::PBT_PBLKLIST, 0, nullptr)};
  ASSERT_EQ(wobmth(o, nullptr, qov::M_GETATTRVALUES, 5, rv), 0);
  EXPECT_EQ(rv[2].type, qov::PBT_SKEY);
  EXPECT_EQ(mh::textOf(rv[2].value.skey), "blue");
  EXPECT_EQ(rv[3].status, qov::PBS_NOTSET);
  EXPECT_EQ(rv[4].type, qov::PBT_PBLKLIST);
  EXPECT_EQ(rv[4].value.n.count, 1);
  // Without variable records nothing resolves.
  rv[0] = qov::pbCounted(0, qov::PBT_ARRAY, 0, nullptr);
  rv[2] = qov::pbSkey(3901, nullptr);
  ASSERT_EQ(wobmth(o, nullptr, qov::M_GETATTRVALUES, 3, rv), 0);
  EXPECT_EQ(rv[2].status, qov::PBS_NOTSET);
}

TEST_F(ClassesTest, InitialAttributesAfterMinusOne) {
  pblk a[6] = {qov::pbString(qov::A_FAMILY, "collection", 10), qov::pbString(qov::A_CLASSNAME, "list", 4),
               qov::pbObject(qov::A_NEWOBJ, nullptr), qov::pbPtr(qov::A_POOL, qov::PBT_BUFFER, pool()),
               qov::pbInt32(qov::A_INITATTRS, -1), qov::pbInt32(4011, 7)};
  ASSERT_EQ(wobmth(mh::classFactory(), nullptr, qov::M_CREATEOBJECT, 6, a), 0);
  auto* o = static_cast<qov::HostObject*>(a[2].value.p);
  pblk g = qov::pbInt32(4011, 0);
  ASSERT_EQ(qov::getAttributes(o, 1, &g), 0);
  EXPECT_EQ(g.value.i32, 7);
}

TEST_F(ClassesTest, ObjectsDieWithTheirPool) {
  mh::Pool* p = session().globalPool().makeChild("objects");
  qov::HostObject* o = nullptr;
  ASSERT_EQ(create("template", "FixChild", p->record(), &o), 0);
  pblk s = qov::pbString(4313, "kept text", 9);
  ASSERT_EQ(qov::setAttributes(o, 1, &s), 0);
  ASSERT_EQ(create("collection", "List", p->record(), &o), 0);
  pblk item = qov::pbString(0, "item", 4);
  ASSERT_EQ(wobmth(o, nullptr, qov::M_ADD, 1, &item), 0);
  ASSERT_EQ(create("collection", "List", nullptr, &o), 0);  // no owner pool: lives on
  EXPECT_EQ(mh::liveObjectsIn(p->record()), 2u);
  size_t live = mh::liveObjectCount();
  EXPECT_EQ(session().globalPool().releaseChild(p), 0u);  // nothing left behind
  EXPECT_EQ(mh::liveObjectCount(), live - 2);
  EXPECT_TRUE(mh::isLive(o));
  // The destructor ends an object without a pool.
  EXPECT_EQ(mh::destroyObject(o), 0);
  EXPECT_FALSE(mh::isLive(o));
}

}  // namespace
