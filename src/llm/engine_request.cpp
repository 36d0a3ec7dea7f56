#include "llm/engine_request.h"

#include <fmt/format.h>

#include "core/base64.h"
#include "llm/local_engine.h"
#include "llm/loopback_http.h"
#include "text/unicode.h"

namespace pebblenook::llm {
namespace {

const char* const kNothing = "The model returned nothing.";

// Statuses that say something about this request rather than about the engine.
bool request_refused(long status) {
  return status >= 400 && status < 500 && status != 401 && status != 403 && status != 404 && status != 408 &&
         status != 429;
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
    case LoopbackReply::Kind::no_answer:
      return {EngineAnswer::engine_failed,
              fmt::format("The model didn't answer: {error}", fmt::arg("error", reply.error))};
    case LoopbackReply::Kind::error_status:
      return {request_refused(reply.status) ? EngineAnswer::request_failed : EngineAnswer::engine_failed,
              fmt::format("The model didn't answer: {error}", fmt::arg("error", reply.error))};
    case LoopbackReply::Kind::broken_body: return {EngineAnswer::engine_failed, reply.error};
  }

  nlohmann::json answer;
  try {
    answer = nlohmann::json::parse(reply.body);
  } catch (const nlohmann::json::exception& e) {
    return {EngineAnswer::engine_failed, e.what()};
  }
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
