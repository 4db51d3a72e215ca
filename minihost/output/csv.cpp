// The CSV reader: one pass splits the text into cells with their positions and checks the
// shape, a second decides each column's type and length and fills the row records.
#include "minihost/output/csv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace mh {

namespace {

std::string at(int64_t line, int64_t col, std::string_view what) {
  return "line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + std::string(what);
}

// Only A to Z change, so bytes outside ASCII must match exactly when parseCsv looks for repeated
// column names.
std::string lowerText(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return l;
}

// A decimal number: sign, digits with an optional fraction, an optional exponent; blanks
// around it are allowed.
bool isNumber(std::string_view s, double* v) {
  // Only the space byte is trimmed. A cell of nothing but spaces is no number and so turns its
  // column to character, unlike an empty cell.
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  if (b == std::string_view::npos) return false;
  s = s.substr(b, e - b + 1);
  size_t i = 0, digits = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits before and after the point count together, so "5." and ".5" pass while "." and "+"
  // fail.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (!ed) return false;
  }
  // Anything left over fails the cell, so strtod never sees spellings such as "inf" or "0x10",
  // which it would accept.
  if (i != s.size()) return false;
  *v = std::strtod(std::string(s).c_str(), nullptr);
  return true;
}

// An offset rather than a pointer, because the buffer may move while later cells are appended to
// it.
struct Cell {
  size_t begin, length;  // into the cell text buffer
};

}  // namespace

std::string parseCsv(std::string_view text, CsvData* out) {
  *out = CsvData{};
  std::string cells;          // cell texts, unquoted, back to back
  std::vector<Cell> grid;     // row-major
  size_t width = 0;
  // Positions start at 1 and col counts bytes. row_line keeps where the row began, since a line
  // break inside quotes moves line on before the row ends.
  int64_t line = 1, col = 1, row_line = 1;
  size_t i = 0, n = text.size();
  if (n == 0) return at(1, 1, "the file is empty");
  std::vector<Cell> row;
  // Each pass reads one cell, and the end of the text is tested only after a row has ended. So the
  // text "a," gives two cells, the second one empty.
  while (true) {
    // One cell.
    size_t start = cells.size();
    int64_t cell_col = col;
    if (i < n && text[i] == '"') {
      int64_t qline = line, qcol = col;
      ++i, ++col;
      while (true) {
        if (i >= n) return at(qline, qcol, "a quoted cell is not closed");
        char c = text[i];
        if (c == '\0') return at(line, col, "the file holds a NUL byte");
        if (c == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            cells += '"';
            i += 2, col += 2;
            continue;
          }
          ++i, ++col;
          break;
        }
        if (c == '\n') ++line, col = 1;
        else ++col;
        cells += c;
        ++i;
        if (cells.size() - start > kCsvMaxCell)
          return at(qline, qcol, "a cell is longer than 32767 bytes");
      }
      if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
        return at(line, col, "a quoted cell is followed by more text");
    } else {
      while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
        if (text[i] == '\0') return at(line, col, "the file holds a NUL byte");
        if (text[i] == '"') return at(line, col, "a quote inside an unquoted cell");
        cells += text[i];
        ++i, ++col;
        if (cells.size() - start > kCsvMaxCell)
          return at(line, cell_col, "a cell is longer than 32767 bytes");
      }
    }
    row.push_back({start, cells.size() - start});
    if (row.size() > kCsvMaxColumns) return at(line, cell_col, "more than 32767 columns");
    if (i < n && text[i] == ',') {
      ++i, ++col;
      continue;
    }
    // End of a row: CRLF, LF, a lone CR, or the end of the text (a last line break ends the
    // last row, it starts none).
    if (i < n) {
      // CRLF is taken as one break; otherwise its LF would end a further row of one empty cell.
      if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      ++i;
    }
    // Width 0 means that the names line is not stored yet. An empty line counts as a row of one
    // empty cell, so it passes in a one-column file and fails in a wider one.
    if (width == 0) {
      width = row.size();
    } else if (row.size() != width) {
      return at(row_line, 1, "the row has " + std::to_string(row.size()) + " cells, the names line " +
                                 std::to_string(width));
    }
    grid.insert(grid.end(), row.begin(), row.end());
    row.clear();
    ++line, col = 1, row_line = line;
    if (i >= n) break;
  }
  if (width == 0 || grid.empty()) return at(1, 1, "the file is empty");
  // Names.
  std::unordered_map<std::string, size_t> seen;
  out->columns.resize(width);
  for (size_t c = 0; c < width; ++c) {
    std::string name = cells.substr(grid[c].begin, grid[c].length);
    if (name.empty()) return at(1, static_cast<int64_t>(c + 1), "a column has no name");
    // emplace keeps the earlier entry, so it->second is the first column of that name: "a,b,A" is
    // reported at column 3 as repeating column 1.
    auto [it, fresh] = seen.emplace(lowerText(name), c);
    if (!fresh)
      return at(1, static_cast<int64_t>(c + 1),
                "the name " + name + " repeats the name of column " + std::to_string(it->second + 1));
    out->columns[c].name = std::move(name);
  }
  // The names row is not counted: 12 cells at width 3 give 3 data rows.
  const size_t rows = grid.size() / width - 1;
  // Types and lengths.
  for (size_t c = 0; c < width; ++c) {
    CsvColumn& k = out->columns[c];
    size_t longest = 0;
    double v;
    for (size_t r = 1; r <= rows; ++r) {
      const Cell& x = grid[r * width + c];
      longest = std::max(longest, x.length);
      // Empty cells decide nothing, so a column without any value stays numeric and holds only
      // missing values.
      if (x.length && k.numeric && !isNumber(std::string_view(cells).substr(x.begin, x.length), &v)) k.numeric = false;
    }
    k.length = k.numeric ? 8 : static_cast<int32_t>(std::max<size_t>(longest, 1));
    // Columns are packed without alignment: lengths 3 and 8 give offsets 0 and 3 and a row of 11
    // bytes. Numbers therefore go in and out by memcpy.
    k.offset = out->row_length;
    k.nobs = static_cast<int32_t>(rows);
    out->row_length += k.length;
  }
  out->rows = static_cast<int64_t>(rows);
  // The blanks laid down here are the padding of the text cells, which copy only their own bytes.
  out->records.assign(rows * static_cast<size_t>(out->row_length), ' ');
  for (size_t r = 1; r <= rows; ++r) {
    unsigned char* rec = out->records.data() + (r - 1) * out->row_length;
    for (size_t c = 0; c < width; ++c) {
      const CsvColumn& k = out->columns[c];
      const Cell& x = grid[r * width + c];
      std::string_view t = std::string_view(cells).substr(x.begin, x.length);
      if (k.numeric) {
        double v = 0;
        uint64_t bits = kMissingDotBits;
        if (!t.empty() && isNumber(t, &v)) std::memcpy(&bits, &v, 8);
        std::memcpy(rec + k.offset, &bits, 8);
      } else {
        std::memcpy(rec + k.offset, t.data(), t.size());
      }
    }
  }
  return {};
}

std::string readCsvFile(const std::string& path, CsvData* out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "cannot read the data file " + path;
  std::ostringstream s;
  s << f.rdbuf();
  // An empty file is no read error here; it reaches parseCsv, which reports it.
  if (f.bad()) return "cannot read the data file " + path;
  std::string m = parseCsv(s.str(), out);
  return m.empty() ? m : path + ": " + m;
}

}  // namespace mh
