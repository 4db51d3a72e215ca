// The graph module's text readers as the host calls them: colour texts in every colour model
// (ggcolor with each flag, getcolor, ggc2rgb), hexadecimal (gdcvhex) and base64 (decode_base64)
// texts, and a graph options block holding saved bytes (its private copy, localgzcom).
// The first byte chooses the reader and its flag; the rest is the text.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "host/graph_options.h"
#include "host/graphics.h"
#include "host/services.h"
#include "minihost/loader.h"

#define HOST(name) \
  (reinterpret_cast<hs_type_##name*>(mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

namespace {

template <typename F>
F* fn(const char* name) {
  // Loading binds the module to the current session (the load itself is done once).
  std::string error;
  mh::LoadedModule* module = mh::loadModule("graftpl", &error);
  if (!module) std::abort();
  void* p = mh::moduleSymbol(*module, name);
  if (!p) std::abort();
  return reinterpret_cast<F*>(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t op = data[0];
  std::vector<char> text(data + 1, data + size);  // exactly the text: a read past it is reported
  int32_t length = static_cast<int32_t>(text.size());
  fz::OneSession one;
  qov::EnvCtx* env = one.session.gcb()->current_task->env;
  qov::ColorValue v{};
  switch (op % 6) {
    case 0:
      fn<int32_t(const char*, int32_t, qov::ColorValue*, int32_t)>("ggcolor")(text.data(), length, &v, (op >> 3) & 3);
      break;
    case 1:
      fn<int32_t(const char*, int32_t, qov::ColorValue*)>("getcolor")(text.data(), length, &v);
      break;
    case 2: {
      HOST(ggcbini)(env, 2);
      char out[16];
      fn<void(char*, int32_t, char*)>("ggc2rgb")(text.data(), length, out);
      break;
    }
    case 3:
      fn<uint32_t(char*, int32_t)>("gdcvhex")(text.data(), length);
      break;
    case 4: {
      // An output area of the size the text needs, or a smaller one the first byte gives.
      std::vector<unsigned char> out(text.size() * 3 / 4 + 3);
      int64_t room = (op & 0x80) ? static_cast<int64_t>(out.size()) : std::min<int64_t>(out.size(), op >> 3);
      int64_t got = 0;
      fn<int32_t(const char*, int64_t, unsigned char*, int64_t, int64_t*)>("decode_base64")(
          text.data(), static_cast<int64_t>(text.size()), out.data(), room, &got);
      break;
    }
    case 5: {
      HOST(ggcbini)(env, 2);
      auto* g = fn<qov::GraphOptions*(qov::GraphSubLib*, qov::EnvCtx*)>("ggzge_t")(nullptr, nullptr);
      if (!g) break;
      if (!text.empty()) std::memcpy(g->bytes, text.data(), std::min(text.size(), sizeof g->bytes));
      for (uint16_t off : qov::kGraphOptionParts) qov::goptSet<void*>(g, off, nullptr);
      fn<qov::GraphOptions*()>("localgzcom")();  // the copy is the session pool's
      break;
    }
  }
  return 0;
}
