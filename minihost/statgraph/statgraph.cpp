// statgraph: the stand-in of the external rendering program. It checks its command line
// (every option known and given a value, every file absolute), then writes a W x H PNG
// (-outtype image) or a JSON description (-outtype json) to the output file. When the
// resource directory holds a file "sidecars", it also writes OUTFILE-NAME.args there: its
// arguments and the three environment values it is given. A file "exit-status" there makes
// it end with that status after writing its output (to test a program that fails late).
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr, "statgraph: %s\n", why.c_str());
  return 2;
}

bool writePng(const std::string& path, int w, int h, int dpi) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (dpi > 0) {
    auto ppm = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      unsigned char v = frame ? 0 : 255;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool isFile(const std::string& p) {
  std::ifstream in(p);
  return in.good();
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kOptions[] = {"-infile", "-outfile", "-outtype", "-width", "-height",
                                         "-dpi", "-locale", "-resourceloc", "-fontsloc"};
  std::map<std::string, std::string> v;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    bool known = false;
    for (const char* o : kOptions) known = known || a == o;
    if (!known) return usage("unknown argument " + a);
    if (i + 1 >= argc) return usage(a + " needs a value");
    v[a] = argv[i + 1];
  }
  for (const char* o : {"-infile", "-outfile", "-outtype", "-width", "-height"})
    if (!v.count(o)) return usage(std::string(o) + " is required");
  for (const char* o : {"-infile", "-outfile", "-resourceloc"})
    if (v.count(o) && (v[o].empty() || v[o][0] != '/')) return usage(std::string(o) + " needs an absolute path");
  const int w = std::atoi(v["-width"].c_str()), h = std::atoi(v["-height"].c_str());
  const int dpi = v.count("-dpi") ? std::atoi(v["-dpi"].c_str()) : 96;
  if (w <= 0 || h <= 0 || w > 32768 || h > 32768) return usage("bad size " + v["-width"] + "x" + v["-height"]);
  if (!isFile(v["-infile"])) return usage("no input file " + v["-infile"]);
  const std::string type = v["-outtype"];
  if (type == "image") {
    if (!writePng(v["-outfile"], w, h, dpi)) return usage("cannot write " + v["-outfile"]);
  } else if (type == "json") {
    std::ofstream out(v["-outfile"]);
    out << "{\"width\": " << w << ", \"height\": " << h << ", \"dpi\": " << dpi << "}\n";
    if (!out) return usage("cannot write " + v["-outfile"]);
  } else {
    return usage("unknown output type " + type);
  }
  const std::string r = v.count("-resourceloc") ? v["-resourceloc"] : std::string();
  if (!r.empty() && isFile(r + "/sidecars")) {
    std::string name = v["-outfile"].substr(v["-outfile"].rfind('/') + 1);
    std::ofstream side(r + "/" + name + ".args");
    for (int i = 1; i < argc; ++i) side << argv[i] << (i + 1 < argc ? " " : "\n");
    for (const char* e : {"EGL_DRIVERS_PATH", "MAGICK_FONT_PATH", "DISPLAY"}) {
      const char* val = std::getenv(e);
      side << e << (val ? "=" + std::string(val) : std::string(" unset")) << "\n";
    }
    for (char** e = ::environ; *e; ++e) side << "env " << *e << "\n";
  }
  if (!r.empty() && isFile(r + "/exit-status")) {
    std::ifstream in(r + "/exit-status");
    int code = 0;
    in >> code;
    return code;
  }
  return 0;
}
