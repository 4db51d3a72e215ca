// The cipher extension's live records, for tests that check nothing is left.
#pragma once
#include <cstdint>

namespace mh {

struct CipherCounts {
  int64_t extensions, objects, journals;
};
CipherCounts cipherCounts();

}  // namespace mh
