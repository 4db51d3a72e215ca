// What the attribute helpers share among themselves (not exported): number texts, global
// skeys, symbol-table lookups, quote stripping, bag entries and warning names.
#pragma once
#include <cstdint>

#include "host/dataterm.h"
#include "host/objects.h"

namespace xob {

// "%-32g" of number into out (capacity at least 33 for the whole text); its length.
int32_t formatNumber(double number, char* out, int32_t capacity);
// An skey of the global string store for a counted text.
int32_t internGlobal(const char* text, int32_t length, qov::Skey* out);
// get (175) on the template symbol table; *record the symbol record or null.
int32_t lookupSymbol(qov::HostObject* table, qov::Skey name, const qov::SymbolRecord** record);
// Every binding but unresolved and the two constants counts as a data column.
bool isColumnBinding(int32_t binding);
// The skey of a constant's value text (null for other bindings and types).
int32_t constantSkey(const qov::SymbolRecord* record, qov::Skey* out);
// Copies at most capacity bytes; the number copied.
int32_t copyText(const char* text, int32_t length, char* out, int32_t capacity);
// Removes one pair of matching quotes (" or ') around a text of at least two characters.
bool stripQuotes(const char** text, int32_t* length);
// The skey of the upper-cased text of key, interned in store (the stored text is kept).
int32_t upperSkey(qov::Skey key, void* store, qov::Skey* out);

// add (164) of name = text on the bag.
int32_t addEntry(qov::HostObject* bag, const char* name, int32_t name_len, const char* text, int32_t text_len);

// The attribute name of a warning: upper-cased, at most 80 characters (79 and a NUL for
// the warnings that take a NUL-terminated name).
struct WarnName {
  char text[81];
  int32_t length;
  WarnName(const char* name, int32_t name_len, bool terminated = false);
};

// Whether text is an element:attribute reference whose element the style defines: a ":"
// after the first character, at least one character after it.
bool isStyleReference(const char* text, int32_t length, qov::HostObject* style, int32_t* element_len,
                      int32_t* attr_len);

}  // namespace xob

namespace xob {
// The size entry of addLengthAttribute for a text at hand (warning 794 when refused).
int32_t addSizeEntry(qov::HostObject* bag, const char* name, int32_t len, const char* text, int32_t text_len,
                     bool points, double base, double resolution);
// The item events of a List of variable names that are data columns (scriptVarListItems).
int32_t writeVarItems(qov::HostObject* names, qov::HostObject* const* stores, int32_t count, void* store,
                      qov::HostObject* table, qov::HostObject* sink, int32_t dest_kind, int16_t escape,
                      qov::HostObject* out_list, qov::HostObject* out_map, int32_t* out_count, const char* item,
                      int32_t item_len);
}  // namespace xob
