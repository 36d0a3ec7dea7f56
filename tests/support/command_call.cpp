/*
 * Turns the dispatcher's callbacks into plain blocking calls. Each call hands over a callback that
 * fulfils a promise, then waits on the matching future, so an answer given at once and one given
 * later from another thread look the same to a test. An answer that doesn't come within sixty
 * seconds becomes an exception.
 */
#include "support/command_call.h"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>

#include "program/command_list.h"

namespace pebblenook::testing {

namespace {

Result<nlohmann::ordered_json> wait_for(std::future<Result<nlohmann::ordered_json>> answer) {
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    throw std::runtime_error("the command did not answer within a minute");
  return answer.get();
}

}  // namespace

Result<nlohmann::ordered_json> call_command(App& app, const std::string& name, const nlohmann::json& args) {
  // Shared with the callback, which may outlive this call: after a timeout a late answer still
  // finds a live promise to set.
  auto promise = std::make_shared<std::promise<Result<nlohmann::ordered_json>>>();
  auto answer = promise->get_future();
  dispatch_command(app, name, args,
                   [promise](Result<nlohmann::ordered_json> result) { promise->set_value(std::move(result)); });
  return wait_for(std::move(answer));
}

Result<nlohmann::ordered_json> call_raw_command(App& app, const std::string& name, std::string body,
                                                const std::map<std::string, std::string>& headers) {
  auto promise = std::make_shared<std::promise<Result<nlohmann::ordered_json>>>();
  auto answer = promise->get_future();
  dispatch_raw_command(app, name, headers, std::move(body),
                       [promise](Result<nlohmann::ordered_json> result) { promise->set_value(std::move(result)); });
  return wait_for(std::move(answer));
}

}  // namespace pebblenook::testing
