// The CSV data set reader of `minihost render`: RFC 4180 text (quoted cells, doubled quotes,
// CRLF or LF), the first line the column names. A column is numeric when every non-empty
// cell is a number, else character as long as its longest cell. Rows become fixed-length
// records: a double per numeric column (empty: missing "."), blank-padded text otherwise.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mh {

inline constexpr size_t kCsvMaxCell = 32767, kCsvMaxColumns = 32767;
// The missing value "." as the rows hold it: top 16 bits all ones, the code -2 below them.
inline constexpr uint64_t kMissingDotBits = 0xFFFFFE0000000000ull;

struct CsvColumn {
  std::string name;
  bool numeric = true;
  int32_t length = 0;  // bytes in a row: 8 for numbers, the longest cell (at least 1) for texts
  int32_t offset = 0;  // in the row
  int32_t nobs = 0;    // rows
};

struct CsvData {
  std::vector<CsvColumn> columns;
  int32_t row_length = 0;
  int64_t rows = 0;
  std::vector<unsigned char> records;  // rows * row_length bytes
};

// Parses text into *out. Returns an empty string, or the message ("line L, column C: ...").
std::string parseCsv(std::string_view text, CsvData* out);
// Reads and parses a file; the message names the file.
std::string readCsvFile(const std::string& path, CsvData* out);

}  // namespace mh
