/*
 * Runs the extension server on a background thread for the lifetime of a test object and talks to
 * it in hand-built HTTP text. The constructor binds first and starts the thread only on success,
 * so the port is known before a test sends anything. The destructor stops the server and joins the
 * thread while the application it serves still exists.
 */
#pragma once
// An extension API server on a free loopback port over a test application, and request builders.
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "server/extension_origins.h"
#include "server/extension_routes.h"
#include "server/extension_server.h"
#include "support/raw_http.h"
#include "support/test_app.h"

namespace pebblenook::testing {

inline const std::string kOrigin = std::string(server::kExtensionOrigins[0]);
inline const std::string kOtherOrigin = std::string(server::kExtensionOrigins[1]);

using Headers = std::vector<std::pair<std::string, std::string>>;

inline std::string raw_request(const std::string& method, const std::string& target, const Headers& headers,
                               const std::string& body = "") {
  std::string out = method + " " + target + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  // A POST without a body still states its length, as Content-Length: 0; a GET without one gets no
  // such header.
  if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out + body;
}

struct ApiServer {
  TestApp t;
  std::unique_ptr<server::ExtensionServer> api;
  std::thread thread;

  explicit ApiServer(server::RouteTable routes = server::extension_routes(), size_t max_connections = 16)
      : ApiServer(std::move(routes), [&] {
          server::ExtensionServerOptions options;
          options.max_connections = max_connections;
          return options;
        }()) {}
  ApiServer(server::RouteTable routes, server::ExtensionServerOptions options) {
    // Port 0 lets the system pick a free port, whatever the caller put in the options.
    options.port = 0;
    auto bound = server::ExtensionServer::bind(t.app, options, std::move(routes));
    if (!bound) {
      // A constructor cannot use a fatal assertion. api stays null, which the destructor checks;
      // port(), host() and ask() need a successful bind.
      ADD_FAILURE() << bound.error();
      return;
    }
    api = std::move(*bound);
    thread = std::thread([this] { api->serve(); });
  }
  ~ApiServer() {
    if (!api) return;
    api->stop();
    thread.join();
  }
  uint16_t port() const { return api->port(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // A request from the extension (its Origin and a valid Host).
  RawReply ask(const std::string& method, const std::string& target, const std::string& body = "") {
    return raw_exchange(port(), raw_request(method, target, {{"Host", host()}, {"Origin", kOrigin}}, body));
  }
};

}  // namespace pebblenook::testing
