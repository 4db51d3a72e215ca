// The one table of host services: no (vector, slot) carries two services, no name is given
// twice (another module's name for a service included), every slot lies inside the vector
// tables, and minihost answers every slot, provided or not.
#include <map>
#include <set>
#include <string>
#include <utility>

#include "tests/frame/session_fixture.h"

namespace {

struct Row {
  const char* name;
  int vec, slot;
  const char* alias_of;  // null for the service's own row
};
constexpr Row kRows[] = {
#define HS(kind, ret, name, vec, slot, params) {#name, vec, slot, nullptr},
#define HSA(alias, name) {#alias, hs_vec_##name, hs_slot_##name, #name},
#include "host/services.def"
#undef HS
#undef HSA
};

using ServiceTableTest = SessionTest;

TEST_F(ServiceTableTest, EachSlotAndEachNameOnce) {
  std::map<std::pair<int, int>, std::string> by_slot;
  std::set<std::string> names, services;
  for (const Row& r : kRows) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " is listed twice";
    EXPECT_GE(r.vec, 0) << r.name;
    EXPECT_LT(r.vec, qov::kVectorCount) << r.name;
    EXPECT_GE(r.slot, 0) << r.name;
    EXPECT_LT(r.slot, qov::kSlotsPerVector) << r.name;
    if (r.alias_of) continue;
    services.insert(r.name);
    auto [it, fresh] = by_slot.emplace(std::make_pair(r.vec, r.slot), r.name);
    EXPECT_TRUE(fresh) << r.name << " and " << it->second << " share " << r.vec << "/" << r.slot;
  }
  for (const Row& r : kRows) {
    if (!r.alias_of) continue;
    EXPECT_TRUE(services.count(r.alias_of)) << r.name << " names an alias";
  }
}

TEST_F(ServiceTableTest, MinihostAnswersEverySlot) {
  for (const Row& r : kRows)
    EXPECT_NE(session().slots().get(r.vec, r.slot), nullptr) << r.name;
  for (const Row& r : kRows)
    EXPECT_EQ(gcb()->vectors[r.vec], session().slots().vectors()[r.vec]) << r.name;
}

}  // namespace
