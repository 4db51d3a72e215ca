// Base64 both ways: the RFC 4648 vectors, line breaks, the last quantum in every form,
// bad characters, a short output area and random text.
#include <random>
#include <string>
#include <vector>

#include "tests/bridge/bridge_fixture.h"

namespace {

using EncodeFn = int32_t(const unsigned char*, int64_t, char*, int64_t, int64_t*, int32_t);
using DecodeFn = int32_t(const char*, int64_t, unsigned char*, int64_t, int64_t*);

class Base64 : public BridgeTest {
 protected:
  // The output area is twice the input plus 8, enough for the 4:3 growth, the line breaks and a
  // terminator. A failure returns "<fail>", which can't be taken for Base64 because "<" is not in
  // its alphabet.
  std::string encode(const std::string& in, bool breaks, int32_t* rc = nullptr) {
    std::vector<char> out(in.size() * 2 + 8, '#');
    int64_t len = -1;
    int32_t r = fn<EncodeFn>("encode_base64")(reinterpret_cast<const unsigned char*>(in.data()),
                                              static_cast<int64_t>(in.size()), out.data(),
                                              static_cast<int64_t>(out.size()), &len, breaks);
    if (rc) *rc = r;
    return r == 0 ? std::string(out.data(), static_cast<size_t>(len)) : std::string("<fail>");
  }
  // The bytes written and counted, and the result.
  std::pair<std::string, int32_t> decode(const std::string& in, int64_t size = -1) {
    std::vector<unsigned char> out(in.size() + 8, 0xEE);
    // A negative size offers the whole buffer; tests of a short output area pass a smaller one.
    if (size < 0) size = static_cast<int64_t>(out.size());
    int64_t len = -1;
    int32_t r = fn<DecodeFn>("decode_base64")(in.data(), static_cast<int64_t>(in.size()), out.data(),
                                              size, &len);
    // The count must be in range after a failure too, because the bytes decoded before the error
    // are returned along with the status.
    EXPECT_GE(len, 0);
    EXPECT_LE(len, size);
    return {std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(len)), r};
  }
};

TEST_F(Base64, RfcVectorsBothWays) {
  const std::pair<const char*, const char*> kVectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, coded] : kVectors) {
    EXPECT_EQ(encode(plain, false), coded) << plain;
    EXPECT_EQ(decode(coded), std::make_pair(std::string(plain), 0)) << coded;
  }
}

TEST_F(Base64, LineBreaksAndSizes) {
  std::string in(57, 'x');
  std::vector<char> out(79, '#');
  int64_t len = 0;
  auto enc = fn<EncodeFn>("encode_base64");
  auto* data = reinterpret_cast<const unsigned char*>(in.data());
  // 57 bytes are 19 groups of three, so 76 characters; two line breaks make 78 and the terminator
  // 79, which is exactly the area offered. The length leaves the terminator out.
  ASSERT_EQ(enc(data, 57, out.data(), 79, &len, 1), 0);
  EXPECT_EQ(len, 78);
  // The last six bits of "x" (0x78) are 56, and 56 is "4" in the alphabet.
  EXPECT_EQ(out[75], '4');
  EXPECT_EQ(out[76], '\n');
  EXPECT_EQ(out[77], '\n');
  EXPECT_EQ(out[78], '\0');
  EXPECT_EQ(enc(data, 57, out.data(), 78, &len, 1), -1);  // one byte short: nothing written
  // Three bytes without breaks: four characters and no terminator.
  std::vector<char> four(5, '#');
  ASSERT_EQ(enc(data, 3, four.data(), 4, &len, 0), 0);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(four[4], '#');
  EXPECT_EQ(enc(nullptr, 3, four.data(), 4, &len, 0), -1);
  // The space needed for this input does not fit in 64 bits. The call has to refuse before
  // reading, as the data is only 57 bytes long.
  EXPECT_EQ(enc(data, INT64_MAX, four.data(), INT64_MAX, &len, 1), -1);  // no overflow
  // 100 bytes with breaks decode back.
  std::string hundred(100, '\x9c');
  // 100 bytes give 136 characters, more than one line of 76, so the decoder meets a break inside
  // the data as well. The bytes have their high bit set.
  EXPECT_EQ(decode(encode(hundred, true)), std::make_pair(hundred, 0));
}

TEST_F(Base64, LastQuantumAndBadCharacters) {
  std::string coded = encode("any carnal pleasure.", false);
  // Blanks and line breaks are skipped without any effect on the result.
  std::string spaced = coded.substr(0, 5) + " " + coded.substr(5) + "\n";
  // A bad character is skipped as well, so all 20 bytes still come out, but the status becomes -1.
  std::string starred = coded.substr(0, 5) + "*" + coded.substr(5);
  struct Case {
    std::string in;
    std::string bytes;
    int32_t rc;
  };
  // Padding ends the data and only blanks may follow it. Without padding, two left-over characters
  // carry 12 bits and give one byte, three carry 18 and give two, while a single one has only 6
  // bits and fails.
  const Case kCases[] = {
      {spaced, "any carnal pleasure.", 0},
      {starred, "any carnal pleasure.", -1},
      {"=", "", 0},
      {"==", "", 0},
      {"Zm9vYmE", "fooba", 0},      // unpadded: two bytes
      {"Zm9vYg", "foob", 0},        // unpadded: one byte
      {"Zm9vY", "foo", -1},         // a lone last character
      {"Zg=", "f", -1},             // padding cut short
      {"Zg==Zm9v", "f", -1},        // data after the last quantum
      {"Zm9v=Zm9v", "foo", -1},
      {"Zg==\r\n \t", "f", 0},      // only blanks after it
      {"Zm8=", "fo", 0},
      {"Zg=A", "f", -1},
  };
  for (const Case& c : kCases) EXPECT_EQ(decode(c.in), std::make_pair(c.bytes, c.rc)) << c.in;
}

TEST_F(Base64, OutputOneByteShortKeepsTheQuantaBefore) {
  // Six bytes are needed and five offered. The second group is dropped whole, although two of its
  // bytes would fit.
  EXPECT_EQ(decode("Zm9vYmFy", 5), std::make_pair(std::string("foo"), -1));
  EXPECT_EQ(decode("Zm9vYmE=", 4), std::make_pair(std::string("foo"), -1));
  // A padded last group counts only its real bytes: "fooba" fits in exactly five.
  EXPECT_EQ(decode("Zm9vYmE=", 5), std::make_pair(std::string("fooba"), 0));
  int64_t len = 0;
  unsigned char b[4];
  EXPECT_EQ(fn<DecodeFn>("decode_base64")(nullptr, 4, b, 4, &len), -1);
}

TEST_F(Base64, RandomTextNeverOverruns) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  auto decodeFn = fn<DecodeFn>("decode_base64");
  for (int i = 0; i < 10000; ++i) {
    std::string in(rng() % 40, '\0');
    // About two characters in three come from the list, whose 13th entry is its terminating zero;
    // the others are arbitrary bytes.
    for (char& c : in) c = static_cast<char>(rng() % 3 ? "AZaz09+/=\n *"[rng() % 13] : rng());
    int64_t size = static_cast<int64_t>(rng() % 32);
    // The extra byte keeps the vector non-empty when the size is 0.
    std::vector<unsigned char> out(static_cast<size_t>(size) + 1);
    int64_t len = -1;
    int32_t rc = decodeFn(in.data(), static_cast<int64_t>(in.size()), out.data(), size, &len);
    ASSERT_TRUE(rc == 0 || rc == -1);
    ASSERT_GE(len, 0);
    ASSERT_LE(len, size);
  }
}

}  // namespace
