// The threaded AVL tree of the symbol tables. A node starts with its left and right links
// and its balance; a link with the low bit set is a thread to the in-order neighbour (1 at
// either end). Keys are compared bytewise over a fixed width. No allocation: the search
// path lives in a fixed array on the stack.
#include <bit>
#include <cstring>

#include "shell/symbols/symtab.h"

namespace {

struct Avl {
  uint64_t link[2];  // 0 left, 1 right
  int16_t balance;
};
static_assert(offsetof(qov::SymbolNode, left) == offsetof(Avl, link) &&
              offsetof(qov::SymbolNode, balance) == offsetof(Avl, balance));

// Far beyond the height of any AVL tree that fits in memory (1.44 log2 n).
constexpr int kMaxPath = 96;

bool isThread(uint64_t link) { return link & 1; }
Avl* nodeOf(uint64_t link) { return reinterpret_cast<Avl*>(link & ~uint64_t{1}); }
uint64_t child(Avl* n) { return reinterpret_cast<uint64_t>(n); }
uint64_t thread(Avl* n) { return reinterpret_cast<uint64_t>(n) | 1; }
int16_t sign(int d) { return d ? 1 : -1; }

// memcmp's order; keys of the symbol tables' width are compared eight bytes at a time.
int compareKey(const void* key, Avl* n, int64_t offset, int64_t length) {
  const char* a = static_cast<const char*>(key);
  const char* b = reinterpret_cast<const char*>(n) + offset;
  if (length == 32) {
    for (int i = 0; i < 32; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x == y) continue;
      if constexpr (std::endian::native == std::endian::little) {
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
      }
      return x > y ? 1 : -1;
    }
    return 0;
  }
  return std::memcmp(a, b, static_cast<size_t>(length));
}

// Walks from p toward key, recording each node passed and the side taken in path/dirs.
// Returns the node holding key (not recorded), or null when the walk ends at a thread, in which
// case path[*k - 1] is the node under which key belongs.
Avl* descend(Avl* p, const void* key, int64_t offset, int64_t length, Avl** path, int* dirs,
             int* k) {
  for (;;) {
    int c = compareKey(key, p, offset, length);
    if (c == 0) return p;
    int d = c > 0;
    path[*k] = p;
    dirs[(*k)++] = d;
    if (isThread(p->link[d])) return nullptr;
    p = nodeOf(p->link[d]);
  }
}

// Single rotation of y towards its side h (y leans to h, x is its h child).
Avl* rotateSingle(Avl* y, int h) {
  Avl* x = nodeOf(y->link[h]);
  if (isThread(x->link[!h]))
    y->link[h] = thread(x);
  else
    y->link[h] = x->link[!h];
  x->link[!h] = child(y);
  return x;
}

// Double rotation of y towards h: the inner grandchild w becomes the subtree root.
Avl* rotateDouble(Avl* y, int h) {
  Avl* x = nodeOf(y->link[h]);
  Avl* w = nodeOf(x->link[!h]);
  x->link[!h] = isThread(w->link[h]) ? thread(w) : w->link[h];
  y->link[h] = isThread(w->link[!h]) ? thread(w) : w->link[!h];
  w->link[h] = child(x);
  w->link[!h] = child(y);
  int16_t s = sign(h);
  if (w->balance == s) {
    y->balance = static_cast<int16_t>(-s);
    x->balance = 0;
  } else if (w->balance == -s) {
    x->balance = s;
    y->balance = 0;
  } else {
    x->balance = y->balance = 0;
  }
  w->balance = 0;
  return w;
}

void hang(void** root, Avl** path, const int* dirs, int i, Avl* subtree) {
  if (i == 0)
    *root = subtree;
  else
    path[i - 1]->link[dirs[i - 1]] = child(subtree);
}

// The node at the far end of a subtree on side d (follows children until a thread).
Avl* extreme(Avl* n, int d) {
  while (!isThread(n->link[d])) n = nodeOf(n->link[d]);
  return n;
}

}  // namespace

void* zavl_find_tchra(void* root, const void* key, int64_t key_offset, int64_t key_length) {
  Avl* p = static_cast<Avl*>(root);
  while (p) {
    int c = compareKey(key, p, key_offset, key_length);
    if (c == 0) return p;
    uint64_t next = p->link[c > 0];
    if (isThread(next)) return nullptr;
    p = nodeOf(next);
  }
  return nullptr;
}

