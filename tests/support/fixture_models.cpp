/*
 * Builds the fixture models in a fresh temporary folder on first use and hands out the same paths
 * afterwards. A Python script writes the models, the tokenizer is copied beside each, and a static
 * object removes the folder at exit.
 */
#include "support/fixture_models.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

namespace pebblenook::testing {

const FixtureModels& fixture_models() {
  // If the lambda throws, the static stays uninitialised and the next call tries again.
  static const FixtureModels models = [] {
    char pattern[] = "/tmp/pebblenook-models-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder for the fixture models");
    std::filesystem::path root(pattern);
    std::string command =
        std::string("/usr/bin/python3 ") + PEBBLENOOK_SOURCE_DIR + "/tests/ai/make_fixture_models.py " + root.string();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("building the fixture models failed: " + command);
    FixtureModels m{root / "model", root / "no_output", root / "zeros"};
    const std::filesystem::path tokenizer = std::filesystem::path(PEBBLENOOK_FIXTURES_DIR) / "ai/tiny_tokenizer.json";
    for (const auto& folder : {m.model, m.no_output, m.zeros})
      std::filesystem::copy_file(tokenizer, folder / "tokenizer.json");
    // Removed with the program's end.
    static struct Cleanup {
      std::filesystem::path root;
      ~Cleanup() {
        // The error_code overload reports a failed removal without throwing, which in a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
      }
    } cleanup{root};
    return m;
  }();
  return models;
}

}  // namespace pebblenook::testing
