// Records through which the host recognises a module, finds its entry and asks it for a
// class. The layouts are the host's; every field offset is asserted.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qov {

inline constexpr char kImageSignature[] = "QOV_Image_Information=";
inline constexpr uint32_t kImageMagic = 0xb0bdebedu;

struct ProgramRecord;

// vi_mcn: the module record, 120 bytes, constant.
struct ModuleRecord {
  char signature[24];                 // 0
  uint32_t magic;                     // 24
  uint32_t zero28;                    // 28
  uint64_t eight;                     // 32
  char version[6];                    // 40
  char release[18];                   // 46
  uint16_t zero64;                    // 64
  char build_date[14];                // 66
  uint8_t zero80[16];                 // 80
  const ProgramRecord* const* pcns;   // 96: mcn_pcns
  const char* notice;                 // 104
  char tail[8];                       // 112: "001"
};
static_assert(sizeof(ModuleRecord) == 120);
static_assert(offsetof(ModuleRecord, magic) == 24 && offsetof(ModuleRecord, eight) == 32);
static_assert(offsetof(ModuleRecord, version) == 40 && offsetof(ModuleRecord, release) == 46);
static_assert(offsetof(ModuleRecord, zero64) == 64 && offsetof(ModuleRecord, build_date) == 66);
static_assert(offsetof(ModuleRecord, zero80) == 80 && offsetof(ModuleRecord, pcns) == 96);
static_assert(offsetof(ModuleRecord, notice) == 104 && offsetof(ModuleRecord, tail) == 112);

// The program record, 80 bytes, constant.
struct ProgramRecord {
  uint16_t zero0;          // 0
  uint8_t ones[6];         // 2: 0xff bytes
  uint64_t w8;             // 8: 0x400
  uint64_t w16;            // 16: 0x400
  char name[8];            // 24: lower case, blank-padded
  uint64_t w32;            // 32: 0 (graftpl) or 8
  void* entry;             // 40: the module's entry function
  uint64_t w48;            // 48: 4
  uint64_t w56;            // 56: 0x25d3
  uint32_t own;            // 64
  uint32_t zero68;         // 68
  uint64_t w72;            // 72: 15
};
static_assert(sizeof(ProgramRecord) == 80);
static_assert(offsetof(ProgramRecord, ones) == 2 && offsetof(ProgramRecord, name) == 24);
static_assert(offsetof(ProgramRecord, w32) == 32 && offsetof(ProgramRecord, entry) == 40);
static_assert(offsetof(ProgramRecord, w48) == 48 && offsetof(ProgramRecord, w56) == 56);
static_assert(offsetof(ProgramRecord, own) == 64 && offsetof(ProgramRecord, w72) == 72);

// The version record `info`: 26 words copied by kqvercn1.
inline constexpr int kVersionWords = 26;
using VersionInfo = uint64_t[kVersionWords];

// The class request the host passes (by the address of a pointer to it) to graftpl's
// entry and to each class handler.
struct ClassRequest {
  void* existing;          // 0: the class node when the class exists
  uint8_t r8[24];          // 8
  const char* class_name;  // 32
  int32_t class_len;       // 40
  int32_t r44;             // 44
  uint8_t r48[8];          // 48
  const char* family;      // 56
  int32_t family_len;      // 64
  int32_t r68;             // 68
  uint8_t r72[8];          // 72
  int64_t flag;            // 80: set to 1 by the handler when 0
  void* memory_context;    // 88: set to the task's environment when null
};
static_assert(sizeof(ClassRequest) == 96);
static_assert(offsetof(ClassRequest, class_name) == 32 && offsetof(ClassRequest, class_len) == 40);
static_assert(offsetof(ClassRequest, family) == 56 && offsetof(ClassRequest, family_len) == 64);
static_assert(offsetof(ClassRequest, flag) == 80 && offsetof(ClassRequest, memory_context) == 88);

using McnMainFn = const ModuleRecord* (*)(void* gcb_anchor, void* pidb_anchor);
using KqVerFn = int64_t (*)(uint64_t* out);

}  // namespace qov
