// `minihost render NAME --store DIR --data FILE.csv --dest KIND --out DIR`: restores a
// compiled template, binds a CSV data set and writes DIR/NAME.xml through the graph view of
// the destination kind.
#pragma once
#include <string>
#include <vector>

namespace mh {
class Session;
int renderCommand(Session& session, const std::vector<std::string>& args);
}  // namespace mh
