// Graph names from the clock and hexadecimal text.
#include <cstring>
#include <string>

#include "host/graph_options.h"
#include "tests/bridge/bridge_fixture.h"

namespace {

using GgtdFn = int32_t(char*);
using HexFn = uint32_t(char*, int32_t);

class GraphName : public BridgeTest {
 protected:
  std::string name(int32_t* rc = nullptr) {
    char out[9] = "########";
    int32_t r = fn<GgtdFn>("ggtd")(out);
    if (rc) *rc = r;
    return out;
  }
};

TEST_F(GraphName, StampSequenceAndExhaustion) {
  // 2026, month index 11 (December), day index 18, 10:30:15.
  mh::setClock(mh::FixedClock{11, 18, 2026, 10 * 3600 + 30 * 60 + 15});
  EXPECT_EQ(name(), "GKCJAE06");  // 2026 % 34 = 20 "K", "C", "J", hour 10 "A", S 18150
  EXPECT_EQ(name(), "GKCJAE07");  // the same second: the sequence + 1
  mh::setClock(mh::FixedClock{11, 18, 2026, 11 * 3600 + 59 * 60 + 59});
  EXPECT_EQ(name(), "GKCJBRRQ");  // a new stamp: 59 * 600 + 59 * 10 = 35990 = 27, 27, 26
  // A used-up stamp: the sequence cannot pass 36^3 - 1.
  qov::GraphOptions* g = reinterpret_cast<qov::GraphOptions* (*)(void*, void*)>(
      fn<void>("ggzge_t"))(nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  qov::goptSet<int64_t>(g, qov::gopt::kSequence, 36 * 36 * 36 - 1);
  int32_t rc = 0;
  EXPECT_EQ(name(&rc), "########");
  EXPECT_EQ(rc, -1);
}

TEST_F(GraphName, HexadecimalText) {
  auto hex = fn<HexFn>("gdcvhex");
  char ff[] = "ff";
  EXPECT_EQ(hex(ff, 2), 255u);
  EXPECT_STREQ(ff, "FF");
  char g1[] = "1G";
  EXPECT_EQ(hex(g1, 2), 15u);
  char nul[2] = {'1', '\0'};
  EXPECT_EQ(hex(nul, 2), 32u);  // a zero byte counts 16
  EXPECT_EQ(hex(ff, 0), 0u);
  char big[] = "123456789";
  EXPECT_EQ(hex(big, 9), 0x23456789u);  // wraps at 32 bits
}

}  // namespace
