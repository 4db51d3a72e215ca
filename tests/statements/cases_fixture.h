// Table cases of the axis, legend, entry and matrix tests: an object of a class with stored
// values, written once; the texts its events and the log hold in order, and those they lack.
// Events come first in the text searched, the log after them.
#pragma once
#include "tests/statements/statements_fixture.h"

namespace stmt_test {

struct Value {
  int16_t atom;
  const char* text = nullptr;  // an skey
  enum Kind { Text, Int, Dbl } kind = Text;
  double number = 0;
};
inline Value integer(int16_t atom, int32_t v) { return {atom, nullptr, Value::Int, static_cast<double>(v)}; }
inline Value number(int16_t atom, double v) { return {atom, nullptr, Value::Dbl, v}; }

struct Case {
  const char* cls;
  int32_t kind;  // the kind attribute, -1: not set
  std::vector<Value> values;
  std::vector<const char*> has;    // texts the events and log hold, in this order
  std::vector<const char*> lacks;  // texts they do not hold
  int32_t result = 0;
};

class CaseTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    // The first symbol store holds the dynamic variables.
    store_ = mh::makeSymbolStore(pool());
  }
  void put(HostObject* o, const Value& v) {
    if (v.kind == Value::Int) EXPECT_GE(set(o, qov::pbInt32(v.atom, static_cast<int32_t>(v.number))), 0);
    else if (v.kind == Value::Dbl) EXPECT_GE(set(o, qov::pbDouble(v.atom, v.number)), 0);
    else text(o, v.atom, v.text);
  }
  HostObject* object(const Case& c, int16_t kind_atom = qov::A_KIND) {
    HostObject* o = nullptr;
    EXPECT_GE(mh::createObject("template", c.cls, pool(), &o), 0) << c.cls;
    if (!o) return nullptr;
    if (c.kind >= 0) EXPECT_GE(set(o, qov::pbInt32(kind_atom, c.kind)), 0);
    for (const Value& v : c.values) put(o, v);
    return o;
  }
  std::string check(const Case& c, HostObject* o) {
    clearEvents();
    mh::sessionLog().clear();
    EXPECT_EQ(scriptOut(o), c.result) << c.cls << " " << c.kind << "\n" << mh::sessionLog().text();
    std::string all = events() + mh::sessionLog().text();
    expectTexts(all, c.has, c.lacks, std::string(c.cls) + " " + std::to_string(c.kind));
    return all;
  }
  std::string run(const Case& c, int16_t kind_atom = qov::A_KIND) {
    HostObject* o = object(c, kind_atom);
    return o ? check(c, o) : std::string();
  }
  void term(const char* name, int32_t kind, int32_t binding, pblk constant) {
    auto* t = new qov::DataTerm{};
    held_.emplace_back(t);
    t->kind = kind;
    t->binding = binding;
    t->constant = constant;
    symbol(name, t);
  }
  void textConstant(const char* name, const char* value) {
    term(name, qov::kTermExpression, qov::kBindCharConst, qov::pbSkey(0, key(value)));
  }
  void numberConstant(const char* name, double value) {
    term(name, qov::kTermExpression, qov::kBindNumConst, qov::pbDouble(0, value));
  }
  void noValue(const char* name) { term(name, qov::kTermExpression, qov::kBindNumConst, qov::pbNone(0)); }
  void unresolved(const char* name) { term(name, qov::kTermExpression, qov::kBindIgnored, qov::pbNone(0)); }
  void columns(std::initializer_list<const char*> names) {
    for (const char* n : names) symbol(n, &column_);
  }
  void dynamic(const char* name, const char* value) {
    ASSERT_EQ(mh::setSymbolValue(store_, key(name), qov::pbSkey(0, key(value))), 0);
  }
  HostObject* list(HostObject* o, int16_t atom, std::vector<const char*> items) {
    HostObject* l = nullptr;
    EXPECT_GE(mh::createObject("collection", "List", o->pool, &l), 0);
    EXPECT_GE(set(o, qov::pbObject(static_cast<int16_t>(-atom), l)), 0);
    for (const char* i : items) {
      pblk v = qov::pbSkey(0, key(i));
      EXPECT_GE(wobmth(l, nullptr, qov::M_ADD, 1, &v), 0);
    }
    return l;
  }
  std::vector<std::unique_ptr<qov::DataTerm>> held_;
};

}  // namespace stmt_test
