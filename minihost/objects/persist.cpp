// The persisted stream (vectors 374 and 320): plain fields with zero padding to their
// alignment, typed values and whole objects. A value is its key and type, then by type: an
// skey or text as an int32 count (-1 for null) and its bytes, numbers bit for bit, a PBLKLIST
// as count and items, an object as its class name and then either its items (List,
// AssociativeArray) or what its persistYourself writes. Readers check every count against the
// bytes left before they allocate and stop at 256 levels of nesting.
#include "minihost/objects/persist.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "host/atoms.h"
#include "minihost/objects/objects.h"
#include "minihost/pools.h"
#include "minihost/session.h"
#include "minihost/slots.h"

namespace mh {

// Turns trees of objects and typed values into a growing byte buffer and rebuilds them from a flat
// block of bytes through a cursor. yrdstob and yrdstpb call one another for nested objects and
// lists, and yrdrsob and yrdrspb mirror them, so both sides must keep the same field order and
// alignment. The write stream carries a stack of open pointers that serves as depth counter and
// cycle check, while the cursor carries position and depth. Template objects join in through their
// own persist and restore methods, which receive the stream or cursor. A negative status ends the
// walk at once.
int32_t xprrlog(int64_t context, int32_t status);
int32_t wrmksub(int32_t count, ...);

namespace {

using qov::pblk;

int32_t fail(int32_t status, const std::string& sub = {}) { return logFailure(status, sub); }

// Alignment counts from the start of the stream, not from a memory address: with 5 bytes written
// and align 4, three zeros are added and the field starts at offset 8. The size check comes before
// the first change, so a refused field leaves the stream as it was. The limit is INT32_MAX because
// the read cursor keeps its position and size as int32.
int32_t put(qov::PersistStream* s, const void* p, size_t n, size_t align) {
  size_t at = (s->bytes.size() + align - 1) / align * align;
  if (at + n > static_cast<size_t>(INT32_MAX)) return fail(qov::kNoMemory);
  s->bytes.resize(at, 0);
  const auto* b = static_cast<const uint8_t*>(p);
  s->bytes.insert(s->bytes.end(), b, b + n);
  return 0;
}

// A count of 0 or -1 is written alone, which keeps an empty text distinct from a null one. The
// bytes follow with alignment 1, so there is no gap between count and text.
int32_t putText(qov::PersistStream* s, const char* text, int32_t n) {
  if (int32_t rc = put(s, &n, 4, 4); rc < 0) return rc;
  return n > 0 ? put(s, text, static_cast<size_t>(n), 1) : 0;
}

}  // namespace

int32_t logFailure(int32_t status, const std::string& sub) {
  // The substitution is handed over before the status because xprrlog itself takes only the
  // context and the status.
  if (!sub.empty()) wrmksub(1, sub.data(), static_cast<int32_t>(sub.size()));
  xprrlog(0, status);
  return status;
}

int32_t readField(qov::RestoreCursor* c, void* out, int32_t n, int32_t align) {
  // The sum is done in 64 bits because a position close to INT32_MAX plus the padding would
  // overflow an int32.
  int64_t at = (int64_t{c->position} + align - 1) / align * align;
  // Padding that runs past the end is cut back to size, so position stays within the data and
  // bytesLeft cannot turn negative.
  if (at > c->size) at = c->size;
  c->position = static_cast<int32_t>(at);
  if (at + n > c->size) {
    // A field that does not fit gives zeros and leaves position at the aligned offset. With
    // position 5, align 4, n 4 and size 10, the field would span 8 to 12, so position ends at 8
    // and kShortStream is returned.
    std::memset(out, 0, static_cast<size_t>(n));
    return logFailure(qov::kShortStream);
  }
  std::memcpy(out, c->data + at, static_cast<size_t>(n));
  c->position += n;
  return 0;
}

// The text is not copied: the pointer leads into the cursor's data, has no terminating zero and
// lasts only as long as that data. An empty text gives a non-null pointer with count 0, so callers
// test the pointer, not the count, to recognise null.
int32_t readText(qov::RestoreCursor* c, const char** text, int32_t* n) {
  if (int32_t rc = readField(c, n, 4, 4); rc < 0) return rc;
  *text = nullptr;
  if (*n == -1) return 0;
  // This must come after the test for -1, the one negative count with a meaning. Comparing with
  // the bytes left, rather than adding n to position, avoids an int32 overflow on a huge count.
  if (*n < 0 || *n > c->size - c->position) return logFailure(kStreamBadCount);
  *text = reinterpret_cast<const char*>(c->data + c->position);
  c->position += *n;
  return 0;
}

namespace {

int32_t get(qov::RestoreCursor* c, void* out, int32_t n, int32_t align) { return readField(c, out, n, align); }
int32_t getText(qov::RestoreCursor* c, const char** text, int32_t* n) { return readText(c, text, n); }

int32_t bytesLeft(const qov::RestoreCursor* c) { return c->size - c->position; }

// A null pool means the session's global pool. The zero fill matters to callers: it terminates
// copied texts and gives list items a defined state before they are read.
void* allocate(qov::MemoryPool* pool, size_t n) {
  Pool* p = pool ? Pool::of(pool) : &Session::current().globalPool();
  void* b = p->allocate(n, 0);
  if (b) std::memset(b, 0, n);
  return b;
}

// The smallest number of bytes one stored value takes (its key and type).
constexpr int32_t kMinValueBytes = 4;

// The comparison is exact and in upper case, and is_map is set on both outcomes.
bool isCollectionName(std::string_view name, bool* is_map) {
  *is_map = name == "COLLECTION.ASSOCIATIVEARRAY";
  return *is_map || name == "COLLECTION.LIST";
}

int32_t readCollection(qov::RestoreCursor* c, bool is_map, qov::MemoryPool* pool, void* c1, void* c2,
                       void* c3, qov::HostObject** out) {
  qov::HostObject* coll = nullptr;
  if (int32_t rc = createObject("collection", is_map ? "AssociativeArray" : "List", pool, &coll); rc < 0)
    return fail(rc);
  int32_t count = 0;
  if (int32_t rc = get(c, &count, 4, 4); rc < 0) return rc;
  // A map entry is two values, key and value, so it takes at least 8 bytes. With 20 bytes left a
  // map may claim 2 entries and a list 5; dividing the bytes left avoids overflow from multiplying
  // the count.
  int32_t per = kMinValueBytes * (is_map ? 2 : 1);
  if (count < 0 || count > bytesLeft(c) / per) return fail(kStreamBadCount);
  for (int32_t i = 0; i < count; ++i) {
    pblk kv[2] = {};
    // A list reads only kv[1]; a map fills kv[0] with the key first, in the order yrdstob wrote
    // them.
    for (int k = is_map ? 0 : 1; k < 2; ++k)
      if (int32_t rc = yrdrspb(c, &kv[k], pool, c1, c2, c3, 0); rc != 0) return rc;
    // The keys the two values were stored with are dropped here, and the add method receives both
    // arguments with key 0.
    kv[1].key = 0;
    kv[0].key = 0;
    int32_t rc = is_map ? callMethod(coll, nullptr, qov::M_ADD, 2, kv)
                        : callMethod(coll, nullptr, qov::M_ADD, 1, &kv[1]);
    if (rc < 0) return fail(rc);
  }
  *out = coll;
  return 0;
}

// Depth of the reader: raised for the length of one object or list.
struct Nest {
  qov::RestoreCursor* c;
  // The constructor and destructor pair the depth change, so early returns in the readers restore
  // it too. Level 256 is accepted and level 257 refused.
  explicit Nest(qov::RestoreCursor* cur) : c(cur) { ++c->depth; }
  ~Nest() { --c->depth; }
  bool tooDeep() const { return c->depth > kMaxNesting; }
};

struct Open {
  qov::PersistStream* s;
  // Callers check depth and isOpen before creating this guard, since the pushed pointer would
  // otherwise be found as its own ancestor. The destructor pops on error returns as well.
  Open(qov::PersistStream* st, const void* p) : s(st) { s->open.push_back(p); }
  ~Open() { s->open.pop_back(); }
};

// Only the chain of enclosing objects and lists is searched. An object reached twice from
// different branches is therefore written twice, and only one that contains itself is refused.
bool isOpen(const qov::PersistStream* s, const void* p) {
  for (const void* q : s->open)
    if (q == p) return true;
  return false;
}

}  // namespace

// ---- services
int32_t xyswrit(qov::PersistStream* s, const char* type, ...) {
  if (!s || !type) return kBadArgument;
  std::string_view t = type;
  va_list ap;
  va_start(ap, type);
  int32_t rc = 0;
  if (t == "s") {
    // A short passed through variable arguments arrives promoted to int, so it must be fetched as
    // int and then narrowed.
    auto v = static_cast<int16_t>(va_arg(ap, int));
    rc = put(s, &v, 2, 2);
  } else if (t == "i") {
    int32_t v = va_arg(ap, int32_t);
    rc = put(s, &v, 4, 4);
  } else if (t == "d") {
    double v = va_arg(ap, double);
    rc = put(s, &v, 8, 8);
  } else if (t == "*c") {
    // The length comes before the text in the argument list. A negative length is refused here, so
    // this call cannot write the -1 that marks a null text.
    int32_t n = va_arg(ap, int32_t);
    const char* text = va_arg(ap, const char*);
    rc = n < 0 || (n > 0 && !text) ? kBadArgument : putText(s, text, n);
  } else {
    rc = kBadArgument;
  }
  va_end(ap);
  return rc;
}

int32_t yrdstpb(qov::PersistStream* s, pblk* v, void* store) {
  if (!s || !v) return kBadArgument;
  // Key and type take 2 bytes each, the 4 bytes kMinValueBytes counts on. For a double starting at
  // offset 0 they fill 0 to 3, zeros fill 4 to 7 and the number takes 8 to 15.
  if (int32_t rc = put(s, &v->key, 2, 2); rc < 0) return rc;
  if (int32_t rc = put(s, &v->type, 2, 2); rc < 0) return rc;
  switch (v->type) {
    case qov::PBT_CHAR: {
      // Going through unsigned char prevents sign extension: byte 0xE9 is stored as 233, not as
      // -23. The reader casts the int16 back to char.
      int16_t x = static_cast<unsigned char>(v->value.c);
      return put(s, &x, 2, 2);
    }
    case qov::PBT_INT16: return put(s, &v->value.i16, 2, 2);
    case qov::PBT_INT32: return put(s, &v->value.i32, 4, 4);
    case qov::PBT_BOOL: return put(s, &v->tail.b, 4, 4);
    case qov::PBT_INT64: return put(s, &v->value.i64, 8, 8);
    case qov::PBT_DOUBLE: return put(s, &v->value.d, 8, 8);
    case qov::PBT_STRING:
      return putText(s, v->tail.text, v->tail.text ? v->value.n.count : -1);
    case qov::PBT_CSTRING:
      return putText(s, v->value.cs, v->value.cs ? static_cast<int32_t>(std::strlen(v->value.cs)) : -1);
    case qov::PBT_SKEY:
      return v->value.skey ? putText(s, v->value.skey->text, v->value.skey->length) : putText(s, nullptr, -1);
    case qov::PBT_PBLKLIST: {
      // The list is identified by the address of its items. A null list has none to compare, so
      // only the depth limit applies to it.
      if (s->open.size() >= kMaxNesting || (v->tail.list && isOpen(s, v->tail.list)))
        return fail(kStreamTooDeep);
      // A null list is written with count 0 whatever its count field holds, and so comes back as
      // an empty list.
      int32_t n = v->tail.list ? v->value.n.count : 0;
      if (int32_t rc = put(s, &n, 4, 4); rc < 0) return rc;
      Open guard(s, v->tail.list);
      for (int32_t i = 0; i < n; ++i)
        if (int32_t rc = yrdstpb(s, &v->tail.list[i], store); rc < 0) return rc;
      return 0;
    }
    case qov::PBT_OBJECT: return yrdstob(s, static_cast<qov::HostObject*>(v->value.p), store);
    default: return fail(qov::kBadValueType, std::to_string(v->type));
  }
}

int32_t yrdstob(qov::PersistStream* s, qov::HostObject* o, void* store) {
  if (!s) return kBadArgument;
  // A null object is only a name count of -1, which yrdrsob turns back into a null object with
  // status 0.
  if (!o) return putText(s, nullptr, -1);
  // Both checks precede any output for this object. Objects and lists share the one stack, so a
  // list inside an object counts as a second level.
  if (s->open.size() >= kMaxNesting || isOpen(s, o)) return fail(kStreamTooDeep);
  // Liveness is tested before o->node is read, because the class name comes from that node.
  if (!isLive(o)) return fail(kBadArgument);
  std::string name = className(o->node);
  bool is_map = false;
  std::vector<pblk> keys, values;
  bool coll = isCollectionName(name, &is_map);
  if (coll) collectionContents(o, &is_map, &keys, &values);
  else if (!isTemplateClass(o->node)) return fail(kStreamBadClass, name);
  if (int32_t rc = putText(s, name.data(), static_cast<int32_t>(name.size())); rc < 0) return rc;
  Open guard(s, o);
  if (!coll) {
    // The object's own method writes its content straight into this stream, behind the class name.
    // The guard is still held, so nested writes see this object as open.
    pblk args[2] = {qov::pbPtr(0, qov::PBT_RECORD, s), qov::pbPtr(0, qov::PBT_RECORD, store)};
    return callMethod(o, nullptr, qov::M_PERSIST, 2, args);
  }
  auto n = static_cast<int32_t>(values.size());
  if (int32_t rc = put(s, &n, 4, 4); rc < 0) return rc;
  for (int32_t i = 0; i < n; ++i) {
    // Map keys and values alternate in the stream, with the count giving pairs rather than single
    // values.
    if (is_map)
      if (int32_t rc = yrdstpb(s, &keys[static_cast<size_t>(i)], store); rc < 0) return rc;
    if (int32_t rc = yrdstpb(s, &values[static_cast<size_t>(i)], store); rc < 0) return rc;
  }
  return 0;
}

int32_t yrdrspb(qov::RestoreCursor* c, pblk* out, qov::MemoryPool* pool, void* c1, void* c2, void* c3,
                int32_t) {
  if (!c || !out) return kBadArgument;
  int16_t key = 0;
  uint16_t type = 0;
  if (int32_t rc = get(c, &key, 2, 2); rc < 0) return rc;
  if (int32_t rc = get(c, &type, 2, 2); rc < 0) return rc;
  // The value is built in a local and copied to out only at the end, so a failed read leaves the
  // caller's value unchanged.
  pblk v{};
  v.key = key;
  v.type = type;
  int32_t rc = 0;
  switch (type) {
    case qov::PBT_CHAR: {
      int16_t x = 0;
      rc = get(c, &x, 2, 2);
      v.value.c = static_cast<char>(x);
      break;
    }
    case qov::PBT_INT16: rc = get(c, &v.value.i16, 2, 2); break;
    case qov::PBT_INT32: rc = get(c, &v.value.i32, 4, 4); break;
    case qov::PBT_BOOL: rc = get(c, &v.tail.b, 4, 4); break;
    case qov::PBT_INT64: rc = get(c, &v.value.i64, 8, 8); break;
    case qov::PBT_DOUBLE: rc = get(c, &v.value.d, 8, 8); break;
    case qov::PBT_STRING:
    case qov::PBT_CSTRING:
    case qov::PBT_SKEY: {
      const char* text = nullptr;
      int32_t n = 0;
      if (rc = getText(c, &text, &n); rc < 0) break;
      if (type == qov::PBT_SKEY) {
        // An skey is interned in the global string store instead of being copied into the pool, so
        // equal texts give the same skey.
        v.value.skey = text ? internText(globalStringStore(), std::string_view(text, static_cast<size_t>(n)))
                            : nullptr;
        break;
      }
      // The count of a PBT_STRING is kept in 16 bits. A length of 65536 would be cut to 0, so
      // anything above 65535 is refused; a PBT_CSTRING has no count field and is not limited here.
      if (type == qov::PBT_STRING && n > 0xffff) {
        rc = fail(kStreamBadCount);
        break;
      }
      char* copy = nullptr;
      if (text) {
        // The extra byte stays zero from allocate and terminates the copy, which the cs form needs
        // because the stream holds no terminator.
        copy = static_cast<char*>(allocate(pool, static_cast<size_t>(n) + 1));
        if (!copy) {
          rc = fail(qov::kNoMemory);
          break;
        }
        std::memcpy(copy, text, static_cast<size_t>(n));
      }
      if (type == qov::PBT_STRING) {
        v.value.n.count = static_cast<uint16_t>(text ? n : 0);
        v.tail.text = copy;
      } else {
        v.value.cs = copy;
      }
      break;
    }
    case qov::PBT_PBLKLIST: {
      Nest nest(c);
      if (nest.tooDeep()) return fail(kStreamTooDeep);
      int32_t n = 0;
      if (rc = get(c, &n, 4, 4); rc < 0) break;
      // An item takes at least 4 bytes in the stream, so the array size is bounded by the data
      // present before memory is requested. With 40 bytes left, a count of 11 is refused.
      if (n < 0 || n > 0xffff || n > bytesLeft(c) / kMinValueBytes) return fail(kStreamBadCount);
      pblk* items = nullptr;
      if (n > 0) {
        items = static_cast<pblk*>(allocate(pool, sizeof(pblk) * static_cast<size_t>(n)));
        if (!items) return fail(qov::kNoMemory);
      }
      for (int32_t i = 0; i < n && rc == 0; ++i) rc = yrdrspb(c, &items[i], pool, c1, c2, c3, 0);
      // pbList replaces the whole of v, so the key is passed again.
      v = qov::pbList(key, n, items);
      break;
    }
    case qov::PBT_OBJECT: {
      qov::HostObject* o = nullptr;
      rc = yrdrsob(c, &o, pool, c1, c2, c3);
      v.value.p = o;
      break;
    }
    default: return fail(kStreamBadType, std::to_string(type));
  }
  if (rc != 0) return rc;
  *out = v;
  return 0;
}

int32_t yrdrsob(qov::RestoreCursor* c, qov::HostObject** out, qov::MemoryPool* pool, void* c1, void* c2,
                void* c3) {
  if (!c || !out) return kBadArgument;
  *out = nullptr;
  // This level is held until the function returns, so it also covers items read by readCollection
  // and whatever the restore method reads through the same cursor.
  Nest nest(c);
  if (nest.tooDeep()) return fail(kStreamTooDeep);
  const char* text = nullptr;
  int32_t n = 0;
  if (int32_t rc = getText(c, &text, &n); rc < 0) return rc;
  if (!text) return 0;
  std::string name(text, static_cast<size_t>(n));
  bool is_map = false;
  if (isCollectionName(name, &is_map)) return readCollection(c, is_map, pool, c1, c2, c3, out);
  // Only template classes are made from a stored name, and only in the template family.
  size_t dot = name.find('.');
  // The length limit applies to the full name. For TEMPLATE.GRAPH the first dot is at index 8, so
  // the family is the part before it and GRAPH is the class.
  if (dot == std::string::npos || name.substr(0, dot) != "TEMPLATE" || n > 64)
    return fail(kStreamBadClass, name.substr(0, 64));
  std::string cls = name.substr(dot + 1);
  // A class already defined is used directly, and requestClass runs only when the lookup finds
  // nothing. The test below then covers both routes.
  qov::ClassNode* node = findClass("TEMPLATE", cls);
  if (!node) {
    int32_t rc = 0;
    node = requestClass("TEMPLATE", cls, &rc);
  }
  if (!node || !isTemplateClass(node)) return fail(kStreamBadClass, name);
  qov::HostObject* o = nullptr;
  if (int32_t rc = createObject("TEMPLATE", cls, pool, &o); rc < 0) return fail(rc);
  pblk args[4] = {qov::pbPtr(0, qov::PBT_RECORD, c), qov::pbPtr(0, qov::PBT_RECORD, c1),
                  qov::pbPtr(0, qov::PBT_RECORD, c2), qov::pbPtr(0, qov::PBT_RECORD, c3)};
  // The restore method continues reading right after the class name. A negative status is passed
  // on; a positive one gives 0 with out still null, so callers must check the object as well as
  // the status.
  if (int32_t rc = callMethod(o, nullptr, qov::M_RESTORE, 4, args); rc != 0) return rc < 0 ? rc : 0;
  *out = o;
  return 0;
}

// ---- whole trees
int32_t persistTree(qov::HostObject* root, std::vector<uint8_t>* bytes) {
  qov::PersistStream s;
  // The tree is built in a local stream and moved out only on success, so bytes keeps its former
  // content after a failure.
  int32_t rc = yrdstob(&s, root, nullptr);
  if (rc < 0) return rc;
  *bytes = std::move(s.bytes);
  return 0;
}

int32_t restoreTree(const uint8_t* data, size_t size, qov::MemoryPool* pool, qov::HostObject** out) {
  *out = nullptr;
  if (size > static_cast<size_t>(INT32_MAX)) return fail(kStreamBadCount);
  qov::RestoreCursor c{};
  c.data = data;
  c.size = static_cast<int32_t>(size);
  qov::HostObject* o = nullptr;
  if (int32_t rc = yrdrsob(&c, &o, pool, nullptr, nullptr, nullptr); rc < 0) return rc;
  // A tree that ends early means the data is not one whole object, so it is refused and out stays
  // null.
  if (c.position != c.size) return fail(kStreamTrailing);
  *out = o;
  return 0;
}

namespace {
const Provider providePersist([](SlotTable& t) {
  MH_PROVIDE(t, xyswrit);
  MH_PROVIDE(t, yrdstpb);
  MH_PROVIDE(t, yrdrspb);
  MH_PROVIDE(t, yrdstob);
  MH_PROVIDE(t, yrdrsob);
});
}  // namespace

}  // namespace mh
