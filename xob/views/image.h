// The graph image object YRD.STATGRAPHIMAGE: its instance data and class handler.
#pragma once
#include <cstdint>

#include "host/objects.h"
#include "host/output.h"

namespace xob::views {

struct StatGraphImageData {
  qov::OutputContext* octx;  // 0: kept by YRD.YRD
  double dpi;                // 8: A_DPI
  int32_t width;             // 16: A_WIDTHPX (0: 640)
  int32_t height;            // 20: A_HEIGHTPX (0: 480)
  double scale;              // 24: A_SCALE
  qov::HostObject* output;   // 32: A_OUTOBJ, where vector images go
};
static_assert(sizeof(StatGraphImageData) == 40 && offsetof(StatGraphImageData, output) == 32);

// Image type codes of the vector insertion (A_KIND).
int32_t imageTypeCode(const char* type, int32_t length);
// The image module's output format text for an image type at a DPI ("FORMAT=JFIF X_DPI=150
// Y_DPI=150"); out holds 64 bytes.
void outputFormatText(const char* type, int32_t length, double dpi, char* out);

// Renderer component lists: A for a renderer name ending in "2", else B.
inline constexpr const char* kComponentListA = "qovrender-a.list";
inline constexpr const char* kComponentListB = "qovrender-b.list";

}  // namespace xob::views

int32_t stgimg(qov::ClassRequest** request);
