// minihost's message catalogue. A row gives a message's text with %1..%9 for its
// substitutions and, for messages written with xpmlog/xpmstr, the kinds of the variadic
// arguments that carry them: L = int32 length then text, T = text then int32 length,
// S = NUL-terminated text, I = int32, D = double.
#include "minihost/catalogue.h"

#include <algorithm>

namespace mh {
namespace {

constexpr MessageRow kMessages[] = {
    // ---- set 580: graph templates
    {580, 388, "L", "ERROR: No graph view is available for the output destination %1."},
    // ---- set 157: macro processor
    // ---- set 205: titles
    // ---- sets 228, 249, 280: graphics services
};

constexpr StatusRow kStatuses[] = {
    {0x80000803, "ERROR: Out of memory."},
    {0x8000200a, "ERROR: Translation table number is out of range."},
    {0x80008001, "ERROR: The method is not implemented by the object's class."},
    {0x80008008, "ERROR: Class %1 is not provided by module %2."},
    {0x80008026, "ERROR: The key was not found."},
    {0x803fc004, "ERROR: The operation is not supported."},
    {0x803fc009, "ERROR: No thread is available to wait on."},
    {0x80122252, "ERROR: Internal error in %1 at line %2."},
    {0x80122256, "ERROR: The value type cannot be converted."},
    {0x80fe0001, "ERROR: The host service is not provided by this host."},
};

}  // namespace

const MessageRow* findMessage(int32_t set, int32_t number) {
  for (const MessageRow& r : kMessages)
    if (r.set == set && r.number == number) return &r;
  return nullptr;
}

const char* statusText(int32_t status) {
  for (const StatusRow& r : kStatuses)
    if (static_cast<int32_t>(r.code) == status) return r.text;
  return nullptr;
}

const char* messageText(int32_t set, int32_t number) {
  const MessageRow* r = findMessage(set, number);
  return r ? r->text : nullptr;
}

}  // namespace mh
