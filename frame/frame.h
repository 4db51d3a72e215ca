// The module frame: anchors, export marker and the allocation handlers every module carries.
// Each module links its own copy; the host reaches these through the exported C symbols.
#pragma once
#include <cstdint>

#include "host/gcb.h"
#include "host/records.h"
#include "host/status.h"

#define QOV_EXPORT extern "C" __attribute__((visibility("default")))

QOV_EXPORT void* v_global_gcb_anchor;
QOV_EXPORT void* v_global_pidb_anchor;
QOV_EXPORT void* Exported_KQHandle;

QOV_EXPORT void himodcn();
QOV_EXPORT void* vmalcp_handler(qov::MemoryPool* pool, uint64_t size, int64_t flags);
QOV_EXPORT void* vmalloc_handler(qov::MemoryPool* pool, uint64_t size, int64_t flags);
QOV_EXPORT int32_t vmfree_handler(qov::MemoryPool* pool, void* block, int64_t size, int64_t flags);

// The entries the program records name; each module defines its own.
QOV_EXPORT int32_t graftpl(int64_t flag, qov::ClassRequest** request, ...);
QOV_EXPORT int32_t expandr(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6);
QOV_EXPORT int32_t bootprep(int64_t a1, int64_t a2, int64_t a3, int64_t a4, int64_t a5, int64_t a6);

namespace qov {

inline GlobalControlBlock* gcb() { return static_cast<GlobalControlBlock*>(v_global_gcb_anchor); }
inline EnvCtx* currentEnv() { return gcb()->current_task ? gcb()->current_task->env : nullptr; }

}  // namespace qov
