#include "llm/engine_request.h"

#include <fmt/format.h>

#include <cstdio>
#include <optional>

#include "core/base64.h"
#include "llm/local_engine.h"
#include "llm/loopback_http.h"
#include "text/unicode.h"

namespace pebblenook::llm {
namespace {

const char* const kNothing = "The model returned nothing.";
const char* const kUnreadable = "The model's answer couldn't be read.";
const char* const kTooSlow = "The model took too long to answer.";
const char* const kClosed = "The engine closed the connection without an answer.";

// Deeper than any answer of a chat completion; a hostile one of 10 MiB of "[" would otherwise
// cost seconds and hundreds of megabytes before it fails.
constexpr int kMaxAnswerDepth = 32;

struct TooDeep {};

std::optional<nlohmann::json> parse_answer(const std::string& body) {
  try {
    return nlohmann::json::parse(body, [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
      if (depth >= kMaxAnswerDepth &&
          (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start))
        throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// A request that got no whole answer says nothing about the next one, unless the engine behind it
// is gone: a process that has ended, or one that no longer answers "/health" (a process on its
// way out closes its listening socket before the connection of the request). A gone engine is let
// go at once, so the next request starts a new one rather than meeting this one's remains.
EngineAnswer failed_without_answer(LocalEngine& engine, const EngineAddress& address, std::string text) {
  bool alive = engine.running();
  if (alive) {
    LoopbackCall probe;
    probe.port = address.port;
    probe.path = "/health";
    probe.timeout = engine.settings().probe_timeout;
    auto reply = loopback_call(probe);
    alive = reply.kind == LoopbackReply::Kind::ok || reply.kind == LoopbackReply::Kind::error_status;
  }
  if (alive) return {EngineAnswer::request_failed, std::move(text)};
  engine.engine_lost(address);
  return {EngineAnswer::engine_died, std::move(text)};
}

// The user reads a sentence of ours for the usual ways a request gets no answer; the client's own
// words go to the log.
std::string no_answer_text(const LoopbackReply& reply) {
  const char* ours = reply.cause == LoopbackReply::Cause::timeout  ? kTooSlow
                     : reply.cause == LoopbackReply::Cause::closed ? kClosed
                                                                   : nullptr;
  if (!ours) return fmt::format("The model didn't answer: {error}", fmt::arg("error", reply.error));
  std::fprintf(stderr, "engine request: %s\n", reply.error.c_str());
  return ours;
}

EngineAnswer ask(LocalEngine& engine, nlohmann::json content, uint32_t max_tokens) {
  auto address = engine.ensure_engine();
  if (!address) return {EngineAnswer::engine_failed, address.error()};

  nlohmann::json body;  // keys in alphabetical order
  body["max_tokens"] = max_tokens;
  body["messages"] = nlohmann::json::array({{{"content", std::move(content)}, {"role", "user"}}});
  body["temperature"] = 0.2;

  LoopbackCall call;
  call.port = address->port;
  call.path = "/v1/chat/completions";
  call.json_body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  call.bearer = address->key;
  call.timeout = engine.settings().request_timeout;
  call.body_limit = 10 * 1024 * 1024;
  auto reply = loopback_call(call);
  switch (reply.kind) {
    case LoopbackReply::Kind::ok: break;
    case LoopbackReply::Kind::error_status:
      return {EngineAnswer::request_failed,
              fmt::format("The model didn't answer: {error}", fmt::arg("error", reply.error))};
    case LoopbackReply::Kind::no_answer: return failed_without_answer(engine, *address, no_answer_text(reply));
    case LoopbackReply::Kind::broken_body:
      return failed_without_answer(engine, *address,
                                   reply.cause == LoopbackReply::Cause::other ? reply.error : no_answer_text(reply));
  }

  auto parsed = parse_answer(reply.body);
  if (!parsed) return {EngineAnswer::request_failed, kUnreadable};
  const nlohmann::json& answer = *parsed;
  const nlohmann::json* content_value = nullptr;
  if (answer.is_object()) {
    auto choices = answer.find("choices");
    if (choices != answer.end() && choices->is_array() && !choices->empty() && (*choices)[0].is_object()) {
      const auto& first = (*choices)[0];
      auto message = first.find("message");
      if (message != first.end() && message->is_object()) {
        auto text = message->find("content");
        if (text != message->end()) content_value = &*text;
      }
    }
  }
  if (!content_value || !content_value->is_string()) return {EngineAnswer::request_failed, kNothing};
  std::string_view trimmed = text::trim(content_value->get_ref<const std::string&>());
  if (trimmed.empty()) return {EngineAnswer::request_failed, kNothing};
  return {EngineAnswer::answered, std::string(trimmed)};
}

}  // namespace

EngineAnswer engine_request(LocalEngine& engine, nlohmann::json content, uint32_t max_tokens) {
  // Counted before the engine is looked up, so the idle watcher never stops the engine this
  // request is about to use.
  engine.request_began();
  EngineAnswer answer;
  try {
    answer = ask(engine, std::move(content), max_tokens);
  } catch (const std::exception& e) {
    answer = {EngineAnswer::engine_failed, e.what()};
  }
  engine.request_ended();
  return answer;
}

nlohmann::json picture_content(std::string_view jpeg, std::string_view prompt) {
  return nlohmann::json::array({
      {{"image_url", {{"url", "data:image/jpeg;base64," + base64_encode(jpeg)}}}, {"type", "image_url"}},
      {{"text", prompt}, {"type", "text"}},
  });
}

nlohmann::json text_content(std::string_view prompt) {
  return nlohmann::json::array({{{"text", prompt}, {"type", "text"}}});
}

bool llm_installed(const LocalEngine& engine) {
  auto dir = engine.model_dir();
  return dir && model_files_present(*dir) && engine.engine_program().has_value();
}

}  // namespace pebblenook::llm
