// Records of the output delivery subsystem that the graph views read: the variable records of
// a data object, the graphics options and output context of a destination, and the host part
// of a view's instance data (YRD.VIEW). minihost fills them; the views only read them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/objects.h"
#include "host/style.h"

namespace qov {

// Column types of a variable record.
enum : int16_t {
  kVarChar = 1,
  kVarInt16 = 2,
  kVarInt32 = 3,
  kVarInt64 = 4,
  kVarDouble = 5,
  kVarCharAlt = 6,
  kVarCharWide = 20,
  kVarSkey = 66,
};

// One column of a data object; the data object's attribute 331 is the first of the chain,
// 330 their count.
struct VariableRecord {
  VariableRecord* next;   // 0
  Skey name;              // 8
  Skey label;             // 16: may be null
  Skey format;            // 24: may be null
  int16_t type;           // 32: kVar*
  int16_t r34;
  int32_t length;         // 36: bytes of the value in a row
  int32_t decimals;       // 40: the format's decimals code
  int32_t format_width;   // 44: -1 without a format
  HostObject* props;      // 48: the property table (a symbol table; ___NOBS___ and sources)
  int32_t offset;         // 56: the value's offset in a data row
  int32_t dataset;        // 60: the host's data-set number
  void* column_entry;     // 64: the column's entry handed to scriptOut (its property table)
};
static_assert(sizeof(VariableRecord) == 72);
static_assert(offsetof(VariableRecord, name) == 8 && offsetof(VariableRecord, label) == 16);
static_assert(offsetof(VariableRecord, format) == 24 && offsetof(VariableRecord, type) == 32);
static_assert(offsetof(VariableRecord, length) == 36 && offsetof(VariableRecord, decimals) == 40);
static_assert(offsetof(VariableRecord, format_width) == 44 && offsetof(VariableRecord, props) == 48);
static_assert(offsetof(VariableRecord, offset) == 56 && offsetof(VariableRecord, dataset) == 60);
static_assert(offsetof(VariableRecord, column_entry) == 64);

// Graphics options of an output context. Every field a view reads; an unset number is negative.
struct GraphicsOptions {
  int16_t outputfmt_len;      // 0: OUTPUTFMT ("STATIC", "STATICMAP", "PNG", ...)
  int16_t r2;
  int32_t flags;              // 4: bit 6 turns the timing lines on
  const char* outputfmt;      // 8
  int16_t imagename_len;      // 16: IMAGENAME
  int16_t r18;
  int32_t grf;                // 20: "grf" flag
  const char* imagename;      // 24
  int32_t short_ext;          // 32: short-extension flag
  int32_t imagemap;           // 36: IMAGEMAP count (> 0: an image map is wanted)
  HostObject* name_counters;  // 40: image-name counter table (AssociativeArray), may be null
  SizeRecord height;          // 48: HEIGHT (value below 0: unset)
  SizeRecord width;           // 64: WIDTH
  int32_t scaling;            // 80: nonzero: compute the gap scaling factor
  int32_t external_renderer;  // 84: nonzero: every graph is drawn by the external renderer
  double dpi;                 // 88: DPI (0 or less: unset)
  // The graph-wide options of the root element (negative: not given).
  int32_t antialias;          // 96: 1 off, 2 on
  int32_t border;             // 100: 0 no, positive yes
  int32_t scalemarkers;       // 104: 0 no, positive yes
  int32_t r108;
  struct Text {
    int16_t len;              // 0 or less: not given
    int16_t r2[3];
    const char* text;
  } drilltarget, attrpriority, labelplacement;  // 112, 128, 144
  // imagemaplimit, labelinglimit, antialiaslimit, maxlegendarea, groupmax, discretemax,
  // dataskinmax, panelcellmax
  int32_t limits[8];          // 160
  int32_t suppress_client_msg;  // 192: 1 suppresses the client's messages
  int32_t pages;              // 196: page count; -99: the renderer is to be asked
};
static_assert(sizeof(GraphicsOptions) == 200 && offsetof(GraphicsOptions, pages) == 196);
static_assert(offsetof(GraphicsOptions, antialias) == 96 && offsetof(GraphicsOptions, drilltarget) == 112);
static_assert(offsetof(GraphicsOptions, labelplacement) == 144 && offsetof(GraphicsOptions, limits) == 160);
static_assert(offsetof(GraphicsOptions, suppress_client_msg) == 192);
static_assert(offsetof(GraphicsOptions, flags) == 4 && offsetof(GraphicsOptions, outputfmt) == 8);
static_assert(offsetof(GraphicsOptions, imagename_len) == 16 && offsetof(GraphicsOptions, grf) == 20);
static_assert(offsetof(GraphicsOptions, imagename) == 24 && offsetof(GraphicsOptions, short_ext) == 32);
static_assert(offsetof(GraphicsOptions, imagemap) == 36 && offsetof(GraphicsOptions, name_counters) == 40);
static_assert(offsetof(GraphicsOptions, height) == 48 && offsetof(GraphicsOptions, width) == 64);
static_assert(offsetof(GraphicsOptions, scaling) == 80 && offsetof(GraphicsOptions, external_renderer) == 84);
static_assert(offsetof(GraphicsOptions, dpi) == 88);

inline constexpr int32_t kGraphicsTiming = 0x40;      // GraphicsOptions::flags
inline constexpr int32_t kOutputCanUseJava = 0x4000;  // OutputContext::flags
inline constexpr int32_t kLoaderAsked = 0x1, kLoaderReady = 0x2;  // OutputContext::loader_flags

// The output context of a destination.
struct OutputContext {
  int32_t flags;                 // 0: kOutputCanUseJava
  int32_t loader_flags;          // 4: kLoaderAsked, kLoaderReady
  GraphicsOptions* gopts;        // 8
  void* jvm;                     // 16: the JavaVM of the context
  void* jnienv;                  // 24: the JNIEnv of the current thread
  HostObject* owner;             // 32: the output subsystem's owner context (yrdtini)
};
static_assert(sizeof(OutputContext) == 40);
static_assert(offsetof(OutputContext, loader_flags) == 4 && offsetof(OutputContext, gopts) == 8);
static_assert(offsetof(OutputContext, jvm) == 16 && offsetof(OutputContext, jnienv) == 24);
static_assert(offsetof(OutputContext, owner) == 32);

// The host part of a graph view's instance data, filled when the view is made: YRD.YRD's
// word (the output context), then YRD.VIEW's fields. The view's own fields follow it.
struct ViewHostPart {
  OutputContext* yrd_octx;   // 0: YRD.YRD's part
  uint32_t* trace;           // 8: the trace word (bit 0: "Entered."/"Exited.")
  OutputContext* octx;       // 16
  HostObject* data;          // 24: the data object (311, 330, 331, 335)
  HostObject* tmpl;          // 32: the restored StatGraph
  HostObject* strings;       // 40: the string store of the output
  HostObject* output;        // 48: the output (destination) object
  HostObject* item;          // 56: the output item (138 base name, 296 item text)
  HostObject* style;         // 64: the style sheet
  void** extra;              // 72: extra entry appended to scriptOut's records, may be null
  void* listing;             // 80: the listing field
};
static_assert(sizeof(ViewHostPart) == 88);
static_assert(offsetof(ViewHostPart, trace) == 8 && offsetof(ViewHostPart, octx) == 16);
static_assert(offsetof(ViewHostPart, data) == 24 && offsetof(ViewHostPart, tmpl) == 32);
static_assert(offsetof(ViewHostPart, strings) == 40 && offsetof(ViewHostPart, output) == 48);
static_assert(offsetof(ViewHostPart, item) == 56 && offsetof(ViewHostPart, style) == 64);
static_assert(offsetof(ViewHostPart, extra) == 72 && offsetof(ViewHostPart, listing) == 80);

// Missing numeric values: the top 16 bits all ones, the byte below them the code.
inline constexpr int8_t kMissingDot = -2, kMissingUnderscore = -1;

}  // namespace qov
