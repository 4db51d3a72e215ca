// The host side of scanner initialisation: bootprep bound once per session and run for
// every environment, and the services its initialisers call (task slots, work objects,
// scanner resources, the supervisor queue reset, the title and footnote store).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gcb.h"

namespace mh {

class Environment;

struct WorkObject {
  int32_t kind, mode, size;
};

// What the services of this family keep for the current session.
struct InitHost {
  bool bound = false;                            // bootprep's table registered
  std::map<std::string, int64_t> task_slots;     // slots every task has (yytngl)
  std::map<void*, std::unique_ptr<WorkObject>> work_objects;  // open (xzpopen/xzpclos)
  std::vector<int32_t> spool_resets;             // the SPOOL value of each yhqrst
  std::vector<int32_t> resources;                // kinds registered with ytrtreg
  int ytrakin_calls = 0;
  int ytdset_calls = 0;
  std::string default_title;                     // the title store's default title (ggtfdst)
  int title_writes = 0;
};

// The state of the current session (made on first use, dropped with the session).
InitHost& initHost();

// Binds bootprep and registers its table, once per session. 0 or a status (*error set).
int32_t bindBootprep(std::string* error);
// Gives env a title cache (minihost gives one to the root).
void attachTitleCache(Environment& env);

}  // namespace mh
