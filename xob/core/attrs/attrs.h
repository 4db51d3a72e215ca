// The exported helpers with which every template class turns its option values into
// attribute-bag entries and item events: number, integer, text, boolean, size and
// constant-or-variable entries, list-to-event writers, value texts and template-variable
// lookups, template warnings and token readers, style references and colours.
//
// Statuses: negative = a host call failed (returned unchanged); a refused option value is
// one template warning of set 580 and result 0 (nothing added), so the element is still
// written. Texts are a pointer and a 32-bit length; names in warnings are upper-cased.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "frame/frame.h"
#include "host/dataterm.h"
#include "host/objects.h"

namespace xob {

// A growable text buffer whose block comes from a host pool; capacity 0 means no block.
struct StgBuffer {
  uint32_t capacity;  // 0
  uint32_t used;      // 4
  char* data;         // 8
};
static_assert(sizeof(StgBuffer) == 16);

// Destination kind whose texts are escaped twice by cleanString.
inline constexpr int32_t kDestDoubleEscape = 28;
// The capacity every caller in the module gives transformStyleRefToV1.
inline constexpr int32_t kStyleRefCapacity = 112;
// stgAppendString had to cut the text.
inline constexpr int32_t kTextCut = qov::st(0x803fe807);
// transformStyleRefToV1: a tag set without one of its maps (logged, positive).
inline constexpr int32_t kNoStyleMap = 0x00122251;
// transformStyleRefToV1: the translation does not fit the caller's buffer (positive; out
// length 0, the callers warn and add nothing).
inline constexpr int32_t kStyleRefTooLong = 0x00122258;

// Template warnings of message set 580.
enum Warning : int32_t {
  W_BADSIZE = 794, W_NOTPOSINT = 795, W_NEGINT = 796, W_NOTPOSDBL = 797, W_DBLRANGE = 798,
  W_BADNUMLIST = 800, W_INTRANGE = 801, W_BADSTYLEREF = 824, W_BADCOLOR = 875,
  W_BADNUMITEM = 878, W_NOTNUMBER = 885, W_BADSEAREF = 1000, W_NOVALUE = 1001,
  W_MISSINGDBL = 1107,
};

}  // namespace xob

// ---- template warnings and token readers ---------------------------------------------
// Writes warning (580, number) with the substitution values that follow, unless the debug
// word "-graftpl" is off and output delivery is quiet. User texts only ever go in as
// values (each text as length, pointer: "%*s"). Returns 0 (or the log's failure).
QOV_EXPORT int32_t stgLog(int32_t number, ...);
// Copies at most capacity characters and upper-cases them in buffer; no NUL; the count.
QOV_EXPORT int32_t stgUpcaseCopyBuf(const char* text, int32_t length, char* buffer, int32_t capacity);
// The next blank-separated or quoted token; advances the cursor. An unterminated quote
// leaves *remaining at -1. delimiter (may be null) gets ' ', '"' or '\''.
QOV_EXPORT int32_t stgGetNextToken(const char** cursor, int32_t* remaining, const char** token,
                                   char* delimiter);
// The name before the next "=" (trailing blanks removed), the "=" consumed; 0 when none.
QOV_EXPORT int32_t stgGetNextNameToken(const char** cursor, int32_t* remaining, const char** name);

// ---- value texts and template variables -----------------------------------------------
// Replaces *text, *length by the document's escaped form (valid until the next escape on
// the same sink). Destination kind 28 escapes twice.
QOV_EXPORT int32_t cleanString(qov::HostObject* sink, int32_t dest_kind, const char** text, int32_t* length);
// The upper-cased text of key (a copy interned in store; the stored text is not changed),
// escaped when escape is set.
QOV_EXPORT int32_t varKeyToCleanString(qov::Skey key, void* store, qov::HostObject* sink, int32_t dest_kind,
                                       int16_t escape, const char** text, int32_t* length);
QOV_EXPORT int32_t pblkToStr(void* store, const qov::pblk* value, int32_t capacity, char* buffer,
                             int32_t* length);
QOV_EXPORT int32_t pblkToStr2(void* store, const qov::pblk* value, qov::MemoryPool* pool, char** text,
                              int32_t* length);
QOV_EXPORT int32_t isStatVar(qov::HostObject* table, qov::Skey name, int16_t* is_column);
QOV_EXPORT int32_t isStatConstVar(qov::HostObject* table, qov::Skey name, qov::Skey* constant, int16_t* kind_plus1);
// 1 constant (*constant its text), 0 not a constant or not held, -1 unresolved, -2 no value.
QOV_EXPORT int32_t isStatConstExpr(qov::HostObject* table, qov::Skey name, qov::Skey* constant);
QOV_EXPORT int32_t isDynVar(qov::Skey name, qov::HostObject* const* stores, int32_t count, qov::HostObject* table,
                            int16_t* is_column);
