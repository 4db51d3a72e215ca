// Pool bookkeeping and the pool record entries that the frame's handlers call: every block is
// counted (so a release reports leaks), sub-pools go with their parent, and a test switch fails
// the Nth allocation.
//
// A block is a 16-byte header followed by the caller's bytes. Blocks of up to 16 KB (a
// macro's frame is 9.5 KB) are carved from the pool's chunks in twenty size classes and a
// freed one waits on its class's free list; larger blocks are allocated alone and freed
// at once. Only the bytes asked for are cleared, so the rest of a class block is not touched.
// The pool keeps the address ranges it holds, so a pointer it never gave out is recognised
// without being read through, and a block freed twice finds its header marked free. Under the address sanitizer
// headers, free blocks, class tails and unused chunk space are poisoned, so a module's stray
// read or write still shows.
#include "minihost/pools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/status.h"
#include "minihost/asan.h"
#include "minihost/log.h"

namespace mh {

namespace {
constinit PoolControls g_pool_controls;
}  // namespace

PoolControls& poolControls() { return g_pool_controls; }

void failAllocationAfter(int64_t n) {
  poolControls().fail_at = n;
  poolControls().count = 0;
}

namespace {

void* poolAllocate(qov::MemoryPool* p, uint64_t size, int32_t flags, qov::MemoryPool*) {
  return Pool::of(p)->allocate(size, flags);
}

int32_t poolRelease(qov::MemoryPool* p, void* block, int64_t, int32_t, qov::MemoryPool*) {
  return Pool::of(p)->release(block);
}

// Flags with bit 0x2 (6, 0x2006, 8194, 8198) ask for a zero-filled block. The others get
// their bytes as they are (a macro's frame is 9.5 KB, of which it clears what it reads), or
// 0xA5 when a test asks for it so that a missing clear shows.
bool zeroRequested(int32_t flags) { return (flags & 2) != 0; }

// Powers of two up to 2 KB, then quarter steps between them, so that a large block wastes at
// most a fifth of its class.
constexpr uint64_t kClassSizes[] = {16,   32,   64,   128,  256,   512,   1024,  2048,  2560,  3072,
                                    3584, 4096, 5120, 6144, 7168, 8192, 10240, 12288, 14336, 16384};
static_assert(std::size(kClassSizes) == Pool::kClasses);
constexpr uint64_t kSmallest = 16;
constexpr uint64_t kLargestSmall = 16384;
constexpr uint64_t kChunkCap = 256 * 1024;
constexpr uint8_t kLive = 0xB1, kFree = 0xF3, kAlone = 0xFF;

uint64_t classSize(int cls) { return kClassSizes[cls]; }

int classOf(uint64_t n) {
  if (n <= 2048) return n <= kSmallest ? 0 : 64 - __builtin_clzll(n - 1) - 4;
  int cls = 8;
  while (kClassSizes[cls] < n) ++cls;
  return cls;
}

}  // namespace

// The header words: the owning pool (a live block) or the next free block (a free one), and
// size | class << 48 | state << 56. The pool reads and writes them past the sanitizer's poison.
struct Pool::Header {
  void* link;
  uint64_t word;
};
static_assert(sizeof(Pool::Header) == 16);

namespace {

using Header = Pool::Header;

__attribute__((no_sanitize("address"))) void loadHeader(const Header* h, void** link, uint64_t* word) {
  *link = h->link;
  *word = h->word;
}

__attribute__((no_sanitize("address"))) void storeHeader(Header* h, void* link, uint64_t word) {
  h->link = link;
  h->word = word;
}

uint64_t headerWord(uint64_t size, uint8_t cls, uint8_t state) {
  return size | uint64_t{cls} << 48 | uint64_t{state} << 56;
}

}  // namespace

Pool::Pool(std::string name, Pool* parent) : name_(std::move(name)), parent_(parent) {
  record_.allocate = poolAllocate;
  record_.release = poolRelease;
  record_.host = this;
}

Pool::~Pool() { releaseAll(); }

Pool* Pool::makeChild(std::string name) {
  children_.push_back(new Pool(std::move(name), this));
  return children_.back();
}

namespace {
constexpr uint64_t kSubPoolChunk = 2048;
// Released sub-pools kept for reuse: enough for a recursion of that many calls to make no
// pool of its own (each kept one holds its first chunk, 2 KB, and the pool, about 2.5 KB).
constexpr size_t kSpareSubPools = 16384;
}  // namespace

Pool* Pool::makeSubPool() {
  Pool* child;
  if (!spare_.empty()) {
    child = spare_.back();
    spare_.pop_back();
  } else {
    child = new Pool(name_ + "/sub", this);
    child->reusable_ = true;
    child->next_chunk_ = child->first_chunk_size_ = kSubPoolChunk;
  }
  children_.push_back(child);
  return child;
}

size_t Pool::releaseChild(Pool* child) {
  // Children go in the reverse order of their making (scopes): search from the newest.
  auto rit = std::find(children_.rbegin(), children_.rend(), child);
  if (rit == children_.rend()) return 0;
  children_.erase(std::next(rit).base());
  if (child->reusable_ && spare_.size() < kSpareSubPools) {
    size_t leaked = child->releaseBlocks(true);
    spare_.push_back(child);
    return leaked;
  }
  size_t leaked = child->releaseAll();
  delete child;
  return leaked;
}

void Pool::addChunk(char* chunk, uint64_t n) {
  const Region r{chunk, chunk + n};
  auto at = std::upper_bound(chunks_.begin(), chunks_.end(), r.from,
                             [](const char* p, const Region& c) { return p < c.from; });
  chunks_.insert(at, r);
}

const Pool::Region* Pool::chunkOf(const char* p) const {
  auto at = std::upper_bound(chunks_.begin(), chunks_.end(), p, [](const char* q, const Region& c) { return q < c.from; });
  if (at == chunks_.begin()) return nullptr;
  --at;
  return p < at->to ? &*at : nullptr;
}

// The region of p among the chunks and large blocks, made the newest hit; false when p lies
// in none of them.
__attribute__((noinline)) bool Pool::findRegion(uintptr_t a) const {
  const auto* p = reinterpret_cast<const char*>(a);
  uintptr_t from, to;
  if (const Region* c = chunkOf(p)) {
    from = reinterpret_cast<uintptr_t>(c->from) + sizeof(Header), to = reinterpret_cast<uintptr_t>(c->to);
  } else {
    auto it = alone_.upper_bound(p);
    if (it == alone_.begin()) return false;
    --it;
    from = reinterpret_cast<uintptr_t>(it->first) + sizeof(Header), to = reinterpret_cast<uintptr_t>(it->second);
  }
  if (a < from || a >= to) return false;
  for (int k = kHits - 1; k > 0; --k) hits_[k] = hits_[k - 1];
  hits_[0] = {from, to};
  return true;
}

inline Pool::Header* Pool::headerOf(const void* block) const {
  const auto a = reinterpret_cast<uintptr_t>(block);
  if (!a || a % alignof(std::max_align_t) != 0) return nullptr;
  int i = 0;
  while (i < kHits && (a < hits_[i].from || a >= hits_[i].to)) ++i;
  if (i == kHits && !findRegion(a)) return nullptr;
  auto* h = reinterpret_cast<Header*>(a - sizeof(Header));
  void* link;
  uint64_t word;
  loadHeader(h, &link, &word);
  if (word >> 56 != kLive || link != this) return nullptr;
  return h;
}

void Pool::forgetHits() const {
  for (Hit& hit : hits_) hit = {};
}

bool Pool::owns(const void* block) const { return headerOf(block) != nullptr; }

bool Pool::contains(const void* p) const {
  auto c = static_cast<const char*>(p);
  if (chunkOf(c)) return true;
  auto it = alone_.upper_bound(c);
  if (it == alone_.begin()) return false;
  --it;
  return c >= it->first && c < it->second;
}

void* Pool::carve(int cls) {
  const uint64_t need = sizeof(Header) + classSize(cls);
  if (static_cast<uint64_t>(bump_end_ - bump_) < need) {
    const uint64_t n = std::max(next_chunk_, need);
    auto* chunk = static_cast<char*>(std::malloc(n));
    if (!chunk) return nullptr;
    addChunk(chunk, n);
    if (reusable_ && !first_chunk_ && n == first_chunk_size_) first_chunk_ = chunk;
    ASAN_POISON_MEMORY_REGION(chunk, n);
    bump_ = chunk;
    bump_end_ = chunk + n;
    next_chunk_ = std::min(next_chunk_ * 2, kChunkCap);
  }
  char* h = bump_;
  bump_ += need;
  return h;
}

void* Pool::allocate(uint64_t size, int32_t flags) {
  PoolControls& c = g_pool_controls;
  ++c.count;
  if (c.fail_at > 0 && c.count == c.fail_at) {
    c.fail_at = 0;
    return nullptr;
  }
  if (size > (uint64_t{1} << 40)) return nullptr;
  const uint64_t n = size ? size : 1;
  Header* h;
  uint8_t cls;
  if (n <= kLargestSmall) {
    cls = static_cast<uint8_t>(classOf(n));
    h = free_[cls];
    if (h) {
      void* next;
      uint64_t word;
      loadHeader(h, &next, &word);
      free_[cls] = static_cast<Header*>(next);
    } else if (!(h = static_cast<Header*>(carve(cls)))) {
      return nullptr;
    }
    char* b = reinterpret_cast<char*>(h + 1);
    ASAN_UNPOISON_MEMORY_REGION(b, n);
    ASAN_POISON_MEMORY_REGION(b + n, classSize(cls) - n);
  } else {
    cls = kAlone;
    auto* m = static_cast<char*>(std::malloc(sizeof(Header) + n));
    if (!m) return nullptr;
    alone_.emplace(m, m + sizeof(Header) + n);
    h = reinterpret_cast<Header*>(m);
    ASAN_POISON_MEMORY_REGION(h, sizeof(Header));
  }
  storeHeader(h, this, headerWord(size, cls, kLive));
  void* b = h + 1;
  if (zeroRequested(flags)) std::memset(b, 0, size);
  else if (c.pattern_fill) std::memset(b, 0xA5, size);
  ++live_;
  bytes_ += size;
  return b;
}

int32_t Pool::release(void* block) {
  if (!block) return 0;
  Header* h = headerOf(block);
  if (!h) {
    logLine("ERROR: A block was returned to the pool " + name_ + " that does not own it.");
    return qov::kNotFound;
  }
  void* link;
  uint64_t word;
  loadHeader(h, &link, &word);
  const uint64_t size = word & ((uint64_t{1} << 48) - 1);
  const uint8_t cls = static_cast<uint8_t>(word >> 48);
  --live_;
  bytes_ -= size;
  if (cls == kAlone) {
    alone_.erase(reinterpret_cast<const char*>(h));
    for (Hit& hit : hits_)
      if (hit.from == reinterpret_cast<uintptr_t>(h + 1)) hit = {};
    ASAN_UNPOISON_MEMORY_REGION(h, sizeof(Header));
    std::free(h);
    return 0;
  }
  storeHeader(h, free_[cls], headerWord(0, cls, kFree));
  free_[cls] = h;
  ASAN_POISON_MEMORY_REGION(block, classSize(cls));
  return 0;
}

size_t Pool::releaseAll() {
  size_t leaked = releaseBlocks(false);
  for (Pool* p : spare_) delete p;
  spare_.clear();
  return leaked;
}

size_t Pool::releaseBlocks(bool keep_first) {
  while (!on_release_.empty()) {
    auto fn = std::move(on_release_.back());
    on_release_.pop_back();
    fn();
  }
  size_t leaked = 0;
  for (Pool* child : children_) {
    leaked += child->releaseAll();
    delete child;
  }
  children_.clear();
  leaked += live_;
  char* kept = keep_first ? first_chunk_ : nullptr;
  for (const Region& c : chunks_) {
    if (c.from == kept) continue;
    ASAN_UNPOISON_MEMORY_REGION(c.from, c.to - c.from);
    std::free(const_cast<char*>(c.from));
  }
  chunks_.clear();
  for (auto& [start, end] : alone_) {
    ASAN_UNPOISON_MEMORY_REGION(start, end - start);
    std::free(const_cast<char*>(start));
  }
  alone_.clear();
  forgetHits();
  std::fill(std::begin(free_), std::end(free_), nullptr);
  bump_ = bump_end_ = nullptr;
  next_chunk_ = first_chunk_size_;
  first_chunk_ = kept;
  if (kept) {  // the kept chunk is carved again from its start
    chunks_.push_back({kept, kept + first_chunk_size_});
    ASAN_POISON_MEMORY_REGION(kept, first_chunk_size_);
    bump_ = kept;
    bump_end_ = kept + first_chunk_size_;
    next_chunk_ = std::min(first_chunk_size_ * 2, kChunkCap);
  }
  live_ = 0;
  bytes_ = 0;
  return leaked;
}

}  // namespace mh
