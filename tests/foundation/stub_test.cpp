// The module side of the service table: a stub clears its vector's flag byte and passes
// arguments (registers, stack and variadic ones) and result through unchanged; a slot that
// the host does not provide answers by its kind and is logged once by name.
//
// host/services.h comes first, before minihost's headers make it host-side, so that the
// module-side declarations of the stubs (linked from the frame library) are visible.
#include "host/services.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "minihost/task.h"
#include "tests/frame/session_fixture.h"

namespace {

using StubTest = SessionTest;

qov::GlobalControlBlock* g_gcb = nullptr;
uint8_t g_flag_at_entry = 0;

struct LogArgs {
  int32_t set, number, i;
  const char* s;
  double d;
  int64_t big;
};
LogArgs g_log;

int32_t probeLog(int32_t set, int32_t number, ...) {
  g_flag_at_entry = g_gcb->vector_flags[30];
  va_list ap;
  va_start(ap, number);
  g_log.set = set;
  g_log.number = number;
  g_log.i = va_arg(ap, int32_t);
  g_log.s = va_arg(ap, const char*);
  g_log.d = va_arg(ap, double);
  g_log.big = va_arg(ap, int64_t);
  va_end(ap);
  return qov::st(0x8012abcd);
}

// Seven arguments: the last one is passed on the stack.
qov::EnvCtx* g_env_seen = nullptr;
int32_t probeOption(const char* name, int32_t number, int32_t flags, char** text, int32_t* length,
                    int32_t* type, qov::EnvCtx* env) {
  g_flag_at_entry = g_gcb->vector_flags[30];
  g_env_seen = env;
  *length = number + flags;
  return 0x1d;  // a warning passes through like any other result
}

void* probeRealloc(qov::MemoryPool* pool, void* block, int64_t old_size, int64_t new_size,
                   int32_t flags) {
  return static_cast<char*>(block) + new_size - old_size + flags;
}

TEST_F(StubTest, StubClearsItsFlagByteAndPassesEverythingThrough) {
  g_gcb = gcb();
  mh::SlotTable& t = session().slots();
  t.set(hs_vec_xpmlog, hs_slot_xpmlog, reinterpret_cast<void*>(&probeLog));
  t.set(hs_vec_yyrcgef, hs_slot_yyrcgef, reinterpret_cast<void*>(&probeOption));
  t.set(hs_vec_ymrealc, hs_slot_ymrealc, reinterpret_cast<void*>(&probeRealloc));
  std::memset(gcb()->vector_flags, 0xff, sizeof gcb()->vector_flags);

  EXPECT_EQ(xpmlog(580, 388, 42, "text", 2.5, int64_t{1} << 40), qov::st(0x8012abcd));
  EXPECT_EQ(g_flag_at_entry, 0) << "the stub clears the byte before the service runs";
  EXPECT_EQ(g_log.set, 580);
  EXPECT_EQ(g_log.number, 388);
  EXPECT_EQ(g_log.i, 42);
  EXPECT_STREQ(g_log.s, "text");
  EXPECT_EQ(g_log.d, 2.5) << "a variadic double arrives (the register count is kept)";
  EXPECT_EQ(g_log.big, int64_t{1} << 40);
  EXPECT_EQ(gcb()->vector_flags[31], 0xff) << "only the service's own vector byte is cleared";
  EXPECT_EQ(gcb()->vector_flags[29], 0xff);

  gcb()->vector_flags[30] = 0xff;
  qov::EnvCtx* env = session().root().ctx();
  int32_t length = 0;
  EXPECT_EQ(xyrcgef(nullptr, 4000, 7, nullptr, &length, nullptr, env), 0x1d)
      << "the other module's name reaches the same slot";
  EXPECT_EQ(g_flag_at_entry, 0);
  EXPECT_EQ(g_env_seen, env) << "a stack argument passes unchanged";
  EXPECT_EQ(length, 4007);

  char block[64];
  EXPECT_EQ(ymrealc(nullptr, block, 10, 30, 4), block + 24) << "a pointer result unchanged";
}

TEST_F(StubTest, UnprovidedSlotsAnswerByKindAndAreLoggedOnce) {
  mh::SlotTable& t = session().slots();
  t.resetToDefault(hs_vec_xprrlog, hs_slot_xprrlog);
  t.resetToDefault(hs_vec_ymrealc, hs_slot_ymrealc);
  t.resetToDefault(hs_vec_xpsstr, hs_slot_xpsstr);
  t.resetToDefault(hs_vec_yhsabt, hs_slot_yhsabt);
  t.resetToDefault(hs_vec_xexit, hs_slot_xexit);

  EXPECT_EQ(xprrlog(0, qov::kNoMemory), qov::kNotProvided);
  EXPECT_EQ(yprrlog(0, qov::kNoMemory), qov::kNotProvided);
  char block[8];
  EXPECT_EQ(ymrealc(nullptr, block, 8, 16, 0), nullptr);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(xpsstr(buffer, sizeof buffer, "%d", 5), 0);
  EXPECT_STREQ(buffer, "xxxxxxx");
  yhsabt(session().root().ctx(), 1);
  mh::TaskEnd ended{};
  EXPECT_EQ(mh::runTask([] { return xexit(3, 0), 0; }, &ended), -1)
      << "a service that does not return ends the task";
  EXPECT_EQ(ended.why, "host service xexit not provided");

  const std::vector<std::string> expected = {"xprrlog", "ymrealc", "xpsstr", "yhsabt", "xexit"};
  std::vector<std::string> called(mh::unprovidedCalls().begin(), mh::unprovidedCalls().end());
  EXPECT_EQ(called, expected);
  for (const std::string& name : expected) {
    int lines = 0;
    for (const mh::LogEntry& e : log().entries())
      lines += e.text.find("service " + name + " ") != std::string::npos &&
               e.text.find("not provided") != std::string::npos;
    EXPECT_EQ(lines, 1) << name;
  }
}

}  // namespace
