// The blocks that bootprep allocates for an environment and hangs in its principal's
// EnvAnchors: word scanner, title, title cache, supervisor queue, source stack and scanner
// defaults. The host's word scanner and macro processor own their meaning; bootprep fills
// only the fields named here. Sizes and offsets are the host's and are asserted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/gcb.h"

namespace qov {

// Registration code of bootprep's service table.
inline constexpr int64_t kBootprepTableCode = 131459;

// The word scanner's title block: the default title text in an 80-byte buffer.
struct TitleBlock {
  int32_t in_use;       // 0: 1
  int32_t pad0;
  int16_t size;         // 8: buffer size, 80
  int16_t length;       // 10: text length
  int32_t pad1;
  char* text;           // 16: the buffer
  uint8_t host0[312];   // 24
  int32_t word_336;     // 336: 1
  int32_t word_340;     // 340: 0
};
inline constexpr int kTitleBufferSize = 80;
static_assert(sizeof(TitleBlock) == 344);
static_assert(offsetof(TitleBlock, in_use) == 0 && offsetof(TitleBlock, size) == 8 &&
              offsetof(TitleBlock, length) == 10 && offsetof(TitleBlock, text) == 16 &&
              offsetof(TitleBlock, word_336) == 336 && offsetof(TitleBlock, word_340) == 340);

// The default title text once read, kept by the host in an environment's EnvAnchors.
struct TitleCache {
  char* text;       // 0: null until read
  int32_t length;   // 8
  int32_t pad;
};
static_assert(sizeof(TitleCache) == 16 && offsetof(TitleCache, length) == 8);

// The word-scanner block. changed_NNNN is the field ytinit clears after it has written
// session option NNNN back.
struct WordScannerBlock {
  uint8_t host0[8];            // 0
  TitleBlock* title;           // 8
  uint8_t macro_off;           // 16: the word scanner's settings, each "off" when nonzero:
  uint8_t no_name_warnings;    // 17:   macro processing, warnings about unknown macro names,
  uint8_t no_ref_warnings;     // 18:   warnings about unresolved references
  uint8_t host19[5];           // 19
  void* stmt_names;            // 24: ring heads of the macro name registries (statement-style,
  void* cmd_names;             // 32:   command-style, autocall), recorded when a ring is made
  void* autocall_names;        // 40
  uint8_t host48[112];         // 48
  int32_t active;              // 160: 1
  int32_t opt_4188;            // 164: session option 4188, truncated
  uint8_t host168[8];          // 168
  int32_t opt_4253;            // 176: session option 4253, truncated
  uint8_t host180[124];        // 180
  int32_t limit_304;           // 304: 1021
  uint8_t host308[12];         // 308
  int16_t codes[4];            // 320: 27, 611, 658, 2021
  uint8_t host328[48];         // 328
  int32_t changed_4126;        // 376
  int32_t changed_4127;        // 380
  int32_t changed_4136;        // 384
  int32_t changed_4138;        // 388
  int32_t changed_4200;        // 392
  int32_t changed_4218;        // 396
  int32_t changed_4232;        // 400
  int32_t changed_4254;        // 404
  int32_t changed_4258;        // 408
  int32_t changed_4264;        // 412
  int32_t changed_4294;        // 416
  int32_t changed_4287;        // 420
  int32_t changed_4289;        // 424
  int32_t changed_4292;        // 428
  int32_t changed_4351;        // 432
  uint8_t host436[4];          // 436
  int32_t changed_4353;        // 440
  int32_t changed_4357;        // 444
  int32_t changed_4360;        // 448
  int32_t changed_4361;        // 452
  int32_t changed_4371;        // 456
  int32_t changed_4372;        // 460
  int32_t changed_4387;        // 464
  uint8_t host468[4];          // 468
  void* translation;           // 472: the session translation table (wztxtri)
  char dollar;                 // 480: "$"
  char hash;                   // 481: "#"
  char vbar;                   // 482: "|"
  char tilde;                  // 483: "~"
  char varying[8];             // 484: "$VARYING"
  char operators[5];           // 492: "=+{[:"
  char at;                     // 497: "@"
  uint8_t host498[6];          // 498
  int32_t changed_4333;        // 504
  char specials[12];           // 508: "!#$@[]^`{}|~"
  uint8_t host520[12];         // 520
  int32_t changed_4257;        // 532
  int32_t changed_4286;        // 536
  int32_t changed_4288;        // 540
  uint8_t host544[4];          // 544
  int32_t changed_4262;        // 548
  uint8_t host552[4];          // 552
  int32_t changed_4455;        // 556
  uint8_t host560[8];          // 560
  MemoryPool* sub_pool;        // 568: set up with wmrpc
  uint8_t host576[8];          // 576
};
static_assert(sizeof(WordScannerBlock) == 584);
static_assert(offsetof(WordScannerBlock, stmt_names) == 24 && offsetof(WordScannerBlock, cmd_names) == 32 &&
              offsetof(WordScannerBlock, autocall_names) == 40);
static_assert(offsetof(WordScannerBlock, macro_off) == 16 && offsetof(WordScannerBlock, no_ref_warnings) == 18);
static_assert(offsetof(WordScannerBlock, title) == 8 && offsetof(WordScannerBlock, active) == 160 &&
              offsetof(WordScannerBlock, opt_4188) == 164 &&
              offsetof(WordScannerBlock, opt_4253) == 176 &&
              offsetof(WordScannerBlock, limit_304) == 304 &&
              offsetof(WordScannerBlock, codes) == 320);
static_assert(offsetof(WordScannerBlock, changed_4126) == 376 &&
              offsetof(WordScannerBlock, changed_4127) == 380 &&
              offsetof(WordScannerBlock, changed_4136) == 384 &&
              offsetof(WordScannerBlock, changed_4138) == 388 &&
              offsetof(WordScannerBlock, changed_4200) == 392 &&
              offsetof(WordScannerBlock, changed_4218) == 396 &&
              offsetof(WordScannerBlock, changed_4232) == 400 &&
              offsetof(WordScannerBlock, changed_4254) == 404 &&
              offsetof(WordScannerBlock, changed_4258) == 408 &&
              offsetof(WordScannerBlock, changed_4264) == 412 &&
              offsetof(WordScannerBlock, changed_4294) == 416 &&
              offsetof(WordScannerBlock, changed_4287) == 420 &&
              offsetof(WordScannerBlock, changed_4289) == 424 &&
              offsetof(WordScannerBlock, changed_4292) == 428 &&
              offsetof(WordScannerBlock, changed_4351) == 432 &&
              offsetof(WordScannerBlock, changed_4353) == 440 &&
              offsetof(WordScannerBlock, changed_4357) == 444 &&
              offsetof(WordScannerBlock, changed_4360) == 448 &&
              offsetof(WordScannerBlock, changed_4361) == 452 &&
              offsetof(WordScannerBlock, changed_4371) == 456 &&
              offsetof(WordScannerBlock, changed_4372) == 460 &&
              offsetof(WordScannerBlock, changed_4387) == 464);
static_assert(offsetof(WordScannerBlock, translation) == 472 &&
              offsetof(WordScannerBlock, dollar) == 480 &&
              offsetof(WordScannerBlock, hash) == 481 &&
              offsetof(WordScannerBlock, vbar) == 482 &&
              offsetof(WordScannerBlock, tilde) == 483 &&
              offsetof(WordScannerBlock, varying) == 484 &&
              offsetof(WordScannerBlock, operators) == 492 &&
              offsetof(WordScannerBlock, at) == 497 &&
              offsetof(WordScannerBlock, changed_4333) == 504 &&
              offsetof(WordScannerBlock, specials) == 508 &&
              offsetof(WordScannerBlock, changed_4257) == 532 &&
              offsetof(WordScannerBlock, changed_4286) == 536 &&
              offsetof(WordScannerBlock, changed_4288) == 540 &&
              offsetof(WordScannerBlock, changed_4262) == 548 &&
              offsetof(WordScannerBlock, changed_4455) == 556 &&
              offsetof(WordScannerBlock, sub_pool) == 568);

// Queue flags of QueueBlock::flags.
enum QueueFlag : int32_t {
  kQueueRunMode2 = 1,    // run mode has the bit value 2 (not with kQueueRunMode1)
  kQueueFormatLog = 2,   // session option FORMATLOG is nonzero
  kQueueRunMode1 = 4,    // run mode has the bit value 1
  kQueueSpool = 8,       // session option SPOOL is nonzero
};

// The supervisor queue block (made only for an environment that is its own root).
struct QueueBlock {
  uint8_t host0[1064];   // 0
  int32_t flags;         // 1064: QueueFlag bits
  uint8_t host1068[12];  // 1068
  void* work_object;     // 1080: opened with xzpopen
  int64_t word_1088;     // 1088: 0
  uint8_t host1096[64];  // 1096
  int64_t word_1160;     // 1160: 1
  uint8_t host1168[40];  // 1168
  int64_t word_1208;     // 1208: 0
};
static_assert(sizeof(QueueBlock) == 1216);
static_assert(offsetof(QueueBlock, flags) == 1064 && offsetof(QueueBlock, work_object) == 1080 &&
              offsetof(QueueBlock, word_1088) == 1088 && offsetof(QueueBlock, word_1160) == 1160 &&
              offsetof(QueueBlock, word_1208) == 1208);

// Run-mode codes of SourceStackBlock::run_mode_code.
enum RunModeCode : int32_t {
  kRunCodeOther = 1,
  kRunCodeMode1or2 = 2,
  kRunCodeMode8 = 3,
  kRunCodeMode16 = 4,
};

struct SourceStackBlock {
  uint8_t host0[8];        // 0
  char fill;               // 8: a blank
  uint8_t host9[23];       // 9
  int32_t run_mode_code;   // 32: RunModeCode
  uint8_t host36[52];      // 36
};
static_assert(sizeof(SourceStackBlock) == 88);
static_assert(offsetof(SourceStackBlock, fill) == 8 &&
              offsetof(SourceStackBlock, run_mode_code) == 32);

// Filled by the host's ytdset.
struct ScannerDefaultBlock {
  uint8_t host0[84];
};
static_assert(sizeof(ScannerDefaultBlock) == 84);

}  // namespace qov
