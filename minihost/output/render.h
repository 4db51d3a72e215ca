// `minihost render NAME --store DIR --data FILE.csv --dest KIND --out DIR`: restores a
// compiled template, binds a CSV data set and writes DIR/NAME.xml through the graph view of
// the destination kind.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/objects.h"

namespace mh {
class Session;
int renderCommand(Session& session, const std::vector<std::string>& args);

// Tests: called with the template and the destination's output object just before the view
// is made, to change what the destination or the template answer; a negative status ends
// the render. An empty function removes the hook.
using RenderHook = std::function<int32_t(qov::HostObject* tmpl, qov::HostObject* output)>;
void setRenderHook(RenderHook hook);
}  // namespace mh
