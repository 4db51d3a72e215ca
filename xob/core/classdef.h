// The class-handler pattern every class of the module follows: define the class once from
// a constant description (ClassDef for xobmkcl), then on every request set the request's
// flag and memory context and bind each method by number (virv2g, xobasse).
#pragma once
#include <cstdint>
#include <span>

#include "host/objects.h"

namespace xob {

struct MethodBind {
  int32_t number;
  qov::MethodFn fn;
};

struct ClassSpec {
  const char* family;   // "TEMPLATE"
  const char* name;     // "STGCOMPONENT"
  const char* parent;   // "TEMPLATE.TEMPLATE"
  std::span<const qov::MethodDecl> methods;
  int32_t implemented;  // declared methods the class implements itself
  std::span<const qov::AttrDecl> attrs;
  int32_t instance_size;
  int64_t class_flags;  // 1, or 2049
  bool own_constructor;
  std::span<const MethodBind> binds;  // in bind order; 3 is bound as the constructor
  std::span<const qov::OwnedDecl> owned = {};  // text slots the host owns
};

// A text attribute in an owned slot of the instance data.
constexpr qov::AttrDecl ownedTextAttr(int32_t atom, int32_t storage) {
  qov::AttrDecl a{};
  a.atom = atom;
  a.storage = storage;
  a.flags = 0xa00;
  a.m1 = -1;
  a.type = qov::PBT_STRING;
  return a;
}
constexpr qov::AttrDecl slotAttr(int32_t atom, int32_t storage, int32_t type) {
  qov::AttrDecl a{};
  a.atom = atom;
  a.storage = storage;
  a.flags = 0x200;
  a.m1 = -1;
  a.type = type;
  return a;
}

// Binds methods on a request whose class is defined (a class's second handler).
int32_t bindMethods(qov::ClassRequest* request, std::span<const MethodBind> binds);

constexpr qov::MethodDecl methodDecl(int32_t number, bool inherited = false) {
  qov::MethodDecl m{};
  m.number = number;
  m.m1a = -1;
  m.m1b = -1;
  m.inherited = inherited ? number : 0;
  return m;
}

// A boolean option kept in the template base part's bit arrays.
constexpr qov::AttrDecl boolAttr(int32_t atom, int32_t bit) {
  qov::AttrDecl a{};
  a.atom = atom;
  a.storage = 152;
  a.flags = 0x200;
  a.m1 = -1;
  a.type = qov::PBT_BOOL;
  a.bit = bit;
  return a;
}

// Returns 0, the negative status of xobmkcl, or the first negative status of a bind.
int32_t handleClassRequest(qov::ClassRequest** request, const ClassSpec& spec);

}  // namespace xob
