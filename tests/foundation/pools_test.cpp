// Memory pools as the modules use them: an injected failure reaches a bound module's
// out-of-memory path, a leaked block is counted when its pool goes, blocks of non-zeroing
// flags can be marked, free takes unknown sizes and null blocks, sub-pools die with their
// parent or alone.
#include "host/services.h"  // the module-side stubs first (see stub_test.cpp)

#include <cstring>
#include <string>

#include "minihost/loader.h"
#include "tests/frame/session_fixture.h"

namespace {

using PoolsTest = SessionTest;

TEST_F(PoolsTest, InjectedFailureReachesAModulesOutOfMemoryPath) {
  std::string error;
  mh::LoadedModule* m = mh::loadModule("graftpl", &error);
  ASSERT_NE(m, nullptr) << error;
  using DupFn = void* (*)(const void*, int64_t, qov::MemoryPool*);
  using FreeFn = int32_t (*)(qov::MemoryPool*, void*, int64_t, int64_t);
  auto dup = reinterpret_cast<DupFn>(mh::moduleSymbol(*m, "skMemDup"));
  auto release = reinterpret_cast<FreeFn>(mh::moduleSymbol(*m, "vmfree_handler"));
  ASSERT_TRUE(dup && release);
  mh::Pool& pool = session().globalPool();

  mh::failAllocationAfter(2);
  void* first = dup("abc", 3, pool.record());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dup("abc", 3, pool.record()), nullptr) << "the second allocation fails";
  void* third = dup("xyz", 3, pool.record());
  ASSERT_NE(third, nullptr) << "the failure is injected once";
  EXPECT_EQ(std::memcmp(third, "xyz", 3), 0);
  EXPECT_EQ(release(pool.record(), first, -1, 4), 0);
  EXPECT_EQ(release(pool.record(), third, 3, 0), 0);
  EXPECT_EQ(pool.blockCount(), 0u);
}

TEST_F(PoolsTest, ReleaseCountsLeakedBlocks) {
  mh::Pool pool("leaky");
  void* kept = vmalcp_handler(pool.record(), 16, 0);
  void* freed = vmalloc_handler(pool.record(), 32, 0);
  ASSERT_TRUE(kept && freed);
  EXPECT_EQ(pool.bytesInUse(), 48u);
  EXPECT_EQ(vmfree_handler(pool.record(), freed, 32, 0), 0);
  EXPECT_EQ(pool.releaseAll(), 1u) << "one block was never returned";
  EXPECT_EQ(pool.blockCount(), 0u);
  EXPECT_EQ(pool.releaseAll(), 0u);
}

TEST_F(PoolsTest, PatternFillMarksBlocksThatAreNotAskedToBeZero) {
  struct Case {
    int64_t flags;
    bool zero;
  };
  const Case cases[] = {{0, false},     {4, false},      {8192, false}, {8196, false},
                        {0x2004, false}, {6, true},      {0x2006, true}, {8194, true},
                        {8198, true}};
  mh::Pool pool("pattern");
  for (bool pattern : {false, true}) {
    mh::poolControls().pattern_fill = pattern;
    for (const Case& c : cases) {
      auto* b = static_cast<unsigned char*>(vmalcp_handler(pool.record(), 8, c.flags));
      ASSERT_NE(b, nullptr);
      // Without the pattern a block that is not asked to be zero holds what it holds.
      const unsigned char expected = c.zero ? 0 : 0xA5;
      if (c.zero || pattern) {
        for (int i = 0; i < 8; ++i) EXPECT_EQ(b[i], expected) << c.flags << " pattern " << pattern;
      }
      EXPECT_EQ(vmfree_handler(pool.record(), b, 8, 0), 0);
    }
  }
}

