// The host module "QOVZIMG " (image conversion), loaded in process through wiloadv and
// viidb2g and released with widelet: its entry returns an ImageLibObject whose commands make
// and select an image, read the renderer's BMP (24/32-bit) or PNG after checking its
// signature, and write it as PNG (pHYs from X_DPI), JFIF (density) or BMP. zlnammk names the
// file an image goes to.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/graphics.h"
#include "host/status.h"
#include "minihost/failcall.h"
#include "minihost/files/filerefs.h"
#include "minihost/graphics/image_module.h"
#include "minihost/slots.h"

namespace mh {
namespace {

// Converts images between files through a table of function pointers. A caller gets a module from
// wiloadv, its entry from viidb2g and an object from the entry, then sends commands: make an
// image, select it, read a file into it, write it out. Pixels pass through one form, top-down RGB
// rows without padding, so each reader converts to it and each writer from it. Static switches, a
// call log and an object count let tests force failures and see what was asked.
constexpr int32_t kMaxSide = 32768;

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top-down, 3 bytes a pixel
};

// Owns the images of one object. current points into the map, whose nodes keep their addresses
// when others are added, so making an image does not upset the selection. Ids start at 1.
struct Library {
  qov::ImageLibObject head{};
  std::map<int64_t, Image> images;
  int64_t next_id = 1;
  Image* current = nullptr;
};
// Callers hold a pointer to head, and libCommand and libClose cast it back to Library; that works
// only while head is the first member.
static_assert(offsetof(Library, head) == 0);

struct HostModule {
  std::string name;
};

bool g_available = true;
bool g_open_fails = false;
std::vector<ImageModuleCall> g_calls;
int64_t g_open_objects = 0;

// The top byte is widened to unsigned before the shift, since a value of 128 or more moved up 24
// bits does not fit a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A file that cannot be opened gives an empty vector, as an empty file does; the read command then
// answers kImageDamaged for both.
std::vector<uint8_t> readAll(const char* path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

// An uncompressed 24- or 32-bit BMP (BI_RGB, or BI_BITFIELDS with the usual masks).
int32_t readBmp(const std::vector<uint8_t>& d, Image* img) {
  // 54 bytes are the file header and the smallest info header accepted, so the fixed offsets read
  // below lie inside the data.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return kImageDamaged;
  uint32_t offset = le32(&d[10]), header = le32(&d[14]);
  if (header < 40) return kImageDamaged;
  int32_t w = static_cast<int32_t>(le32(&d[18])), h = static_cast<int32_t>(le32(&d[22]));
  uint16_t bits = le16(&d[28]);
  uint32_t compression = le32(&d[30]);
  if ((bits != 24 && bits != 32) || (compression != 0 && !(compression == 3 && bits == 32))) return kImageFormat;
  // A negative height is a top-down image; the most negative one has no positive height.
  if (h == INT32_MIN) return kImageDamaged;
  bool top_down = h < 0;
  if (top_down) h = -h;
  if (w <= 0 || h <= 0) return kImageDamaged;
  if (w > kMaxSide || h > kMaxSide) return kImageTooLarge;
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to 12 bytes. The
  // 64-bit type matters, as 32768 rows of 32768 pixels at 32 bits make 2^32 bytes, which would
  // wrap to 0 in 32 bits.
  const uint64_t stride = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap; after this line each row read
  // lies inside d.
  if (offset > d.size() || stride * static_cast<uint64_t>(h) > d.size() - offset) return kImageDamaged;
  img->width = w;
  img->height = h;
  img->rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  const int bpp = bits / 8;
  for (int32_t y = 0; y < h; ++y) {
    // A bottom-up file stores its last row first: with h = 3, output row 0 comes from stored row
    // 2.
    const uint8_t* row = &d[offset + stride * static_cast<uint64_t>(top_down ? y : h - 1 - y)];
    uint8_t* out = &img->rgb[static_cast<size_t>(y) * w * 3];
    for (int32_t x = 0; x < w; ++x) {
      // The file holds blue, green, red; a fourth byte in 32-bit pixels is skipped.
      out[3 * x] = row[bpp * x + 2];
      out[3 * x + 1] = row[bpp * x + 1];
      out[3 * x + 2] = row[bpp * x];
    }
  }
  return 0;
}

int32_t readPng(const char* path, Image* img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path)) return kImageDamaged;
  // Only the header has been read so far, so an oversized image is refused before its pixel buffer
  // is allocated.
  if (p.width > static_cast<uint32_t>(kMaxSide) || p.height > static_cast<uint32_t>(kMaxSide)) {
    png_image_free(&p);
    return kImageTooLarge;
  }
  // The format must be set before PNG_IMAGE_SIZE, which works out the buffer size from it.
  p.format = PNG_FORMAT_RGB;
  img->width = static_cast<int32_t>(p.width);
  img->height = static_cast<int32_t>(p.height);
  img->rgb.assign(PNG_IMAGE_SIZE(p), 0);
  // The stride of 0 asks for rows without padding, as Image needs. With no background given,
  // transparent pixels are blended onto the buffer, whose zeros make it black.
  if (!png_image_finish_read(&p, nullptr, img->rgb.data(), 0, nullptr)) {
    png_image_free(&p);
    return kImageDamaged;
  }
  return 0;
}

