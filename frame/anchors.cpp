// The module globals and the frame functions that are the same in every module: the anchors
// the host fills when it binds the module, himodcn, and the allocation handlers over pool entries.
#include "frame/frame.h"

void* v_global_gcb_anchor = nullptr;
void* v_global_pidb_anchor = nullptr;
void* Exported_KQHandle = nullptr;

void himodcn() {}

void* vmalcp_handler(qov::MemoryPool* pool, uint64_t size, int64_t flags) {
  return pool->allocate(pool, size, static_cast<int32_t>(flags), pool);
}

void* vmalloc_handler(qov::MemoryPool* pool, uint64_t size, int64_t flags) {
  return pool->allocate(pool, size, static_cast<int32_t>(flags), pool);
}

int32_t vmfree_handler(qov::MemoryPool* pool, void* block, int64_t size, int64_t flags) {
  return pool->release(pool, block, size, static_cast<int32_t>(flags), pool);
}
