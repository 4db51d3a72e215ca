// Records of the host's graphics system that the graph module reads: the colour value, the
// graph control block of an environment and the active substitution library of a device.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/graph_options.h"

namespace qov {

// A colour in one of the models 0 RGB, 1 CMY, 2 CMYK, 3 HLS, 4/5 HSV, 6 grey, 7 RGB bytes
// (the first three bytes of c1), 8 RGBA.
struct ColorValue {
  int32_t model;     // 0
  int32_t pad;
  double black_gen;  // 8: share of the common part of c, m, y that CMYK moves into black
  double c1, c2, c3, c4;  // 16, 24, 32, 40
};
static_assert(sizeof(ColorValue) == 48 && offsetof(ColorValue, c1) == 16 &&
              offsetof(ColorValue, c4) == 40);

// The graph control block in the task slot "__GCB_GRAPH".
struct GraphControlBlock {
  void* r0;               // 0
  void* r8;               // 8
  void* passed;           // 16: passed through unchanged
  GraphOptions* options;  // 24: the block in use, null until one is read
  void* display;          // 32: the display block of the task (null: no display manager)
  void* host;             // 40
};
static_assert(sizeof(GraphControlBlock) == 48 && offsetof(GraphControlBlock, options) == 24);

// The device record, its options record and the library record of a substitution library.
struct GraphDevice {
  int32_t colours;         // 0: number of colours; below 1 the device shows none
  int32_t table_entries;   // 4: entries of its own colour table
  int32_t mode;            // 8: 2 never substitutes unknown names
  uint8_t flags;           // 12: 0x40 message 280/71 written
  uint8_t pad[3];
};
struct GraphDeviceOptions {
  uint8_t unknown_flags;   // 0: bits 0x11: an unknown name is reported with 4, not 0
  uint8_t text_flags;      // 1: bit 0x40: RGBA texts as digits, CMYK texts as "CX" texts
  uint8_t pad[6];
};
struct ColourRemap {
  char name[16];
  char replacement[16];
  uint8_t rest[16];
};
static_assert(sizeof(ColourRemap) == 48);
struct ReportedName {
  int16_t length;
  char name[254];
  ReportedName* next;  // 256
  uint8_t rest[8];
};
static_assert(sizeof(ReportedName) == 272);
struct GraphLibMarker {
  char grey_marker;  // 'G' for a grey-scale device
};
using ColourTableLoader = int32_t (*)(GraphDeviceOptions* options, int32_t first, int32_t second,
                                      void* entries);
struct GraphDeviceFunctions {
  void* f[3];
  ColourTableLoader load_colours;  // fourth entry
};
struct GraphSubLib {
  GraphDevice* device;                 // 0
  GraphDeviceOptions* device_options;  // 8
  int32_t remap_count;                 // 16
  int32_t pad;
  ColourRemap* remaps;                 // 24
  char substitute[16];                 // 32
  char grey_marker;                    // 48
  uint8_t pad2[7];
  GraphLibMarker* marker;              // 56: carries the marker instead when set
  GraphDeviceFunctions* functions;     // 64
  GraphOptions* options;               // 72: the block in use, null until linked
  ReportedName* reported;              // 80
};
static_assert(offsetof(GraphSubLib, options) == 72 && sizeof(GraphSubLib) == 88);

// The object the entry function of the image module "QOVZIMG " returns (called with 0, 0):
// the module handle stored by the caller, flags, the open argument and three operations.
// command returns a negative status on failure; its arguments are pointers.
struct ImageLibObject;
struct ImageLibObject {
  void* module;                                            // 0: set by the caller
  int32_t flags;                                           // 8: the caller sets kImageLibLoaded
  int32_t r12;
  void* open_arg;                                          // 16
  int32_t (*open)(ImageLibObject* object, void* arg);      // 24: nonzero on failure
  void (*close)(ImageLibObject* object);                   // 32
  int32_t (*command)(ImageLibObject* object, int32_t code, int32_t argc, void** argv);  // 40
};
static_assert(sizeof(ImageLibObject) == 48 && offsetof(ImageLibObject, open) == 24);
static_assert(offsetof(ImageLibObject, close) == 32 && offsetof(ImageLibObject, command) == 40);
inline constexpr int32_t kImageLibLoaded = 0x4;
// Commands: a new image (argv: "NEW_IID", int64_t* id), select it (int64_t* id), read a file
// (name, "FORMAT=BMP"), write it (name, "FORMAT=PNG X_DPI=96 Y_DPI=96").
inline constexpr int32_t kImageNew = 3010, kImageSelect = 2020, kImageRead = 4010, kImageWrite = 4020;

}  // namespace qov