// "FORMAT=NAME KEY=VALUE ..." into the format name and the value of key (or -1).
std::string formatName(std::string_view spec) {
  if (!spec.starts_with("FORMAT=")) return {};
  spec.remove_prefix(7);
  // "FORMAT=PNG X_DPI=300" gives "PNG"; with no blank, find returns npos and the whole rest is the
  // name.
  return std::string(spec.substr(0, spec.find(' ')));
}
int32_t formatNumber(std::string_view spec, std::string_view key) {
  // The leading blank keeps a key from matching the tail of a longer one. For X_DPI in "FORMAT=PNG
  // X_DPI=300" atoi starts at "300" and stops at the first character that is not a digit.
  std::string k = " " + std::string(key) + "=";
  size_t at = spec.find(k);
  if (at == std::string_view::npos) return -1;
  return std::atoi(std::string(spec.substr(at + k.size())).c_str());
}

int32_t writePng(const Image& img, const char* path, int32_t dpi) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return kImageWrite;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, so later failures land in this branch
  // too. The null tests come first because png_jmpbuf needs a valid png. The partly written file
  // is removed.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path);
    return kImageWrite;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<uint32_t>(img.width), static_cast<uint32_t>(img.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi > 0) {
    // PNG wants pixels per metre: 300 dpi / 0.0254 is 11811.02, stored as 11811. A missing X_DPI
    // arrives as -1 and writes no pHYs.
    auto ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int32_t y = 0; y < img.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&img.rgb[static_cast<size_t>(y) * img.width * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at the close, so a failed close counts as a failed
  // write.
  return std::fclose(f) == 0 ? 0 : kImageWrite;
}

// mgr must stay first: jpegFail casts the library's error pointer back to JpegError to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// libjpeg's own error_exit ends the process; an error handler must not return, so this one jumps
// to the setjmp in writeJpeg.
void jpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }

