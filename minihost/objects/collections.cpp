// The "collection" family: List, ListIterator, AssociativeArray (keyed by text, in insertion
// order) and Stack. Items are copies whose texts the host owns; an iterator reads its
// collection by position and ends with the positive status kIterEnd.
#include <string>
#include <unordered_map>
#include <vector>

#include "host/status.h"
#include "minihost/objects/objects.h"
#include "minihost/options.h"
#include "minihost/objects/seed.h"

namespace mh {
namespace {

using qov::pblk;
using qov::HostObject;

constexpr int16_t kIterCurrent = 185;  // the iterator's current item

enum class Kind { List, Map, Stack };

// One state type serves the collection classes, with kind selecting the behaviour. For a map,
// items[i] belongs to keys[i] and index holds that same i, so a change to one of the three must be
// matched in the others. Lists and stacks leave keys and index empty.
struct Collection : HostState {
  Kind kind;
  std::vector<Item> items;  // list items, map values, stack items (most recent first)
  std::vector<Item> keys;   // map keys, parallel to items
  std::unordered_map<std::string, size_t> index;  // map key text -> position
  bool fold_case = false;  // the compile-time symbol table: names match without regard to case
  explicit Collection(Kind k, bool fold = false) : kind(k), fold_case(fold) {}
  // Folding applies only to the index text; the stored key keeps the spelling it was first added
  // with. With fold_case set, "Foo" and "FOO" both index as "FOO" and so share one entry.
  std::string indexed(const std::string& key) const { return fold_case ? upper(key) : key; }
  size_t find(const std::string& key) const {
    auto it = index.find(indexed(key));
    return it == index.end() ? npos : it->second;
  }
  // Appends the key only, so the caller must append the matching item as well. Call it only after
  // find has returned npos: emplace leaves an existing index entry alone, and a duplicate would
  // get a key slot that no lookup reaches.
  void addKey(const pblk& key) {
    keys.emplace_back(key);
    index.emplace(indexed(keys.back().keyText()), keys.size() - 1);
  }
  // Erasing shifts later keys down by one, so the index is rebuilt from scratch, at a cost that
  // grows with the map. Removing "a" from a, b, c turns b from 1 to 0 and c from 2 to 1. The
  // caller must erase items at the same position.
  void removeKey(size_t at) {
    keys.erase(keys.begin() + static_cast<ptrdiff_t>(at));
    index.clear();
    for (size_t i = 0; i < keys.size(); ++i) index.emplace(indexed(keys[i].keyText()), i);
  }
  static constexpr size_t npos = static_cast<size_t>(-1);
};

// Holds a position, not a snapshot, so changes to the collection show through on the next call.
struct Iterator : HostState {
  HostObject* coll = nullptr;
  size_t pos = 0;
};

// The cast gives null when the object's state is of another type, which is why callers test the
// result before using it.
Collection* collOf(HostObject* o) { return dynamic_cast<Collection*>(hostState(o)); }
Iterator* iterOf(HostObject* o) { return dynamic_cast<Iterator*>(hostState(o)); }

// Returns the first argument carrying the tag, so later duplicates are ignored, or null when there
// is none.
pblk* argKeyed(int32_t argc, pblk* argv, int16_t key) {
  for (int32_t i = 0; i < argc; ++i)
    if (argv[i].key == key) return &argv[i];
  return nullptr;
}
pblk* argAt(int32_t argc, pblk* argv, int32_t i) { return i < argc ? &argv[i] : nullptr; }
pblk* keyArg(int32_t argc, pblk* argv) {
  pblk* k = argKeyed(argc, argv, qov::A_KEY);
  return k ? k : argAt(argc, argv, 0);
}
// The tags are tried in order, A_VALUE before A_ITEM, and then the second argument is taken
// whatever its tag. Lookups use the same block as their output slot.
pblk* valueArg(int32_t argc, pblk* argv) {
  pblk* v = argKeyed(argc, argv, qov::A_VALUE);
  if (!v) v = argKeyed(argc, argv, qov::A_ITEM);
  return v ? v : argAt(argc, argv, 1);
}

// The argument is first turned into an Item so that both sides are compared in stored form. Types
// must match; if either side has text the texts decide, otherwise the raw value and the tail
// pointer must both be equal.
bool sameValue(const Item& a, const pblk& b) {
  Item t(b);
  if (a.v.type != t.v.type) return false;
  if (a.text || t.text) return a.keyText() == t.keyText();
  return a.v.value.i64 == t.v.value.i64 && a.v.tail.p == t.v.tail.p;
}

// List and Stack items are addressed from 1; a Stack's 1 is its most recent push.
// {A_INDEX, i}, {A_ITEM, slot}; or positionally: the 1-based index (PBT_INT32), the slot.
int32_t getByIndex(Collection& c, int32_t argc, pblk* argv) {
  pblk* idx = argKeyed(argc, argv, qov::A_INDEX);
  pblk* out = argKeyed(argc, argv, qov::A_ITEM);
  // The positional form is accepted only when neither tag is present and both leading blocks are
  // untagged, so a half-tagged call fails with kBadArgument.
  if (!idx && !out && argc >= 2 && argv[0].key == 0 && argv[0].type == qov::PBT_INT32 && argv[1].key == 0) {
    idx = &argv[0];
    out = &argv[1];
  }
  if (!idx || !out) return kBadArgument;
  int32_t i = idx->value.i32;
  // The lower bound matters because index 0 would wrap when 1 is subtracted. With three items, 3
  // reads items[2], while 0 and 4 give kNotFound.
  if (i < 1 || static_cast<size_t>(i) > c.items.size()) return qov::kNotFound;
  deliver(c.items[static_cast<size_t>(i - 1)].value(), out);
  return 0;
}

// The iterator is created in the collection's own pool and starts at position 0, so its current
// item can be read at once. Calling M_NEXT before M_FIRST therefore moves to the second item.
int32_t makeIterator(HostObject* o, int32_t argc, pblk* argv) {
  if (argc < 1) return kBadArgument;
  HostObject* it = nullptr;
  if (int32_t rc = createObject("collection", "ListIterator", o->pool, &it); rc < 0) return rc;
  iterOf(it)->coll = o;
  argv[0].type = qov::PBT_OBJECT;
  argv[0].value.p = it;
  argv[0].status = 0;
  return 0;
}

using ItemFn = int32_t (*)(pblk* item, pblk* args);
using EntryFn = int32_t (*)(pblk* key, pblk* value, pblk* args);

// forEach: {171 method} with {174 PBLKLIST arguments}, or {172 FUNCTION} with {129 userarg}s.
int32_t forEach(HostObject* o, Collection& c, int32_t argc, pblk* argv) {
  pblk* method = argKeyed(argc, argv, qov::A_METHOD);
  pblk* fn = argKeyed(argc, argv, qov::A_FUNCTION);
  int32_t rc = 0;
  if (method) {
    pblk* args = argKeyed(argc, argv, qov::A_ARGS);
    int32_t n = args ? args->value.n.count : 0;
    pblk* list = args ? args->tail.list : nullptr;
    for (size_t i = 0; i < c.items.size(); ++i) {
      pblk v = c.items[i].value();
      auto* item = static_cast<HostObject*>(v.value.p);
      // Items that are not live objects are skipped without ending the walk.
      if (v.type != qov::PBT_OBJECT || !item || !isLive(item)) continue;
      if (rc = callMethod(item, nullptr, method->value.i32, n, list); rc < 0) return rc;
    }
    return rc;
  }
  if (!fn || !fn->value.p) return kBadArgument;
  // At most two user arguments are passed on; further ones are dropped.
  pblk user[2] = {qov::pbNone(qov::A_USERARG), qov::pbNone(qov::A_USERARG)};
  int32_t nuser = 0;
  for (int32_t i = 0; i < argc && nuser < 2; ++i)
    if (argv[i].key == qov::A_USERARG) user[nuser++] = argv[i];
  void* code = static_cast<qov::FuncDesc*>(fn->value.p)->code;
  for (size_t i = 0; i < c.items.size(); ++i) {
    // The argument list and the value block are made anew for each item, so a callback that
    // overwrites those blocks does not alter the next call's list block or the stored item's
    // block.
    pblk args = qov::pbList(0, nuser, user);
    pblk v = c.items[i].value();
    if (c.kind == Kind::Map) {
      pblk k = c.keys[i].value();
      // Map callbacks take three pointers and the others two, so the function supplied must have
      // the signature that fits the collection's kind.
      rc = reinterpret_cast<EntryFn>(code)(&k, &v, &args);
    } else {
      rc = reinterpret_cast<ItemFn>(code)(&v, &args);
    }
    if (rc < 0) return rc;
  }
  return rc;
}

// Serves both List and Stack; the method tables registered at the end decide which numbers each
// class offers. The injected failure is tested before anything is touched, so it leaves the
// collection unchanged.
int32_t listMethod(HostObject* o, void*, int32_t number, int32_t argc, pblk* argv) {
  if (injectedObjectFailure(number, o)) return kInjectedFailure;
  Collection* c = collOf(o);
  if (!c) return kBadArgument;
  switch (number) {
    case qov::M_ADD:
    case qov::M_PUSH:
      if (argc < 1) return kBadArgument;
      // Inserting at the front keeps index 1 on the latest push: after pushing 5 and then 7 the
      // items are 7, 5. Each push shifts the existing items.
      if (c->kind == Kind::Stack) c->items.insert(c->items.begin(), Item(argv[0]));
      else c->items.emplace_back(argv[0]);
      return 0;
    case qov::M_POP:
      if (c->items.empty()) return qov::kStackEmpty;
      // The value must be delivered before the erase, after which front would be a different item.
      // With no argument the popped item is discarded.
      if (argc >= 1) deliver(c->items.front().value(), &argv[0]);
      c->items.erase(c->items.begin());
      return 0;
    case qov::M_GET: return getByIndex(*c, argc, argv);
    case qov::M_REMOVE: {
      // Only a tagged index removes by position. An untagged number is matched as a value, and
      // just the first match goes: removing 5 from 5, 7, 5 leaves 7, 5.
      if (pblk* idx = argKeyed(argc, argv, qov::A_INDEX)) {
        int32_t i = idx->value.i32;
        if (i < 1 || static_cast<size_t>(i) > c->items.size()) return qov::kNotFound;
        c->items.erase(c->items.begin() + (i - 1));
        return 0;
      }
      if (argc < 1) return kBadArgument;
      for (auto it = c->items.begin(); it != c->items.end(); ++it)
        if (sameValue(*it, argv[0])) {
          c->items.erase(it);
          return 0;
        }
      return qov::kNotFound;
    }
    case qov::M_CLEAR: c->items.clear(); return 0;
    case qov::M_GETITERATOR: return makeIterator(o, argc, argv);
    case qov::M_FOREACH: return forEach(o, *c, argc, argv);
    default: return qov::kNoMethod;
  }
}

int32_t mapMethod(HostObject* o, void*, int32_t number, int32_t argc, pblk* argv) {
  if (injectedObjectFailure(number, o)) return kInjectedFailure;
  Collection* c = collOf(o);
  if (!c) return kBadArgument;
  pblk* key = keyArg(argc, argv);
  // The lookup is done once, ahead of the switch, and npos stands for both a missing key argument
  // and an unknown key. Cases that need a key must therefore test key separately.
  size_t at = key ? c->find(Item(*key).keyText()) : Collection::npos;
  switch (number) {
    case qov::M_ADD:
    case qov::M_REPLACE: {
      pblk* value = valueArg(argc, argv);
      if (!key || !value) return kBadArgument;
      if (at != Collection::npos) {
        // Adding an existing key overwrites its value in place, keeping its position and original
        // spelling; only an absent key separates M_ADD from M_REPLACE.
        c->items[at] = Item(*value);
        return 0;
      }
      if (number == qov::M_REPLACE) return qov::kNotFound;
      c->addKey(*key);
      c->items.emplace_back(*value);
      return 0;
    }
    case qov::M_GET:
    case qov::M_FIND: {
      pblk* out = valueArg(argc, argv);
      // M_FIND may omit the output slot and so act as a pure existence test, whereas M_GET
      // requires one.
      if (!key || (number == qov::M_GET && !out)) return kBadArgument;
      if (at == Collection::npos) return qov::kNotFound;
      if (out) deliver(c->items[at].value(), out);
      return 0;
    }
    case qov::M_CONTAINS: {
      if (!key) return kBadArgument;
      // The answer goes into the output slot as 1 or 0; the status is 0 either way.
      if (pblk* out = valueArg(argc, argv)) deliver(qov::pbInt32(0, at != Collection::npos), out);
      return 0;
    }
    case qov::M_REMOVE:
      if (!key) return kBadArgument;
      // Removing a key that is not there changes nothing.
      if (at == Collection::npos) return 0;
      c->removeKey(at);
      c->items.erase(c->items.begin() + static_cast<ptrdiff_t>(at));
      return 0;
    case qov::M_CLEAR:
      c->keys.clear();
      c->index.clear();
      c->items.clear();
      return 0;
    case qov::M_GETITERATOR: return makeIterator(o, argc, argv);
    case qov::M_FOREACH: return forEach(o, *c, argc, argv);
    default: return qov::kNoMethod;
  }
}

// A_COUNT of every collection.
bool countAttr(HostObject* o, pblk* v) {
  if (v->key != qov::A_COUNT) return false;
  Collection* c = collOf(o);
  if (!c) return false;
  deliver(qov::pbInt32(v->key, static_cast<int32_t>(c->items.size())), v);
  return true;
}

int32_t iterMethod(HostObject* o, void*, int32_t number, int32_t argc, pblk* argv) {
  if (injectedObjectFailure(number, o)) return kInjectedFailure;
  Iterator* it = iterOf(o);
  if (!it) return kBadArgument;
  Collection* c = it->coll ? collOf(it->coll) : nullptr;
  // The size is read afresh on each call, and an iterator with no collection behaves like one over
  // an empty collection.
  size_t n = c ? c->items.size() : 0;
  switch (number) {
    case qov::M_RESTART:
      // Rebinds the iterator to the given collection and rewinds it. An empty collection is
      // accepted with status 0, so the end shows only on M_FIRST, M_NEXT or an attribute read.
      if (argc < 1 || argv[0].type != qov::PBT_OBJECT || !collOf(static_cast<HostObject*>(argv[0].value.p)))
        return kBadArgument;
      it->coll = static_cast<HostObject*>(argv[0].value.p);
      it->pos = 0;
      return 0;
    case qov::M_FIRST:
      it->pos = 0;
      return n ? 0 : qov::kIterEnd;
    case qov::M_NEXT:
      // The position stops at n and never passes it. Over three items, successive calls from 0
      // give 1, 2, then 3 with kIterEnd, and further calls stay at 3.
      if (it->pos < n) ++it->pos;
      return it->pos < n ? 0 : qov::kIterEnd;
    default: return qov::kNoMethod;
  }
}

bool iterAttr(HostObject* o, pblk* v) {
  if (v->key != kIterCurrent && v->key != qov::A_ITERKEY && v->key != qov::A_ITERVALUE) return false;
  Iterator* it = iterOf(o);
  Collection* c = it && it->coll ? collOf(it->coll) : nullptr;
  // With no current item the attribute still counts as handled, but its status is set to
  // PBS_NOTSET and nothing is delivered.
  if (!c || it->pos >= c->items.size()) {
    v->status = qov::PBS_NOTSET;
    return true;
  }
  if (v->key == qov::A_ITERKEY) {
    if (c->kind != Kind::Map) {
      v->status = qov::PBS_NOTSET;
      return true;
    }
    deliver(c->keys[it->pos].value(), v);
  } else {
    // For a map, kIterCurrent and A_ITERVALUE both yield the value; the key comes only through
    // A_ITERKEY.
    deliver(c->items[it->pos].value(), v);
  }
  return true;
}

template <Kind K>
std::unique_ptr<HostState> makeCollection() {
  return std::make_unique<Collection>(K);
}
// The symbol table shares the map's methods and differs only in having fold_case set.
std::unique_ptr<HostState> makeSymbolTableState() { return std::make_unique<Collection>(Kind::Map, true); }
std::unique_ptr<HostState> makeIteratorState() { return std::make_unique<Iterator>(); }

const HostClassSeed seedCollections([] {
  using qov::Method;
  std::vector<HostMethod> list, map, stack, iter;
  for (int32_t m : {qov::M_ADD, qov::M_GET, qov::M_REMOVE, qov::M_CLEAR, qov::M_GETITERATOR, qov::M_FOREACH})
    list.push_back({m, &listMethod});
  for (int32_t m : {qov::M_ADD, qov::M_GET, qov::M_FIND, qov::M_CONTAINS, qov::M_REMOVE, qov::M_REPLACE,
                    qov::M_CLEAR, qov::M_GETITERATOR, qov::M_FOREACH})
    map.push_back({m, &mapMethod});
  for (int32_t m : {qov::M_PUSH, qov::M_POP, qov::M_GET, qov::M_CLEAR, qov::M_GETITERATOR})
    stack.push_back({m, &listMethod});
  for (int32_t m : {qov::M_RESTART, qov::M_FIRST, qov::M_NEXT}) iter.push_back({m, &iterMethod});
  defineHostClass("collection", "List", "", 8, list, {&countAttr, &makeCollection<Kind::List>});
  defineHostClass("collection", "AssociativeArray", "", 8, map, {&countAttr, &makeCollection<Kind::Map>});
  defineHostClass("collection", "SymbolTable", "", 8, map, {&countAttr, &makeSymbolTableState});
  defineHostClass("collection", "Stack", "", 8, stack, {&countAttr, &makeCollection<Kind::Stack>});
  defineHostClass("collection", "ListIterator", "", 8, iter, {&iterAttr, &makeIteratorState});
});

}  // namespace
}  // namespace mh

namespace mh {

// Results are appended in position order without clearing the vectors. For a list, keys is left
// untouched; a stack or a non-collection returns false with no output written.
bool collectionContents(qov::HostObject* coll, bool* is_map, std::vector<qov::pblk>* keys,
                        std::vector<qov::pblk>* values) {
  Collection* c = collOf(coll);
  if (!c || c->kind == Kind::Stack) return false;
  *is_map = c->kind == Kind::Map;
  for (size_t i = 0; i < c->items.size(); ++i) {
    values->push_back(c->items[i].value());
    if (*is_map) keys->push_back(c->keys[i].value());
  }
  return true;
}

// Pairs are appended in insertion order, with keys in their stored spelling even when lookups fold
// case.
bool mapEntries(qov::HostObject* map, std::vector<std::pair<std::string, std::string>>* out) {
  Collection* c = collOf(map);
  if (!c || c->kind != Kind::Map) return false;
  for (size_t i = 0; i < c->items.size(); ++i)
    out->emplace_back(c->keys[i].keyText(), valueText(c->items[i].value()));
  return true;
}

}  // namespace mh
