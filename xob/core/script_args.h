// The ScriptArgs of a scriptOut call as the layout's and the statement classes' methods read
// them, and the two calls every writer of element events makes.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "host/objects.h"

namespace xob {

// The ten ScriptArgs; bag is argument 10 when given, kind the kind the rows' conditions test.
struct ScriptCtx {
  qov::HostObject* sink = nullptr;
  qov::pblk varrecs{};
  qov::HostObject** stores = nullptr;
  int32_t nstores = 0;
  void* store = nullptr;
  qov::HostObject* symtab = nullptr;
  qov::HostObject* style = nullptr;
  int32_t dest = 0;
  int16_t escape = 0;
  double dpi = 0;
  int32_t height = 0;
  int32_t width = 0;
  qov::HostObject* bag = nullptr;
  int32_t kind = -1;
};

// Reads argv into c; an internal error when fewer than ten are given or there is no sink.
int32_t scriptCtxOf(int32_t argc, qov::pblk* argv, ScriptCtx* c);
// One element event of up to six values.
int32_t sendEvent(qov::HostObject* sink, std::initializer_list<qov::pblk> values);
// A name and a text into an attribute bag.
int32_t addText(qov::HostObject* bag, std::string_view name, std::string_view value);
// A new AssociativeArray through the object's factory.
int32_t createBag(qov::HostObject* o, qov::HostObject** bag);

}  // namespace xob
