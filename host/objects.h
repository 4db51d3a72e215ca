// Records exchanged with the host's object system: the typed value pblk, the run-time class
// node with its method and attribute chains, objects and the template base part, the text
// handles of the string store, and the class-definition records that xobmkcl reads.
// Every offset a module reads is asserted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"
#include "host/records.h"

namespace qov {

// ---- typed values -----------------------------------------------------------------------
enum PbType : uint16_t {
  PBT_NONE = 0,
  PBT_CHAR = 1,
  PBT_INT16 = 2,
  PBT_INT32 = 3,
  PBT_INT64 = 4,
  PBT_DOUBLE = 5,
  PBT_CSTRING = 6,
  PBT_RECORD = 7,
  PBT_OBJECT = 12,
  PBT_BOOL = 13,
  PBT_BUFFER = 17,
  PBT_STRING = 20,
  PBT_ARRAY = 26,
  PBT_PBLKLIST = 28,
  PBT_FUNCTION = 30,  // assigned here: a function handle made by vir2g, at byte 8
  PBT_SKEY = 66,
};
inline constexpr int32_t PBS_NOTSET = 0x8030;

// A missing value: a double whose top 16 bits are all set; its code (-1 "_", -2 ".", -3 to
// -28 "A" to "Z") is the signed byte at bits 40 to 47.
inline bool isMissing(double d) {
  uint64_t b;
  __builtin_memcpy(&b, &d, sizeof b);
  return (b >> 48) == 0xFFFF;
}
inline int32_t missingCode(double d) {
  uint64_t b;
  __builtin_memcpy(&b, &d, sizeof b);
  return static_cast<int8_t>((b >> 40) & 0xFF);
}
inline double missingDouble(int32_t code) {
  uint64_t b = 0xFFFF000000000000ull | (static_cast<uint64_t>(static_cast<uint8_t>(code)) << 40);
  double d;
  __builtin_memcpy(&d, &b, sizeof d);
  return d;
}

// A text of the string store. An skey points to one; its number is unique in the session.
struct StoredText {
  int32_t number;    // 0
  int32_t length;    // 4
  const char* text;  // 8: NUL-terminated, never changed in place
};
using Skey = const StoredText*;

struct pblk {
  int16_t key;      // 0
  uint16_t type;    // 2
  int32_t status;   // 4
  union Value {     // 8
    char c;
    int16_t i16;
    int32_t i32;
    int64_t i64;
    double d;
    void* p;
    const char* cs;
    Skey skey;
    struct Counted {
      uint16_t r8;
      uint16_t count;  // 10: length or count of counted types
      uint32_t r12;
    } n;
  } value;
  union Tail {      // 16
    void* p;
    const char* text;
    pblk* list;
    int32_t b;      // PBT_BOOL
  } tail;
};
static_assert(sizeof(pblk) == 24);
static_assert(offsetof(pblk, type) == 2 && offsetof(pblk, status) == 4);
static_assert(offsetof(pblk, value) == 8 && offsetof(pblk, tail) == 16);
static_assert(offsetof(pblk, value) + offsetof(pblk::Value::Counted, count) == 10);

inline pblk pbNone(int16_t key) { pblk v{}; v.key = key; return v; }
inline pblk pbInt32(int16_t key, int32_t x) { pblk v{}; v.key = key; v.type = PBT_INT32; v.value.i32 = x; return v; }
inline pblk pbInt16(int16_t key, int16_t x) { pblk v{}; v.key = key; v.type = PBT_INT16; v.value.i16 = x; return v; }
inline pblk pbDouble(int16_t key, double x) { pblk v{}; v.key = key; v.type = PBT_DOUBLE; v.value.d = x; return v; }
inline pblk pbPtr(int16_t key, uint16_t type, const void* p) {
  pblk v{}; v.key = key; v.type = type; v.value.p = const_cast<void*>(p); return v;
}
inline pblk pbObject(int16_t key, const void* obj) { return pbPtr(key, PBT_OBJECT, obj); }
inline pblk pbSkey(int16_t key, Skey s) { return pbPtr(key, PBT_SKEY, s); }
inline pblk pbBool(int16_t key, int32_t b) { pblk v{}; v.key = key; v.type = PBT_BOOL; v.tail.b = b; return v; }
inline pblk pbCounted(int16_t key, uint16_t type, uint16_t count, const void* p) {
  pblk v{}; v.key = key; v.type = type; v.value.n.count = count; v.tail.p = const_cast<void*>(p); return v;
}
// A counted text holds at most 65,535 characters: a longer one is cut there, never wrapped.
inline pblk pbString(int16_t key, const char* text, int32_t len) {
  return pbCounted(key, PBT_STRING, static_cast<uint16_t>(len < 0 ? 0 : len > 65535 ? 65535 : len), text);
}
inline pblk pbList(int16_t key, int32_t count, pblk* items) {
  return pbCounted(key, PBT_PBLKLIST, static_cast<uint16_t>(count), items);
}

// ---- class nodes and objects ------------------------------------------------------------
struct ClassNode;
struct HostObject;
struct MethodCtx;

// A method implementation and a direct entry of a class node share this form:
// (object, context, number or operation, argc, argv).
using MethodFn = int32_t (*)(HostObject* object, void* context, int32_t number, int32_t argc,
                             pblk* argv);

// A host-callable handle of a module function (virv2g, vir2g).
struct FuncDesc {
  void* code;     // 0
  void* r8;       // 8
  int32_t word;   // 16: set by the host when the method is bound: the method number
  int32_t r20;
};
static_assert(sizeof(FuncDesc) == 24 && offsetof(FuncDesc, word) == 16);
inline MethodFn codeOf(const FuncDesc* d) { return reinterpret_cast<MethodFn>(d->code); }

struct MethodCtx {
  ClassNode* node;    // 0: the implementing class
  ClassNode* parent;  // 8: its parent, null at the root
};
static_assert(offsetof(MethodCtx, parent) == 8);

struct MethodEntry {
  MethodEntry* next;      // 0
  MethodCtx* context;     // 8
  const FuncDesc* desc;   // 16
  int32_t number;         // 24
  int32_t r28;
};
static_assert(offsetof(MethodEntry, context) == 8 && offsetof(MethodEntry, desc) == 16);
static_assert(offsetof(MethodEntry, number) == 24);

// The host's record of one declared attribute.
struct AttrInfo {
  int32_t storage;    // 0: 152 boolean bits, -1 kept by an ancestor, else an instance offset
  int32_t flags;      // 4
  uint8_t r8[24];
  int16_t type;       // 32
  int16_t bit;        // 34
  int32_t r36;
};
static_assert(offsetof(AttrInfo, type) == 32 && offsetof(AttrInfo, bit) == 34);

struct AttrEntry {
  AttrEntry* next;        // 0
  uint8_t r8[8];
  const AttrInfo* decl;   // 16
  int32_t atom;           // 24
  int32_t r28;
};
static_assert(offsetof(AttrEntry, decl) == 16 && offsetof(AttrEntry, atom) == 24);

struct ClassInfo {
  uint8_t r0[32];
  const char* name;       // 32: upper-case class name
  uint8_t r40[320];
  HostObject* factory;    // 360: the class factory object
  uint8_t r368[32];
  int32_t name_len;       // 400
  int32_t r404;
};
static_assert(offsetof(ClassInfo, name) == 32 && offsetof(ClassInfo, factory) == 360);
static_assert(offsetof(ClassInfo, name_len) == 400);

// The run-time class node; the first word of every object.
struct ClassNode {
  ClassInfo* info;              // 0
  ClassNode* parent;            // 8
  MethodEntry** methods;        // 16
  AttrEntry** attrs;            // 24
  const FuncDesc* set_attrs;    // 32
  void* set_ctx;                // 40
  const FuncDesc* get_attrs;    // 48
  void* get_ctx;                // 56
  const FuncDesc* construct;    // 64
  void* construct_ctx;          // 72
  const FuncDesc* destruct;     // 80
  void* destruct_ctx;           // 88
  uint8_t r96[32];
  uint32_t method_mask;         // 128
  uint32_t attr_mask;           // 132
  uint8_t r136[192];
  uint32_t instance_offset;     // 328
  uint32_t r332;
};
static_assert(offsetof(ClassNode, parent) == 8 && offsetof(ClassNode, methods) == 16);
static_assert(offsetof(ClassNode, attrs) == 24 && offsetof(ClassNode, set_attrs) == 32);
static_assert(offsetof(ClassNode, set_ctx) == 40 && offsetof(ClassNode, get_attrs) == 48);
static_assert(offsetof(ClassNode, construct) == 64 && offsetof(ClassNode, destruct) == 80);
static_assert(offsetof(ClassNode, destruct_ctx) == 88);
static_assert(offsetof(ClassNode, method_mask) == 128 && offsetof(ClassNode, attr_mask) == 132);
static_assert(offsetof(ClassNode, instance_offset) == 328);

// Direct entry operations.
enum EntryOp : int32_t { kOpSetAttrs = 1, kOpGetAttrs = 2, kOpConstruct = 3, kOpDestruct = 4 };

// Calls a direct entry of a class node.
inline int32_t callEntry(const FuncDesc* d, void* ctx, HostObject* obj, int32_t op, int32_t argc,
                         pblk* argv) {
  return codeOf(d)(obj, ctx, op, argc, argv);
}

// An object; a constructor's creation handle has the same head (class node, owner pool).
struct HostObject {
  ClassNode* node;      // 0
  void* r8;
  MemoryPool* pool;     // 16: owner pool, null for an object without one
  void* r24;
};
static_assert(offsetof(HostObject, pool) == 16);
inline constexpr uint32_t kInstanceOffset = sizeof(HostObject);

// A reference cell: a word that points at an object, linked into that object's chain of
// references (wobrlnk) so that the host clears the word when the object goes first.
struct RefCell {
  HostObject* object;  // 0: null once unlinked or once the object is destroyed
  RefCell* next;       // 8: the next cell of the object's chain
};
static_assert(sizeof(RefCell) == 16 && offsetof(RefCell, next) == 8);

// One stored attribute value of a template object (list at base part 96).
struct StoredAttr {
  int16_t atom;         // 0
  uint8_t internal;     // 2: host's: set with a negative key; such values are not persisted
  uint8_t r3[21];
  pblk value;           // 24
  StoredAttr* next;     // 48
};
static_assert(offsetof(StoredAttr, value) == 24 && offsetof(StoredAttr, next) == 48);

// The output control block; the quiet flag is at byte 208 of its record at 216.
struct OutputControlRecord {
  uint8_t r0[208];
  int32_t quiet;   // 208
  int32_t r212;
};
struct OutputControlBlock {
  uint8_t r0[72];
  int32_t flags;   // 72: the 19th 32-bit word
  uint8_t r76[140];
  OutputControlRecord* record;  // 216
};
static_assert(offsetof(OutputControlRecord, quiet) == 208);
static_assert(offsetof(OutputControlBlock, flags) == 72 && offsetof(OutputControlBlock, record) == 216);

// The first 248 bytes of every template object's instance data.
struct TemplateBase {
  int32_t* trace;                 // 0
  uint8_t r8[8];
  OutputControlBlock* ocb;        // 16
  void* grammar_handle;           // 24
  uint8_t r32[64];
  StoredAttr* stored;             // 96
  uint8_t r104[8];
  void* text_pool;                // 112: the template's string store
  int32_t current_option;         // 120: the atom option values go to (3519, 3520)
  uint8_t r124[28];
  uint8_t bool_values[26];        // 152
  uint8_t bool_set[26];           // 178
  uint8_t r204[36];
  HostObject* children;           // 240
};
static_assert(sizeof(TemplateBase) == 248);
static_assert(offsetof(TemplateBase, ocb) == 16 && offsetof(TemplateBase, grammar_handle) == 24);
static_assert(offsetof(TemplateBase, stored) == 96 && offsetof(TemplateBase, text_pool) == 112);
static_assert(offsetof(TemplateBase, bool_values) == 152 && offsetof(TemplateBase, bool_set) == 178);
static_assert(offsetof(TemplateBase, children) == 240);

inline bool boolBit(const uint8_t* bits, int n) { return (bits[n / 8] & (0x80 >> (n % 8))) != 0; }
inline void setBoolBit(uint8_t* bits, int n, bool on) {
  if (on) bits[n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
  else bits[n / 8] &= static_cast<uint8_t>(~(0x80 >> (n % 8)));
}

// ---- class definitions (read by xobmkcl) ------------------------------------------------
struct MethodDecl {
  int32_t number;        // 0
  int32_t m1a;           // 4: -1
  int32_t zero;          // 8: 0
  int32_t m1b;           // 12: -1
  uint8_t r16[12];
  int32_t inherited;     // 28: the number again when declared without implementation
  uint8_t r32[56];
};
static_assert(sizeof(MethodDecl) == 88 && offsetof(MethodDecl, inherited) == 28);

struct AttrDecl {
  int32_t atom;          // 0
  int32_t storage;       // 4
  int32_t flags;         // 8: 0x200, 0xa00 for an owned text
  int32_t m1;            // 12: -1
  uint8_t r16[4];
  int32_t type;          // 20
  int32_t bit;           // 24
  uint8_t r28[60];
};
static_assert(sizeof(AttrDecl) == 88);
static_assert(offsetof(AttrDecl, storage) == 4 && offsetof(AttrDecl, flags) == 8);
static_assert(offsetof(AttrDecl, type) == 20 && offsetof(AttrDecl, bit) == 24);

// An owned text slot: the host copies a text set under atom into the field at storage of
// the instance data, and frees it with the object.
struct OwnedDecl {
  int32_t atom;          // 0
  int32_t storage;       // 4
};
static_assert(sizeof(OwnedDecl) == 8 && offsetof(OwnedDecl, storage) == 4);

struct ClassDef {
  ClassRequest* request;          // 0
  const MethodDecl* methods;      // 8
  const AttrDecl* attrs;          // 16
  uint8_t r24[8];
  const char* const* modules;     // 32
  const char* const* parents;     // 40: "FAMILY.CLASS"
  const char* family;             // 48
  const char* class_name;         // 56
  int32_t class_len;              // 64
  int32_t family_len;             // 68
  int32_t module_count;           // 72
  int32_t parent_count;           // 76
  int32_t r80;
  int32_t own_constructor;        // 84
  int32_t method_count;           // 88
  int32_t r92;
  int32_t attr_count;             // 96
  int32_t own_constructor2;       // 100
  int32_t implemented;            // 104
  int32_t r108;
  int32_t attr_count2;            // 112
  int32_t r116;
  int32_t instance_size;          // 120
  int32_t r124;
  int64_t class_flags;            // 128
  int32_t f701;                   // 136
  int32_t r140;
  int64_t f64;                    // 144
  int64_t r152;
  int64_t owned_count;            // 160
  const OwnedDecl* owned;         // 168
  uint8_t r176[16];
};
static_assert(sizeof(ClassDef) == 192);
static_assert(offsetof(ClassDef, modules) == 32 && offsetof(ClassDef, parents) == 40);
static_assert(offsetof(ClassDef, family) == 48 && offsetof(ClassDef, class_name) == 56);
static_assert(offsetof(ClassDef, class_len) == 64 && offsetof(ClassDef, family_len) == 68);
static_assert(offsetof(ClassDef, module_count) == 72 && offsetof(ClassDef, parent_count) == 76);
static_assert(offsetof(ClassDef, own_constructor) == 84 && offsetof(ClassDef, method_count) == 88);
static_assert(offsetof(ClassDef, attr_count) == 96 && offsetof(ClassDef, own_constructor2) == 100);
static_assert(offsetof(ClassDef, implemented) == 104 && offsetof(ClassDef, attr_count2) == 112);
static_assert(offsetof(ClassDef, instance_size) == 120 && offsetof(ClassDef, class_flags) == 128);
static_assert(offsetof(ClassDef, f701) == 136 && offsetof(ClassDef, f64) == 144);
static_assert(offsetof(ClassDef, owned_count) == 160 && offsetof(ClassDef, owned) == 168);

// A class handler: defines its class once and binds its methods (entry graftpl routes here).
using ClassHandler = int32_t (*)(ClassRequest** request);

}  // namespace qov

// Sizes of the records above, pinned so that a change of layout shows at build time.
static_assert(sizeof(qov::StoredText) == 16);
static_assert(sizeof(qov::MethodCtx) == 16);
static_assert(sizeof(qov::MethodEntry) == 32);
static_assert(sizeof(qov::AttrInfo) == 40);
static_assert(sizeof(qov::AttrEntry) == 32);
static_assert(sizeof(qov::ClassInfo) == 408);
static_assert(sizeof(qov::ClassNode) == 336);
static_assert(sizeof(qov::StoredAttr) == 56);
static_assert(sizeof(qov::OutputControlRecord) == 216);
static_assert(sizeof(qov::OutputControlBlock) == 224);
