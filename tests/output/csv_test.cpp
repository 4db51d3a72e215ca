// The CSV reader: shapes it accepts (quotes, doubled quotes, CRLF, missing numbers, column
// types and lengths) and the malformed files it refuses with the line of the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "minihost/output/csv.h"

namespace {

// Feeds CSV text to the parser and checks the returned message, where an empty string means
// success, and then the packed records. A cell lies at row * row_length plus its column's offset,
// with no padding between rows. Rows of 25 bytes therefore put doubles at unaligned addresses,
// which is why num() copies the eight bytes out.
double num(const mh::CsvData& d, int64_t row, size_t col) {
  double v;
  std::memcpy(&v, d.records.data() + row * d.row_length + d.columns[col].offset, 8);
  return v;
}
// Returns the full column width, trailing blanks included, so expected texts must be padded: "Li"
// in a column of 8 is "Li" and six blanks.
std::string text(const mh::CsvData& d, int64_t row, size_t col) {
  const auto* p = d.records.data() + row * d.row_length + d.columns[col].offset;
  return std::string(reinterpret_cast<const char*>(p), d.columns[col].length);
}

TEST(CsvTest, ReadsQuotedCellsTypesAndMissingValues) {
  mh::CsvData d;
  ASSERT_EQ(mh::parseCsv("Name,Age,Note\r\n\"Smith, J\",14,\"say \"\"hi\"\"\"\r\nLi,,\"two\nlines\"\r\n", &d), "");
  ASSERT_EQ(d.columns.size(), 3u);
  EXPECT_FALSE(d.columns[0].numeric);
  EXPECT_EQ(d.columns[0].length, 8);
  EXPECT_TRUE(d.columns[1].numeric);
  EXPECT_FALSE(d.columns[2].numeric);
  // The width is that of the longest cell after unquoting: "two\nlines" has 9 bytes, its line
  // break counted, and say "hi" has 8, so the latter gets one blank.
  EXPECT_EQ(d.columns[2].length, 9);
  EXPECT_EQ(d.rows, 2);
  EXPECT_EQ(d.row_length, 8 + 8 + 9);
  EXPECT_EQ(text(d, 0, 0), "Smith, J");
  EXPECT_EQ(num(d, 0, 1), 14);
  EXPECT_EQ(text(d, 0, 2), "say \"hi\" ");
  EXPECT_EQ(text(d, 1, 0), "Li      ");
  // Compared as raw bits, so the check does not depend on how the missing value behaves in a
  // floating-point comparison.
  uint64_t bits;
  std::memcpy(&bits, d.records.data() + d.row_length + d.columns[1].offset, 8);
  EXPECT_EQ(bits, mh::kMissingDotBits);
  EXPECT_EQ(text(d, 1, 2), "two\nlines");
  // The empty cell counts too: nobs is 2 although only one row has an age.
  EXPECT_EQ(d.columns[1].nobs, 2);
}

TEST(CsvTest, NumbersAndTextsAndLastLine) {
  mh::CsvData d;
  ASSERT_EQ(mh::parseCsv("a,b,c\n1.5e3,-2,x1\n.5,+7,3", &d), "");  // no line break at the end
  EXPECT_EQ(d.rows, 2);
  EXPECT_EQ(num(d, 0, 0), 1500);
  EXPECT_EQ(num(d, 1, 0), 0.5);
  EXPECT_EQ(num(d, 1, 1), 7);
  EXPECT_FALSE(d.columns[2].numeric);  // "x1" makes the column character
  EXPECT_EQ(text(d, 1, 2), "3 ");
  // The same object is parsed into again; zero rows show that the two from the previous text are
  // gone.
  ASSERT_EQ(mh::parseCsv("only\n", &d), "");
  EXPECT_EQ(d.rows, 0);
  EXPECT_EQ(d.columns[0].length, 8);  // no cells: numeric
}

TEST(CsvTest, RefusesMalformedFilesWithTheLine) {
  const std::string big(40000, 'x');
  const struct {
    // A std::string with an explicit length, because the NUL row needs all of its 14 bytes and a
    // plain literal would end at the NUL.
    std::string text;
    // "column" has two meanings here. Faults in the names give the number of the cell, so the A in
    // "a,b,A" is column 3, while faults in the text give the byte position in the line, so the
    // quote opening the second cell of 1,"open is also column 3.
    const char* message;
  } kCases[] = {
      {"", "line 1, column 1: the file is empty"},
      {"a,b\n1,\"open\n2,3\n", "line 2, column 3: a quoted cell is not closed"},
      {"a,b\n1,2\n3\n", "line 3, column 1: the row has 1 cells, the names line 2"},
      {"a,b,A\n1,2,3\n", "line 1, column 3: the name A repeats the name of column 1"},
      {"x,x\n1,2\n", "line 1, column 2: the name x repeats the name of column 1"},
      {"a\n" + big + "\n", "line 2, column 1: a cell is longer than 32767 bytes"},
      {"a\n\"" + big + "\"\n", "line 2, column 1: a cell is longer than 32767 bytes"},
      {std::string("a,b\n1,2\n3,x\0y\n", 14), "line 3, column 4: the file holds a NUL byte"},
      {"a,b\n1,\"2\"x\n", "line 2, column 6: a quoted cell is followed by more text"},
      {"a,\n1,2\n", "line 1, column 2: a column has no name"},
  };
  for (const auto& c : kCases) {
    mh::CsvData d;
    EXPECT_EQ(mh::parseCsv(c.text, &d), c.message) << c.text.substr(0, 40);
  }
  std::string wide;
  // Builds c0 to c32767, one column over the limit; the running number keeps the names distinct,
  // so the repeated-name message cannot come first.
  for (int i = 0; i < 32768; ++i) wide += (i ? ",c" : "c") + std::to_string(i);
  mh::CsvData d;
  const size_t last = wide.rfind(',') + 2;  // the 32768th cell starts after the last comma
  EXPECT_EQ(mh::parseCsv(wide + "\n", &d), "line 1, column " + std::to_string(last) + ": more than 32767 columns");
}

TEST(CsvTest, MissingFileIsAMessage) {
  mh::CsvData d;
  EXPECT_EQ(mh::readCsvFile("/nonexistent/x.csv", &d), "cannot read the data file /nonexistent/x.csv");
}

}  // namespace