// Always 0; *out the value's skey or null.
QOV_EXPORT int32_t lookupDynVar(qov::Skey name, qov::HostObject* const* stores, int32_t count, qov::Skey* out);
QOV_EXPORT int32_t resolveDynAsCleanConstStr(qov::Skey key, qov::HostObject* const* stores, int32_t count, void* store,
                                             qov::HostObject* sink, int32_t dest_kind, const char** text,
                                             int32_t* length);
QOV_EXPORT int32_t resolveDynAsFormat(qov::Skey key, qov::HostObject* const* stores, int32_t count, void* store,
                                      qov::HostObject* sink, int32_t dest_kind, const char** text, int32_t* length);
QOV_EXPORT int32_t makeZname(qov::Skey key, void* store, qov::Skey* out);
QOV_EXPORT int32_t makeNLiteral(qov::Skey key, void* store, qov::Skey* out);
// 0 not a 'hhhh'x literal, -2 too long (digits = whole text), -1 a bad digit, else 128.
QOV_EXPORT int32_t checkUnicodeHexLiteral(const char* text, int32_t length, const char** digits,
                                          int32_t* count);
QOV_EXPORT int32_t stgInitBuffer(xob::StgBuffer* buffer, uint32_t capacity, qov::MemoryPool* pool);
QOV_EXPORT int32_t stgExtendBuffer(xob::StgBuffer* buffer, uint32_t additional, qov::MemoryPool* pool);
QOV_EXPORT int32_t stgFreeBuffer(xob::StgBuffer* buffer, qov::MemoryPool* pool);
QOV_EXPORT int32_t stgAppendString(char* destination, int32_t capacity, int32_t* out_length, const char* text,
                                   int32_t length);
QOV_EXPORT int32_t my_Concat(void* strops, char* destination, int32_t capacity, int32_t* out_length, ...);

// ---- attribute helpers: numbers and integers -------------------------------------------
QOV_EXPORT int32_t addDblAttribute(qov::HostObject* bag, const char* name, int32_t name_len, double number);
QOV_EXPORT int32_t addPosDblAttribute(qov::HostObject* bag, const char* name, int32_t name_len, double number);
QOV_EXPORT int32_t addNonMissDblAttribute(qov::HostObject* bag, const char* name, int32_t name_len, double number);
QOV_EXPORT int32_t addRangeDblAttribute(qov::HostObject* bag, const char* name, int32_t name_len, double low,
                                        double high, double number);
QOV_EXPORT int32_t addDblFromSkeyAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                           qov::Skey key);
QOV_EXPORT int32_t addPosDblFromSkeyAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                              qov::Skey key);
QOV_EXPORT int32_t addScExprRangeDblAttribute(qov::HostObject* bag, const char* name, int32_t name_len,
                                              qov::HostObject* table, void* store, qov::Skey key, double low, double high);
QOV_EXPORT int32_t addIntAttribute(qov::HostObject* bag, const char* name, int32_t name_len, int32_t value);
QOV_EXPORT int32_t addPosIntAttribute(qov::HostObject* bag, const char* name, int32_t name_len, int32_t value);
QOV_EXPORT int32_t addZPosIntAttribute(qov::HostObject* bag, const char* name, int32_t name_len, int32_t value);
QOV_EXPORT int32_t addRangeIntAttribute(qov::HostObject* bag, const char* name, int32_t name_len, int32_t low,
                                        int32_t high, int32_t value);

// ---- attribute helpers: texts, booleans, sizes ------------------------------------------
// The stored text, escaped for the document (texts without markup characters unchanged).
QOV_EXPORT int32_t addSkeyAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store, qov::Skey key);
QOV_EXPORT int32_t addCleanSkeyAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                         qov::HostObject* sink, int32_t dest_kind, int16_t strip_quotes, qov::Skey key);
QOV_EXPORT int32_t addCleanSkeyTypedAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                              qov::HostObject* sink, int32_t dest_kind, int16_t strip_quotes, qov::Skey key);
QOV_EXPORT int32_t addAttrTypeInfo(qov::HostObject* bag, int32_t value_kind, int16_t keyword, const char* name,
                                   int32_t name_len);
QOV_EXPORT int32_t addZPosNumListAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                           qov::Skey key);
QOV_EXPORT int32_t addBoolOptAttribute(qov::HostObject* bag, const char* name, int32_t name_len, const uint8_t* bits,
                                       int32_t bit);
QOV_EXPORT int32_t addLengthAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                      int16_t points, double base, double resolution, qov::Skey key);
QOV_EXPORT int32_t addLengthListAttribute(qov::HostObject* bag, const char* name, int32_t name_len, void* store,
                                          double base, qov::Skey key, double resolution);
// The parser's non-zero result, or 0 with *out the converted size (0 when the parse fails).
QOV_EXPORT int32_t resolveLength(const char* text, int32_t length, int16_t points, double base, double* out,
                                 double resolution);

// ---- attribute helpers: constants or template variables -------------------------------
QOV_EXPORT int32_t addConstVarSkeyAttribute(qov::Skey key, qov::HostObject* bag, const char* name, const char* var_name,
                                            void* store, qov::HostObject* table, qov::HostObject* sink, int32_t dest_kind,
                                            int16_t escape, int16_t strip_quotes);
