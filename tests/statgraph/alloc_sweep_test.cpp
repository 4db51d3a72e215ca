// `minihost compile` run in the test's own process with each of the first allocations of the
// compile failed in turn: every run ends with its messages or compiles, and leaves no block in
// the session's pools and no member in the store when it failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/frame.h"
#include "minihost/objects/objects.h"
#include "minihost/log.h"
#include "minihost/loader.h"
#include "minihost/parser/parser.h"
#include "minihost/pools.h"
#include "minihost/session.h"

namespace {

size_t blocks(mh::Session& s) {
  return s.root().pool().blockCount() + mh::Pool::of(s.gcb()->global_pool)->blockCount();
}

TEST(CompileAllocationSweep, EachOfTheFirst200AllocationsFailedInTurn) {
  mh::SessionConfig config;
  config.module_dir = QOV_MODULE_DIR;
  mh::Session session(config);
  v_global_gcb_anchor = session.gcb();
  std::string store = testing::TempDir() + "alloc_sweep_store";
  std::string tpl = std::string(QOV_SOURCE_DIR) + "/tests/templates/blocks.tpl";
  std::string member = store + "/TEMPLATES.qovcat/blocks.TEMPLATE";
  std::vector<std::string> args = {tpl, "--store", store};
  // A first run loads the module and makes the store; it compiles.
  ASSERT_EQ(mh::compileCommand(session, args), 0) << mh::sessionLog().text();
  const size_t before = blocks(session);
  int failed = 0;
  for (int64_t n = 1; n <= 200; ++n) {
    std::filesystem::remove(member);
    mh::sessionLog().clear();
    testing::internal::CaptureStderr();
    mh::failAllocationAfter(n);
    int rc = mh::compileCommand(session, args);
    mh::failAllocationAfter(0);
    std::string err = testing::internal::GetCapturedStderr();
    SCOPED_TRACE("allocation " + std::to_string(n));
    EXPECT_TRUE(rc == 0 || rc == 1);
    if (rc != 0) {
      ++failed;
      EXPECT_FALSE(mh::sessionLog().text().empty() && err.empty());
      EXPECT_FALSE(std::filesystem::exists(member) && std::filesystem::file_size(member) > 0);
    }
    EXPECT_EQ(blocks(session), before);
  }
  EXPECT_GT(failed, 0);
  mh::setFamilyProvider("template", nullptr);
}

}  // namespace
