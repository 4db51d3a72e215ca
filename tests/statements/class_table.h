// The StatementClasses table: per statement class, every field of its xobmkcl call and its
// xobasse binds as minihost records them, against a row written from the class tables.
// Each group of classes has a test of its own that passes its rows to expectClassRows.
#pragma once
#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "minihost/objects/objects.h"
#include "tests/statements/statements_fixture.h"

namespace stmt_test {

struct BoolDecl {
  int32_t atom, bit;
  int32_t storage = 152;  // -1: storage kept by an ancestor
};

struct ClassCase {
  const char* request;  // the request name, "StgBarChart"
  const char* parent;   // "TEMPLATE.STGGRAPH2D"
  const char* methods;  // declared methods in order, "263i" declared as inherited
  std::vector<BoolDecl> booleans;
  int32_t size;
  int32_t own_constructor;  // both constructor fields
  int32_t implemented;
  const char* binds;  // xobasse order, "3 3365 4"
};

// The methods of the plot declaration pattern and the default binds.
inline constexpr const char* kPlotMethods = "3 263i 183i 184i 262i 1810i 3365";
inline constexpr const char* kDefaultBinds = "3 3365 4";

inline std::string upperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string declaredMethods(const mh::RecordedClassDef& d) {
  std::string out;
  for (const auto& m : d.methods) {
    if (!out.empty()) out += ' ';
    out += std::to_string(m.number);
    if (m.inherited == m.number) out += 'i';
    else if (m.inherited != 0) out += "?" + std::to_string(m.inherited);
  }
  return out;
}

// Requests each class in the running session and compares its recorded definition.
inline void expectClassRows(std::span<const ClassCase> rows) {
  for (const ClassCase& row : rows) {
    SCOPED_TRACE(row.request);
    int32_t rc = 0;
    ASSERT_NE(mh::requestClass("template", row.request, &rc), nullptr) << rc;
    const mh::RecordedClassDef* d = mh::recordedClassDef(row.request);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->family, "TEMPLATE");
    EXPECT_EQ(d->name, upperCase(row.request));
    EXPECT_EQ(d->modules, std::vector<std::string>{"GRAFTPL "});
    EXPECT_EQ(d->parents, std::vector<std::string>{row.parent});
    EXPECT_EQ(declaredMethods(*d), row.methods);
    EXPECT_EQ(d->method_count, static_cast<int32_t>(d->methods.size()));
    EXPECT_EQ(d->attr_count, static_cast<int32_t>(row.booleans.size()));
    EXPECT_EQ(d->attr_count2, d->attr_count);
    for (size_t i = 0; i < row.booleans.size() && i < d->attrs.size(); ++i) {
      const qov::AttrDecl& a = d->attrs[i];
      const BoolDecl& b = row.booleans[i];
      EXPECT_EQ(a.atom, b.atom) << i;
      EXPECT_EQ(a.storage, b.storage) << b.atom;
      EXPECT_EQ(a.flags, 0x200) << b.atom;
      EXPECT_EQ(a.m1, -1) << b.atom;
      EXPECT_EQ(a.type, 13) << b.atom;
      EXPECT_EQ(a.bit, b.bit) << b.atom;
    }
    EXPECT_EQ(d->instance_size, row.size);
    EXPECT_EQ(d->own_constructor, row.own_constructor);
    EXPECT_EQ(d->own_constructor2, row.own_constructor);
    EXPECT_EQ(d->implemented, row.implemented);
    EXPECT_EQ(d->class_flags, 1);
    EXPECT_EQ(d->f701, 701);
    EXPECT_EQ(d->f64, 64);
    // Every request binds the same methods in the same order: new with flag 0, others 1.
    std::istringstream in(row.binds);
    std::vector<int32_t> want;
    for (int32_t m; in >> m;) want.push_back(m);
    ASSERT_FALSE(d->binds.empty());
    ASSERT_EQ(d->binds.size() % want.size(), 0u) << d->binds.size();
    for (size_t i = 0; i < d->binds.size(); ++i) {
      EXPECT_EQ(d->binds[i].method, want[i % want.size()]) << i;
      EXPECT_EQ(d->binds[i].flag, d->binds[i].method == 3 ? 0 : 1) << i;
    }
  }
}

// The fixture of every group's table test.
class StatementClasses : public StatementTest {};

}  // namespace stmt_test
