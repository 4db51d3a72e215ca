// An image file as the graph image object hands it to the image module "QOVZIMG ": the
// module loaded through wiloadv and viidb2g, a new image, the BMP or PNG read (4010) and,
// when it reads, the write (4020) as PNG with its DPI.
#include "fuzz/fuzz_common.h"
#include "host/graphics.h"
#include "host/services.h"

#define HOST(name) \
  (reinterpret_cast<hs_type_##name*>(mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in = fz::writeInput("image.in", data, size);
  std::string out = fz::privateDir() + "/image.out";
  fz::OneSession one;
  void* module = nullptr;
  void* entry = nullptr;
  if (HOST(wiloadv)("QOVZIMG ", 0, 0, 0, 0, &module) != 0 || HOST(viidb2g)(module, &entry) != 0) std::abort();
  auto* lib = reinterpret_cast<qov::ImageLibObject* (*)(int64_t, int64_t)>(entry)(0, 0);
  if (!lib) std::abort();
  lib->module = module;
  if (lib->open(lib, nullptr) == 0) {
    int64_t id = 0;
    void* args_new[] = {const_cast<char*>("IMG"), &id};
    void* args_select[] = {&id};
    void* args_read[] = {in.data(), const_cast<char*>("")};
    void* args_write[] = {out.data(), const_cast<char*>("FORMAT=PNG X_DPI=96")};
    if (lib->command(lib, qov::kImageNew, 2, args_new) == 0 && lib->command(lib, qov::kImageSelect, 1, args_select) == 0 &&
        lib->command(lib, qov::kImageRead, 2, args_read) == 0)
      lib->command(lib, qov::kImageWrite, 2, args_write);
  }
  lib->close(lib);
  HOST(widelet)(module);
  return 0;
}
