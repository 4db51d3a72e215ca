// Class nodes, method binding (xobmkcl, xobasse, virv2g, vir2g, wobggcb), the direct entries
// every class node carries, the class factory and the class requests minihost sends to the
// module that provides a family. Objects live in their owner pool and die with it.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "host/output.h"
#include "host/status.h"
#include "minihost/failcall.h"
#include "minihost/loader.h"
#include "minihost/objects/objects.h"
#include "minihost/objects/seed.h"
#include "minihost/options.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

int32_t wrmksub(int32_t count, ...);

namespace {

// The size has to stay a power of two, because a chain is picked by masking rather than by a
// remainder. With 16 heads the mask is 15, so method 147 lands in chain 3 and method 263 in chain
// 7.
constexpr uint32_t kHashSize = 16;  // chain heads per table; the mask is kHashSize - 1

// One class as the host keeps it. The node handed to modules points into this same record (info,
// heads, attr_heads, ctx), so a record must never be moved or copied once newClass has filled it.
// The deques matter for the same reason: chain links and descriptors are raw pointers to their
// elements, and emplace_back on a deque leaves earlier elements where they are.
struct ClassRec {
  std::string family, name;  // upper case
  qov::ClassInfo info{};
  qov::ClassNode node{};
  qov::MethodEntry* heads[kHashSize] = {};
  qov::AttrEntry* attr_heads[kHashSize] = {};
  std::deque<qov::MethodEntry> entries;
  std::deque<qov::AttrEntry> attr_entries;
  std::deque<qov::AttrInfo> attr_infos;
  std::deque<qov::FuncDesc> descs;
  qov::MethodCtx ctx{};
  HostClassOps ops;
  bool is_template = false;
  uint32_t instance_size = 0;
  std::vector<qov::OwnedDecl> owned;  // text slots freed with the object
};

// The host's side record of an object, found by the object's address. It outlives hostDestruct,
// which only clears live, so that a second destructor call can be recognised. It goes when the
// pool is released or the object system is reset.
struct ObjRec {
  qov::MemoryPool* pool = nullptr;
  ClassRec* cls = nullptr;
  bool live = true;
  std::unique_ptr<HostState> state;
  std::vector<std::pair<int32_t, Item>> attrs;  // attributes of a non-template object
  // The object's own memory is in this list too, since hostConstruct gets it from allocFor.
  std::vector<void*> blocks;                    // what the host allocated for it
  qov::RefCell* refs = nullptr;                 // the chain of cells that point at it
};

// Everything here belongs to one session and is emptied by resetObjectSystem. A field added here
// needs a line there as well, or its value carries over into the next session.
struct State {
  bool seeded = false;
  const Session* owner = nullptr;
  // Changes at each reset. Pool callbacks capture the value and compare it when they run, so a
  // callback registered before a reset leaves the new tables alone.
  uint64_t generation = 0;
  std::deque<ClassRec> classes;
  std::map<std::string, ClassRec*> by_key;
  std::unordered_map<const qov::ClassNode*, ClassRec*> by_node;
  std::unordered_map<qov::HostObject*, ObjRec> objects;
  std::set<qov::MemoryPool*> watched;
  std::deque<qov::FuncDesc> handles;
  std::map<std::string, ModuleEntryFn> providers;
  std::vector<SentRequest> sent;
  std::deque<RecordedClassDef> defs;
  std::unordered_map<const qov::ClassNode*, RecordedClassDef*> def_of;
  // Keys of the class requests now running, which stops a request from re-entering itself through
  // its ancestors.
  std::set<std::string> inflight;
  LoadedModule* graftpl = nullptr;
  qov::HostObject* factory = nullptr;
  qov::ClassNode* template_base = nullptr;
  int32_t trace_word = 0;
  bool free_on_destroy = false;
  qov::OutputControlRecord ocr{};
  qov::OutputControlBlock ocb{};
  size_t repeated_releases = 0;  // destructor calls on objects already released
  BagCounts bags;                // AssociativeArray objects made and released
  int64_t fail_at = 0;           // failObjectCallAfter's countdown
  int64_t fail_release_at = 0;   // failReleaseAfter's countdown
  int32_t failed_method = 0;     // the method and object of the call it failed
  const qov::HostObject* failed_object = nullptr;
  std::set<qov::RefCell*> cells;  // every linked reference cell
};

uint64_t g_generation = 0;

// The tables as they are, with no session check and no seeding. Pool callbacks and the reset
// itself use this one, because state() could reset or seed the tables in the middle of their work.
State& rawState() {
  static State s;
  return s;
}

void seed(State& s);

// The usual way in: it notices that the active session is another one, drops the old tables, then
// seeds the new ones on first use. The reference s stays good across the reset because the State
// object is static and only its contents are replaced.
State& state() {
  State& s = rawState();
  const Session* cur = Session::active() ? &Session::current() : nullptr;
  if (s.owner != cur) {
    resetObjectSystem();
    rawState().owner = cur;
  }
  if (!s.seeded) seed(s);
  return s;
}

std::string keyOf(std::string_view family, std::string_view name) {
  return upper(family) + "." + upper(name);
}

ClassRec* recOf(const qov::ClassNode* n) {
  auto& m = rawState().by_node;
  auto it = m.find(n);
  return it == m.end() ? nullptr : it->second;
}

ObjRec* objOf(const qov::HostObject* o) {
  auto& m = rawState().objects;
  auto it = m.find(const_cast<qov::HostObject*>(o));
  return it == m.end() ? nullptr : &it->second;
}

// ---- host allocations of an object ----
void* allocFor(ObjRec& r, uint64_t size) {
  // An object without a pool, such as the class factory, takes its blocks from calloc. freeFor and
  // freeAll make the same choice by r.pool, so the pool of a record must not change once it has
  // blocks.
  void* b = r.pool ? Pool::of(r.pool)->allocate(size, 0) : std::calloc(1, size);
  if (b) {
    // Callers rely on zeroed bytes: an attribute slot that is null reads as not set, and ownText
    // leaves the last byte alone as the terminating NUL.
    std::memset(b, 0, size);
    r.blocks.push_back(b);
  }
  return b;
}

// Takes the block off the object's list before releasing it; otherwise freeAll would release it a
// second time. A pointer that is not on the list is released all the same, so callers must pass
// only memory that came from this object's allocator.
void freeFor(ObjRec& r, void* b) {
  if (!b) return;
  for (auto it = r.blocks.begin(); it != r.blocks.end(); ++it)
    if (*it == b) {
      r.blocks.erase(it);
      break;
    }
  if (r.pool) Pool::of(r.pool)->release(b);
  else std::free(b);
}

// Releases the object's own memory along with its other blocks, so nothing may read the object
// after this. The emptied list makes a second call harmless, which happens when an object is freed
// at destruct and its pool goes later.
void freeAll(ObjRec& r) {
  for (void* b : r.blocks) {
    if (r.pool) Pool::of(r.pool)->release(b);
    else std::free(b);
  }
  r.blocks.clear();
}

// ---- reference cells ----
// Clears every cell of the object's chain (the object is going).
void clearRefs(ObjRec& r) {
  // The cells lie in their holders' memory and are only set to null here, never freed. The next
  // pointer is read first because the cell's own link is cleared in the same round.
  for (qov::RefCell* c = r.refs; c;) {
    qov::RefCell* next = c->next;
    c->object = nullptr;
    c->next = nullptr;
    rawState().cells.erase(c);
    c = next;
  }
  r.refs = nullptr;
}

void unlinkCell(qov::RefCell* cell) {
  State& s = rawState();
  // Membership in the set decides whether cell->object may be followed: a cell that was never
  // linked can hold anything there. The walk keeps the address of the link rather than of the
  // cell, so removing the first cell of a chain needs no special case.
  if (s.cells.erase(cell))
    if (ObjRec* r = objOf(cell->object))
      for (qov::RefCell** at = &r->refs; *at; at = &(*at)->next)
        if (*at == cell) {
          *at = cell->next;
          break;
        }
  cell->object = nullptr;
  cell->next = nullptr;
}

// Runs when a pool is released. The order matters: cells stored in the pool leave their chains
// first, then cells elsewhere that point at the pool's objects are set to null, and only then are
// the blocks and records dropped.
void releasePoolObjects(uint64_t generation, qov::MemoryPool* pool) {
  State& s = rawState();
  if (s.generation != generation) return;
  s.watched.erase(pool);
  // Cells that lie in the pool's memory leave their objects' chains before the memory goes.
  for (auto it = s.cells.begin(); it != s.cells.end();) {
    // The iterator moves on before unlinkCell, which erases this very cell from the set being
    // walked.
    qov::RefCell* c = *it++;
    if (Pool::of(pool)->contains(c)) unlinkCell(c);
  }
  for (auto& [o, r] : s.objects)
    if (r.pool == pool) clearRefs(r);
  for (auto it = s.objects.begin(); it != s.objects.end();) {
    if (it->second.pool == pool) {
      freeAll(it->second);
      it = s.objects.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- typed values ----
bool isNumeric(uint16_t t) {
  return t == qov::PBT_CHAR || t == qov::PBT_INT16 || t == qov::PBT_INT32 || t == qov::PBT_INT64 ||
         t == qov::PBT_DOUBLE || t == qov::PBT_BOOL;
}

// Any numeric value as a double; a type that is not numeric gives 0. A character counts as an
// unsigned byte, so 0xE9 is 233 and not -23, and a boolean is read from tail rather than from
// value.
double numberOf(const qov::pblk& v) {
  switch (v.type) {
    case qov::PBT_CHAR: return static_cast<unsigned char>(v.value.c);
    case qov::PBT_INT16: return v.value.i16;
    case qov::PBT_INT32: return v.value.i32;
    case qov::PBT_INT64: return static_cast<double>(v.value.i64);
    case qov::PBT_DOUBLE: return v.value.d;
    case qov::PBT_BOOL: return v.tail.b;
    default: return 0;
  }
}

int64_t integerOf(const qov::pblk& v) {
  switch (v.type) {
    // Taken directly, since a trip through double would lose digits above 2^53: 9007199254740993
    // would come back as 9007199254740992.
    case qov::PBT_INT64: return v.value.i64;
    case qov::PBT_DOUBLE: {
      // Beyond the range its nearest end, not a number 0 (the conversion is undefined there).
      const double d = v.value.d;
      // Only a NaN differs from itself. The missing values are NaNs, so they give 0 here.
      if (d != d) return 0;
      // The constant is 2^63, one more than INT64_MAX, which a double cannot hold exactly. That is
      // why the upper test is >= while the lower one is a plain <: -2^63 itself still converts.
      if (d >= 9223372036854775808.0) return INT64_MAX;
      if (d < -9223372036854775808.0) return INT64_MIN;
      return static_cast<int64_t>(d);
    }
    default: return static_cast<int64_t>(numberOf(v));
  }
}

// The type already in out picks the field that is written. There is no range check here; for texts
// and doubles, deliver calls fitsInteger before it gets this far.
void setNumber(qov::pblk* out, const qov::pblk& v) {
  switch (out->type) {
    case qov::PBT_CHAR: out->value.c = static_cast<char>(integerOf(v)); break;
    case qov::PBT_INT16: out->value.i16 = static_cast<int16_t>(integerOf(v)); break;
    case qov::PBT_INT32: out->value.i32 = static_cast<int32_t>(integerOf(v)); break;
    case qov::PBT_INT64: out->value.i64 = integerOf(v); break;
    case qov::PBT_DOUBLE: out->value.d = numberOf(v); break;
    case qov::PBT_BOOL: out->tail.b = integerOf(v) != 0; break;
    default: break;
  }
}

// The bytes a deep copy of v needs: the items of a PBLKLIST (nested lists included) and
// every text they point to; kNoCopy for lists nested more than kMaxValueDepth levels.
constexpr size_t kNoCopy = static_cast<size_t>(-1);
// The outermost list is at depth 0, so 256 nested levels are accepted and a list at the 257th
// gives kNoCopy. This also bounds the recursion of deepCopyInto, which has no check of its own.
constexpr int kMaxValueDepth = 256;
// Has to count exactly what deepCopyInto writes, because the block is allocated from this number
// and the copy does not check for its end. A change to one needs the same change in the other.
size_t deepCopySize(const qov::pblk& v, int depth) {
  // Room for the text and its NUL, rounded up to a multiple of 8 so that an item array placed
  // after it stays aligned: 7 characters take 8 bytes, 8 characters take 16.
  auto textBytes = [](size_t n) { return (n + 1 + 7) & ~size_t{7}; };
  switch (v.type) {
    case qov::PBT_STRING: return v.tail.text ? textBytes(v.value.n.count) : 0;
    case qov::PBT_CSTRING: return v.value.cs ? textBytes(std::strlen(v.value.cs)) : 0;
    case qov::PBT_PBLKLIST: {
      if (depth >= kMaxValueDepth) return kNoCopy;
      if (!v.tail.list) return 0;
      // For a list of two items of which one is a 5-character string, this is two items' worth of
      // bytes, and the loop adds 8 for the text.
      size_t n = size_t{v.value.n.count} * sizeof(qov::pblk);
      for (uint16_t i = 0; i < v.value.n.count; ++i) {
        size_t k = deepCopySize(v.tail.list[i], depth + 1);
        if (k == kNoCopy) return kNoCopy;
        n += k;
      }
      return n;
    }
    default: return 0;
  }
}

// Copies what deepCopySize counted to at (advanced) and points v at the copies.
void deepCopyInto(qov::pblk& v, char*& at) {
  auto copyText = [&at](const char* src, size_t n) {
    char* dst = at;
    if (n) std::memcpy(dst, src, n);
    // Counted texts get a NUL as well, so a copied value can also be read as a C string.
    dst[n] = 0;
    at += (n + 1 + 7) & ~size_t{7};
    return dst;
  };
  switch (v.type) {
    case qov::PBT_STRING:
      if (v.tail.text) v.tail.text = copyText(v.tail.text, v.value.n.count);
      break;
    case qov::PBT_CSTRING:
      if (v.value.cs) v.value.cs = copyText(v.value.cs, std::strlen(v.value.cs));
      break;
    case qov::PBT_PBLKLIST: {
      if (!v.tail.list) break;
      // The items go at the front of the space and whatever they point to follows. ownList relies
      // on this: the address of the outermost item array is also the address of the whole block,
      // and that is the pointer later given to freeFor.
      auto* items = reinterpret_cast<qov::pblk*>(at);
      at += size_t{v.value.n.count} * sizeof(qov::pblk);
      // The items are copied with the caller's pointers still in them; the loop below then
      // redirects each copied item. The caller's own list is only read.
      std::memcpy(items, v.tail.list, size_t{v.value.n.count} * sizeof(qov::pblk));
      v.tail.list = items;
      for (uint16_t i = 0; i < v.value.n.count; ++i) deepCopyInto(items[i], at);
      break;
    }
    default: break;
  }
}

// ---- attribute declarations ----
// A boolean kept in the bit arrays: storage 152, or the ancestor-storage marker -1 when no
// ancestor declares the atom (findDecl then answers the marked declaration itself).
bool inBitArrays(const qov::AttrInfo* d) {
  // The limit of 26 * 8 is the 208 bits of the 26-byte arrays, the same 26 bytes that
  // templateGetAttrValues copies out.
  return d->storage == 152 || (d->storage == -1 && d->type == qov::PBT_BOOL && d->bit >= 0 && d->bit < 26 * 8);
}

// Walks from the class towards its root, and the nearest declaration with real storage wins. A
// class that marks an atom with -1 while its parent stores it at offset 40 therefore gets the
// parent's declaration, and uses offset 40. If every match is a marker, the nearest marker is the
// answer; an atom nobody declares gives null.
const qov::AttrInfo* findDecl(const qov::ClassNode* n, int32_t atom) {
  const qov::AttrInfo* inherited = nullptr;
  for (; n; n = n->parent)
    for (qov::AttrEntry* e = n->attrs[n->attr_mask & static_cast<uint32_t>(atom)]; e; e = e->next)
      if (e->atom == atom) {
        if (e->decl->storage != -1) return e->decl;
        if (!inherited) inherited = e->decl;
      }
  return inherited;
}

qov::TemplateBase* baseOf(qov::HostObject* o) {
  // Only meaningful for an object of a template class, whose instance starts with a TemplateBase.
  // Callers test is_template before they use the result.
  return reinterpret_cast<qov::TemplateBase*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

char* instanceOf(qov::HostObject* o) { return reinterpret_cast<char*>(o) + o->node->instance_offset; }

// Copies the text of a counted or NUL-terminated value into a block of the object.
bool ownText(ObjRec& r, qov::pblk& v) {
  // Changes v in place to point at the copy and leaves other types alone. A null text with a count
  // still gets count + 1 zero bytes, so reading the counted length stays inside the block. False
  // means that the allocation failed.
  const char* src = nullptr;
  size_t len = 0;
  if (v.type == qov::PBT_STRING) {
    src = v.tail.text;
    len = v.value.n.count;
  } else if (v.type == qov::PBT_CSTRING) {
    src = v.value.cs;
    len = src ? std::strlen(src) : 0;
  } else {
    return true;
  }
  char* copy = static_cast<char*>(allocFor(r, len + 1));
  if (!copy) return false;
  if (src && len) std::memcpy(copy, src, len);
  if (v.type == qov::PBT_STRING) v.tail.p = copy;
  else v.value.p = copy;
  return true;
}

// The address to give back to freeFor for a value that ownText or ownList has copied. Types that
// own no block give null, which freeFor ignores.
void* ownedTextBlock(const qov::pblk& v) {
  if (v.type == qov::PBT_STRING || v.type == qov::PBT_PBLKLIST) return v.tail.p;
  if (v.type == qov::PBT_CSTRING) return v.value.p;
  return nullptr;
}

// Copies the items of a PBLKLIST value, and their texts and nested lists, into one block
// of the object: the caller's list may be gone once the call returns.
bool ownList(ObjRec& r, qov::pblk& v) {
  if (v.type != qov::PBT_PBLKLIST) return true;
  size_t n = deepCopySize(v, 0);
  // Excessive nesting is reported just like a failed allocation, so setOne answers kNoMemory in
  // both cases.
  if (n == kNoCopy) return false;
  if (n == 0) {
    v.tail.p = nullptr;
    return true;
  }
  char* block = static_cast<char*>(allocFor(r, n));
  if (!block) return false;
  char* at = block;
  deepCopyInto(v, at);
  return true;
}

// A boolean from a value: a number is true when not 0; a text when it is a true word (TRUE,
// ON, YES or 1, in any case), as the compiler stores a keyword value.
bool booleanOf(const qov::pblk& in) {
  if (in.type == qov::PBT_BOOL) return in.tail.b != 0;
  std::string_view t;
  if (in.type == qov::PBT_SKEY && in.value.skey) t = textOf(in.value.skey);
  else if (in.type == qov::PBT_STRING && in.tail.text) t = std::string_view(in.tail.text, static_cast<size_t>(in.value.n.count));
  else return numberOf(in) != 0;
  std::string u = upper(t);
  return u == "TRUE" || u == "ON" || u == "YES" || u == "1";
}

// Stores one attribute in the first place that fits: the bit arrays of a template, the declared
// slot in the instance, the stored list of a template, or the record's attrs for other objects.
// getOne looks in the same places in the same order, so the two must change together.
int32_t setOne(qov::HostObject* o, ObjRec& r, const qov::pblk& in) {
  // The sign of the key is a flag, not part of the atom: -146 and 146 reach the same attribute,
  // and the stored node of a template remembers a negative key as internal.
  int32_t atom = in.key < 0 ? -in.key : in.key;
  const qov::AttrInfo* d = findDecl(o->node, atom);
  bool tmpl = r.cls && r.cls->is_template;
  if (d && inBitArrays(d) && tmpl) {
    qov::TemplateBase* b = baseOf(o);
    bool on = booleanOf(in);
    qov::setBoolBit(b->bool_values, d->bit, on);
    // The second array records that a value was given at all, which lets getOne tell an attribute
    // set to false from one never set.
    qov::setBoolBit(b->bool_set, d->bit, true);
    return 0;
  }
  if (d && d->storage > 0 && d->storage != 152) {
    void** slot = reinterpret_cast<void**>(instanceOf(o) + d->storage);
    if (d->type == qov::PBT_STRING) {
      qov::pblk t = in;
      // The copy is made before the old text is released, so a value that points at the slot's
      // present text can be set again. A failed copy also leaves the old value in place.
      if (!ownText(r, t)) return qov::kNoMemory;
      freeFor(r, *slot);
      *slot = ownedTextBlock(t);
    } else {
      *slot = in.value.p;
    }
    return 0;
  }
  if (tmpl) {
    qov::TemplateBase* b = baseOf(o);
    qov::StoredAttr* node = b->stored;
    while (node && node->atom != atom) node = node->next;
    qov::pblk v = in;
    v.key = static_cast<int16_t>(atom);
    v.status = 0;
    // As with the slot, the new copy exists before the old block is released further down, and a
    // failure leaves the stored value untouched.
    if (in.type == qov::PBT_PBLKLIST ? !ownList(r, v) : !ownText(r, v)) return qov::kNoMemory;
    if (!node) {
      node = static_cast<qov::StoredAttr*>(allocFor(r, sizeof(qov::StoredAttr)));
      if (!node) return qov::kNoMemory;
      node->atom = static_cast<int16_t>(atom);
      // Appended, so the list keeps the order in which attributes were first set.
      qov::StoredAttr** tail = &b->stored;
      while (*tail) tail = &(*tail)->next;
      *tail = node;
    } else {
      freeFor(r, ownedTextBlock(node->value));
    }
    node->internal = in.key < 0;
    node->value = v;
    return 0;
  }
  for (auto& [a, item] : r.attrs)
    if (a == atom) {
      item = Item(in);
      return 0;
    }
  r.attrs.emplace_back(atom, Item(in));
  return 0;
}

// Class hooks come first, from the object's class up to its root, and the first that returns true
// has answered the request. Only then are the host's own stores searched. A value found nowhere
// comes back as PBS_NOTSET, which is a status on the value and not an error of the call.
void getOne(qov::HostObject* o, ObjRec& r, qov::pblk* v) {
  int32_t atom = v->key < 0 ? -v->key : v->key;
  for (const qov::ClassNode* n = o->node; n; n = n->parent) {
    ClassRec* c = recOf(n);
    if (c && c->ops.getAttr && c->ops.getAttr(o, v)) return;
  }
  const qov::AttrInfo* d = findDecl(o->node, atom);
  bool tmpl = r.cls && r.cls->is_template;
  if (d && inBitArrays(d) && tmpl) {
    qov::TemplateBase* b = baseOf(o);
    if (!qov::boolBit(b->bool_set, d->bit)) {
      v->status = qov::PBS_NOTSET;
      return;
    }
    qov::pblk s = qov::pbBool(v->key, qov::boolBit(b->bool_values, d->bit) ? 1 : 0);
    deliver(s, v);
    return;
  }
  if (d && d->storage > 0 && d->storage != 152) {
    void* p = *reinterpret_cast<void**>(instanceOf(o) + d->storage);
    if (!p) {
      v->status = qov::PBS_NOTSET;
      return;
    }
    // Text slots hold only a pointer, so the length comes from the terminating NUL that ownText
    // guarantees. A NUL inside a stored text therefore ends it when it is read back.
    qov::pblk s = d->type == qov::PBT_STRING
                      ? qov::pbString(v->key, static_cast<const char*>(p),
                                      static_cast<int32_t>(std::strlen(static_cast<const char*>(p))))
                      : qov::pbPtr(v->key, static_cast<uint16_t>(d->type), p);
    deliver(s, v);
    return;
  }
  if (tmpl) {
    for (qov::StoredAttr* n = baseOf(o)->stored; n; n = n->next)
      if (n->atom == atom) {
        deliver(n->value, v);
        return;
      }
  } else {
    for (auto& [a, item] : r.attrs)
      if (a == atom) {
        deliver(item.value(), v);
        return;
      }
  }
  v->status = qov::PBS_NOTSET;
}

// ---- the direct entries of every class node ----
int32_t hostSetAttrs(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  // Stops at the first value that fails; the values before it stay set. Entries with key 0 name no
  // attribute and are passed over. An object already destructed is refused, although its memory
  // may still exist.
  ObjRec* r = objOf(o);
  if (!r || !r->live) return kBadArgument;
  for (int32_t i = 0; i < argc; ++i) {
    if (argv[i].key == 0) continue;
    if (int32_t rc = setOne(o, *r, argv[i]); rc < 0) return rc;
  }
  return 0;
}

// Answers 0 even when some values are not set, so the caller has to look at the status of each
// value.
int32_t hostGetAttrs(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  ObjRec* r = objOf(o);
  if (!r || !r->live) return kBadArgument;
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i].key != 0) getOne(o, *r, &argv[i]);
  return 0;
}

bool isBagClass(const ClassRec& c) { return upper(c.family) == "COLLECTION" && upper(c.name) == "ASSOCIATIVEARRAY"; }

// The root constructor: allocates the whole instance of the class that the creation handle
// names, from the handle's pool, and hands it back in argument 0.
int32_t hostConstruct(qov::HostObject* handle, void*, int32_t, int32_t argc, qov::pblk* argv) {
  // The handle is a temporary object that carries only the wanted class and the pool. Subclasses
  // inherit this constructor entry, and because the size comes from the handle's class rather than
  // from the class that supplied the entry, one call allocates the full derived instance.
  State& s = state();
  ClassRec* c = handle ? recOf(handle->node) : nullptr;
  if (!c || argc < 1) return kBadArgument;
  ObjRec r;
  r.pool = handle->pool;
  r.cls = c;
  auto* o = static_cast<qov::HostObject*>(allocFor(r, qov::kInstanceOffset + c->instance_size));
  if (!o) return qov::kNoMemory;
  o->node = &c->node;
  o->pool = handle->pool;
  if (c->is_template) {
    qov::TemplateBase* b = baseOf(o);
    b->trace = &s.trace_word;
    b->ocb = &s.ocb;
    b->text_pool = globalStringStore();
  }
  // The nearest class with a makeState supplies the host state, and the walk stops there: an
  // object has one state, never one for each ancestor.
  for (const qov::ClassNode* n = o->node; n; n = n->parent) {
    ClassRec* k = recOf(n);
    if (k && k->ops.makeState) {
      r.state = k->ops.makeState();
      break;
    }
  }
  // One callback per pool is enough, since releasePoolObjects handles all of the pool's objects at
  // once. It also takes the pool out of watched, so a later pool at the same address registers
  // again.
  if (r.pool && !s.watched.count(r.pool)) {
    s.watched.insert(r.pool);
    uint64_t gen = s.generation;
    qov::MemoryPool* p = r.pool;
    Pool::of(p)->onRelease([gen, p] { releasePoolObjects(gen, p); });
  }
  if (isBagClass(*c)) ++s.bags.created;
  s.objects.emplace(o, std::move(r));
  argv[0].type = qov::PBT_OBJECT;
  argv[0].value.p = o;
  argv[0].status = 0;
  return 0;
}

// The root destructor: the object stops being usable; its blocks stay in its pool until the
// pool goes, so a subclass's delete may still read its own fields after calling this.
int32_t hostDestruct(qov::HostObject* o, void*, int32_t, int32_t, qov::pblk*) {
  ObjRec* r = objOf(o);
  // An address with no record, such as an object whose pool has already gone, is counted here as
  // well. The answer is still 0, so a repeated delete only shows in repeatedReleases.
  if (!r || !r->live) {
    ++rawState().repeated_releases;
    return 0;
  }
  // Each ancestor adds its own list of text slots, and all offsets count from the same instance
  // start. The slot is set to null so that a delete method which reads on after this finds no
  // stale text.
  for (const qov::ClassNode* n = o->node; n; n = n->parent)
    if (ClassRec* k = recOf(n))
      for (const qov::OwnedDecl& d : k->owned) {
        void** slot = reinterpret_cast<void**>(instanceOf(o) + d.storage);
        freeFor(*r, *slot);
        *slot = nullptr;
      }
  r->live = false;
  clearRefs(*r);
  if (r->cls && isBagClass(*r->cls)) ++rawState().bags.released;
  r->state.reset();
  r->attrs.clear();
  // Must stay behind the steps above, because it releases the memory that holds o->node and the
  // owned slots. The record itself remains, with live false and no blocks.
  if (rawState().free_on_destroy) freeAll(*r);
  // The object is released either way.
  if (State& s = rawState(); s.fail_release_at > 0 && --s.fail_release_at == 0) return kInjectedFailure;
  return 0;
}

const qov::FuncDesc kSetDesc = {reinterpret_cast<void*>(&hostSetAttrs), nullptr, qov::kOpSetAttrs, 0};
const qov::FuncDesc kGetDesc = {reinterpret_cast<void*>(&hostGetAttrs), nullptr, qov::kOpGetAttrs, 0};
const qov::FuncDesc kNewDesc = {reinterpret_cast<void*>(&hostConstruct), nullptr, qov::kOpConstruct, 0};
const qov::FuncDesc kDelDesc = {reinterpret_cast<void*>(&hostDestruct), nullptr, qov::kOpDestruct, 0};

// ---- building classes ----
ClassRec& newClass(State& s, std::string family, std::string name, ClassRec* parent,
                   uint32_t instance_size) {
  // Registers a class and wires up its node. The record is built in place in the deque and the
  // name is moved in before info.name takes its address, since the node keeps these pointers for
  // the rest of the session.
  ClassRec& c = s.classes.emplace_back();
  c.family = std::move(family);
  c.name = std::move(name);
  c.info.name = c.name.c_str();
  c.info.name_len = static_cast<int32_t>(c.name.size());
  c.info.factory = s.factory;
  c.node.info = &c.info;
  c.node.parent = parent ? &parent->node : nullptr;
  c.node.methods = c.heads;
  c.node.attrs = c.attr_heads;
  c.node.method_mask = kHashSize - 1;
  c.node.attr_mask = kHashSize - 1;
  c.node.set_attrs = &kSetDesc;
  c.node.set_ctx = &c.node;
  c.node.get_attrs = &kGetDesc;
  c.node.get_ctx = &c.node;
  // The constructor and destructor entries are copied from the parent as they are now. A parent
  // that gets a new constructor or delete later does not pass it on to subclasses that already
  // exist.
  c.node.construct = parent ? parent->node.construct : &kNewDesc;
  c.node.construct_ctx = parent ? parent->node.construct_ctx : &c.node;
  c.node.destruct = parent ? parent->node.destruct : &kDelDesc;
  c.node.destruct_ctx = parent ? parent->node.destruct_ctx : &c.node;
  c.node.instance_offset = qov::kInstanceOffset;
  c.ctx.node = &c.node;
  c.ctx.parent = c.node.parent;
  c.instance_size = instance_size;
  c.is_template = parent && (parent->is_template || &parent->node == s.template_base);
  // Only the getAttr hook is copied. makeState is left empty because hostConstruct searches the
  // ancestors for it.
  if (parent) c.ops = {parent->ops.getAttr, nullptr};
  // A second class of the same name takes over the key, while the earlier node stays known through
  // by_node, so objects of the earlier class keep working.
  s.by_key[c.family + "." + c.name] = &c;
  s.by_node[&c.node] = &c;
  return c;
}

// Binding a number again replaces the code on the existing entry, so a chain holds a number at
// most once. Each call makes a new descriptor and the old one is kept, so a descriptor pointer
// taken earlier stays readable.
void bind(ClassRec& c, int32_t number, void* code, bool constructor) {
  qov::FuncDesc& d = c.descs.emplace_back();
  d.code = code;
  d.word = number;
  qov::MethodEntry** head = &c.heads[c.node.method_mask & static_cast<uint32_t>(number)];
  qov::MethodEntry* e = *head;
  while (e && e->number != number) e = e->next;
  if (!e) {
    e = &c.entries.emplace_back();
    e->number = number;
    e->next = *head;
    *head = e;
  }
  e->context = &c.ctx;
  e->desc = &d;
  if (constructor) {
    c.node.construct = &d;
    c.node.construct_ctx = &c.ctx;
  }
  // A class's delete becomes its destructor entry, as its new becomes its constructor entry.
  if (number == qov::M_DELETE) {
    c.node.destruct = &d;
    c.node.destruct_ctx = &c.ctx;
  }
}

ClassRec* findRec(std::string_view family, std::string_view name) {
  auto& m = state().by_key;
  auto it = m.find(keyOf(family, name));
  return it == m.end() ? nullptr : it->second;
}

int32_t factoryCreate(qov::HostObject*, void*, int32_t, int32_t argc, qov::pblk* argv);
int32_t templateGetAttrValues(qov::HostObject*, void*, int32_t, int32_t argc, qov::pblk* argv);

// A static inside a function, because registerSeeder may be called by static initialisers of other
// source files, before this file's own globals are constructed.
std::vector<void (*)()>& seeders() {
  static std::vector<void (*)()> v;
  return v;
}

void seed(State& s) {
  // Set before any work, since the seeders below may call functions that go through state(), which
  // would otherwise start seeding again.
  s.seeded = true;
  ClassRec& f = newClass(s, "YRD", "CLASSFACTORY", nullptr, 8);
  bind(f, qov::M_CREATEOBJECT, reinterpret_cast<void*>(&factoryCreate), false);
  // The factory object itself: made by hand, it has no pool and lives for the session.
  ObjRec r;
  r.cls = &f;
  auto* o = static_cast<qov::HostObject*>(allocFor(r, qov::kInstanceOffset + 8));
  o->node = &f.node;
  s.objects.emplace(o, std::move(r));
  s.factory = o;
  // newClass ran for this class while s.factory was still null, so its info is filled in by hand.
  // Classes made after this point get the factory from newClass.
  f.info.factory = o;
  ClassRec& t = newClass(s, "TEMPLATE", "TEMPLATE", nullptr, sizeof(qov::TemplateBase));
  s.template_base = &t.node;
  t.is_template = true;
  bind(t, qov::M_GETATTRVALUES, reinterpret_cast<void*>(&templateGetAttrValues), false);
  ClassRec& y = newClass(s, "YRD", "YRD", nullptr, 8);
  newClass(s, "YRD", "VIEW", &y, sizeof(qov::ViewHostPart));
  for (auto fn : seeders()) fn();
  // Objects without an owner pool end with the session (its global pool).
  if (Session::active()) {
    // Captured so that the release of an earlier session's global pool cannot touch the tables of
    // a later one.
    uint64_t gen = s.generation;
    Session::current().globalPool().onRelease([gen] {
      State& st = rawState();
      if (st.generation != gen) return;
      for (auto it = st.objects.begin(); it != st.objects.end();) {
        // Objects with a pool of their own are left to that pool's callback.
        if (it->second.pool) {
          ++it;
          continue;
        }
        freeAll(it->second);
        it = st.objects.erase(it);
      }
      st.factory = nullptr;
      st.owner = nullptr;
    });
  }
}

// The families that the graftpl module answers for, plus one class that is recognised by its name
// in whatever family it is asked for. Both arguments are expected in upper case.
bool fixedFamilyOfGraftpl(const std::string& family, const std::string& name) {
  static const char* const kFamilies[] = {"TEMPLATE", "GENDOC",    "MARKUP",   "HTML",  "RTF",
                                          "PRINTER",  "MONOSPACE", "MEASURED", "SCRIPT"};
  for (const char* f : kFamilies)
    if (family == f) return true;
  return name == "STATGRAPHIMAGE";
}

// A provider registered for the family wins over graftpl, even for the fixed families. The module
// is loaded at the first request that needs it and then kept; a failed load is logged and tried
// again at the next request.
ModuleEntryFn providerOf(State& s, const std::string& family, const std::string& name) {
  if (auto it = s.providers.find(family); it != s.providers.end()) return it->second;
  if (!fixedFamilyOfGraftpl(family, name)) return nullptr;
  if (!s.graftpl) {
    std::string error;
    s.graftpl = loadModule("graftpl", &error);
    if (!s.graftpl) {
      logLine(error);
      return nullptr;
    }
  }
  return reinterpret_cast<ModuleEntryFn>(s.graftpl->entry);
}

std::string textArg(const qov::pblk& v) {
  switch (v.type) {
    case qov::PBT_STRING: return v.tail.text ? std::string(v.tail.text, v.value.n.count) : "";
    case qov::PBT_CSTRING: return v.value.cs ? v.value.cs : "";
    case qov::PBT_SKEY: return std::string(textOf(v.value.skey));
    default: return {};
  }
}

// createObject (147): {143 family} {146 class} {144 out} [{118 pool}]
// [{148 PBLKLIST initial attributes} | {148 INT32 -1} followed by keyed attributes].
int32_t factoryCreate(qov::HostObject*, void*, int32_t, int32_t argc, qov::pblk* argv) {
  std::string family, name;
  qov::MemoryPool* pool = nullptr;
  qov::pblk* out = nullptr;
  int32_t ninit = 0;
  qov::pblk* init = nullptr;
  for (int32_t i = 0; i < argc; ++i) {
    qov::pblk& v = argv[i];
    if (v.key == qov::A_FAMILY) family = textArg(v);
    else if (v.key == qov::A_CLASSNAME) name = textArg(v);
    else if (v.key == qov::A_NEWOBJ) out = &v;
    else if (v.key == qov::A_POOL) pool = static_cast<qov::MemoryPool*>(v.value.p);
    else if (v.key == qov::A_INITATTRS && v.type == qov::PBT_PBLKLIST) {
      ninit = v.value.n.count;
      init = v.tail.list;
    } else if (v.key == qov::A_INITATTRS && v.type == qov::PBT_INT32 && v.value.i32 == -1) {
      // All entries after this one are attributes: with 7 arguments and the marker at index 3,
      // ninit is 3 and init starts at index 4. The loop has to end here, or an attribute whose key
      // equals one of the creation keys would be taken for a creation argument.
      ninit = argc - i - 1;
      init = argv + i + 1;
      break;
    }
  }
  if (!out || family.empty() || name.empty()) return kBadArgument;
  qov::HostObject* o = nullptr;
  int32_t rc = createObject(family, name, pool, &o, ninit, init);
  // Written on failure too, with a null object, so the caller never reads back an old pointer.
  out->type = qov::PBT_OBJECT;
  out->value.p = o;
  return rc;
}

// A name in the variable records: each table, then the tables its parent key "^P_S_T^"
// leads to; a value kept as a list gives its first entry.
bool lookupVariable(qov::HostObject* table, qov::Skey name, qov::pblk* out) {
  // The depth limit ends the search after 64 tables, which keeps a chain of parents that leads
  // back to itself from looping forever. A table without a parent key, or with a null parent, ends
  // it earlier.
  for (int depth = 0; table && depth < 64; ++depth) {
    qov::pblk get[2] = {qov::pbSkey(0, name), qov::pbCounted(0, qov::PBT_PBLKLIST, 0, nullptr)};
    if (callMethod(table, nullptr, qov::M_GET, 2, get) == 0) {
      if (get[1].type != qov::PBT_PBLKLIST) *out = get[1];
      else if (get[1].tail.list && get[1].value.n.count > 0) *out = get[1].tail.list[0];
      else return false;
      return true;
    }
    qov::pblk up[2] = {qov::pbString(0, "^P_S_T^", 7), qov::pbObject(0, nullptr)};
    if (callMethod(table, nullptr, qov::M_GET, 2, up) != 0) return false;
    table = static_cast<qov::HostObject*>(up[1].value.p);
  }
  return false;
}

// getAttrValues (263): {0 ARRAY variable records} {0 BUFFER bits} then the wanted values. A
// value stored as a dynamic reference (one entry keyed 596, 544 or 625 naming the variable)
// and asked for as a plain value is the variable's value from the records; a variable they do
// not hold leaves the value not set.
int32_t templateGetAttrValues(qov::HostObject* o, void*, int32_t, int32_t argc, qov::pblk* argv) {
  if (argc < 2) return kBadArgument;
  if (argv[1].value.p) std::memcpy(argv[1].value.p, baseOf(o)->bool_values, 26);
  std::vector<uint16_t> wanted(static_cast<size_t>(argc));
  // The wanted types must be noted before hostGetAttrs, because deliver replaces the type with the
  // stored one when it hands over a list.
  for (int32_t i = 2; i < argc; ++i) wanted[static_cast<size_t>(i)] = argv[i].type;
  if (int32_t rc = hostGetAttrs(o, nullptr, qov::kOpGetAttrs, argc - 2, argv + 2); rc < 0) return rc;
  const auto* tables = argv[0].type == qov::PBT_ARRAY ? static_cast<qov::HostObject* const*>(argv[0].tail.p) : nullptr;
  const int32_t ntables = tables ? argv[0].value.n.count : 0;
  for (int32_t i = 2; i < argc; ++i) {
    qov::pblk& v = argv[i];
    const uint16_t want = wanted[static_cast<size_t>(i)];
    if (v.status == qov::PBS_NOTSET || v.type != qov::PBT_PBLKLIST || want == qov::PBT_PBLKLIST ||
        want == qov::PBT_NONE || want == 0xFFFF || v.value.n.count != 1 || !v.tail.list)
      continue;
    const qov::pblk& ref = v.tail.list[0];
    if ((ref.key != 596 && ref.key != 544 && ref.key != 625) || ref.type != qov::PBT_SKEY) continue;
    qov::pblk found{};
    bool ok = false;
    // Tables are asked in the order given, and the first that holds the variable, itself or
    // through its parents, decides the value.
    for (int32_t t = 0; !ok && t < ntables; ++t) ok = lookupVariable(tables[t], ref.value.skey, &found);
    // Puts the caller's type back, so that deliver converts the variable like any stored value:
    // for a caller that wants a double, a variable held as the skey "12" arrives as 12.0.
    v.type = want;
    v.value = {};
    v.tail = {};
    if (ok) deliver(found, &v);
    else v.status = qov::PBS_NOTSET;
  }
  return 0;
}

// Checks all counts, lengths and offsets before a definition is used, so that later code can index
// by them. A definition has at most one parent, and atoms stop at 32767 because stored attributes
// keep them in 16 bits.
bool validDef(const qov::ClassDef* d) {
  if (!d || d->class_len <= 0 || d->class_len > 64 || d->family_len <= 0 || d->family_len > 64 ||
      !d->class_name || !d->family)
    return false;
  if (d->method_count < 0 || d->method_count > 512 || (d->method_count && !d->methods)) return false;
  if (d->attr_count < 0 || d->attr_count > 512 || (d->attr_count && !d->attrs)) return false;
  if (d->parent_count < 0 || d->parent_count > 1 || (d->parent_count && !d->parents)) return false;
  if (d->instance_size < 0 || d->instance_size > (1 << 20)) return false;
  for (int32_t i = 0; i < d->attr_count; ++i) {
    const qov::AttrDecl& a = d->attrs[i];
    if (a.atom <= 0 || a.atom > 32767) return false;
    if (a.storage == 152) {
      if (a.bit < 0 || a.bit >= 26 * 8) return false;
    } else if (a.storage != -1 && (a.storage < 0 || a.storage + 8 > d->instance_size)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ---- items ----
Item::Item(const qov::pblk& src) : v(src) {
  if (v.type == qov::PBT_PBLKLIST) {
    size_t n = deepCopySize(v, 0);
    if (n == kNoCopy || n == 0) {
      // A list nested too deeply is kept empty rather than pointing at the caller's items.
      v.value.n.count = 0;
      v.tail.p = nullptr;
    } else {
      list = std::make_unique<char[]>(n);
      char* at = list.get();
      deepCopyInto(v, at);
    }
  } else if (v.type == qov::PBT_STRING) {
    text = std::make_unique<std::string>(v.tail.text ? std::string(v.tail.text, v.value.n.count) : "");
  } else if (v.type == qov::PBT_CSTRING) {
    text = std::make_unique<std::string>(v.value.cs ? v.value.cs : "");
  }
  v.status = 0;
}

// The result borrows the item's memory: its pointers are good only while the item exists and is
// not assigned again.
qov::pblk Item::value() const {
  qov::pblk out = v;
  if (text && v.type == qov::PBT_STRING) out.tail.text = text->c_str();
  if (text && v.type == qov::PBT_CSTRING) out.value.cs = text->c_str();
  return out;
}

// The value as text for use as a key. A character is tested before the numbers because it would
// otherwise give its code: 'A' gives "A", while the integer 65 gives "65". Types without a text
// form give an empty string.
std::string Item::keyText() const {
  if (text) return *text;
  if (v.type == qov::PBT_SKEY) return std::string(textOf(v.value.skey));
  if (v.type == qov::PBT_CHAR) return std::string(1, v.value.c);
  if (isNumeric(v.type)) return std::to_string(integerOf(v));
  return {};
}

namespace {

bool isInteger(uint16_t t) {
  return t == qov::PBT_CHAR || t == qov::PBT_INT16 || t == qov::PBT_INT32 || t == qov::PBT_INT64;
}

// A number delivered as an integer type: truncated when finite and in the type's range.
bool fitsInteger(uint16_t t, double d) {
  // Infinities and NaNs, and so the missing values, never fit an integer type.
  if (!std::isfinite(d)) return false;
  double t0 = std::trunc(d);
  switch (t) {
    // Accepts the signed and the unsigned reading of a byte. The fraction is cut off before the
    // test, so 255.9 fits as 255 and 256 does not.
    case qov::PBT_CHAR: return t0 >= -128 && t0 <= 255;
    case qov::PBT_INT16: return t0 >= -32768 && t0 <= 32767;
    case qov::PBT_INT32: return t0 >= -2147483648.0 && t0 <= 2147483647.0;
    // Just inside the 64-bit range, whose end is about 9.223e18, so that the conversion after it
    // cannot overflow.
    default: return t0 >= -9.2e18 && t0 <= 9.2e18;
  }
}

// A number as its shortest text that reads back as the same number.
std::string numberText(const qov::pblk& v) {
  char buf[64];
  if (v.type == qov::PBT_DOUBLE) {
    auto r = std::to_chars(buf, buf + sizeof buf, v.value.d);
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, integerOf(v));
  return std::string(buf, r.ptr);
}

// A text read whole as a number (blanks around it allowed).
bool textNumber(std::string_view t, double* d) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty() || t.size() > 63) return false;
  // strtod needs a terminated text and a view has none, hence the copy.
  std::string z(t);
  char* end = nullptr;
  *d = std::strtod(z.c_str(), &end);
  // The whole text must have been used: " 12 " gives 12, while "12a" is refused.
  return end && *end == 0;
}

}  // namespace

// A value is delivered in the type asked: numbers convert among themselves (an integer type
// only from a finite number in its range), a number asked as an skey is its shortest text,
// a text asked as a number is read whole. What does not convert comes back not set.
void deliver(const qov::pblk& stored, qov::pblk* out) {
  // The type in out on entry is the request. On return it may be another type, so a caller has to
  // read it again before using the value.
  const uint16_t want = out->type;
  if (isNumeric(want) && want != qov::PBT_BOOL && stored.type == qov::PBT_SKEY && stored.value.skey) {
    double d = 0;
    qov::pblk n = qov::pbDouble(0, 0);
    if (!textNumber(textOf(stored.value.skey), &d) || (isInteger(want) && !fitsInteger(want, d))) {
      out->status = qov::PBS_NOTSET;
      return;
    }
    n.value.d = d;
    setNumber(out, n);
  } else if (want == qov::PBT_SKEY && isNumeric(stored.type) && stored.type != qov::PBT_BOOL) {
    out->value.skey = internText(globalStringStore(), numberText(stored));
  } else if (want == qov::PBT_SKEY && stored.type == qov::PBT_STRING) {
    // A text asked as an skey: interned (the statement text is stored as a text).
    out->value.skey = internText(globalStringStore(), {stored.tail.text ? stored.tail.text : "",
                                                        static_cast<size_t>(stored.value.n.count)});
  } else if (isNumeric(want) && isNumeric(stored.type) && want != stored.type) {
    if (isInteger(want) && stored.type == qov::PBT_DOUBLE && !fitsInteger(want, stored.value.d)) {
      out->status = qov::PBS_NOTSET;
      return;
    }
    setNumber(out, stored);
  } else {
    // Every other pairing hands the value over as stored and changes out->type to match. Nothing
    // is copied: texts and lists still point into the object's own storage and last only as long
    // as that value does.
    out->type = stored.type;
    out->value = stored.value;
    out->tail = stored.tail;
  }
  out->status = 0;
}

// ---- public host-side API ----
void resetObjectSystem() {
  State& s = rawState();
  // Blocks of objects with a pool belong to that pool and are left to it; only the calloc blocks
  // have to be freed by hand.
  for (auto& [o, r] : s.objects)
    if (!r.pool) freeAll(r);
  s.objects.clear();
  s.cells.clear();
  s.classes.clear();
  s.by_key.clear();
  s.by_node.clear();
  s.watched.clear();
  s.handles.clear();
  // Family providers go too, so they have to be set again for each session.
  s.providers.clear();
  s.sent.clear();
  s.defs.clear();
  s.def_of.clear();
  s.inflight.clear();
  s.graftpl = nullptr;
  s.factory = nullptr;
  s.template_base = nullptr;
  s.trace_word = 0;
  s.free_on_destroy = false;
  s.ocr = {};
  s.ocb = {};
  // The assignment above cleared this link, and the control block must point at its record again
  // before it is handed out.
  s.ocb.record = &s.ocr;
  s.repeated_releases = 0;
  s.bags = {};
  s.fail_at = 0;
  s.fail_release_at = 0;
  s.seeded = false;
  // From here on, callbacks that captured an earlier number return without doing anything.
  s.generation = ++g_generation;
}

uint64_t objectGeneration() { return state().generation; }

void registerSeeder(void (*fn)()) { seeders().push_back(fn); }

bool bindClassMethod(std::string_view family, std::string_view name, int32_t number, qov::MethodFn fn) {
  state();
  ClassRec* c = findRec(family, name);
  if (!c || !fn) return false;
  // Binding M_NEW this way also makes it the class's constructor. defineHostClass and
  // addHostMethods pass false instead, so an M_NEW in their lists is an ordinary method and the
  // inherited constructor stays in use.
  bind(*c, number, reinterpret_cast<void*>(fn), number == qov::M_NEW);
  return true;
}

qov::ClassNode* defineHostClass(std::string_view family, std::string_view name,
                                std::string_view parent, uint32_t instance_size,
                                const std::vector<HostMethod>& methods, HostClassOps ops) {
  State& s = state();
  ClassRec* p = nullptr;
  if (!parent.empty()) {
    // The parent is written as FAMILY.CLASS and must exist already: it is looked up but not
    // requested from a provider. An unknown parent leaves the class without one.
    size_t dot = parent.find('.');
    p = findRec(parent.substr(0, dot), parent.substr(dot + 1));
  }
  ClassRec& c = newClass(s, upper(family), upper(name), p, instance_size);
  // Given hooks replace the inherited set as a whole. A class that passes only makeState loses the
  // copied getAttr here, though getOne still finds the parent's on its way up.
  if (ops.getAttr || ops.makeState) c.ops = ops;
  for (const HostMethod& m : methods) bind(c, m.number, reinterpret_cast<void*>(m.fn), false);
  return &c.node;
}

void addHostMethods(qov::ClassNode* node, const std::vector<HostMethod>& methods) {
  state();
  if (ClassRec* c = node ? recOf(node) : nullptr)
    for (const HostMethod& m : methods) bind(*c, m.number, reinterpret_cast<void*>(m.fn), false);
}

qov::ClassNode* findClass(std::string_view family, std::string_view name) {
  ClassRec* c = findRec(family, name);
  return c ? &c->node : nullptr;
}

std::string className(const qov::ClassNode* node) {
  ClassRec* c = node ? recOf(node) : nullptr;
  return c ? c->family + "." + c->name : std::string();
}

qov::HostObject* classFactory() { return state().factory; }

qov::MethodEntry* findOwnMethod(const qov::ClassNode* n, int32_t number) {
  for (qov::MethodEntry* e = n->methods[n->method_mask & static_cast<uint32_t>(number)]; e; e = e->next)
    if (e->number == number) return e;
  return nullptr;
}

// Looks for the method from node upwards, or from the object's own class when node is null.
// Passing the parent's node lets an overriding method run the version it replaced on the same
// object.
int32_t callMethod(qov::HostObject* obj, qov::ClassNode* node, int32_t number, int32_t argc,
                   qov::pblk* argv) {
  for (qov::ClassNode* n = node ? node : obj->node; n; n = n->parent)
    if (qov::MethodEntry* e = findOwnMethod(n, number))
      return qov::codeOf(e->desc)(obj, e->context, e->desc->word, argc, argv);
  return qov::kNoMethod;
}

int32_t setAttrs(qov::HostObject* o, int32_t argc, qov::pblk* argv) {
  return qov::callEntry(o->node->set_attrs, o->node->set_ctx, o, qov::kOpSetAttrs, argc, argv);
}

int32_t getAttrs(qov::HostObject* o, int32_t argc, qov::pblk* argv) {
  return qov::callEntry(o->node->get_attrs, o->node->get_ctx, o, qov::kOpGetAttrs, argc, argv);
}

// When the object's class or an ancestor has a delete method, that method runs in place of the
// destructor entry and is itself responsible for reaching the root destructor; nothing here calls
// it afterwards.
int32_t destroyObject(qov::HostObject* o) {
  for (qov::ClassNode* n = o->node; n; n = n->parent)
    if (findOwnMethod(n, qov::M_DELETE)) return callMethod(o, nullptr, qov::M_DELETE, 0, nullptr);
  return qov::callEntry(o->node->destruct, o->node->destruct_ctx, o, qov::kOpDestruct, 0, nullptr);
}

HostState* hostState(qov::HostObject* o) {
  state();
  ObjRec* r = objOf(o);
  return r && r->live ? r->state.get() : nullptr;
}

void setFreeOnDestroy(bool on) { state().free_on_destroy = on; }

bool isTemplateClass(const qov::ClassNode* node) {
  state();
  ClassRec* c = node ? recOf(node) : nullptr;
  return c && c->is_template;
}

bool isLive(const qov::HostObject* o) {
  state();
  ObjRec* r = objOf(o);
  return r && r->live;
}

// Counts every record that still belongs to the pool, including objects already destructed,
// because their records stay until the pool goes. liveObjectCount leaves those out, but it
// includes the class factory object.
size_t liveObjectsIn(qov::MemoryPool* pool) {
  size_t n = 0;
  for (auto& [o, r] : state().objects) n += r.pool == pool;
  return n;
}

// Read through rawState, so asking for the count neither seeds the tables nor resets them for a
// changed session.
size_t repeatedReleases() { return rawState().repeated_releases; }
BagCounts bagCounts() { return rawState().bags; }

void failObjectCallAfter(int64_t n) { rawState().fail_at = n; }

int64_t objectFailureCountdown() { return rawState().fail_at; }
void failReleaseAfter(int64_t n) { rawState().fail_release_at = n; }
int64_t releaseFailureCountdown() { return rawState().fail_release_at; }

int32_t injectedFailureMethod() { return rawState().failed_method; }
const qov::HostObject* injectedFailureObject() { return rawState().failed_object; }

// Counts down one step per call and is true exactly once: after failObjectCallAfter(3), two calls
// return false and the third returns true and records its method and object. At 0 or below nothing
// is counted.
bool injectedObjectFailure(int32_t number, const qov::HostObject* object) {
  State& s = rawState();
  if (s.fail_at <= 0 || --s.fail_at != 0) return false;
  s.failed_method = number;
  s.failed_object = object;
  return true;
}

size_t liveObjectCount() {
  size_t n = 0;
  for (auto& [o, r] : state().objects) n += r.live;
  return n;
}

void setFamilyProvider(std::string_view family, ModuleEntryFn entry) {
  if (entry) state().providers[upper(family)] = entry;
  else state().providers.erase(upper(family));
}

const std::vector<SentRequest>& sentClassRequests() { return state().sent; }

// Asks the family's provider to define a class. The module answers by calling xobmkcl, which may
// come back here for a parent, so requests can nest. The result is looked up by name afterwards,
// and status is the module's own error or kNoClass if the class is still unknown.
qov::ClassNode* requestClass(std::string_view family, std::string_view name, int32_t* status) {
  State& s = state();
  std::string fam = upper(family), cls = upper(name), key = fam + "." + cls;
  ModuleEntryFn entry = providerOf(s, fam, cls);
  // A class that is being requested already (a class naming itself as its own ancestor)
  // is not asked for again.
  if (!entry || s.inflight.count(key)) {
    *status = qov::kNoClass;
    return findClass(fam, cls);
  }
  qov::ClassRequest req{};
  req.existing = findClass(fam, cls);
  // A view has no terminating NUL, so the length beside the pointer is what bounds the name. It is
  // sent in the caller's spelling; only the host's keys are in upper case.
  req.class_name = name.data();
  req.class_len = static_cast<int32_t>(name.size());
  req.family = family.data();
  req.family_len = static_cast<int32_t>(family.size());
  s.sent.push_back({std::string(family), std::string(name), req.existing != nullptr});
  s.inflight.insert(key);
  qov::ClassRequest* p = &req;
  int32_t rc = entry(1, &p);
  s.inflight.erase(key);
  qov::ClassNode* node = findClass(fam, cls);
  *status = rc < 0 ? rc : (node ? 0 : qov::kNoClass);
  return node;
}

namespace {
// Kept outside State, so a reset of the object system does not clear it.
void* g_yrd_context = nullptr;
}

// Finds or requests the class, runs its constructor entry, then sets the initial attributes. *out
// receives the object only after all steps have succeeded, and is null on every error.
int32_t createObject(std::string_view family, std::string_view name, qov::MemoryPool* pool,
                     qov::HostObject** out, int32_t ninit, qov::pblk* init) {
  *out = nullptr;
  if (failCallHere()) return kFailCall;
  qov::ClassNode* node = findClass(family, name);
  if (!node) {
    int32_t rc = 0;
    node = requestClass(family, name, &rc);
    if (rc < 0) return rc;
    if (!node) return qov::kNoClass;
  }
  if (className(node).starts_with("COLLECTION.") && injectedObjectFailure(0)) return kInjectedFailure;
  qov::HostObject handle{node, nullptr, pool, nullptr};
  // The constructor sees the initial attributes after its out slot, as a class's new reads them.
  std::vector<qov::pblk> args(1 + static_cast<size_t>(ninit > 0 ? ninit : 0));
  args[0] = qov::pbObject(0, nullptr);
  for (int32_t i = 0; i < ninit; ++i) args[1 + static_cast<size_t>(i)] = init[i];
  int32_t rc = qov::callEntry(node->construct, node->construct_ctx, &handle, qov::kOpConstruct,
                              static_cast<int32_t>(args.size()), args.data());
  auto* o = static_cast<qov::HostObject*>(args[0].value.p);
  if (rc < 0) return rc;
  if (!o) return kBadArgument;
  // YRD.YRD keeps the output context of the output being produced in its first word.
  for (qov::ClassNode* n = o->node; n; n = n->parent)
    if (!n->parent && className(n) == "YRD.YRD") {
      auto** word = reinterpret_cast<void**>(reinterpret_cast<char*>(o) + o->node->instance_offset);
      // A constructor that has already filled the word keeps its own value.
      if (!*word) *word = g_yrd_context;
    }
  if (ninit > 0)
    if (int32_t r2 = setAttrs(o, ninit, init); r2 < 0) return r2;
  *out = o;
  return rc;
}

void setYrdContext(void* octx) { g_yrd_context = octx; }
void* yrdContext() { return g_yrd_context; }

// ---- services ----
namespace {
// Copies all names and lists, so the record does not depend on the module's memory after the call.
// xobmkcl calls it as soon as validDef passes, which means that repeated definitions and ones
// refused later are recorded too.
RecordedClassDef& recordDef(State& s, const qov::ClassDef* def, std::string fam, std::string cls) {
  RecordedClassDef& r = s.defs.emplace_back();
  r.family = std::move(fam);
  r.name = std::move(cls);
  for (int32_t i = 0; def->modules && i < def->module_count; ++i) r.modules.emplace_back(def->modules[i] ? def->modules[i] : "");
  for (int32_t i = 0; def->parents && i < def->parent_count; ++i) r.parents.emplace_back(def->parents[i] ? def->parents[i] : "");
  for (int32_t i = 0; def->methods && i < def->method_count; ++i)
    r.methods.push_back({def->methods[i].number, def->methods[i].inherited});
  for (int32_t i = 0; def->attrs && i < def->attr_count; ++i) r.attrs.push_back(def->attrs[i]);
  r.method_count = def->method_count;
  r.attr_count = def->attr_count;
  r.attr_count2 = def->attr_count2;
  r.implemented = def->implemented;
  r.instance_size = def->instance_size;
  r.own_constructor = def->own_constructor;
  r.own_constructor2 = def->own_constructor2;
  r.class_flags = def->class_flags;
  r.f701 = def->f701;
  r.f64 = def->f64;
  return r;
}
}  // namespace

const RecordedClassDef* recordedClassDef(std::string_view name) {
  State& s = state();
  std::string want = upper(name);
  // Searched from the newest definition back, by class name alone, without the family.
  for (auto it = s.defs.rbegin(); it != s.defs.rend(); ++it)
    if (it->name == want) return &*it;
  return nullptr;
}

// Defines a class from a module's description. A class that exists already is not changed: the
// request simply gets its node. Otherwise the parent is found or requested first, because the new
// node copies the parent's entries and size.
int32_t xobmkcl(qov::ClassRequest* request, const qov::ClassDef* def) {
  State& s = state();
  if (!request || !validDef(def)) return kBadClassDef;
  std::string fam = upper({def->family, static_cast<size_t>(def->family_len)});
  std::string cls = upper({def->class_name, static_cast<size_t>(def->class_len)});
  RecordedClassDef& recorded = recordDef(s, def, fam, cls);
  if (ClassRec* have = findRec(fam, cls)) {
    request->existing = &have->node;
    return 0;
  }
  ClassRec* parent = nullptr;
  if (def->parent_count == 1) {
    std::string_view pn = def->parents[0] ? def->parents[0] : "";
    size_t dot = pn.find('.');
    // Both halves of FAMILY.CLASS must be present, so "TEMPLATE", ".HTML" and "HTML." are all
    // refused.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == pn.size()) return kBadClassDef;
    std::string_view pf = pn.substr(0, dot), pc = pn.substr(dot + 1);
    parent = findRec(pf, pc);
    if (!parent) {
      int32_t rc = 0;
      requestClass(pf, pc, &rc);
      parent = findRec(pf, pc);
      if (!parent) return rc < 0 ? rc : qov::kNoClass;
    }
  }
  // The parent's request may have defined this class too.
  if (ClassRec* have = findRec(fam, cls)) {
    request->existing = &have->node;
    return 0;
  }
  // An instance is at least its parent's size, so the parent's fields stay inside it.
  uint32_t size = static_cast<uint32_t>(def->instance_size);
  if (parent && size < parent->instance_size) size = parent->instance_size;
  ClassRec& c = newClass(s, fam, cls, parent, size);
  for (int32_t i = 0; i < def->attr_count; ++i) {
    const qov::AttrDecl& a = def->attrs[i];
    // Bit storage exists only in the TemplateBase that starts a template instance, so other
    // classes cannot declare it.
    if (a.storage == 152 && !c.is_template) return kBadClassDef;
    qov::AttrInfo& info = c.attr_infos.emplace_back();
    info.storage = a.storage;
    info.flags = a.flags;
    info.type = static_cast<int16_t>(a.type);
    info.bit = static_cast<int16_t>(a.bit);
    qov::AttrEntry& e = c.attr_entries.emplace_back();
    e.decl = &info;
    e.atom = a.atom;
    qov::AttrEntry** head = &c.attr_heads[c.node.attr_mask & static_cast<uint32_t>(a.atom)];
    // Inserted at the head, so if a definition lists the same atom twice, the later declaration is
    // the one findDecl meets first.
    e.next = *head;
    *head = &e;
  }
  for (int64_t i = 0; i < def->owned_count; ++i) {
    if (!def->owned) return kBadClassDef;
    const qov::OwnedDecl& o = def->owned[i];
    if (o.storage < 0 ||
        o.storage + 8 > def->instance_size)
      return kBadClassDef;
    c.owned.push_back(o);
  }
  request->existing = &c.node;
  s.def_of[&c.node] = &recorded;
  return 0;
}

void* wobggcb() { return &state(); }

int32_t wobrlnk(qov::RefCell* cell, qov::HostObject* object) {
  State& s = state();
  ObjRec* r = object ? objOf(object) : nullptr;
  if (!cell || !r || !r->live) return kBadArgument;
  // A cell is in at most one chain. Linking it again first takes it out of the old chain, which
  // would otherwise run on into the new object's cells.
  if (s.cells.count(cell)) unlinkCell(cell);
  cell->object = object;
  cell->next = r->refs;
  r->refs = cell;
  s.cells.insert(cell);
  return 0;
}

int32_t wobrulk(qov::RefCell* cell) {
  state();
  if (cell) unlinkCell(cell);
  return 0;
}

qov::OutputControlBlock* yrdggcb(void*) { return &state().ocb; }

// Binds one method to the class that xobmkcl left in the request, so xobmkcl has to come first.
// M_NEW becomes the constructor only when flag is 0; with another flag it is bound as a plain
// method.
int32_t xobasse(qov::ClassRequest* request, int32_t method, qov::FuncDesc* handle, int32_t flag,
                void* control) {
  state();
  ClassRec* c = request ? recOf(static_cast<qov::ClassNode*>(request->existing)) : nullptr;
  if (!c || !handle || !handle->code || method <= 0) return kBadClassDef;
  // Only the code pointer is taken from the handle. bind makes its own descriptor, with the method
  // number as its word.
  bind(*c, method, handle->code, flag == 0 && method == qov::M_NEW);
  if (auto it = state().def_of.find(&c->node); it != state().def_of.end()) it->second->binds.push_back({method, flag});
  return 0;
}

namespace {
int32_t makeHandle(void* function, qov::FuncDesc** handle) {
  if (!function || !handle) return kBadArgument;
  // Handles stay at a fixed address until the object system is reset, and each call makes a new
  // one even for the same function.
  qov::FuncDesc& d = state().handles.emplace_back();
  d.code = function;
  *handle = &d;
  return 0;
}
}  // namespace

int32_t virv2g(void* function, qov::FuncDesc** handle, int32_t, void*, void*) {
  return makeHandle(function, handle);
}

int32_t vir2g(void* function, qov::FuncDesc** handle, void*, void*) {
  return makeHandle(function, handle);
}

namespace {
const Provider provideObjects([](SlotTable& t) {
  MH_PROVIDE(t, wobrlnk);
  MH_PROVIDE(t, wobrulk);
  MH_PROVIDE(t, xobmkcl);
  MH_PROVIDE(t, wobggcb);
  MH_PROVIDE(t, xobasse);
  MH_PROVIDE(t, virv2g);
  MH_PROVIDE(t, vir2g);
  MH_PROVIDE(t, yrdggcb);
});

// A new session starts with fresh object tables.
const EnvironmentHook resetOnRoot(0, "objects", [](Session& s, Environment& env) -> int32_t {
  // Only the root environment starts a session; child environments go on using its objects and
  // classes.
  if (!env.parent()) {
    resetObjectSystem();
    // Set at once, so that the next state() call does not take the session for a changed one and
    // reset again.
    rawState().owner = &s;
    s.gcb()->string_store = globalStringStore();
  }
  return 0;
});
}  // namespace

}  // namespace mh
