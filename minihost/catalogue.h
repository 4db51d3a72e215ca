// Rows of minihost's message catalogue (see catalogue.cpp): the text of each (set, number) and
// the kinds of the substitution arguments its callers pass, which the message services read.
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
// The row whose text this is (the pointer wkread handed out), or null.
const MessageRow* findMessageByText(const char* text);

}  // namespace mh
