// minihost's memory pools. Every block carries a header (its pool, size and size class), so
// a free finds the real size itself and a released pool reports what it still held. Small
// blocks come from the pool's chunks and go back to its per-class free lists; large ones are
// allocated alone. Sub-pools die with their parent, and so does whatever a family hangs on a
// pool with onRelease (objects, ...).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <map>
#include <vector>

#include "host/gcb.h"

namespace mh {

class Pool {
 public:
  explicit Pool(std::string name, Pool* parent = nullptr);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  qov::MemoryPool* record() { return &record_; }
  static Pool* of(qov::MemoryPool* p) { return static_cast<Pool*>(p->host); }

  void* allocate(uint64_t size, int32_t flags);
  // Frees a block; size 0 or -1 means "not known". A null block is accepted.
  int32_t release(void* block);
  // True when block is a live block of this pool; any pointer may be asked about.
  bool owns(const void* block) const;
  // True when p lies in the pool's own memory (not a sub-pool's).
  bool contains(const void* p) const;
  size_t blockCount() const { return live_; }
  uint64_t bytesInUse() const { return bytes_; }
  const std::string& name() const { return name_; }
  Pool* parent() const { return parent_; }
  Pool* makeChild(std::string name);
  // A sub-pool named "<this pool's name>/sub" whose first chunk is small (a macro's local
  // scope holds a few variables). One released through releaseChild is kept, emptied but with
  // its first chunk, for the next makeSubPool: a macro call costs no allocation for it.
  Pool* makeSubPool();
  // Releases and deletes one sub-pool before its parent goes; returns its leaked-block
  // count (0 when child is not a sub-pool of this pool).
  size_t releaseChild(Pool* child);
  // Releases the pool: its callbacks run (last first), its children go, its blocks are
  // freed. Returns the number of blocks that were still allocated (leaks, for tests).
  size_t releaseAll();
  void onRelease(std::function<void()> fn) { on_release_.push_back(std::move(fn)); }
  struct Header;  // in front of every block (pools.cpp)
  static constexpr int kClasses = 20;  // 16, 32, ... 2048, 2560, ... 16384 bytes, from chunks

 private:
  qov::MemoryPool record_;
  std::string name_;
  Pool* parent_;
  std::vector<Pool*> children_;
  Header* headerOf(const void* block) const;
  // Frees the blocks, chunks and sub-pools (the first chunk stays when keep_first);
  // returns the number of blocks still allocated.
  size_t releaseBlocks(bool keep_first);
  void* carve(int cls);
  // Memory this pool holds, start to end: its chunks in address order, and its large blocks.
  struct Region {
    const char* from;
    const char* to;
  };
  std::vector<Region> chunks_;
  std::map<const char*, const char*> alone_;
  void addChunk(char* chunk, uint64_t n);
  // The chunk that holds p, or null.
  const Region* chunkOf(const char* p) const;
  // Where blocks of the regions of the last few found may start and must end, the newest
  // first: most frees are of blocks of a chunk used a moment ago. Empty (0, 0) at first.
  static constexpr int kHits = 4;
  struct Hit {
    uintptr_t from = 0, to = 0;
  };
  mutable Hit hits_[kHits];
  void forgetHits() const;
  bool findRegion(uintptr_t a) const;
  Header* free_[kClasses] = {};
  char* bump_ = nullptr;
  char* bump_end_ = nullptr;
  uint64_t next_chunk_ = 4096;
  uint64_t first_chunk_size_ = 4096;
  char* first_chunk_ = nullptr;  // the first chunk of a sub-pool that is kept
  bool reusable_ = false;
  std::vector<Pool*> spare_;     // released sub-pools kept for makeSubPool
  size_t live_ = 0;
  uint64_t bytes_ = 0;
  std::vector<std::function<void()>> on_release_;
};

// Session-wide allocation controls for tests.
struct PoolControls {
  int64_t fail_at = 0;      // the Nth allocation from now fails (1 = the next); 0 = never
  bool pattern_fill = false;  // blocks of non-zeroing flags are filled with 0xA5
  int64_t count = 0;        // allocations made since the last reset
};
PoolControls& poolControls();
void failAllocationAfter(int64_t n);  // 0 clears

}  // namespace mh
