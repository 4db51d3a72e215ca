// Rows of minihost's message catalogue (see catalogue.cpp).
#pragma once
#include <cstdint>

namespace mh {

struct MessageRow {
  int32_t set;
  int32_t number;
  const char* args;  // kinds of the variadic substitution arguments
  const char* text;
};
struct StatusRow {
  uint32_t code;
  const char* text;
};

const MessageRow* findMessage(int32_t set, int32_t number);

}  // namespace mh
