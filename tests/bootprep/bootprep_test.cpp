// bootprep bound in minihost: registration of its service table, the environment hook, and
// the initialisers of the word-scanner, title, queue, source-stack and default blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/scanner_blocks.h"
#include "host/status.h"
#include "minihost/bootprep_host.h"
#include "minihost/exports.h"
#include "minihost/loader.h"
#include "minihost/pools.h"
#include "minihost/session.h"
#include "minihost/slots.h"
#include "minihost/task.h"

namespace {

using qov::EnvCtx;
using EnvSlot = int32_t (*)(EnvCtx*);
using TermSlot = int32_t (*)(int64_t, int64_t, int64_t, int64_t, int64_t, int64_t);

// Positions in bootprep's service table. They must follow the table's own order, because callers
// reach the initialisers by number alone.
constexpr int kTerminate = 4, kInitAll = 5, kQueue = 6, kSourceStack = 7, kDefaults = 9,
              kWordScanner = 10;
// Compared exactly in the tests, so a service's status has to travel up through the initialisers
// unchanged.
constexpr int32_t kFails = qov::st(0x80fe00aa);  // a status the tests make services return
const std::string kTitle = "The QOV System";

// Looks the slot up afresh on each call, so bootprep must already be bound, by the session's hook
// or by BareSession. An empty slot gives null.
EnvSlot slot(int n) {
  return reinterpret_cast<EnvSlot>(mh::exportedSlot(qov::kBootprepTableCode, n));
}

// The anchor is an untyped pointer and stays null until the word-scanner initialiser has run; run
// that before using the result.
qov::WordScannerBlock* wordScanner(mh::Environment& e) {
  return static_cast<qov::WordScannerBlock*>(e.anchors().word_scanner);
}

// A session without environment hooks, with bootprep bound by hand: the tests decide
// which environments get which initialiser.
struct BareSession {
  mh::Session s{mh::SessionConfig{.run_environment_hooks = false}};
  BareSession() {
    // With the hooks off nothing exports the table, so without this binding every slot lookup
    // would give null.
    std::string error;
    EXPECT_EQ(mh::bindBootprep(&error), 0) << error;
  }
  mh::Environment& root() { return s.root(); }
  // Puts a test's function in place of one host service for this session. The cast to void* drops
  // the signature, so callers first convert their lambda to the slot's own function type; that
  // conversion also rules out captures.
  template <typename Fn>
  void replace(int vec, int n, Fn* fn) {
    s.slots().set(vec, n, reinterpret_cast<void*>(fn));
  }
  // The session-option numbers written back since the last clear, in order.
  std::vector<int32_t> writtenNumbers() {
    std::vector<int32_t> n;
    for (const mh::OptionWrite& w : s.options().writes()) n.push_back(w.number);
    return n;
  }
  // Takes the last match, as an option may be written more than once. Null means it was never
  // written, which several tests check for.
  const mh::OptionWrite* lastWrite(int32_t number) {
    const mh::OptionWrite* found = nullptr;
    for (const mh::OptionWrite& w : s.options().writes())
      if (w.number == number) found = &w;
    return found;
  }
};

// A wkread that counts its calls and answers with a text the test sets.
int g_reads = 0;
// Kept at file scope because the service is a plain function without captures, and because it
// hands out a pointer into this string, which must outlive the call.
std::string g_text;
int32_t g_read_status = 0;
int32_t countingRead(int32_t set, int32_t number, const char** text, int32_t* length) {
  ++g_reads;
  // A failing read is still counted, but leaves the caller's text and length untouched.
  if (g_read_status != 0) return g_read_status;
  *text = g_text.data();
  *length = static_cast<int32_t>(g_text.size());
  return 0;
}
// Resets the counter as well, so g_reads counts only the reads made after this call. Install it
// before creating or initialising the environments to be watched.
void useCountingRead(mh::Session& s, std::string text, int32_t status = 0) {
  g_reads = 0;
  g_text = std::move(text);
  g_read_status = status;
  s.slots().set(hs_vec_wkread, hs_slot_wkread, reinterpret_cast<void*>(&countingRead));
}

// Builds the text from the stored length, so nothing here depends on a terminator. The
// environment's word-scanner block must exist.
std::string titleOf(mh::Environment& e) {
  const qov::TitleBlock* t = wordScanner(e)->title;
  return std::string(t->text, static_cast<size_t>(t->length));
}

TEST(BootprepHook, BindsOncePerSessionInitialisesEveryEnvironmentAndWithdrawsThroughSlot4) {
  mh::Session s;
  const mh::ExportedTable* t = mh::exportedTable(qov::kBootprepTableCode);
  ASSERT_NE(t, nullptr);
  mh::Environment& nested = s.makeEnvironment();
  mh::Environment& deeper = s.makeEnvironment(&nested);
  // Three environments exist by now, the root and two nested ones, yet the table was registered
  // only once.
  EXPECT_EQ(t->registrations, 1);

  // The root gets every block; a nested environment (root elsewhere) no queue block.
  qov::EnvAnchors& r = s.root().anchors();
  EXPECT_NE(r.word_scanner, nullptr);
  EXPECT_NE(r.queue_block, nullptr);
  EXPECT_NE(r.source_stack, nullptr);
  EXPECT_NE(r.scanner_defaults, nullptr);
  for (mh::Environment* e : {&nested, &deeper}) {
    EXPECT_NE(e->anchors().word_scanner, nullptr);
    EXPECT_EQ(e->anchors().queue_block, nullptr);
    EXPECT_NE(e->anchors().source_stack, nullptr);
    EXPECT_NE(e->anchors().scanner_defaults, nullptr);
    EXPECT_EQ(titleOf(*e), kTitle);
  }
  EXPECT_EQ(mh::initHost().default_title, kTitle);
  // One call for each of the three environments.
  EXPECT_EQ(mh::initHost().ytdset_calls, 3);
  EXPECT_EQ(s.log().text().find("ERROR"), std::string::npos) << s.log().text();
  EXPECT_EQ(s.log().text().find("not provided"), std::string::npos) << s.log().text();

  // Slot 4 takes six 64-bit arguments, unlike the initialisers, which take an environment context;
  // it therefore needs its own function type.
  auto terminate =
      reinterpret_cast<TermSlot>(mh::exportedSlot(qov::kBootprepTableCode, kTerminate));
  ASSERT_NE(terminate, nullptr);
  EXPECT_EQ(terminate(0, 0, 0, 0, 0, 0), 0);
  // Termination withdraws the whole table, so slot pointers can no longer be looked up afterwards.
  EXPECT_EQ(mh::exportedTable(qov::kBootprepTableCode), nullptr);
}

TEST(BootprepHook, SessionWithoutHooksLeavesEnvironmentsBare) {
  mh::Session s{mh::SessionConfig{.run_environment_hooks = false}};
  mh::Environment& nested = s.makeEnvironment();
  EXPECT_EQ(mh::exportedTable(qov::kBootprepTableCode), nullptr);
  EXPECT_EQ(s.root().anchors().word_scanner, nullptr);
  EXPECT_EQ(nested.anchors().word_scanner, nullptr);
  // The title cache is missing too. Tests that need one without the hooks attach it by hand.
  EXPECT_EQ(s.root().anchors().title_cache, nullptr);
}

// Each slot of the table sets up its own block; the host indexes the table by number.
TEST(BootprepEntry, TableSlotsAreInTheInterfaceOrder) {
  using Anchor = void* qov::EnvAnchors::*;
  struct Case {
    int slot;
    std::vector<Anchor> made;
  };
  const Case cases[] = {
      {kInitAll,
       {&qov::EnvAnchors::word_scanner, &qov::EnvAnchors::queue_block,
        &qov::EnvAnchors::source_stack, &qov::EnvAnchors::scanner_defaults}},
      {kQueue, {&qov::EnvAnchors::queue_block}},
      {kSourceStack, {&qov::EnvAnchors::source_stack}},
      {kDefaults, {&qov::EnvAnchors::scanner_defaults}},
      {kWordScanner, {&qov::EnvAnchors::word_scanner}},
  };
  const Anchor all[] = {&qov::EnvAnchors::word_scanner, &qov::EnvAnchors::queue_block,
                        &qov::EnvAnchors::source_stack, &qov::EnvAnchors::scanner_defaults};
  // A new session per slot, so that a block made by one initialiser cannot be mistaken for the
  // work of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    BareSession b;
    ASSERT_NE(slot(c.slot), nullptr);
    EXPECT_EQ(slot(c.slot)(b.root().ctx()), 0);
    // Checks all four anchors, not just the expected ones: two swapped slots would show both as a
    // missing block and as an unexpected one.
    for (Anchor a : all) {
      bool expected = std::find(c.made.begin(), c.made.end(), a) != c.made.end();
      EXPECT_EQ(b.root().anchors().*a != nullptr, expected);
    }
  }
  BareSession b;
  // The gaps in the numbering have to stay null; together with the slots named at the top they
  // cover 0 to 10.
  for (int n : {0, 1, 2, 3, 8})
    EXPECT_EQ(mh::exportedSlot(qov::kBootprepTableCode, n), nullptr) << n;
  mh::LoadedModule* m = mh::loadModule("bootprep", nullptr);
  ASSERT_NE(m, nullptr);
  // The module's symbol and the registered table are the same address, not two copies.
  EXPECT_EQ(mh::moduleSymbol(*m, "yasrtbl"), mh::exportedTable(qov::kBootprepTableCode)->table);
  EXPECT_EQ(mh::moduleSymbol(*m, "yasrmai"), m->entry);
  auto wztxdods = reinterpret_cast<int32_t (*)()>(mh::moduleSymbol(*m, "wztxdods"));
  ASSERT_NE(wztxdods, nullptr);
  EXPECT_EQ(wztxdods(), 0);
}

