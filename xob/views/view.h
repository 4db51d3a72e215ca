// The graph view base class GENDOC.STATGRAPHVIEW: its instance data (StatGraphViewData,
// which every destination view extends with fields of its own), its method numbers and the
// functions bound to them. The destination views call these as their parent's methods.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/method.h"
#include "host/atoms.h"
#include "host/dataterm.h"
#include "host/objects.h"
#include "host/output.h"
#include "host/status.h"

namespace xob::views {

// The view's own fields follow the host part (YRD.VIEW's instance data, host/output.h).
struct StatGraphViewData {
  qov::ViewHostPart host;         // 0
  qov::HostObject* document;      // 88: the markup document, the sink of every event
  int32_t rows;                   // 96: rows consumed by earlier buffers
  int32_t dest_kind;              // 100: 28 image map and applet block, 40 measured
  double image_width;             // 104: from method 5007 of the output object
  double image_height;            // 112
  int32_t design_width;           // 120: pixels
  int32_t design_height;          // 124
  int16_t handler_registered;     // 128: 1 while the document has 766 registered (803)
  uint8_t flags;                  // 130: kView*
  uint8_t r131[5];
  qov::HostObject* terms;         // 136: data-term map, name -> DataTerm
  qov::HostObject* term_iter;     // 144
  int32_t term_count;             // 152
  int32_t r156;
  qov::HostObject* formats;       // 160: user-defined formats the graph uses
  int16_t tempfile_len;           // 168: owned text 527 (A_TEMPFILE)
  int16_t r170[3];
  char* tempfile;                 // 176
  int16_t fileref_len;            // 184: owned text 3316 (A_VIEWFILEREF)
  int16_t r186[3];
  char* fileref;                  // 192
  qov::HostObject* bag;           // 200: attribute bag of the variable descriptions
  int32_t datasets;               // 208: number of data sets
  int32_t shared_model;           // 212: 1: no data rows are processed
  int32_t style_only;             // 216: 1: only the style scheme is written
  int32_t r220;
  double dpi;                     // 224
  double scaling;                 // 232
  double gap_scaling;             // 240
  double dpi_scale;               // 248
  int32_t image_mode;             // 256: 7203 image output, -1 markup output
  int32_t image_format_len;       // 260
  char* image_format;             // 264: upper case, from the view's pool
  qov::HostObject* image_object;  // 272: the output object's 765, may be null
  int32_t vector_format;          // 280: 1 for EMF, EPSI, PCL, PDF, SVG
  int32_t r284;
  void* jnienv;                   // 288: JNIEnv of the in-process renderer, else null
  int32_t external_renderer;      // 296: 1 when the renderer is "VelaSSR"
  int32_t r300;
};
static_assert(sizeof(StatGraphViewData) == 304);
static_assert(offsetof(StatGraphViewData, document) == 88 && offsetof(StatGraphViewData, rows) == 96);
static_assert(offsetof(StatGraphViewData, dest_kind) == 100 && offsetof(StatGraphViewData, image_width) == 104);
static_assert(offsetof(StatGraphViewData, design_width) == 120 && offsetof(StatGraphViewData, handler_registered) == 128);
static_assert(offsetof(StatGraphViewData, flags) == 130 && offsetof(StatGraphViewData, terms) == 136);
static_assert(offsetof(StatGraphViewData, term_count) == 152 && offsetof(StatGraphViewData, formats) == 160);
static_assert(offsetof(StatGraphViewData, tempfile) == 176 && offsetof(StatGraphViewData, fileref) == 192);
static_assert(offsetof(StatGraphViewData, bag) == 200 && offsetof(StatGraphViewData, datasets) == 208);
static_assert(offsetof(StatGraphViewData, style_only) == 216 && offsetof(StatGraphViewData, dpi) == 224);
static_assert(offsetof(StatGraphViewData, dpi_scale) == 248 && offsetof(StatGraphViewData, image_mode) == 256);
static_assert(offsetof(StatGraphViewData, image_format) == 264 && offsetof(StatGraphViewData, image_object) == 272);
static_assert(offsetof(StatGraphViewData, vector_format) == 280 && offsetof(StatGraphViewData, jnienv) == 288);
static_assert(offsetof(StatGraphViewData, external_renderer) == 296);

// Flag byte bits.
inline constexpr uint8_t kViewWebout = 0x02, kViewJava = 0x08, kViewAny = 0x10, kViewOwnsTerms = 0x20,
                         kViewDebug = 0x40, kViewFirstBuffer = 0x80;

// Destination kinds.
inline constexpr int32_t kDestImageMap = 28, kDestMeasured = 40;
inline constexpr int32_t kImageModeImage = 7203, kImageModeMarkup = -1;

// Method numbers of the class, in declaration order.
inline constexpr int32_t M_VIEWDELETE = 4, M_SETUP = 733, M_PROCESSDATA = 766, M_PROCESSALLPLOTS = 3104,
                         M_PROCESSDATATAGS = 2592, M_STATICDATATAGS = 4245, M_OBJECTBLOCK = 2913,
                         M_ANALYZEMODEL = 4051, M_RESOLVEFORMATS = 4992, M_ADDDATATERMS = 5357,
                         M_RESOLVETERMS = 4053, M_DATACLEANUP = 4932, M_RELEASECACHED = 4922,
                         M_TAGSETMODELMAP = 4923, M_INITDATABLOCK = 4054, M_CLOSEDATABLOCK = 4055,
                         M_RENDERGRAPH = 4237, M_PROCESSSCHEME = 2594, M_CONVERTCOLOR = 1409,
                         M_ANNOVALUE = 6024, M_RENDERPARMS = 5456;

// Own statuses (the host's catalogue has their texts).
inline constexpr int32_t kTempName = qov::st(0x80122251), kCounterLimit = qov::st(0x80122252),
                         kBadColumnType = qov::st(0x80122255), kBadFormatValue = qov::st(0x80122256),
                         kJavaException = qov::st(0x8012225e), kNoJniEnv = qov::st(0x80122264),
                         kNoImageFile = qov::st(0x801223f1);
inline constexpr int32_t kNoFormats = 0x0012225C, kFormatNotAccepted = 0x0012225D,
                         kNoLinePatternMap = 0x00122251;
// The destination has no image-format object where setup needs one (ours).
inline constexpr int32_t kNoImageObject = qov::st(0x80122266);

inline StatGraphViewData* viewOf(qov::HostObject* o) {
  return reinterpret_cast<StatGraphViewData*>(reinterpret_cast<char*>(o) + o->node->instance_offset);
}

// The method implementations (object, method context, number, argc, argv). Each returns
// 0 or a status; see the class for which number each serves.
#define XOB_VIEW_METHOD(fn) int32_t fn(qov::HostObject* view, void* ctx, int32_t number, int32_t argc, qov::pblk* argv)
XOB_VIEW_METHOD(viewDelete);
XOB_VIEW_METHOD(viewSetup);
XOB_VIEW_METHOD(setupRenderParms);
XOB_VIEW_METHOD(processData);
XOB_VIEW_METHOD(processAllPlots);
XOB_VIEW_METHOD(processDatatags);
XOB_VIEW_METHOD(processStaticDatatags);
XOB_VIEW_METHOD(createObjectBlock);
XOB_VIEW_METHOD(analyzeDataModel);
XOB_VIEW_METHOD(resolveTemplateFormats);
XOB_VIEW_METHOD(addDataTerms);
XOB_VIEW_METHOD(resolveDataTerms);
XOB_VIEW_METHOD(processDataCleanup);
XOB_VIEW_METHOD(releaseCachedData);
XOB_VIEW_METHOD(setupTagsetModelMap);
XOB_VIEW_METHOD(initDataBlock);
XOB_VIEW_METHOD(closeDataBlock);
XOB_VIEW_METHOD(renderGraph);
XOB_VIEW_METHOD(processScheme);
XOB_VIEW_METHOD(convertColor);
XOB_VIEW_METHOD(processAnnoValue);
#undef XOB_VIEW_METHOD

// The Java branch of analyzeDataModel (the view has a JNI environment): the data models of
// the data sets and the terms' Java arrays. Returns 0 or a status.
int32_t analyzeJavaModels(qov::HostObject* view, StatGraphViewData* v);
// One value of a column into its term's Java arrays, at the absolute row number.
int32_t processModelValue(qov::HostObject* view, StatGraphViewData* v, qov::DataTerm* term, const char* row,
                          int32_t row_number);

// "STG_TIMESTAMP: <date and time> <label>." when the output context's options ask for timing.
void timingLine(const qov::OutputContext* octx, const char* label);
// A numeric value of a column by its type; kBadColumnType for a type that is not numeric.
int32_t readNumber(const qov::VariableRecord* column, const char* at, double* out);
// The text of a character term's value in a row without trailing blanks, converted through
// processAnnoValue (6024) for an annotation or attribute-map source (*converted then true).
int32_t characterValue(qov::HostObject* view, StatGraphViewData* v, const qov::DataTerm* term, const char* row,
                       const char** text, int32_t* length, bool* converted);

// Walks the view's terms: fn(term) for each; stops at the first negative status.
template <typename Fn>
int32_t forEachTerm(StatGraphViewData* v, Fn fn) {
  if (!v->term_iter || !v->terms) return 0;
  qov::pblk re = qov::pbObject(0, v->terms);
  if (int32_t rc = wobmth(v->term_iter, nullptr, qov::M_RESTART, 1, &re); rc < 0) return rc;
  for (int32_t r = wobmth(v->term_iter, nullptr, qov::M_FIRST, 0, nullptr); r == 0;
       r = wobmth(v->term_iter, nullptr, qov::M_NEXT, 0, nullptr)) {
    qov::pblk val{};
    val.key = qov::A_ITERVALUE;
    if (int32_t rc = qov::getAttributes(v->term_iter, 1, &val); rc < 0) return rc;
    if (val.type != qov::PBT_RECORD || !val.value.p) continue;
    if (int32_t rc = fn(static_cast<qov::DataTerm*>(val.value.p)); rc < 0) return rc;
  }
  return 0;
}

// Makes the view's own data-term map, a copy of the template's terms (kind and reference
// count), so that no render changes the template and no two views share a term.
int32_t copyTemplateTerms(qov::HostObject* view, StatGraphViewData* v, qov::HostObject* tmpl_terms);

// Releases an object through its delete method or, without one, its destructor entry.
int32_t release(qov::HostObject* o);

// Calls method number of the view's own class chain with the arguments.
int32_t callSelf(qov::HostObject* view, int32_t number, int32_t argc = 0, qov::pblk* argv = nullptr);
// Calls the parent class's implementation of number (from the method context).
int32_t callParent(qov::HostObject* view, void* ctx, int32_t number, int32_t argc, qov::pblk* argv);
// "Entered." and "Exited." through the host's trace service when bit 0 of the view's trace
// word is set.
void traceEntered(qov::HostObject* view, void* ctx, int32_t number);
void traceExited(qov::HostObject* view, void* ctx, int32_t number);
// A method's trace: "Entered." where it is made, "Exited." on every return after it.
class MethodTrace {
 public:
  MethodTrace(qov::HostObject* view, void* ctx, int32_t number) : view_(view), ctx_(ctx), number_(number) {
    traceEntered(view, ctx, number);
  }
  ~MethodTrace() { traceExited(view_, ctx_, number_); }
  MethodTrace(const MethodTrace&) = delete;
  MethodTrace& operator=(const MethodTrace&) = delete;

