// Starts the local engine for the data folder given as its argument, writes "started" (or the
// error) to standard output and then waits until it is killed.
#include <unistd.h>

#include <cstdio>

#include "llm/local_engine.h"
#include "support/fake_shell.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pebblenook::testing::FakeShell shell;
  pebblenook::llm::EngineSettings settings;
  settings.lookup = {};
  settings.manifest = {};  // the fixture's model files are sparse stand-ins: nothing to check
  pebblenook::llm::LocalEngine engine(shell, argv[1], "", settings);
  auto started = engine.ensure_engine();
  std::printf("%s\n", started ? "started" : started.error().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