int32_t writeJpeg(const Image& img, const char* path, int32_t dpi) {
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return kImageWrite;
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  // Set before jpeg_create_compress so that its errors are caught as well; c is zeroed, which lets
  // jpeg_destroy_compress run on an object not yet built.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    std::fclose(f);
    std::remove(path);
    return kImageWrite;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // Needs in_color_space already set, and resets the density fields, so the density has to be
  // filled in after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  c.write_JFIF_header = TRUE;
  if (dpi > 0) {
    c.density_unit = 1;
    c.X_density = c.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&img.rgb[static_cast<size_t>(c.next_scanline) * img.width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0 ? 0 : kImageWrite;
}

int32_t writeBmp(const Image& img, const char* path) {
  const uint32_t stride = static_cast<uint32_t>((img.width * 3 + 3) / 4 * 4);
  // Fits 32 bits at the largest side: 32768 pixels give a stride of 98304, and 32768 such rows are
  // 3221225472 bytes.
  const uint32_t size = 54 + stride * static_cast<uint32_t>(img.height);
  std::vector<uint8_t> d(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  d[0] = 'B';
  d[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(img.width));
  // The height is positive, which marks the rows as bottom-up; the loop below therefore starts
  // from the image's last row.
  put32(22, static_cast<uint32_t>(img.height));
  d[26] = 1;
  d[28] = 24;
  put32(34, stride * static_cast<uint32_t>(img.height));
  for (int32_t y = 0; y < img.height; ++y) {
    const uint8_t* in = &img.rgb[static_cast<size_t>(img.height - 1 - y) * img.width * 3];
    uint8_t* out = &d[54 + static_cast<size_t>(y) * stride];
    for (int32_t x = 0; x < img.width; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return kImageWrite;
  bool ok = std::fwrite(d.data(), 1, d.size(), f) == d.size();
  // fclose stands first so that the file is closed even after a short write.
  return std::fclose(f) == 0 && ok ? 0 : kImageWrite;
}

int32_t libOpen(qov::ImageLibObject*, void*) {
  if (failCallHere() || g_open_fails) return 1;
  return 0;
}

// Deletes through Library, not the head, so that the images are freed with it. Each object from
// imageEntry needs one call here, whatever its open returned.
void libClose(qov::ImageLibObject* o) {
  if (!o) return;
  --g_open_objects;
  delete reinterpret_cast<Library*>(o);
}

int32_t libCommand(qov::ImageLibObject* o, int32_t code, int32_t argc, void** argv) {
  auto* lib = reinterpret_cast<Library*>(o);
  if (!lib || argc < 1 || !argv) return kImageArguments;
  if (failCallHere()) return kFailCall;
  ImageModuleCall call{code, {}};
  for (int32_t i = 0; i < argc; ++i)
    if (!(code == qov::kImageNew && i == 1) && !(code == qov::kImageSelect))
      call.texts.emplace_back(argv[i] ? static_cast<const char*>(argv[i]) : "");
  g_calls.push_back(call);
  switch (code) {
    case qov::kImageNew: {
      if (argc < 2 || !argv[1]) return kImageArguments;
      int64_t id = lib->next_id++;
      // The new image is empty and not selected; the caller must select it by the id before
      // reading or writing.
      lib->images[id] = Image{};
      *static_cast<int64_t*>(argv[1]) = id;
      return 0;
    }
    case qov::kImageSelect: {
      auto it = lib->images.find(*static_cast<int64_t*>(argv[0]));
      if (it == lib->images.end()) return kImageArguments;
      lib->current = &it->second;
      return 0;
    }
    case qov::kImageRead: {
      if (!lib->current || argc < 2) return kImageArguments;
      const char* path = static_cast<const char*>(argv[0]);
      std::vector<uint8_t> d = readAll(path);
      static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
      // The file's first bytes choose the reader; its name plays no part.
      if (d.size() >= 8 && std::memcmp(d.data(), kPng, 8) == 0) return readPng(path, lib->current);
      if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return readBmp(d, lib->current);
      return kImageDamaged;
    }
    case qov::kImageWrite: {
      // An image that was made but never read has no pixels and is refused here.
      if (!lib->current || lib->current->rgb.empty() || argc < 2) return kImageArguments;
      const char* path = static_cast<const char*>(argv[0]);
      const std::string_view spec = static_cast<const char*>(argv[1]);
      const std::string name = formatName(spec);
      if (name == "PNG") return writePng(*lib->current, path, formatNumber(spec, "X_DPI"));
      if (name == "JFIF") return writeJpeg(*lib->current, path, formatNumber(spec, "X_DPI"));
      if (name == "BMP") return writeBmp(*lib->current, path);
      return kImageFormat;
    }
    default:
      return kImageArguments;
  }
}

// The module's entry, as viidb2g gives it: (0, 0) -> a new ImageLibObject.
qov::ImageLibObject* imageEntry(int64_t, int64_t) {
  auto* lib = new Library;
  lib->head.open = libOpen;
  lib->head.close = libClose;
  lib->head.command = libCommand;
  // Counted when made, before open is called, so an object whose open fails still counts until it
  // is closed.
  ++g_open_objects;
  return &lib->head;
}

std::string g_named;

}  // namespace

void setImageModuleAvailable(bool on) { g_available = on; }
void setImageOpenFails(bool on) { g_open_fails = on; }
const std::vector<ImageModuleCall>& imageModuleCalls() { return g_calls; }
void clearImageModuleCalls() { g_calls.clear(); }
int64_t openImageObjects() { return g_open_objects; }

int32_t wiloadv(const char* name, int32_t, int32_t, int32_t, int32_t, void** module) {
  if (!module) return kImageArguments;
  *module = nullptr;
  if (failCallHere()) return kFailCall;
  // The name is compared over 8 characters with its trailing blank: "QOVZIMG" ended after 7 does
  // not match, while anything past the eighth is ignored.
  if (!name || std::string_view(name, strnlen(name, 8)) != "QOVZIMG " || !g_available) return kNoHostModule;
  *module = new HostModule{"QOVZIMG "};
  return 0;
}

int32_t viidb2g(void* module, void** entry) {
  if (!module || !entry) return kImageArguments;
  *entry = nullptr;
  if (failCallHere()) return kFailCall;
  *entry = reinterpret_cast<void*>(&imageEntry);
  return 0;
}

int32_t widelet(void* module) {
  delete static_cast<HostModule*>(module);
  return 0;
}

// The output name of an image: the path of an assigned fileref named by *name's first 8
// characters, else *name itself.
int32_t zlnammk(void*, qov::MemoryPool*, int32_t, int32_t, const char** name, char* out) {
  if (!name || !*name) return kImageArguments;
  if (out) std::memset(out, 0, 8);
  // A name longer than 8 characters is left as it is, even if its first 8 match a fileref.
  if (const Fileref* f = findFileref(std::string_view(*name, strnlen(*name, 8))); f && std::strlen(*name) <= 8) {
    // The path is copied to static storage so that *name outlives this call; the next name
    // resolved through a fileref overwrites it.
    g_named = f->path;
    *name = g_named.c_str();
  }
  return 0;
}

namespace {
const Provider provideImageModule([](SlotTable& t) {
  MH_PROVIDE(t, wiloadv);
  MH_PROVIDE(t, viidb2g);
  MH_PROVIDE(t, widelet);
  MH_PROVIDE(t, zlnammk);
});
}  // namespace

}  // namespace mh
