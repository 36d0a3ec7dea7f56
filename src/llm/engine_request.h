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
    // The engine itself failed: none can be found, it did not start or took too long, or the user
    // stopped it. Every other request would meet the same.
    engine_failed,
    // This request went wrong with the engine still up: an error status, no answer in time, an
    // answer too long, not UTF-8, not JSON or without text. The next request may well succeed.
    request_failed,
    // The engine took the request and died under it (or stopped answering at all): it is let go,
    // and the next request starts a new one. What it was asked may be what killed it.
    engine_died,
  };
  Kind kind = engine_failed;
  std::string text;  // the answer, or the error text the user reads

  bool ok() const { return kind == answered; }
};

// Sends one user message whose "content" is `content` (see the builders below) with the given
// token limit and waits for the answer (at most 300 s after the engine is up). Blocking; any
// number of threads may call it at once. An engine found dead after a request that got no answer
// is let go (LocalEngine::engine_lost). Error texts: those of the engine's start, "The model
// didn't answer: {}" with the client's text, the client's text for a broken answer, "The model's
// answer couldn't be read." for one that is not JSON (or nested past any real answer), and "The
// model returned nothing." for an answer without text.
EngineAnswer engine_request(LocalEngine& engine, nlohmann::json content, uint32_t max_tokens);

// The content of a picture question: the picture (JPEG bytes) as a data URL, then the prompt.
nlohmann::json picture_content(std::string_view jpeg, std::string_view prompt);
// The content of a text-only question.
nlohmann::json text_content(std::string_view prompt);

// Both model files are present at their exact sizes and an engine program can be found.
bool llm_installed(const LocalEngine& engine);

}  // namespace pebblenook::llm
