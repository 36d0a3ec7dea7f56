// The local engine's answer to a chat request: the fake engine installed as llama-server sends the
// input as the body of its reply, and engine_request reads it as it reads the real engine's.
#include <gtest/gtest.h>  // the engine fixture checks its files with it

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_target.h"
#include "llm/engine_fixture.h"
#include "llm/engine_request.h"

namespace pebblenook::fuzz {
namespace {

// One engine for the whole run, started by the first request and kept awake by the next ones.
llm::testing::EngineFixture& engine() {
  static llm::testing::EngineFixture fixture;
  static bool made = (fixture.make(), true);
  (void)made;
  return fixture;
}

}  // namespace

std::vector<std::string> seeds() {
  return {
      R"({"choices":[{"message":{"role":"assistant","content":"A cat on a mat."}}]})",
      R"({"choices":[{"message":{"content":"  \n "}}],"usage":{"prompt_tokens":3}})",
      R"({"choices":[{"message":{"content":["a",{"b":null}]}},{"message":{"content":"second"}}]})",
      R"({"choices":[],"error":{"message":"the context is full","code":400}})",
      R"([[[[[[[[{"choices":[{"message":{"content":"x"}}]}]]]]]]]])",
      R"({"choices":[{"message":{"content":"\ud83d\ude00 caf\u00e9 \u0000 end"}}]} )",
  };
}

}  // namespace pebblenook::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pebblenook;
  auto& fixture = fuzz::engine();
  // The control file is JSON, so the body goes there as UTF-8 (bytes that are not become U+FFFD).
  const std::string body = nlohmann::json::parse(nlohmann::json(std::string(reinterpret_cast<const char*>(data), size))
                                                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
                               .get<std::string>();
  fixture.control(nlohmann::json{{"body", body}});
  llm::EngineAnswer answer = llm::engine_request(*fixture.engine, llm::text_content("describe"), 16);
  if (answer.ok()) {
    fuzz::require(!answer.text.empty(), "an answer has text");
    fuzz::require(answer.text.front() != ' ' && answer.text.back() != ' ', "an answer is trimmed");
  } else {
    fuzz::require(!answer.text.empty(), "a failure says what went wrong");
  }
  return 0;
}
