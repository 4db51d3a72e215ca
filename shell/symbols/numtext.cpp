// expandr's own text and number helpers: digit counts, integers into fixed fields,
// justification in place, byte scans over counted buffers and the logger forwarders.
// None of them allocates.
#include <cstdarg>
#include <cstring>

#include "shell/symbols/symtab.h"

namespace {
using qov::kDoesNotFit;

// Writes the digits of value from the right edge of the field; 0 or kDoesNotFit.
int32_t rightJustify(int64_t value, char* buffer, int32_t width) {
  // The magnitude as unsigned, so that INT64_MIN has digits too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // pos is the leftmost cell written so far: 42 in a width of 5 brings it from 5 to 3, and cells 0
  // to 2 are blanked at the end.
  int32_t pos = width;
  do {
    // Tested before each write, so a number that is too wide never runs past the left edge. 1234
    // in a width of 3 leaves "***", not its last three digits.
    if (pos == 0) {
      std::memset(buffer, '*', static_cast<size_t>(width));
      return kDoesNotFit;
    }
    buffer[--pos] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  // The sign needs a cell of its own: -42 fills a width of 2 with digits and then becomes "**".
  if (value < 0) {
    if (pos == 0) {
      std::memset(buffer, '*', static_cast<size_t>(width));
      return kDoesNotFit;
    }
    buffer[--pos] = '-';
  }
  std::memset(buffer, ' ', static_cast<size_t>(pos));
  return 0;
}
}  // namespace

int32_t zlwidth(uint64_t value) {
  uint64_t power = 10;
  int32_t width = 1;
  // The bound of 19 stops the loop before power is compared after overflowing: 10^19 is the last
  // power that fits in 64 bits. Zero gives a width of 1, the largest value 20.
  for (int i = 0; i < 19 && value >= power; ++i, power *= 10) ++width;
  return width;
}

int32_t wzclchr(int64_t value, char* buffer, int32_t width) {
  if (width <= 0) return kDoesNotFit;
  return rightJustify(value, buffer, width);
}

int32_t wzcmchr(int64_t value, char* buffer, int32_t width) {
  // Unlike wzclchr, a field without room counts as success here, so a 0 result does not prove that
  // digits were written.
  if (!buffer || width <= 0) return 0;
  return rightJustify(value, buffer, width);
}

// Only blanks count as padding. A mode other than L, R or C in either case leaves the text in
// place and just reports its length and start.
void wzstjls(char* text, int32_t field_length, int32_t mode, int32_t* text_length, int32_t* start) {
  int32_t first = 0, end = field_length;
  while (first < field_length && text[first] == ' ') ++first;
  while (end > first && text[end - 1] == ' ') --end;
  int32_t length = end - first, to = first;
  if (length == 0) {
    first = to = 0;
  } else if (mode == 'L' || mode == 'l') {
    to = 0;
  } else if (mode == 'R' || mode == 'r') {
    to = field_length - length;
  } else if (mode == 'C' || mode == 'c') {
    // An odd blank goes to the right: "ab" in 5 cells starts at 1, with one blank before it and
    // two after.
    to = (field_length - length) / 2;
  }
  if (to != first) {
    // The old and new positions may overlap, hence memmove. Only the vacated cells are then
    // blanked: "  abc" moved left puts blanks in cells 3 and 4.
    std::memmove(text + to, text + first, static_cast<size_t>(length));
    if (to < first)
      std::memset(text + to + length, ' ', static_cast<size_t>(first - to));
    else
      std::memset(text + first, ' ', static_cast<size_t>(to - first));
  }
  if (text_length) *text_length = length;
  if (start) *start = to;
}

int32_t wzstjus(char* text, int32_t field_length, int32_t mode) {
  int32_t length = 0;
  wzstjls(text, field_length, mode, &length, nullptr);
  return length;
}

// An empty buffer gives 1, as no byte differs.
int32_t vzatl(int32_t character, const char* buffer, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<uint8_t>(buffer[i]) != static_cast<uint8_t>(character)) return 0;
  return 1;
}

int32_t vzstl(const char* buffer, int32_t length, const uint8_t* table) {
  // The unsigned cast keeps bytes from 0x80 up from indexing before the table, which therefore
  // needs 256 entries.
  for (int32_t i = 0; i < length; ++i)
    if (table[static_cast<uint8_t>(buffer[i])]) return i;
  return -1;
}

// A result of -1 covers a null buffer, an empty one and one made up of the character alone.
int32_t wzstnot(const char* buffer, int32_t length, int32_t character) {
  if (!buffer) return -1;
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<uint8_t>(buffer[i]) != static_cast<uint8_t>(character)) return i;
  return -1;
}

// The replacement comes before the character it replaces; swapping the two arguments still
// compiles.
void wzstrnc(char* buffer, int32_t length, int32_t new_character, int32_t old_character) {
  if (!buffer) return;
  for (int32_t i = 0; i < length; ++i)
    if (static_cast<uint8_t>(buffer[i]) == static_cast<uint8_t>(old_character))
      buffer[i] = static_cast<char>(new_character);
}

// A host logger: its first word is its operation table.
namespace {
using LoggerCaptureOp = int32_t (*)(void* logger, int32_t event, va_list args);
using LoggerRenderOp = int32_t (*)(void* logger, int32_t zero, void* first, void* second,
                                   va_list args);
void* loggerOperation(void* logger, int n) { return (*static_cast<void***>(logger))[n]; }
}  // namespace

int32_t LoggerCapture(void* logger, int32_t event, ...) {
  va_list args;
  va_start(args, event);
  int32_t rc = reinterpret_cast<LoggerCaptureOp>(loggerOperation(logger, 3))(logger, event, args);
  va_end(args);
  return rc;
}

int32_t LoggerRender(void* logger, void* first, void* second, ...) {
  va_list args;
  va_start(args, second);
  int32_t rc = reinterpret_cast<LoggerRenderOp>(loggerOperation(logger, 11))(logger, 0, first,
                                                                               second, args);
  va_end(args);
  return rc;
}