// ytinit asks the module's own wztxdotr, which answers 0, never the host's service.
TEST(BootprepWordScanner, TranslationTableIsNotBuilt) {
  BareSession b;
  // Static because the replacement below may not capture anything, and set to 0 separately because
  // a static keeps its value when the test is repeated in one process.
  static int built;
  built = 0;
  // The host's version answers 1, the opposite of the module's own 0, so asking the wrong one
  // could show up as a build.
  b.replace(hs_vec_wztxdotr, hs_slot_wztxdotr, static_cast<hs_type_wztxdotr*>([] { return 1; }));
  b.replace(hs_vec_wztxtri, hs_slot_wztxtri,
            static_cast<hs_type_wztxtri*>(
                [](EnvCtx*, void**, int32_t, int32_t, void*) { return ++built, 0; }));
  ASSERT_EQ(slot(kWordScanner)(b.root().ctx()), 0);
  EXPECT_EQ(built, 0);
  EXPECT_EQ(wordScanner(b.root())->translation, nullptr);
}

// yasrini stops at the first failing initialiser; the blocks made before it stay.
TEST(BootprepInitAll, FirstFailureStopsTheRest) {
  struct Case {
    const char* what;
    void (*arrange)(BareSession&);
    int32_t rc;
    bool word_scanner_hung;
  };
  // The cases follow the order of the steps, from the first allocation to ytrakin. Only the first
  // leaves no word-scanner block, because there the block itself could not be allocated.
  const Case cases[] = {
      {"no memory for the word-scanner block", [](BareSession&) { mh::failAllocationAfter(1); },
       qov::kNoMemory, false},
      {"a scanner resource is refused",
       [](BareSession& b) {
         // The word scanner registers resources 5, 6 and 7 in turn; refusing 6 fails in the middle
         // of that series.
         b.replace(hs_vec_ytrtreg, hs_slot_ytrtreg,
                   static_cast<hs_type_ytrtreg*>(
                       [](EnvCtx*, int32_t k, int64_t) { return k == 6 ? kFails : 0; }));
       },
       kFails, true},
      {"a numeric write-back fails",
       [](BareSession& b) {
         // 4264 is the ninth option in the write-back order, so several writes have already
         // succeeded when this one fails.
         b.replace(
             hs_vec_yyrnset, hs_slot_yyrnset,
             static_cast<hs_type_yyrnset*>([](const char*, int32_t, int32_t n, int32_t, int32_t,
                                              double, EnvCtx*) { return n == 4264 ? kFails : 0; }));
       },
       kFails, true},
      {"the write-back of option 4413 answers a warning",
       [](BareSession& b) {
         // The option is given a text so that there is something to write back.
         b.s.options().setText("", 4413, "A", 0);
         b.replace(hs_vec_yyrcset, hs_slot_yyrcset,
                   static_cast<hs_type_yyrcset*>(
                       [](const char*, int32_t n, int32_t, const char*, int32_t, EnvCtx*) {
                         // Even the small status 4 stops the sequence and is returned as it is;
                         // any later block would show that it had been taken for success.
                         return n == 4413 ? 4 : 0;
                       }));
       },
       4, true},
      {"ytrakin fails",
       [](BareSession& b) {
         b.replace(hs_vec_ytrakin, hs_slot_ytrakin,
                   static_cast<hs_type_ytrakin*>([](EnvCtx*) { return kFails; }));
       },
       kFails, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BareSession b;
    c.arrange(b);
    EXPECT_EQ(slot(kInitAll)(b.root().ctx()), c.rc);
    // Turns the allocation failure off again. The argument is the number of the allocation that
    // fails, 1 being the next one, and 0 means none.
    mh::failAllocationAfter(0);
    qov::EnvAnchors& a = b.root().anchors();
    EXPECT_EQ(a.word_scanner != nullptr, c.word_scanner_hung);
    // The queue, source-stack and default blocks come after the word scanner, so none of them may
    // exist in any of these cases.
    EXPECT_EQ(a.queue_block, nullptr);
    EXPECT_EQ(a.source_stack, nullptr);
    EXPECT_EQ(a.scanner_defaults, nullptr);
    // The ytdset call belongs to the part that is no longer reached; a complete run makes one for
    // each environment.
    EXPECT_EQ(mh::initHost().ytdset_calls, 0);
  }
}

TEST(BootprepWordScanner, WritesConstantsOptionsAndTheThirtyOptionsInOrder) {
  BareSession b;
  mh::Options& o = b.s.options();
  // The fractions show how the numbers are converted: 12.9 becomes 12 and -3.7 becomes -3, cut
  // towards zero, where rounding down would give -4.
  o.setNumber("", 4188, 12.9);
  o.setNumber("", 4253, -3.7);
  o.setText("", 4413, "TR", 0);
  o.setText("", 4629, "P1", 0);
  // The last argument is the option's type. Its top byte has to survive the write-back, which the
  // flags checked below show.
  o.setText("", 4351, "abc", 0x05000000);
  o.setNumber("", 4126, 7, 0x01000000);
  ASSERT_EQ(slot(kWordScanner)(b.root().ctx()), 0);

  // 4413 and 4629 come first, written as texts of their own; the thirty others follow in a fixed
  // order. 4629 is here only because it was given a text above.
  const std::vector<int32_t> expected = {4413, 4629, 4350, 4351, 4150, 4360, 4126, 4138,
                                         4264, 4294, 4287, 4257, 4262, 4455, 4286, 4288,
                                         4361, 4371, 4218, 4232, 4289, 4292, 4372, 4136,
                                         4254, 4353, 4127, 4387, 4357, 4200, 4258, 4333};
  EXPECT_EQ(b.writtenNumbers(), expected);
  EXPECT_EQ(b.lastWrite(4413)->flags, 0x401);
  EXPECT_EQ(b.lastWrite(4629)->flags, 0x8000401);
  // The option's type is combined with 0x400: 0x05000000 gives 0x05000400, and likewise 0x01000000
  // gives 0x01000400 for 4126.
  EXPECT_EQ(b.lastWrite(4351)->flags, 0x05000400);
  EXPECT_EQ(b.lastWrite(4126)->flags, 0x01000400);
  // The write-back passes on the value that was read, so the option's content does not change,
  // only the flags that go with it.
  EXPECT_EQ(o.byNumber(4351)->text, "abc");
  EXPECT_EQ(o.byNumber(4126)->value, 7);

  const qov::WordScannerBlock* w = wordScanner(b.root());
  EXPECT_EQ(w->limit_304, 1021);
  EXPECT_EQ(w->active, 1);
  EXPECT_EQ(w->opt_4188, 12);
  EXPECT_EQ(w->opt_4253, -3);
  EXPECT_EQ(w->codes[0], 27);
  EXPECT_EQ(w->codes[1], 611);
  EXPECT_EQ(w->codes[2], 658);
  EXPECT_EQ(w->codes[3], 2021);
  // Reads four neighbouring one-character fields as one text, so their order and adjacency in the
  // block matter.
  EXPECT_EQ(std::string(&w->dollar, 4), "$#|~");
  EXPECT_EQ(std::string(w->varying, 8), "$VARYING");
  EXPECT_EQ(std::string(w->operators, 5), "=+{[:");
  EXPECT_EQ(w->at, '@');
  EXPECT_EQ(std::string(w->specials, 12), "!#$@[]^`{}|~");
  ASSERT_NE(w->sub_pool, nullptr);
  // The order counts here as well as the set of numbers.
  EXPECT_EQ(mh::initHost().resources, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(mh::initHost().ytrakin_calls, 1);
}

// Option 4413, its registry override (CORE\VEZ\INIT, TRANOPT) and its write-back.
TEST(BootprepWordScanner, TranslationOptionOverrideAndWriteBack) {
  struct Case {
    const char* what;
    int32_t type;
    const char* tranopt;  // null: no registry key
    uint32_t env_flags;
    bool nested;
    const char* written;  // the text written back, null: not written
  };
  const Case cases[] = {
      {"registry override", 0, "XYZ", 0, false, "XYZ"},
      {"type top byte 3 skips the registry", 0x03000000, "XYZ", 0, false, "ABC"},
      {"type top byte 12 skips the registry", 0x0c000000, "XYZ", 0, false, "ABC"},
      {"environment flag 0x800 skips the registry", 0, "XYZ", 0x800, false, "ABC"},
      {"an all-blank value keeps the option", 0, "    ", 0, false, "ABC"},
      {"an empty value keeps the option", 0, "", 0, false, "ABC"},
      {"no registry key keeps the option", 0, nullptr, 0, false, "ABC"},
      {"a nested environment does not write back", 0, "XYZ", 0, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BareSession b;
    // The top byte of the type decides whether the registry is asked: 0x03000000 gives 3 and
    // 0x0c000000 gives 12, and both keep "ABC".
    b.s.options().setText("", 4413, "ABC", c.type);
    // Null leaves the key out, while an empty text creates it with an empty value. These are
    // separate cases, although both keep the option.
    if (c.tranopt) b.s.registry().set("CORE\\VEZ\\INIT", "TRANOPT", c.tranopt);
    mh::Environment& e = c.nested ? b.s.makeEnvironment() : b.root();
    // Has to be set before the initialiser runs, since the flag is looked at during the call.
    e.ctx()->flags = c.env_flags;
    // Counted once the environment exists, so that the difference below covers the initialiser's
    // own blocks only.
    size_t blocks = e.pool().blockCount();
    ASSERT_EQ(slot(kWordScanner)(e.ctx()), 0);
    const mh::OptionWrite* w = b.lastWrite(4413);
    if (c.written) {
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(b.s.options().byNumber(4413)->text, c.written);
      // For a type of 0x03000000 the flags written are 0x03000401.
      EXPECT_EQ(w->flags, c.type | 0x401);
    } else {
      EXPECT_EQ(w, nullptr);
    }
    // The registry block is returned to the environment's pool in every case: only the
    // word-scanner block, its title block and the title buffer remain.
    EXPECT_EQ(e.pool().blockCount(), blocks + 3);
  }
}

// The value is queried for its size, then into a block of that size; only the length the
// second query reports is used, even when the value changed in between.
TEST(BootprepWordScanner, RegistryValueUsesTheSizeAllocatedAndTheLengthReturned) {
  BareSession b;
  b.s.options().setText("", 4413, "ABC", 0);
  // The key has to be there, but this text is never delivered, because the query service is
  // replaced below.
  b.s.registry().set("CORE\\VEZ\\INIT", "TRANOPT", "ignored");
  static int calls;
  static int32_t capacity_seen;
  calls = 0;
  capacity_seen = -1;
  b.replace(hs_vec_yaaqval, hs_slot_yaaqval,
            static_cast<hs_type_yaaqval*>([](void*, const char*, int32_t, char* buffer,
                                             int32_t capacity, int32_t* length, int32_t*) -> int32_t {
              // The first call only reports a size of 6 and that more data is waiting; it does not
              // touch the buffer.
              if (++calls == 1) {
                *length = 6;
                // The initialiser must still recognise it as "more data" and go on to the second
                // query.
                return qov::st(0x8041b008);  // "more data" with other facility bits
              }
              capacity_seen = capacity;
              // Three bytes without a terminator go into a block of six, so "NEW" can come out
              // right only if the reported length of 3 is used.
              std::memcpy(buffer, "NEW", 3);
              *length = 3;
              return 0;
            }));
  ASSERT_EQ(slot(kWordScanner)(b.root().ctx()), 0);
  EXPECT_EQ(capacity_seen, 6);
  EXPECT_EQ(b.s.options().byNumber(4413)->text, "NEW");
}

TEST(BootprepWordScanner, Option4629IsWrittenBackOnlyWhenNotEmpty) {
  for (const char* value : {"", "P"}) {
    SCOPED_TRACE(value);
    BareSession b;
    b.s.options().setText("", 4629, value, 0);
    ASSERT_EQ(slot(kWordScanner)(b.root().ctx()), 0);
    // The empty text gives no write at all, rather than a write of an empty value.
    EXPECT_EQ(b.lastWrite(4629) != nullptr, *value != 0);
  }
}

// The title text: read once per chain into the root's cache and taken from it afterwards.
TEST(BootprepTitle, SecondEnvironmentOfAChainTakesTheTitleFromTheCache) {
  mh::Session s;
  // The root's hook ran while the session was built, so its cache is already filled here.
  auto* cache = static_cast<qov::TitleCache*>(s.root().anchors().title_cache);
  ASSERT_NE(cache, nullptr);
  ASSERT_NE(cache->text, nullptr);
  EXPECT_EQ(std::string(cache->text, static_cast<size_t>(cache->length)), kTitle);
  // Installed after the root has read its title. A nested environment that read again would raise
  // the count and show the other text.
  useCountingRead(s, "another text");
  mh::Environment& nested = s.makeEnvironment();
  EXPECT_EQ(g_reads, 0);
  EXPECT_EQ(titleOf(nested), kTitle);
  const qov::TitleBlock* t = wordScanner(nested)->title;
  EXPECT_EQ(t->in_use, 1);
  EXPECT_EQ(t->size, 80);
  EXPECT_EQ(t->word_336, 1);
  EXPECT_EQ(t->word_340, 0);
  EXPECT_EQ(mh::initHost().default_title, kTitle);
}

// A nested environment that reads the text first caches it in the root's pool, so the
// cache outlives the nested environment.
TEST(BootprepTitle, CachedCopyBelongsToTheCachesEnvironment) {
  BareSession b;
  // Only the root gets a cache; the nested environments below have to find it through the chain.
  mh::attachTitleCache(b.root());
  mh::Environment& first = b.s.makeEnvironment();
  ASSERT_EQ(slot(kWordScanner)(first.ctx()), 0);
  auto* cache = static_cast<qov::TitleCache*>(b.root().anchors().title_cache);
  ASSERT_NE(cache->text, nullptr);
  // Text allocated from the nested environment's own pool would not survive the release below and
  // would leave the cache with a dangling pointer.
  EXPECT_TRUE(b.root().pool().owns(cache->text));
  b.s.releaseEnvironment(first);
  useCountingRead(b.s, "another text");
  mh::Environment& second = b.s.makeEnvironment();
  ASSERT_EQ(slot(kWordScanner)(second.ctx()), 0);
  EXPECT_EQ(g_reads, 0);
  EXPECT_EQ(titleOf(second), kTitle);
}

TEST(BootprepTitle, TextWithoutCacheUnreadableOrTooLong) {
  struct Case {
    const char* what;
    bool cache;
    std::string text;
    int32_t read_status;
    int fail_allocation;  // of ytinit's allocations: 3 is the cache copy
    std::string title;
    int reads;  // over two environments
    bool cached;
  };
  const std::string long_text(100, 'T');
  const Case cases[] = {
      {"no cache in the chain: read each time", false, "Plain", 0, 0, "Plain", 2, false},
      {"an unreadable text gives an empty title", true, "", qov::kNotFound, 0, "", 2, false},
      {"a text over 80 bytes is cut to 80", true, long_text, 0, 0, long_text.substr(0, 80), 1,
       true},
      {"the cache copy cannot be made", true, "Plain", 0, 3, "Plain", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BareSession b;
    if (c.cache) mh::attachTitleCache(b.root());
    useCountingRead(b.s, c.text, c.read_status);
    mh::Environment& nested = b.s.makeEnvironment();
    // The root goes first, then the nested environment, so with a working cache the second finds
    // the text already stored.
    for (mh::Environment* e : {&b.root(), &nested}) {
      // Armed anew for each environment, because the count starts from here. With 3 the title
      // blocks are still made and only the cache copy fails.
      mh::failAllocationAfter(c.fail_allocation);
      ASSERT_EQ(slot(kWordScanner)(e->ctx()), 0);
      mh::failAllocationAfter(0);
      // Neither an unreadable text nor a failed cache copy is an error: the initialiser still
      // returns 0 with a usable, possibly empty, title.
      EXPECT_EQ(titleOf(*e), c.title);
      EXPECT_EQ(mh::initHost().default_title, c.title);
    }
    // One read for both environments where the copy was cached, two where it was not. The 100-byte
    // title is cached and therefore read once.
    EXPECT_EQ(g_reads, c.reads);
    auto* cache = static_cast<qov::TitleCache*>(b.root().anchors().title_cache);
    // Without an attached cache the anchor is null and must not be followed.
    if (c.cache) {
      EXPECT_EQ(cache->text != nullptr, c.cached);
    }
  }
}

TEST(BootprepTitle, NoMemoryForTheTitleBlockEndsTheTask) {
  BareSession b;
  mh::LoadedModule* m = mh::loadModule("bootprep", nullptr);
  auto ytitini = reinterpret_cast<EnvSlot>(mh::moduleSymbol(*m, "ytitini"));
  // The title routine is called directly below and works on an existing word-scanner block, so the
  // complete initialiser runs once beforehand.
  ASSERT_EQ(slot(kWordScanner)(b.root().ctx()), 0);
  for (int n : {1, 2}) {  // the title block, then its buffer
    SCOPED_TRACE(n);
    mh::failAllocationAfter(n);
    mh::TaskEnd ended{};
    // The shortage ends the task instead of coming back as a return value, so the call needs a
    // task around it that catches the end and keeps its code.
    mh::runTask([&] { return ytitini(b.root().ctx()); }, &ended);
    mh::failAllocationAfter(0);
    EXPECT_EQ(ended.code, qov::kNoMemory);
  }
}

// Queue flags and source-stack codes by run mode and FORMATLOG.
TEST(BootprepQueue, RunModeGivesQueueFlagsAndSourceStackCode) {
  struct Case {
    int64_t run_mode;  // -1: no task slot
    double formatlog;
    int32_t flags;
    int32_t code;
  };
  // The run mode is a set of bits tested in a fixed order. 3 has bits 1 and 2 but gets only the
  // flag for 1; 24 is 16 + 8 and gets the code for 8.
  const Case cases[] = {
      {3, 0, qov::kQueueRunMode1, qov::kRunCodeMode1or2},
      {8, 0, 0, qov::kRunCodeMode8},
      {0, 0, 0, qov::kRunCodeOther},
      {-1, 0, 0, qov::kRunCodeOther},
      {2, 1, qov::kQueueRunMode2 | qov::kQueueFormatLog, qov::kRunCodeMode1or2},
      {1, 0, qov::kQueueRunMode1, qov::kRunCodeMode1or2},
      {16, 0, 0, qov::kRunCodeMode16},
      {24, 0, 0, qov::kRunCodeMode8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run_mode);
    BareSession b;
    // A value of -1 leaves the slot out altogether, which has to give the same result as a mode of
    // 0.
    if (c.run_mode >= 0) mh::initHost().task_slots["__EXECUTIVE_RUNMODE"] = c.run_mode;
    b.s.options().setNumber("FORMATLOG", 0, c.formatlog);
    ASSERT_EQ(slot(kQueue)(b.root().ctx()), 0);
    ASSERT_EQ(slot(kSourceStack)(b.root().ctx()), 0);
    auto* q = static_cast<qov::QueueBlock*>(b.root().anchors().queue_block);
    auto* st = static_cast<qov::SourceStackBlock*>(b.root().anchors().source_stack);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(q->flags, c.flags);
    EXPECT_EQ(st->run_mode_code, c.code);
    EXPECT_EQ(st->fill, ' ');
    EXPECT_EQ(q->word_1160, 1);
    // The block's handle is the key under which the host keeps the open work object, so this shows
    // that the object is still open.
    ASSERT_EQ(mh::initHost().work_objects.count(q->work_object), 1u);
    const mh::WorkObject& w = *mh::initHost().work_objects.at(q->work_object);
    EXPECT_EQ(w.kind, 32912);
    EXPECT_EQ(w.mode, 2);
    EXPECT_EQ(w.size, 8192);
  }
}

TEST(BootprepQueue, SpoolIsResetForItsTwoTypesAndSetsTheFlagOtherwise) {
  struct Case {
    double spool;
    int32_t type;
    bool flag;
    int32_t reset_value;  // what yhqrst gets
    bool switched_off;    // SPOOL written to 0
  };
  // With SPOOL at 1, the types with top byte 1 or 7 switch it off: yhqrst gets 0 and no flag is
  // set. Other types set the flag and pass 1. With SPOOL already 0 nothing is written, even for
  // type 0x1000000.
  const Case cases[] = {
      {1, 0x1000000, false, 0, true},  {1, 0x7000000, false, 0, true},
      {1, 0x2000000, true, 1, false},  {1, 0, true, 1, false},
      {0, 0x1000000, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    BareSession b;
    b.s.options().setNumber("SPOOL", 0, c.spool, c.type);
    ASSERT_EQ(slot(kQueue)(b.root().ctx()), 0);
    auto* q = static_cast<qov::QueueBlock*>(b.root().anchors().queue_block);
    EXPECT_EQ((q->flags & qov::kQueueSpool) != 0, c.flag);
    // Comparing the whole list also shows that yhqrst is called exactly once.
    EXPECT_EQ(mh::initHost().spool_resets, std::vector<int32_t>{c.reset_value});
    // SPOOL is written by name and recorded under number 0, hence the search for 0 and the check
    // of the name below.
    const mh::OptionWrite* w = b.lastWrite(0);
    EXPECT_EQ(w != nullptr, c.switched_off);
    if (w) {
      EXPECT_EQ(w->name, "SPOOL");
      EXPECT_EQ(w->flags, 0x9000004);
      EXPECT_EQ(b.s.options().byName("SPOOL")->value, 0);
    }
  }
}

// A failing step closes the work object when it was opened, frees the block and clears
// the anchor; out of memory leaves the anchor of each block null.
TEST(BootprepQueue, FailureRemovesTheQueueBlock) {
  struct Case {
    const char* what;
    void (*arrange)(BareSession&);
  };
  const Case cases[] = {
      {"yhqrst fails",
       [](BareSession& b) {
         b.replace(hs_vec_yhqrst, hs_slot_yhqrst,
                   static_cast<hs_type_yhqrst*>([](EnvCtx*, int32_t) { return kFails; }));
       }},
      {"the work object cannot be opened",
       [](BareSession& b) {
         b.replace(hs_vec_xzpopen, hs_slot_xzpopen,
                   static_cast<hs_type_xzpopen*>(
                       [](EnvCtx*, void**, int32_t, int32_t, int32_t) { return kFails; }));
       }},
      {"SPOOL cannot be read",
       [](BareSession& b) {
         // This service reads numbered options too, where the name may be null, so the name is
         // tested before it is compared.
         b.replace(hs_vec_yyrngef, hs_slot_yyrngef,
                   static_cast<hs_type_yyrngef*>([](const char* name, int32_t, int32_t, int32_t,
                                                    int32_t, double* v, int32_t*, EnvCtx*) {
                     *v = 0;
                     return name && std::strcmp(name, "SPOOL") == 0 ? kFails : 0;
                   }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BareSession b;
    c.arrange(b);
    // Taken before the call, so that the equal count at the end proves the queue block went back
    // to the pool.
    size_t blocks = b.root().pool().blockCount();
    EXPECT_EQ(slot(kQueue)(b.root().ctx()), kFails);
    EXPECT_EQ(b.root().anchors().queue_block, nullptr);
    // Holds whether the object was never opened or was opened and closed again.
    EXPECT_TRUE(mh::initHost().work_objects.empty());
    EXPECT_EQ(b.root().pool().blockCount(), blocks);
  }
}

TEST(BootprepBlocks, OutOfMemoryLeavesTheAnchorNull) {
  struct Case {
    int slot;
    void* qov::EnvAnchors::*anchor;
  };
  const Case cases[] = {{kQueue, &qov::EnvAnchors::queue_block},
                        {kSourceStack, &qov::EnvAnchors::source_stack},
                        {kDefaults, &qov::EnvAnchors::scanner_defaults},
                        {kWordScanner, &qov::EnvAnchors::word_scanner}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    BareSession b;
    // Fails the very first allocation, which for each of these initialisers is the block itself.
    mh::failAllocationAfter(1);
    EXPECT_EQ(slot(c.slot)(b.root().ctx()), qov::kNoMemory);
    mh::failAllocationAfter(0);
    EXPECT_EQ(b.root().anchors().*c.anchor, nullptr);
  }
}

}  // namespace
