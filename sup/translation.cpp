// The module's answers to "do built-in texts need translation": they never do. The host
// service table also names wztxdotr (graftpl asks the host); this module builds without that
// stub (cmake OWN list), so its own exported function is the only one.
#include <cstdint>

#include "sup/init.h"

extern "C" __attribute__((visibility("default"))) int32_t wztxdotr();
extern "C" __attribute__((visibility("default"))) int32_t wztxdods();

int32_t wztxdotr() { return 0; }
int32_t wztxdods() { return 0; }

namespace sup {
bool textsNeedTranslation() { return wztxdotr() != 0; }
}  // namespace sup