void* zavl_add_tchra(void** root, void* node, int64_t key_offset, int64_t key_length) {
  Avl* n = static_cast<Avl*>(node);
  const char* key = static_cast<const char*>(node) + key_offset;
  n->balance = 0;
  if (!*root) {
    n->link[0] = n->link[1] = 1;
    *root = n;
    return n;
  }
  Avl* path[kMaxPath];
  int dirs[kMaxPath];
  int k = 0;
  if (Avl* found = descend(static_cast<Avl*>(*root), key, key_offset, key_length, path, dirs, &k))
    return found;
  Avl* p = path[k - 1];
  int d = dirs[k - 1];
  n->link[d] = p->link[d];
  n->link[!d] = thread(p);
  p->link[d] = child(n);
  for (int i = k - 1; i >= 0; --i) {
    Avl* y = path[i];
    int16_t s = sign(dirs[i]);
    if (y->balance == 0) {
      y->balance = s;
      continue;
    }
    if (y->balance == -s) {
      y->balance = 0;
      break;
    }
    Avl* x = nodeOf(y->link[dirs[i]]);
    Avl* top;
    if (x->balance == s) {
      top = rotateSingle(y, dirs[i]);
      x->balance = y->balance = 0;
    } else {
      top = rotateDouble(y, dirs[i]);
    }
    hang(root, path, dirs, i, top);
    break;
  }
  return n;
}

void* zavl_rem_tchra(void** root, const void* key, int64_t key_offset, int64_t key_length) {
  if (!*root) return nullptr;
  Avl* path[kMaxPath];
  int dirs[kMaxPath];
  int k = 0;
  Avl* p = descend(static_cast<Avl*>(*root), key, key_offset, key_length, path, dirs, &k);
  if (!p) return nullptr;
  Avl* parent = k ? path[k - 1] : nullptr;
  int pd = k ? dirs[k - 1] : 0;
  bool leftChild = !isThread(p->link[0]), rightChild = !isThread(p->link[1]);
  if (!leftChild && !rightChild) {
    if (parent)
      parent->link[pd] = p->link[pd];
    else
      *root = nullptr;
  } else if (leftChild != rightChild) {
    int c = rightChild;  // the side of the only child
    Avl* r = nodeOf(p->link[c]);
    extreme(r, !c)->link[!c] = p->link[!c];
    if (parent)
      parent->link[pd] = child(r);
    else
      *root = r;
  } else {
    // Two children: the in-order neighbour on the heavier side (successor when +1) takes
    // the node's place, links and balance.
    int e = p->balance > 0;
    int j = k;
    path[k] = p;
    dirs[k++] = e;
    Avl* r = nodeOf(p->link[e]);
    Avl* s = r;
    if (!isThread(r->link[!e])) {
      while (!isThread(s->link[!e])) {
        path[k] = s;
        dirs[k++] = !e;
        s = nodeOf(s->link[!e]);
      }
      Avl* sp = path[k - 1];
      sp->link[!e] = isThread(s->link[e]) ? thread(s) : s->link[e];
      s->link[e] = p->link[e];
    }
    // The thread from the other subtree that named p now names s.
    extreme(nodeOf(p->link[!e]), e)->link[e] = thread(s);
    s->link[!e] = p->link[!e];
    s->balance = p->balance;
    if (parent)
      parent->link[pd] = child(s);
    else
      *root = s;
    path[j] = s;
  }
  // Walk back up: dirs[i] is the side of path[i] that became shorter.
  for (int i = k - 1; i >= 0; --i) {
    Avl* y = path[i];
    int d = dirs[i];
    int16_t s = sign(d);
    if (y->balance == 0) {
      y->balance = static_cast<int16_t>(-s);
      break;
    }
    if (y->balance == s) {
      y->balance = 0;
      continue;
    }
    int h = !d;
    Avl* x = nodeOf(y->link[h]);
    Avl* top;
    bool shorter = true;
    if (x->balance == 0) {
      top = rotateSingle(y, h);
      x->balance = s;
      y->balance = static_cast<int16_t>(-s);
      shorter = false;
    } else if (x->balance == -s) {
      top = rotateSingle(y, h);
      x->balance = y->balance = 0;
    } else {
      top = rotateDouble(y, h);
    }
    hang(root, path, dirs, i, top);
    if (!shorter) break;
  }
  p->link[0] = p->link[1] = 0;
  return p;
}
