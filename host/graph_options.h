// The graph options block of an environment: a fixed 6328-byte record exchanged with the
// host's graphics system and stored in catalog members. Only the fields the graph module
// reads or writes are named; the rest belong to the host. Defaults are one table below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qov {

struct alignas(8) GraphOptions {
  uint8_t bytes[6328];
};
static_assert(sizeof(GraphOptions) == 0x18B8);

// Named fields (byte offsets).
namespace gopt {
inline constexpr uint32_t kPartCount0100 = 0x0004;  // 16-bit: entries of the part at 0x0100
inline constexpr uint32_t kSequence = 0x0088;       // 64-bit: last sequence of the graph names
inline constexpr uint32_t kDevice = 0x0118;         // 8 characters: the session option DEVICE
inline constexpr uint32_t kColourName = 0x0168;     // 16 characters: substitution's colour name
inline constexpr uint32_t kField028C = 0x028C;      // 16-bit, 0 in a private copy
inline constexpr uint32_t kStamp = 0x02F2;          // 4 characters: last stamp of the graph names
inline constexpr uint32_t kReadFlags = 0x02F9;      // bit 0x40: a failed read keeps the status 0
inline constexpr uint32_t kReportFlags = 0x1237;    // bit 0x20: report unknown colour names
inline constexpr uint32_t kOwner = 0x1648;          // pointer: the environment owning the block
inline constexpr uint32_t kReadStatus = 0x1650;     // 32-bit: status of the last option read
inline constexpr uint32_t kTail = 0x18AE;           // 8 characters, blanks in a private copy
inline constexpr uint32_t kNoCopyPart = 0x0E18;     // pointer: a part a copy does not carry
}  // namespace gopt

// One default: an integer of 1, 2, 4 or 8 bytes, a double, a text of blank-padded
// characters, or bits or-ed into a byte.
enum class DefaultKind : uint8_t { Int, Double, Text, Bits };
struct OptionDefault {
  uint16_t offset;
  uint8_t width;  // bytes
  DefaultKind kind;
  int64_t value;
  double real;
  const char* text;
};

inline constexpr OptionDefault I(uint16_t off, uint8_t width, int64_t v) { return {off, width, DefaultKind::Int, v, 0, nullptr}; }
inline constexpr OptionDefault D(uint16_t off, double v) { return {off, 8, DefaultKind::Double, 0, v, nullptr}; }
inline constexpr OptionDefault T(uint16_t off, uint8_t width, const char* t) { return {off, width, DefaultKind::Text, 0, 0, t}; }
inline constexpr OptionDefault B(uint16_t off, uint8_t bits) { return {off, 1, DefaultKind::Bits, bits, 0, nullptr}; }

inline constexpr OptionDefault kGraphOptionDefaults[] = {
    I(0x0000, 2, 1), D(0x0018, -1.0), D(0x0048, -1.0), D(0x0050, -1.0), D(0x0058, 0.0625),
    D(0x0060, -0.0625), D(0x0070, 0.0), I(0x00F8, 8, 0),
    T(0x0108, 112, ""),  // the area of DEVICE (0x0118) and the colour name (0x0168)
    T(0x0178, 8, "8.00"), I(0x0181, 1, 10), I(0x0182, 1, 1), I(0x0183, 1, 13), I(0x0184, 1, 5),
    T(0x0188, 8, ""), T(0x0190, 8, ""), T(0x0198, 8, ""), T(0x01A0, 8, ""), T(0x01A8, 8, "DEFAULT"),
    T(0x01B0, 8, ""), T(0x01B8, 8, ""), T(0x01C0, 8, ""), T(0x01C8, 8, ""), T(0x01D0, 8, "DEFAULT"),
    T(0x01D8, 8, ""), T(0x01E0, 8, ""), T(0x01E8, 8, ""), T(0x01F0, 8, ""), T(0x01F8, 8, "LOCAL"),
    T(0x0200, 8, "QOVWTR"), T(0x0208, 8, ""), T(0x0210, 8, ""), T(0x0218, 8, ""), T(0x0220, 8, "WORK"),
    I(0x0238, 2, -1), I(0x023A, 2, -1), I(0x023C, 2, -1), I(0x023E, 2, -1), I(0x0240, 2, -1),
    I(0x0242, 2, -1), I(0x0244, 2, -1), I(0x0246, 2, -1), I(0x0248, 2, -1), I(0x024A, 2, -1),
    I(0x024C, 2, -1), I(0x024E, 2, -1), I(0x0250, 2, -1), I(0x0252, 2, 1200), I(0x0260, 2, 2),
    I(0x0262, 2, -1), I(0x0264, 2, 4), I(0x0266, 2, 0), I(0x0276, 2, 0), I(0x027C, 2, 3),
    I(0x0282, 2, 20), I(0x0284, 2, 0), I(0x0286, 2, 0), I(0x028E, 2, 3), I(0x0290, 2, 3),
    I(0x0294, 2, 0), I(0x0296, 2, 0), I(0x0298, 2, 3), I(0x029A, 2, 3), I(0x029C, 2, 0),
    I(0x02A0, 2, 0), I(0x02A2, 1, 0), B(0x02F6, 0x4A), B(0x02F8, 0x07), B(0x02F9, 0x88),
    T(0x02FB, 4, ""), T(0x02FF, 1, "N"), T(0x0300, 1, "G"), I(0x0540, 8, 0), I(0x0548, 8, 0),
    I(0x057C, 4, 0), I(0x0988, 4, 0), I(0x098C, 2, 0), I(0x098E, 2, 0), I(0x0990, 2, 0),
    I(0x0994, 4, 0), I(0x09E0, 2, 0), I(0x0BF4, 2, 0), I(0x0BF8, 4, 0), I(0x0E0C, 2, 0),
    I(0x0E0E, 2, 0), I(0x0E10, 2, 0), I(0x1232, 2, 1), I(0x123C, 2, 1), I(0x1658, 2, 0),
    I(0x165A, 2, 0), I(0x1668, 4, 1),
};

// Owned parts: heap blocks whose pointers stand at these offsets, in the order the
// destructor frees them.
inline constexpr uint16_t kGraphOptionParts[] = {0x0100, 0x0090, 0x0098, 0x00A0, 0x00A8, 0x09A8,
                                                 0x09B8, 0x09C8, 0x09D8, 0x0E18, 0x09E8, 0x1660};

// Unaligned-safe field access.
template <typename T>
inline T goptGet(const GraphOptions* g, uint32_t off) {
  T v;
  std::memcpy(&v, g->bytes + off, sizeof v);
  return v;
}
template <typename T>
inline void goptSet(GraphOptions* g, uint32_t off, T v) {
  std::memcpy(g->bytes + off, &v, sizeof v);
}

}  // namespace qov
