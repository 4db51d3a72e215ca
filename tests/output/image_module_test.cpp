// The image module "QOVZIMG " reading files it must refuse: a damaged BMP header gets the
// module's status, never a read outside the file or an undefined step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/graphics.h"
#include "host/services.h"
#include "minihost/graphics/image_module.h"
#include "minihost/session.h"

namespace {

#define HOST(name) \
  (reinterpret_cast<hs_type_##name*>(mh::Session::current().slots().get(hs_vec_##name, hs_slot_##name)))

// A 1x1 24-bit BMP of the given height field.
std::string bmp(uint32_t height) {
  std::string b = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0};
  for (int i = 0; i < 4; ++i) b += static_cast<char>(height >> (8 * i));
  b += std::string({1, 0, 24, 0});
  b += std::string(24, '\0');
  b += std::string({'\xff', '\xff', '\xff', 0});
  return b;
}

TEST(ImageModule, DamagedBmpHeightsAreRefused) {
  mh::Session session;
  const std::string file = testing::TempDir() + "/image_module_" + std::to_string(getpid()) + ".bmp";
  void* module = nullptr;
  void* entry = nullptr;
  ASSERT_EQ(HOST(wiloadv)("QOVZIMG ", 0, 0, 0, 0, &module), 0);
  ASSERT_EQ(HOST(viidb2g)(module, &entry), 0);
  auto* lib = reinterpret_cast<qov::ImageLibObject* (*)(int64_t, int64_t)>(entry)(0, 0);
  ASSERT_NE(lib, nullptr);
  lib->module = module;
  ASSERT_EQ(lib->open(lib, nullptr), 0);
  const struct {
    uint32_t height;
    int32_t status;
  } kCases[] = {
      {1, 0},                         // bottom-up
      {0xffffffff, 0},                // -1: top-down
      {0, mh::kImageDamaged},
      {0x80000000, mh::kImageDamaged},  // the most negative height has no top-down size
  };
  for (const auto& c : kCases) {
    std::ofstream(file, std::ios::binary) << bmp(c.height);
    int64_t id = 0;
    void* args_new[] = {const_cast<char*>("IMG"), &id};
    void* args_select[] = {&id};
    void* args_read[] = {const_cast<char*>(file.c_str()), const_cast<char*>("")};
    ASSERT_EQ(lib->command(lib, qov::kImageNew, 2, args_new), 0);
    ASSERT_EQ(lib->command(lib, qov::kImageSelect, 1, args_select), 0);
    EXPECT_EQ(lib->command(lib, qov::kImageRead, 2, args_read), c.status) << std::hex << c.height;
  }
  lib->close(lib);
  HOST(widelet)(module);
  std::filesystem::remove(file);
}

}  // namespace
