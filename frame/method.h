// Method calls by number up an object's class chain (wobmth), and the calls of a class
// node's direct entries (set and get attributes) that module code makes on objects.
#pragma once
#include <cstdint>

#include "frame/frame.h"
#include "host/objects.h"

// Calls method number on object, searching from node (the object's own class when null)
// up the parent chain. Returns the implementation's status, or kNoMethod when no class of
// the chain has it (nothing is called then).
extern "C" int32_t wobmth(qov::HostObject* object, qov::ClassNode* node, int32_t number,
                          int32_t argc, qov::pblk* argv);
QOV_EXPORT int32_t bogus();

namespace qov {

inline int32_t setAttributes(HostObject* o, int32_t argc, pblk* argv) {
  return callEntry(o->node->set_attrs, o->node->set_ctx, o, kOpSetAttrs, argc, argv);
}
inline int32_t getAttributes(HostObject* o, int32_t argc, pblk* argv) {
  return callEntry(o->node->get_attrs, o->node->get_ctx, o, kOpGetAttrs, argc, argv);
}

}  // namespace qov
