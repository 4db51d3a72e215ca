// The graph options block: defaults, the block in use, DEVICE, the private copy and its
// parts, the slot's destructor and reading a saved block.
#include <cstring>
#include <random>
#include <string>

#include "host/graph_options.h"
#include "tests/bridge/bridge_fixture.h"

namespace {

using qov::GraphOptions;
using GetFn = GraphOptions*(qov::GraphSubLib*, qov::EnvCtx*);
using ReadFn = GraphOptions*();
using Rd2Fn = int32_t(void*, void**, int64_t*);
using ClnFn = void(qov::EnvCtx*, qov::ResourceSlot*);

// Fields in the block are padded to a fixed width and have no terminator, so the caller gives the
// length.
std::string text(const GraphOptions* g, uint32_t off, int n) {
  return std::string(reinterpret_cast<const char*>(g->bytes + off), static_cast<size_t>(n));
}

// Works on the one options block that the module keeps per environment. Fields are read and
// written by byte offset.
class GraphOptionsTest : public BridgeTest {
 protected:
  // ggcbini has to run first: ggzge_t hangs the block on the control block and returns null
  // without one.
  GraphOptions* inUse() {
    HOST(ggcbini)(env(), 2);
    return fn<GetFn>("ggzge_t")(nullptr, nullptr);
  }
  qov::GraphControlBlock* control() {
    int64_t v = 0;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. 11
    // is the length of the name.
    EXPECT_EQ(HOST(yytngl)(env(), "__GCB_GRAPH", 11, &v), 0);
    return reinterpret_cast<qov::GraphControlBlock*>(v);
  }
};
using GraphOptions_ = GraphOptionsTest;

TEST_F(GraphOptions_, DefaultsDeviceAndTheSameBlockAgain) {
  // Must be set before inUse(), because the value is picked up when the block is made. It arrives
  // padded with blanks to 8 characters.
  session().options().setText("DEVICE", 0, "PNG");
  GraphOptions* g = inUse();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(qov::goptGet<int16_t>(g, 0x0000), 1);
  EXPECT_EQ(qov::goptGet<double>(g, 0x0060), -0.0625);
  EXPECT_EQ(qov::goptGet<int16_t>(g, 0x0252), 1200);
  EXPECT_EQ(qov::goptGet<int16_t>(g, 0x0250), -1);
  EXPECT_EQ(qov::goptGet<int16_t>(g, 0x0282), 20);
  EXPECT_EQ(qov::goptGet<int32_t>(g, 0x1668), 1);
  EXPECT_EQ(g->bytes[0x0183], 13);
  EXPECT_EQ(g->bytes[0x02F9], 0x88);
  EXPECT_EQ(text(g, 0x0178, 8), "8.00    ");
  EXPECT_EQ(text(g, 0x01A8, 8), "DEFAULT ");
  EXPECT_EQ(text(g, 0x01D0, 8), "DEFAULT ");
  EXPECT_EQ(text(g, 0x01F8, 8), "LOCAL   ");
  EXPECT_EQ(text(g, 0x0200, 8), "QOVWTR  ");
  EXPECT_EQ(text(g, 0x0220, 8), "WORK    ");
  EXPECT_EQ(text(g, 0x02FF, 2), "NG");
  EXPECT_EQ(text(g, 0x0168, 16), std::string(16, ' '));
  EXPECT_EQ(text(g, qov::gopt::kDevice, 8), "PNG     ");
  EXPECT_EQ(qov::goptGet<qov::EnvCtx*>(g, qov::gopt::kOwner), env());
  // The control block records the block, which is how the later calls find it again instead of
  // making another.
  EXPECT_EQ(control()->options, g);
  EXPECT_EQ(fn<GetFn>("ggzge_t")(nullptr, nullptr), g);
  EXPECT_EQ(fn<ReadFn>("ggzread")(), g);  // the block in use, not a new one
}

// Neither function makes a control block of its own: without ggcbini both return null.
TEST_F(GraphOptions_, NoControlBlockNoBlock) {
  EXPECT_EQ(fn<GetFn>("ggzge_t")(nullptr, nullptr), nullptr);
  EXPECT_EQ(fn<ReadFn>("ggzread")(), nullptr);
}

TEST_F(GraphOptions_, DeviceBlankAfterReadKeptByTheCopy) {
  GraphOptions* g = inUse();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(text(g, qov::gopt::kDevice, 8), std::string(8, ' '));
  // DEVICE was not set as an option, so the value is written by hand; taking the copy must not
  // blank it in either block.
  std::memcpy(g->bytes + qov::gopt::kDevice, "SVG     ", 8);
  GraphOptions* copy = fn<ReadFn>("localgzcom")();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(text(g, qov::gopt::kDevice, 8), "SVG     ");
  EXPECT_EQ(text(copy, qov::gopt::kDevice, 8), "SVG     ");
  // The copy belongs to the caller and goes back to the global pool.
  vmfree_handler(session().gcb()->global_pool, copy, -1, 4);
}

// Sets up one case of each kind before copying: parts that are duplicated, fields that are
// cleared, and counted texts that are cut to their area.
TEST_F(GraphOptions_, PrivateCopyRules) {
  GraphOptions* g = inUse();
  ASSERT_NE(g, nullptr);
  qov::MemoryPool* heap = HOST(xymheap)();
  // Allocates a part from the heap and stores its pointer in the block. The parts come from the
  // heap, while the block itself is in the global pool.
  auto part = [&](uint32_t off, const char* bytes, size_t n) {
    void* p = vmalcp_handler(heap, n, 0x2006);
    std::memcpy(p, bytes, n);
    qov::goptSet<void*>(g, off, p);
    return p;
  };
  void* a = part(0x09A8, "abcd", 4);
  qov::goptSet<uint16_t>(g, 0x09A0, 4);
  part(0x0E18, "zz", 2);
  part(0x1660, "tail", 5);
  // The count is 4 but five bytes are stored and later compared, so the copy must take the
  // terminator along with the text.
  qov::goptSet<uint16_t>(g, 0x165A, 4);
  part(0x0100, std::string(32, 'e').data(), 32);
  // A count of 2 goes with 32 bytes, 16 for each.
  qov::goptSet<uint16_t>(g, 0x0004, 2);
  qov::goptSet<int16_t>(g, 0x028C, 9);
  std::memset(g->bytes + 0x0078, 7, 16);  // an area that is not copied
  // Counted texts: one of 3 characters, one whose length claims more than its area.
  qov::goptSet<uint16_t>(g, 0x0580, 3);
  std::memcpy(g->bytes + 0x0582, "xyzQQ", 5);
  // The text starts at 0x055A and its area is 34 bytes, so it ends at 0x057C, where the next field
  // begins. Copying by the claimed 0xFFFF would run over that field and far beyond.
  qov::goptSet<uint16_t>(g, 0x0558, 0xFFFF);
  std::memset(g->bytes + 0x055A, 'c', 34);

  GraphOptions* copy = fn<ReadFn>("localgzcom")();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(qov::goptGet<void*>(copy, qov::gopt::kOwner), nullptr);
  // This part was set above, yet the copy has null: not every part is duplicated.
  EXPECT_EQ(qov::goptGet<void*>(copy, 0x0E18), nullptr);
  EXPECT_EQ(qov::goptGet<int16_t>(copy, 0x028C), 0);
  // The default here is 20, so a 0 shows that the copy clears it, while 0x0252 next to it keeps
  // its 1200.
  EXPECT_EQ(qov::goptGet<int16_t>(copy, 0x0282), 0);
  EXPECT_EQ(qov::goptGet<int16_t>(copy, 0x0252), 1200);
  EXPECT_EQ(text(copy, qov::gopt::kTail, 8), std::string(8, ' '));
  EXPECT_EQ(copy->bytes[0x0078], 0);
  EXPECT_EQ(qov::goptGet<uint16_t>(copy, 0x0580), 3);
  EXPECT_EQ(text(copy, 0x0582, 4), std::string("xyz\0", 4));
  EXPECT_EQ(qov::goptGet<uint16_t>(copy, 0x0558), 34);  // clamped to its area
  EXPECT_EQ(qov::goptGet<int32_t>(copy, 0x057C), 0);    // the field after it is untouched
  void* ca = qov::goptGet<void*>(copy, 0x09A8);
  ASSERT_NE(ca, nullptr);
  EXPECT_NE(ca, a);
  EXPECT_EQ(std::memcmp(ca, "abcd", 4), 0);
  EXPECT_EQ(std::memcmp(qov::goptGet<void*>(copy, 0x1660), "tail", 5), 0);
  EXPECT_EQ(std::memcmp(qov::goptGet<void*>(copy, 0x0100), std::string(32, 'e').data(), 32), 0);
  // Releasing the copy's parts leaves the block in use intact.
  for (uint16_t off : qov::kGraphOptionParts)
    if (void* p = qov::goptGet<void*>(copy, off)) vmfree_handler(heap, p, -1, 4);
  vmfree_handler(session().gcb()->global_pool, copy, -1, 4);
  EXPECT_EQ(std::memcmp(a, "abcd", 4), 0);
}

TEST_F(GraphOptions_, DestructorWithNullPartsAndAtEnvironmentEnd) {
  mh::Environment& nested = session().makeEnvironment();
  // The nested environment must be current before ggcbini and ggzge_t, so that the block is made
  // in its pool and not in the root's.
  session().setCurrent(nested);
  HOST(ggcbini)(nested.ctx(), 2);
  // Counted after ggcbini, so the options block is the only allocation between the two counts.
  size_t before = nested.pool().blockCount();
  GraphOptions* g = fn<GetFn>("ggzge_t")(nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(nested.pool().blockCount(), before + 1);
  int64_t v = 0;
  ASSERT_EQ(HOST(yytngl)(nested.ctx(), "__GCB_GOPTIONS", 14, &v), 0);
  auto* slot = reinterpret_cast<qov::ResourceSlot*>(v);
  fn<ClnFn>("goptcln")(nullptr, slot);  // no parts: only the block goes
  EXPECT_EQ(nested.pool().blockCount(), before);
  // The pointer has to be cleared together with the block, or the next ggzge_t would hand out
  // freed memory.
  EXPECT_EQ(control()->options, nullptr);
  // A block made again is freed, parts and all, when the environment ends.
  g = fn<GetFn>("ggzge_t")(nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  qov::goptSet<void*>(g, 0x09B8, vmalcp_handler(HOST(xymheap)(), 8, 0x2006));
  // The root is made current again before the nested environment is released, so the session is
  // not left pointing at one that is gone.
  session().setCurrent(session().root());
  session().releaseEnvironment(nested);  // ASan reports a leak or a double free here
}

TEST_F(GraphOptions_, ReadingASavedBlock) {
  auto rd2 = fn<Rd2Fn>("ggzrd2");
  void* buffer = nullptr;
  int64_t length = 0;
  // A length of 0 returns 0 and leaves the buffer null, even with no options block made yet.
  EXPECT_EQ(rd2(nullptr, &buffer, &length), 0);
  EXPECT_EQ(buffer, nullptr);
  GraphOptions* g = inUse();
  ASSERT_NE(g, nullptr);
  length = 64;
  int bogus = 0;
  EXPECT_EQ(rd2(&bogus, &buffer, &length), 1);  // not an open member: the read fails
  EXPECT_EQ(mh::sessionLog().count(228, 1), 1);
  EXPECT_EQ(qov::goptGet<int32_t>(g, qov::gopt::kReadStatus), 1012);
  // A buffer is allocated although the read fails, and the caller has to free it each time.
  vmfree_handler(session().gcb()->global_pool, buffer, -1, 4);
  // With flag 0x40 the read still returns 1, but the status goes from 1012 back to 0.
  g->bytes[qov::gopt::kReadFlags] |= 0x40;
  length = 64;
  EXPECT_EQ(rd2(&bogus, &buffer, &length), 1);
  EXPECT_EQ(qov::goptGet<int32_t>(g, qov::gopt::kReadStatus), 0);
  vmfree_handler(session().gcb()->global_pool, buffer, -1, 4);
}

}  // namespace

namespace {

// A block in use filled with random bytes (pointers of its parts kept null): the private
// copy clamps every counted text to its area.
TEST_F(GraphOptions_, DamagedBlockCopiesWithoutOverrun) {
  GraphOptions* g = inUse();
  ASSERT_NE(g, nullptr);
  std::mt19937 rng(3);
  for (auto& b : g->bytes) b = static_cast<uint8_t>(rng());
  // Has to come after the random fill: copying a part follows its pointer, and a random one would
  // crash.
  for (uint16_t off : qov::kGraphOptionParts) qov::goptSet<void*>(g, off, nullptr);
  GraphOptions* copy = fn<ReadFn>("localgzcom")();
  ASSERT_NE(copy, nullptr);
  // A random count may already be below the limit, so the check is for at most 34, and at most 256
  // for the second text.
  EXPECT_LE(qov::goptGet<uint16_t>(copy, 0x0558), 34);
  EXPECT_LE(qov::goptGet<uint16_t>(copy, 0x177E), 256);
  vmfree_handler(session().gcb()->global_pool, copy, -1, 4);
}

}  // namespace