TEST_F(PoolsTest, FreeFindsTheSizeAcceptsNullAndRefusesForeignBlocks) {
  mh::Pool pool("free"), other("other");
  struct Case {
    int64_t size;
    int64_t flags;
  };
  const Case cases[] = {{0, 4}, {-1, 4}, {24, 0}};
  for (const Case& c : cases) {
    void* b = vmalcp_handler(pool.record(), 24, 0);
    EXPECT_EQ(vmfree_handler(pool.record(), b, c.size, c.flags), 0) << c.size;
    EXPECT_FALSE(pool.owns(b));
  }
  EXPECT_EQ(pool.bytesInUse(), 0u);
  EXPECT_EQ(vmfree_handler(pool.record(), nullptr, 0, 4), 0);
  EXPECT_EQ(vmfree_handler(pool.record(), nullptr, -1, 4), 0);

  void* foreign = vmalcp_handler(other.record(), 8, 0);
  EXPECT_EQ(vmfree_handler(pool.record(), foreign, -1, 4), qov::kNotFound);
  EXPECT_TRUE(other.owns(foreign)) << "a wrong pool frees nothing";
  EXPECT_NE(log().text().find("pool free that does not own it"), std::string::npos) << log().text();
  EXPECT_EQ(vmfree_handler(other.record(), foreign, -1, 4), 0);
  EXPECT_EQ(vmfree_handler(other.record(), foreign, -1, 4), qov::kNotFound) << "freed twice";
}

// Small and large blocks alike: a pointer the pool never gave out (on the stack, inside a
// block, a block freed before) is not taken for one of its blocks, and a freed block's
// memory comes back zeroed.
TEST_F(PoolsTest, OwnershipHoldsForAnyPointerAndReusedBlocksAreCleared) {
  mh::Pool pool("owner");
  for (uint64_t size : {1u, 2048u, 2049u, 100000u}) {
    auto* b = static_cast<char*>(vmalcp_handler(pool.record(), size, 0));
    ASSERT_NE(b, nullptr) << size;
    char local[32] = {};
    EXPECT_TRUE(pool.owns(b)) << size;
    EXPECT_FALSE(pool.owns(local)) << size;
    EXPECT_FALSE(pool.owns(b + 16)) << size;
    EXPECT_FALSE(pool.owns(b + 1)) << size;
    std::memset(b, 'x', size);
    EXPECT_EQ(vmfree_handler(pool.record(), b, -1, 4), 0) << size;
    EXPECT_FALSE(pool.owns(b)) << size;
    EXPECT_EQ(vmfree_handler(pool.record(), b, -1, 4), qov::kNotFound) << "freed twice, " << size;
    auto* again = static_cast<char*>(vmalcp_handler(pool.record(), size, qov::kPoolTextZeroed));
    ASSERT_NE(again, nullptr) << size;
    for (uint64_t i = 0; i < size; ++i) ASSERT_EQ(again[i], 0) << size << " at " << i;
    EXPECT_EQ(vmfree_handler(pool.record(), again, -1, 4), 0) << size;
  }
  EXPECT_EQ(pool.blockCount(), 0u);
  EXPECT_EQ(pool.bytesInUse(), 0u);
}

TEST_F(PoolsTest, SubPoolsGoWithTheirParentOrAlone) {
  mh::Pool parent("parent");
  mh::Pool* a = parent.makeChild("a");
  mh::Pool* b = parent.makeChild("b");
  mh::Pool* grandchild = a->makeChild("a1");
  ASSERT_NE(vmalcp_handler(a->record(), 8, 0), nullptr);
  ASSERT_NE(vmalcp_handler(grandchild->record(), 8, 0), nullptr);
  ASSERT_NE(vmalcp_handler(b->record(), 8, 0), nullptr);
  EXPECT_EQ(parent.releaseChild(a), 2u) << "a's block and its own sub-pool's";
  EXPECT_EQ(parent.releaseChild(a), 0u) << "a is gone";
  EXPECT_EQ(b->blockCount(), 1u) << "a sibling is untouched";

  // A sub-pool made through the host service, under the parent.
  qov::MemoryPool* sub = nullptr;
  ASSERT_EQ(wmrpc(&sub, 4096, 1024, 0, parent.record()), 0);
  ASSERT_NE(sub, nullptr);
  ASSERT_NE(vmalcp_handler(sub, 100, 0), nullptr);
  EXPECT_EQ(parent.releaseAll(), 2u) << "b's block and the service-made sub-pool's";
}

}  // namespace
