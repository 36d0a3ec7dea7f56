// What the next start ends of a killed program's engine, in a PID namespace of its own where the
// engine's old number can be handed to a stranger on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "llm/engine_fixture.h"
#include "llm/engine_leftovers.h"

namespace pebblenook::llm::testing {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

bool namespaces_allowed() { return run("unshare --pid --fork --mount-proc echo yes 2>/dev/null") == "yes\n"; }

// The killed program's engine either started a child that outlives it (which is ours and ends),
// or left nothing, and its number went to a stranger from the engine's own folder (as /usr/bin is
// for an engine found on PATH), the leader of a group of its own like any shell job (which lives).
TEST(EngineLeftovers, OnlyWhatTheEngineStartedIsEndedNeverANumberHandedOn) {
  if (!namespaces_allowed()) GTEST_SKIP() << "PID namespaces cannot be made here";
  struct Case {
    const char* mode;
    int ended;
    bool alive;
  };
  for (const Case& c : {Case{"reuse", 0, true}, Case{"leftover", 1, false}}) {
    SCOPED_TRACE(c.mode);
    EngineFixture f;
    if (std::string(c.mode) == "leftover") f.control({{"grandchild", true}});
    fs::copy_file("/bin/sleep", f.engine_dir / "sleep");
    const std::string out = run(std::string("unshare --pid --fork --mount-proc ") + PEBBLENOOK_LEFTOVERS_IN_NAMESPACE +
                                " " + PEBBLENOOK_ENGINE_HOLDER + " " + f.data.str() + " " + c.mode + " 2>&1");
    nlohmann::json result;
    try {
      result = nlohmann::json::parse(out.substr(out.rfind('{')));
    } catch (...) {
      FAIL() << out;
    }
    EXPECT_EQ(result.value("ended", -1), c.ended) << out;
    EXPECT_EQ(result.value("alive", !c.alive), c.alive) << out;
    EXPECT_FALSE(fs::exists(f.model_dir / kEngineGroupRecordName));
  }
}

}  // namespace
}  // namespace pebblenook::llm::testing