QOV_EXPORT int32_t addConstVarPblkAttribute(const qov::pblk* value, qov::HostObject* bag, const char* name,
                                            const char* var_name, void* store, qov::HostObject* table,
                                            qov::HostObject* sink, int32_t dest_kind, int16_t escape,
                                            int16_t strip_quotes);
QOV_EXPORT int32_t addConstVarPblkAttr2(const qov::pblk* value, qov::HostObject* bag, const char* name,
                                        const char* var_name, void* store, qov::HostObject* table, qov::HostObject* sink,
                                        int32_t dest_kind, int16_t escape, int16_t strip_quotes,
                                        int16_t type_entry);
QOV_EXPORT int32_t addConstVarVarListPblkAttribute(const qov::pblk* value, qov::HostObject* bag, const char* name,
                                                   const char* var_name, const char* item_name,
                                                   int32_t item_len, qov::HostObject* const* stores, int32_t count,
                                                   void* store, qov::HostObject* table, qov::HostObject* sink,
                                                   int32_t dest_kind, int16_t escape, int16_t strip_quotes);

// ---- list-to-event writers ------------------------------------------------------------
QOV_EXPORT int32_t strListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store, int32_t dest_kind,
                                   qov::HostObject* sink);
QOV_EXPORT int32_t strNVPListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store,
                                      int32_t dest_kind, qov::HostObject* sink);
QOV_EXPORT int32_t strKeyWordListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store,
                                          int32_t dest_kind, qov::HostObject* sink);
QOV_EXPORT int32_t kpiBoundsListToEvents(qov::Skey key, const char* item, int32_t item_len, void* store,
                                         int32_t dest_kind, qov::HostObject* sink);
QOV_EXPORT int32_t colorListToEvents(qov::Skey key, const char* item, int32_t item_len, const char* option,
                                     int32_t option_len, void* store, qov::HostObject* style, int32_t dest_kind,
                                     qov::HostObject* sink);
QOV_EXPORT int32_t styleElemAttrListToEvents(qov::Skey key, const char* item, int32_t item_len, const char* option,
                                             int32_t option_len, void* store, qov::HostObject* style,
                                             int32_t dest_kind, qov::HostObject* sink);
QOV_EXPORT int32_t strNumListToEvents(qov::Skey key, const char* item, int32_t item_len, int16_t allow_missing,
                                      const char* option, int32_t option_len, void* store, int64_t ignored,
                                      qov::HostObject* sink);
QOV_EXPORT int32_t strMinMaxNumListToEvents(qov::Skey key, const char* item, int32_t item_len, int16_t allow_missing,
                                            const char* option, int32_t option_len, void* store,
                                            int64_t ignored, qov::HostObject* sink);
// out_list, out_map and out_count may be null.
QOV_EXPORT int32_t scriptVarListItems(qov::HostObject* names, qov::HostObject* const* stores, int32_t count, void* store,
                                      qov::HostObject* table, qov::HostObject* sink, int32_t dest_kind, int16_t escape,
                                      qov::HostObject* out_list, qov::HostObject* out_map, int32_t* out_count,
                                      const char* item, int32_t item_len);

// ---- style references and colours ------------------------------------------------------
QOV_EXPORT int32_t isStyleElementOrAttr(const char* text, int32_t length, qov::HostObject* style,
                                        int16_t attr_required, int32_t* element_len, int32_t* attr_len);
// Translates a copy of the reference (the caller's text is not changed) into out, which
// holds capacity characters; kStyleRefTooLong (out length 0) when it does not fit.
QOV_EXPORT int32_t transformStyleRefToV1(const char* text, int32_t length, int32_t element_len, int32_t attr_len,
                                         void* store, qov::HostObject* style, qov::HostObject* sink, char* out,
                                         int32_t capacity, int32_t* out_len);
// 1 accepted (color: its seven characters, *out_len 7), else 0.
QOV_EXPORT int32_t isValidColor(const char* text, int32_t length, void* store, char* color, int32_t* out_len);
QOV_EXPORT int32_t addColorStyleRefAttribute(qov::HostObject* bag, const char* name, int32_t name_len, qov::Skey key,
                                             void* store, qov::HostObject* style, qov::HostObject* sink);
QOV_EXPORT int32_t addStyleRefAttribute(qov::HostObject* bag, const char* name, int32_t name_len, qov::Skey key,
                                        void* store, qov::HostObject* style, qov::HostObject* sink);
// 1 for a value that is no element:attribute reference (nothing added, no warning).
QOV_EXPORT int32_t addStyleElemAttrAttribute(qov::HostObject* bag, const char* name, int32_t name_len, qov::Skey key,
                                             void* store, qov::HostObject* style, qov::HostObject* sink);
QOV_EXPORT int32_t addSEALengthAttribute(qov::HostObject* bag, const char* name, int32_t name_len, qov::HostObject* sink,
                                         void* store, qov::HostObject* style, double resolution, int16_t points,
                                         double base, qov::Skey key);
