#pragma once
// One chat completion with the local engine: the engine is started when none runs, the request
// goes to it on loopback with the engine's key, and the answer is the model's text. Used by the
// picture descriptions job and by summaries.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pebblenook::llm {

class LocalEngine;

struct EngineAnswer {
  enum Kind {
    answered,  // `text` is the model's answer, trimmed and never empty
    // Nothing was learned about this request: no engine, a start that failed or took too long, a
    // stop by the user, no answer or a broken one. Worth trying again later.
    engine_failed,
    // The engine took the request and turned it down or answered nothing: trying the same request
    // again gives the same.
    request_failed,
  };
  Kind kind = engine_failed;
  std::string text;  // the answer, or the error text the user reads

  bool ok() const { return kind == answered; }
};

// Sends one user message whose "content" is `content` (see the builders below) with the given
// token limit and waits for the answer (at most 300 s after the engine is up). Blocking; any
// number of threads may call it at once. Error texts: those of the engine's start, "The model
// didn't answer: {}" with the client's text, the client's text for a broken answer, the JSON
// reader's text, and "The model returned nothing." for an answer without text.
EngineAnswer engine_request(LocalEngine& engine, nlohmann::json content, uint32_t max_tokens);

// The content of a picture question: the picture (JPEG bytes) as a data URL, then the prompt.
nlohmann::json picture_content(std::string_view jpeg, std::string_view prompt);
// The content of a text-only question.
nlohmann::json text_content(std::string_view prompt);

// Both model files are present at their exact sizes and an engine program can be found.
bool llm_installed(const LocalEngine& engine);

}  // namespace pebblenook::llm
