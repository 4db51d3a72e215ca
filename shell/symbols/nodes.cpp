// The node store of a scope: nodes carved from chunks of the scope pool and recycled
// through its free list, value buffers that only grow, the environment's memory budget,
// and the lookup of a key in a scope's tree.
#include <cstring>

#include "shell/symbols/symtab.h"

using qov::MacroState;
using qov::ScopeRecord;
using qov::SymbolNode;

namespace {

void releaseNode(ScopeRecord& sc, SymbolNode* node) {
  std::memset(node, 0, sizeof *node);
  node->free_next = sc.free_nodes;
  sc.free_nodes = node;
  --sc.variable_count;
}

int32_t outOfMemory() {
  symtab::note(nullptr, 0, symtab::kErrorStatus, 17);
  return -3;
}

}  // namespace

int32_t yjinmg(qov::EnvCtx* env, const char* key, int32_t scope, SymbolNode** node) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[scope];
  *node = nullptr;
  if (!sc.root) return -2;
  *node = static_cast<SymbolNode*>(zavl_find_tchra(sc.root, key, 32, 32));
  return *node ? 0 : -1;
}

int32_t yjinmp(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope,
               const void* value, int64_t value_length, uint64_t flags) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[scope];
  int32_t per_chunk = ms->nodes_per_chunk > 0 ? ms->nodes_per_chunk : 1;
  if (!sc.root && !sc.scope_pool &&
      wmrpc(&sc.scope_pool, int64_t{per_chunk} * 8, 1024, 256, ms->scope_array[0].parent_pool) != 0)
    return outOfMemory();
  if (!sc.free_nodes) {
    auto* chunk = static_cast<SymbolNode*>(
        vmalcp_handler(sc.scope_pool, sizeof(SymbolNode) * static_cast<uint64_t>(per_chunk), qov::kPoolBlockZeroed));
    if (!chunk) return outOfMemory();
    std::memset(chunk, 0, sizeof(SymbolNode) * static_cast<size_t>(per_chunk));
    for (int32_t i = 0; i + 1 < per_chunk; ++i) chunk[i].free_next = &chunk[i + 1];
    sc.free_nodes = chunk;
  }
  SymbolNode* node = sc.free_nodes;
  sc.free_nodes = node->free_next;
  node->free_next = nullptr;
  std::memset(node->name, ' ', 32);
  int32_t n = name_length < 32 ? name_length : 32;
  std::memcpy(node->name, name, static_cast<size_t>(n));
  node->name_length = n;
  ++sc.variable_count;

  auto* in_tree = static_cast<SymbolNode*>(zavl_add_tchra(reinterpret_cast<void**>(&sc.root), node, 32, 32));
  bool inserted = in_tree == node;
  if (!inserted) {
    releaseNode(sc, node);
    node = in_tree;
  }
  ms->memory_bytes -= node->capacity;
  if (value_length > ms->max_memory_value ||
      ms->memory_bytes + value_length + 1 > ms->memory_budget) {
    zavl_rem_tchra(reinterpret_cast<void**>(&sc.root), node->name, 32, 32);
    if (node->value) vmfree_handler(sc.scope_pool, node->value, -1, qov::kFreeUnsized);
    releaseNode(sc, node);
    return 1;
  }
  if (value_length >= node->capacity) {
    int64_t old_capacity = node->capacity;
    void* grown = node->value
                      ? ymrealc(sc.scope_pool, node->value, old_capacity, value_length + 1, qov::kPoolRegrow)
                      : vmalcp_handler(sc.scope_pool, static_cast<uint64_t>(value_length + 1), qov::kPoolBlock);
    if (!grown) {
      // Nothing of this call stays behind: a node it inserted leaves the tree, an
      // existing node keeps its old buffer and the accounting is restored.
      if (inserted) {
        zavl_rem_tchra(reinterpret_cast<void**>(&sc.root), node->name, 32, 32);
        releaseNode(sc, node);
      } else {
        ms->memory_bytes += old_capacity;
      }
      return -3;
    }
    node->value = static_cast<char*>(grown);
    node->capacity = value_length + 1;
  }
  if (value_length > 0) std::memcpy(node->value, value, static_cast<size_t>(value_length));
  node->value[value_length] = 0;
  node->value_length = value_length;
  ms->memory_bytes += node->capacity;
  node->flags = flags;
  sc.table_exists = 1;
  return 0;
}

void yjsymne(qov::TaskCtx* task) {
  MacroState* ms = qov::macroStateOf(task->env);
  if (ms && ms->scope_array) ms->scope_array[symtab::depthOf(ms)].table_exists = 1;
}
