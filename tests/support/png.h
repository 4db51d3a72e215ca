// Readers of the PNG files the render tests check: header words, RGB pixels and the count of
// the renderer's point colour.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qovtest {

// The big-endian 32-bit word at byte at of d.
inline uint32_t be32(const std::string& d, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

// RGB pixels of a PNG, with its size; false when it cannot be read.
inline bool readPng(const std::string& path, std::vector<unsigned char>* px, uint32_t* w, uint32_t* h) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGB;
  px->resize(PNG_IMAGE_SIZE(img));
  *w = img.width;
  *h = img.height;
  return png_image_finish_read(&img, nullptr, px->data(), 0, nullptr) != 0;
}

// Pixels of the renderer's point colour (pure blue); -1 when the PNG cannot be read.
inline int bluePixels(const std::string& path) {
  std::vector<unsigned char> px;
  uint32_t w = 0, h = 0;
  if (!readPng(path, &px, &w, &h)) return -1;
  int n = 0;
  for (size_t i = 0; i + 2 < px.size(); i += 3) n += px[i] == 0 && px[i + 1] == 0 && px[i + 2] == 255;
  return n;
}

}  // namespace qovtest
