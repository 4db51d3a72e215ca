// The node store of a scope: nodes carved from chunks of the scope pool and recycled
// through its free list, value buffers that only grow, the environment's memory budget,
// and the lookup of a key in a scope's tree.
//
// A scope of many variables also has a name index: an open-addressed hash table of its
// nodes, so that a lookup costs the same whatever the number of variables. The tree stays
// the record of the scope (its in-order walk lists the variables); the index only finds
// nodes in it. The index is a block of the scope pool, so it ends with the scope however
// the scope ends, and hangs from the free-list link of the tree's root, a field no node in
// the tree uses otherwise: the host clearing a scope's root drops the index with it.
#include <cstdlib>
#include <cstring>

#include "shell/symbols/symtab.h"

using qov::MacroState;
using qov::ScopeRecord;
using qov::SymbolNode;

namespace {

// The name index: slots of (hash, node), a power of two of them, at most half in use;
// an empty slot has no node. Linear probing, and removal by moving later entries back,
// so no slot is ever marked deleted.
struct NameIndex {
  uint64_t mask;  // slots - 1
  uint64_t used;
  struct Slot {
    uint64_t hash;
    SymbolNode* node;
  };
  Slot* slots() { return reinterpret_cast<Slot*>(this + 1); }
};
static_assert(sizeof(NameIndex) == 16 && alignof(NameIndex) == 8);

// A scope gets its index when it reaches this many variables; below it the tree is at
// most six levels deep.
constexpr int32_t kIndexFrom = 32;

uint64_t hashKey(const char* key) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 32; i += 8) {
    uint64_t w;
    std::memcpy(&w, key + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

NameIndex* indexOf(const SymbolNode* root) {
  return root ? reinterpret_cast<NameIndex*>(root->free_next) : nullptr;
}

void hangIndex(SymbolNode* root, NameIndex* index) { root->free_next = reinterpret_cast<SymbolNode*>(index); }

void putSlot(NameIndex* ix, uint64_t hash, SymbolNode* node) {
  NameIndex::Slot* s = ix->slots();
  uint64_t i = hash & ix->mask;
  while (s[i].node) i = (i + 1) & ix->mask;
  s[i] = {hash, node};
  ++ix->used;
}

// A zeroed index of the given number of slots (a power of two), or null.
NameIndex* newIndex(ScopeRecord& sc, uint64_t slots) {
  auto* ix = static_cast<NameIndex*>(
      vmalcp_handler(sc.scope_pool, sizeof(NameIndex) + slots * sizeof(NameIndex::Slot), qov::kPoolBlockZeroed));
  if (ix) ix->mask = slots - 1;
  return ix;
}

void freeIndex(ScopeRecord& sc, NameIndex* ix) {
  if (ix) vmfree_handler(sc.scope_pool, ix, -1, qov::kFreeUnsized);
}

// Room for at least twice the current entries.
uint64_t slotsFor(uint64_t entries) {
  uint64_t slots = 64;
  while (slots < entries * 4) slots *= 2;
  return slots;
}

// Builds the index of the tree's nodes (an in-order walk along the threads). Without
// memory the scope goes on without one.
void buildIndex(ScopeRecord& sc) {
  NameIndex* ix = newIndex(sc, slotsFor(static_cast<uint64_t>(sc.variable_count)));
  if (!ix) return;
  SymbolNode* n = sc.root;
  while (!(n->left & 1)) n = reinterpret_cast<SymbolNode*>(n->left);
  while (n) {
    if ((ix->used + 1) * 2 > ix->mask + 1) {  // more nodes than counted
      freeIndex(sc, ix);
      return;
    }
    putSlot(ix, hashKey(n->name), n);
    uint64_t r = n->right;
    if (r & 1) {
      n = reinterpret_cast<SymbolNode*>(r & ~uint64_t{1});
    } else {
      n = reinterpret_cast<SymbolNode*>(r);
      while (!(n->left & 1)) n = reinterpret_cast<SymbolNode*>(n->left);
    }
  }
  hangIndex(sc.root, ix);
}

// Adds a node to the root's index, doubling it when half full; false when the larger index
// cannot be had (the old one is freed and the scope goes on without).
bool indexAdd(ScopeRecord& sc, NameIndex* ix, SymbolNode* node) {
  if ((ix->used + 1) * 2 > ix->mask + 1) {
    NameIndex* grown = newIndex(sc, (ix->mask + 1) * 2);
    if (!grown) {
      freeIndex(sc, ix);
      hangIndex(sc.root, nullptr);
      return false;
    }
    for (uint64_t i = 0; i <= ix->mask; ++i)
      if (ix->slots()[i].node) putSlot(grown, ix->slots()[i].hash, ix->slots()[i].node);
    freeIndex(sc, ix);
    hangIndex(sc.root, ix = grown);
  }
  putSlot(ix, hashKey(node->name), node);
  return true;
}

void indexRemove(NameIndex* ix, const SymbolNode* node) {
  NameIndex::Slot* s = ix->slots();
  uint64_t i = hashKey(node->name) & ix->mask;
  while (s[i].node != node) {
    if (!s[i].node) return;
    i = (i + 1) & ix->mask;
  }
  // Moves back each later entry of the run whose home slot is not between the hole and it.
  for (uint64_t j = i;;) {
    j = (j + 1) & ix->mask;
    if (!s[j].node) break;
    uint64_t home = s[j].hash & ix->mask;
    bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    s[i] = s[j];
    i = j;
  }
  s[i] = {};
  --ix->used;
}

// After the tree changed: the index follows the root, and goes when the tree is empty.
void followRoot(ScopeRecord& sc, SymbolNode* old_root, NameIndex* ix) {
  if (sc.root == old_root) return;
  if (old_root) old_root->free_next = nullptr;
  if (sc.root)
    hangIndex(sc.root, ix);
  else
    freeIndex(sc, ix);
}

// The names ever stored in a local scope (scope 1 up), as hashes in an open-addressed set
// (0 marks a free slot). A name not in it is in no local scope, so a search can go
// straight to the global scope however deep the calls are nested; a hash shared by two
// names only costs the full search. Entries are never removed: a popped scope leaves
// names that cost the full search, never a missed variable. Once a local scope spills
// to a catalog, or the set would pass its bound or cannot grow, every name counts as local.
struct LocalNames {
  uint64_t* slots = nullptr;
  uint64_t mask = 0;
  uint64_t used = 0;
  bool every = false;
  ~LocalNames() { std::free(slots); }
};
LocalNames g_local_names;
constexpr uint64_t kLocalNamesBound = uint64_t{1} << 18;

void giveUpLocalNames() {
  LocalNames& l = g_local_names;
  l.every = true;
  std::free(l.slots);
  l.slots = nullptr;
  l.mask = l.used = 0;
}

bool placeLocal(uint64_t* slots, uint64_t mask, uint64_t h) {
  uint64_t i = h & mask;
  while (slots[i] && slots[i] != h) i = (i + 1) & mask;
  bool added = !slots[i];
  slots[i] = h;
  return added;
}

void noteLocalName(const char* key) {
  LocalNames& l = g_local_names;
  if (l.every) return;
  uint64_t h = hashKey(key) | 1;
  if ((l.used + 1) * 2 > l.mask + 1) {
    if (l.used >= kLocalNamesBound) return giveUpLocalNames();
    uint64_t size = l.slots ? (l.mask + 1) * 2 : 64;
    auto* grown = static_cast<uint64_t*>(std::calloc(size, sizeof(uint64_t)));
    if (!grown) return giveUpLocalNames();
    for (uint64_t i = 0; l.slots && i <= l.mask; ++i)
      if (l.slots[i]) placeLocal(grown, size - 1, l.slots[i]);
    std::free(l.slots);
    l.slots = grown;
    l.mask = size - 1;
  }
  l.used += placeLocal(l.slots, l.mask, h);
}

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
  *node = symtab::findNode(sc, key);
  return *node ? 0 : -1;
}

namespace symtab {

uint64_t keyHash(const char* key) { return hashKey(key); }

SymbolNode* findNode(ScopeRecord& sc, const char* key) {
  NameIndex* ix = indexOf(sc.root);
  if (!ix) return static_cast<SymbolNode*>(zavl_find_tchra(sc.root, key, 32, 32));
  return findNode(sc, key, hashKey(key));
}

SymbolNode* findNode(ScopeRecord& sc, const char* key, uint64_t h) {
  NameIndex* ix = indexOf(sc.root);
  if (!ix) return static_cast<SymbolNode*>(zavl_find_tchra(sc.root, key, 32, 32));
  NameIndex::Slot* s = ix->slots();
  for (uint64_t i = h & ix->mask; s[i].node; i = (i + 1) & ix->mask)
    if (s[i].hash == h && std::memcmp(s[i].node->name, key, 32) == 0) return s[i].node;
  return nullptr;
}

bool maybeLocal(const char* key) { return maybeLocal(key, hashKey(key)); }

bool maybeLocal(const char*, uint64_t hash) {
  const LocalNames& l = g_local_names;
  if (l.every) return true;
  if (!l.slots) return false;
  uint64_t h = hash | 1;
  for (uint64_t i = h & l.mask; l.slots[i]; i = (i + 1) & l.mask)
    if (l.slots[i] == h) return true;
  return false;
}

void localScopeSpills() { giveUpLocalNames(); }

SymbolNode* addNode(ScopeRecord& sc, SymbolNode* node) {
  SymbolNode* old_root = sc.root;
  NameIndex* ix = indexOf(old_root);
  auto* in_tree = static_cast<SymbolNode*>(zavl_add_tchra(reinterpret_cast<void**>(&sc.root), node, 32, 32));
  followRoot(sc, old_root, ix);
  if (in_tree != node) return in_tree;
  if (ix)
    indexAdd(sc, ix, node);
  else if (sc.variable_count >= kIndexFrom && (sc.variable_count & (sc.variable_count - 1)) == 0)
    buildIndex(sc);
  return node;
}

SymbolNode* removeNode(ScopeRecord& sc, const char* key) {
  SymbolNode* old_root = sc.root;
  NameIndex* ix = indexOf(old_root);
  auto* node = static_cast<SymbolNode*>(zavl_rem_tchra(reinterpret_cast<void**>(&sc.root), key, 32, 32));
  if (!node) return nullptr;
  if (ix) indexRemove(ix, node);
  followRoot(sc, old_root, ix);
  return node;
}

}  // namespace symtab

int32_t yjinmp(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope,
               const void* value, int64_t value_length, uint64_t flags) {
  return symtab::storeValue(env, name, name_length, scope, nullptr, value, value_length, flags);
}

int32_t symtab::storeValue(qov::EnvCtx* env, const char* name, int32_t name_length, int32_t scope,
                           SymbolNode* known, const void* value, int64_t value_length, uint64_t flags) {
  MacroState* ms = qov::macroStateOf(env);
  ScopeRecord& sc = ms->scope_array[scope];
  char key[32];
  std::memset(key, ' ', 32);
  int32_t n = name_length < 32 ? name_length : 32;
  std::memcpy(key, name, static_cast<size_t>(n));
  // A variable that exists keeps its node; only a new one takes a node and enters the tree.
  SymbolNode* node = known ? known : symtab::findNode(sc, key);
  bool inserted = !node;
  if (inserted) {
    if (scope > 0) noteLocalName(key);
    int32_t per_chunk = ms->nodes_per_chunk > 0 ? ms->nodes_per_chunk : 1;
    if (!sc.root && !sc.scope_pool &&
        wmrpc(&sc.scope_pool, int64_t{per_chunk} * 8, 1024, 256, ms->scope_array[0].parent_pool) != 0)
      return outOfMemory();
    if (!sc.free_nodes) {
      auto* chunk = static_cast<SymbolNode*>(vmalcp_handler(
          sc.scope_pool, sizeof(SymbolNode) * static_cast<uint64_t>(per_chunk), qov::kPoolBlockZeroed));
      if (!chunk) return outOfMemory();
      std::memset(chunk, 0, sizeof(SymbolNode) * static_cast<size_t>(per_chunk));
      for (int32_t i = 0; i + 1 < per_chunk; ++i) chunk[i].free_next = &chunk[i + 1];
      sc.free_nodes = chunk;
    }
    node = sc.free_nodes;
    sc.free_nodes = node->free_next;
    node->free_next = nullptr;
    std::memcpy(node->name, key, 32);
    node->name_length = n;
    ++sc.variable_count;
    symtab::addNode(sc, node);
  }
  ms->memory_bytes -= node->capacity;
  if (value_length > ms->max_memory_value ||
      ms->memory_bytes + value_length + 1 > ms->memory_budget) {
    symtab::removeNode(sc, node->name);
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
        symtab::removeNode(sc, node->name);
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
