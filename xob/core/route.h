// Routing of a class request by family and class name to the class handler that defines
// the class. The tables are parameters, so the entry passes the module's own and tests
// pass fixture handlers. A null handler is a class not served: it matches nothing.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "host/objects.h"

namespace xob {

struct TemplateRoute {
  std::string_view name;
  qov::ClassHandler handler;
  qov::ClassHandler then;  // called after handler returned 0 (StatGraph's grammar methods)
};
struct ViewRoute {
  std::string_view family;
  qov::ClassHandler handler;
};
struct RouteTables {
  std::span<const TemplateRoute> templates;  // family "template" only
  std::span<const ViewRoute> views;          // "StatGraphView", chosen by family
  qov::ClassHandler xml_view;                // "XmlStatGraphView", any family
  qov::ClassHandler gen_view;                // "GenStatGraphView", any family
  qov::ClassHandler image;                   // "StatGraphImage", any family
};

// The entry's algorithm: flag 0 returns 0 at once; a match returns its handler's status; a
// "StatGraphView" for a family without a view writes 580/388 and returns kNoClass; no
// match sets the substitutions (class name, "GRAFTPL ") and returns kNoClass.
int32_t routeClassRequest(const RouteTables& tables, int64_t flag, qov::ClassRequest** request);

}  // namespace xob
