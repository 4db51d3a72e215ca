// The class-request routing of the entry graftpl: lengths first, then the texts without
// regard to case (wzsteqn).
#include "xob/core/route.h"

#include "frame/text.h"
#include "host/services.h"
#include "host/status.h"

namespace xob {
namespace {

// The length test comes first, so a mere prefix of a name does not match.
bool sameName(const char* text, int32_t len, std::string_view name) {
  return len == static_cast<int32_t>(name.size()) &&
         wzsteqn(text, len, name.data(), static_cast<int32_t>(name.size())) == 1;
}

// The second handler runs only after the first returned exactly 0; a positive status also ends the
// chain.
int32_t callHandler(qov::ClassHandler h, qov::ClassHandler then, qov::ClassRequest** request) {
  int32_t rc = h(request);
  if (rc != 0 || !then) return rc;
  return then(request);
}

}  // namespace

int32_t routeClassRequest(const RouteTables& t, int64_t flag, qov::ClassRequest** request) {
  if (flag == 0) return 0;
  const qov::ClassRequest* r = *request;
  const char* name = r->class_name;
  int32_t len = r->class_len;
  // A template request that matches no row is not refused here but falls through to the view and
  // image names below.
  if (sameName(r->family, r->family_len, "template"))
    for (const TemplateRoute& row : t.templates)
      if (row.handler && sameName(name, len, row.name)) return callHandler(row.handler, row.then, request);
  if (sameName(name, len, "StatGraphView")) {
    for (const ViewRoute& row : t.views)
      if (sameName(r->family, r->family_len, row.family)) {
        if (row.handler) return row.handler(request);
        // Leaving the loop leads to the scan below, which finds the family known. The request then
        // ends in the general no-class answer at the bottom, without message 580/388.
        break;  // a destination whose view is not built yet: no class of this name
      }
    bool known = false;
    for (const ViewRoute& row : t.views) known |= sameName(r->family, r->family_len, row.family);
    if (!known) {
      // This exit reports the family, so it returns before the class name substitutions are set.
      xpmlog(580, 388, r->family_len, r->family);
      return qov::kNoClass;
    }
  } else if (t.xml_view && sameName(name, len, "XmlStatGraphView")) {
    return t.xml_view(request);
  } else if (t.gen_view && sameName(name, len, "GenStatGraphView")) {
    return t.gen_view(request);
  } else if (t.image && sameName(name, len, "StatGraphImage")) {
    return t.image(request);
  }
  wrmksub(2, name, len, "GRAFTPL ", 8);
  return qov::kNoClass;
}

}  // namespace xob
