// Pool bookkeeping and the pool record entries that the frame's handlers call: every block is
// tracked (so a release reports leaks), sub-pools go with their parent, and a test switch fails
// the Nth allocation.
#include "minihost/pools.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/status.h"
#include "minihost/log.h"

namespace mh {

PoolControls& poolControls() {
  static PoolControls c;
  return c;
}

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

// Flags with bit 0x2 (6, 0x2006, 8194, 8198) ask for a zero-filled block. minihost clears
// every block, unless a test asks it to mark the others so that a missing clear shows.
bool zeroRequested(int32_t flags) { return (flags & 2) != 0; }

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

size_t Pool::releaseChild(Pool* child) {
  // Children go in the reverse order of their making (scopes): search from the newest.
  auto rit = std::find(children_.rbegin(), children_.rend(), child);
  if (rit == children_.rend()) return 0;
  children_.erase(std::next(rit).base());
  size_t leaked = child->releaseAll();
  delete child;
  return leaked;
}

void* Pool::allocate(uint64_t size, int32_t flags) {
  PoolControls& c = poolControls();
  ++c.count;
  if (c.fail_at > 0 && c.count == c.fail_at) {
    c.fail_at = 0;
    return nullptr;
  }
  if (size > (uint64_t{1} << 40)) return nullptr;
  void* b = std::malloc(size ? size : 1);
  if (!b) return nullptr;
  std::memset(b, (c.pattern_fill && !zeroRequested(flags)) ? 0xA5 : 0, size);
  blocks_[b] = size;
  bytes_ += size;
  return b;
}

int32_t Pool::release(void* block) {
  if (!block) return 0;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    logLine("ERROR: A block was returned to the pool " + name_ + " that does not own it.");
    return qov::kNotFound;
  }
  bytes_ -= it->second;
  blocks_.erase(it);
  std::free(block);
  return 0;
}

size_t Pool::releaseAll() {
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
  leaked += blocks_.size();
  for (auto& [b, n] : blocks_) std::free(b);
  blocks_.clear();
  bytes_ = 0;
  return leaked;
}

}  // namespace mh
