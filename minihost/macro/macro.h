// minihost's side of the macro processor: the macro state block it makes for each
// environment (with the host-filled settings), the session facts behind the automatic
// variables, and the switches tests use to reach failure paths.
#pragma once
#include "host/macro_records.h"
#include <vector>
#include <cstdio>
#include <cstdint>
#include <string>

#include "host/macro_state.h"
#include "minihost/session.h"

namespace mh {

// Settings copied into every macro state block that is made from now on.
struct MacroSettings {
  int32_t nodes_per_chunk = 8;  // a chunk of 8 nodes (832 bytes) is carved from the scope pool
  int32_t max_memory_value = 32768;
  int64_t memory_budget = int64_t{64} << 20;
  int64_t image_limit = 1 << 20;  // largest compiled macro held in memory (0: read records)
  int32_t max_scopes = 20000;     // local scopes that may be open at once
  int32_t session_number = 1;
  bool scopes_at_start = true;  // make the scope array with the global scope at once
};
MacroSettings& macroSettings();

// Makes the macro state block (and the options block, step status, phase and process-mode
// records) of env, unless it has one. Returns it.
qov::MacroState* createMacroState(Environment& env);

// Facts of the session behind the automatic variables; tests set them.
struct HostFacts {
  std::string long_platform = "Linux";
  std::string short_platform = "LIN X64";
  std::string job_id = "4242";
  std::string user_id = "tester";
  std::string version16 = "6.1.0";
  std::string version18 = "6.1.0.0";
  std::string process_name = "minihost";
  uint8_t process_id[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                            0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01};
  std::string start_name = "starter";
  uint8_t start_id[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                          0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
  std::string proc_name;       // empty: yalpnam reports none
  std::string time_zone = "UTC";
  std::string time_zone_id = "UTC";
  double time_zone_offset = 0;
  char escape_char = '^';
  int32_t graphics = 1;
  std::string yrd_path = "/opt/qov/yrd";
  std::string host_name;       // empty: the machine's (gethostname)
  bool host_name_fails = false;      // the kernel's key query fails
  bool tcp_extension_missing = false;  // kqitcp cannot be loaded
  bool tcp_query_fails = false;      // kqitcp's host-name query fails
  // Recorded by the services.
  int32_t error_status = 0;    // the worse of the statuses set by yyesxc
  int32_t input_aborts = 0;    // yhsabt calls
};
HostFacts& hostFacts();

// A readCompiledMacro reader over a member's records held in memory: pass a RecordCursor as
// the member. Memory comes from the C heap.
struct RecordCursor {
  const std::vector<std::string>* records;
  size_t next = 0;
};
const qov::MacroReader& memoryReader();

// Lists every MACRO member of WORK.QOVMACR read back and checked; 1 when one is damaged.
int dumpMacros(std::FILE* out);

}  // namespace mh