 private:
  qov::HostObject* view_;
  void* ctx_;
  int32_t number_;
};

// The column description of one bound term (shared by processDatatags and the Java path).
struct ColumnDescription {
  const char* name;
  int32_t name_len;
  const char* label;
  int32_t label_len;
  char format[48];
  int32_t format_len;
  int32_t length;  // bytes, for a character term
};
// markup: the markup path (name upper-cased, texts escaped for the document); else the
// Java path (texts as they are, name upper-cased by the caller). The texts stay valid until
// the next description; a user-defined format goes into the view's format collection.
int32_t describeColumn(StatGraphViewData* v, const qov::DataTerm* term, bool markup, ColumnDescription* out);
// The format text of a term's column into buffer (capacity at least 45); *length brings
// the capacity and takes the text length. -1 for a smaller buffer.
int32_t processColumnFormat(qov::MemoryPool* pool, qov::HostObject* strings, qov::DataTerm* term, char* buffer,
                            int32_t* length);
// True when a format key names a user-defined format.
inline bool isUserFormat(int64_t key) { return ((static_cast<uint64_t>(key) / 26214400u) % 16u) == 3u; }
// The data-set name "statgraphdata%d" of index (or "statgraphdata" for index 0) into out.
int32_t datasetName(int32_t index, char* out, int32_t capacity);

// A value asking for attribute key as type (for getAttributes).
qov::pblk ask(int16_t key, uint16_t type);
// The text of a value (counted text, C text or skey) into *text/*len ("" and 0 when it has
// none); false when it has no text.
bool textOf(const qov::pblk& v, const char** text, int32_t* len);

// Events on the document: a start (name and attributes), an end (name, A_FINISH 1), an empty
// element (A_EMPTYELEM 1).
int32_t sendStart(qov::HostObject* doc, const char* name, int32_t argc = 0, const qov::pblk* attrs = nullptr);
int32_t sendEnd(qov::HostObject* doc, const char* name, int32_t argc = 0, const qov::pblk* attrs = nullptr);
int32_t sendEmpty(qov::HostObject* doc, const char* name, int32_t argc = 0, const qov::pblk* attrs = nullptr);

}  // namespace xob::views

// The class handler of GENDOC.STATGRAPHVIEW.
int32_t mrkstgv(qov::ClassRequest** request);
