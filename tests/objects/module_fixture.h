// Module-side code that the object tests drive: fixture class handlers written the way a
// module's class handler is written, routed by the graph module's own routing function,
// plus graftpl's object-core sources compiled into the test program.
#pragma once
#include <cstdint>

#include "host/objects.h"

namespace fixture {

struct Calls {
  int base_new = 0, child_new = 0, who = 0, handler_requests = 0;
  const qov::MethodCtx* who_ctx = nullptr;
  char order[4] = {};
};
Calls& calls();

// Instance data of the fixture classes: the template base part, then one field per class.
struct FixData {
  qov::TemplateBase base;
  int32_t base_mark;   // 248
  int32_t child_mark;  // 252
};
FixData* dataOf(qov::HostObject* o);

// The entry of the fixture module: family "template", classes "FixBase" (parent
// TEMPLATE.TEMPLATE, methods 3, 10, 11, boolean 1026 bit 79), "FixChild" (parent
// TEMPLATE.FIXBASE, overrides 11), "FixOrphan" (parent NOSUCH.CLASS), "FixBadBits" (a boolean
// at bit 300) and "FixSelf" (its own parent).
int32_t entry(int64_t flag, qov::ClassRequest** request, ...);

// Binds a method of FixBase with a null handle (the bind must fail).
int32_t bindNullHandle(qov::ClassRequest* request);

}  // namespace fixture

namespace xob {
int32_t pblkToSkey(void* store, const qov::pblk* value, qov::Skey* out, int64_t message);
}
