/*
 * Resolves names by running the blocking getaddrinfo on a detached thread and waiting for it no
 * longer than the timeout. Thread and caller meet only in a shared Lookup, whose mutex guards the
 * result and whose condition variable announces it. The default connector returns the wanted
 * endpoint unchanged, and both defaults are handed out as process-wide shared instances.
 */
#include "web/net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace pebblenook::web {
namespace {

// Held by shared_ptr from both sides, so a lookup that ends after the caller gave up still writes
// into live memory; the last holder frees it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  int rc = 0;
  std::vector<IpAddress> addresses;
};

class SystemResolver : public Resolver {
 public:
  Result<std::vector<IpAddress>> resolve(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds timeout) override {
    // getaddrinfo has no timeout of its own: it runs on a thread of its own, which is left to
    // finish by itself when the caller stops waiting.
    auto lookup = std::make_shared<Lookup>();
    // Captured by value, since the thread may outlive the caller's host string.
    std::thread([lookup, host, port] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* list = nullptr;
      int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
      std::vector<IpAddress> found;
      for (addrinfo* ai = rc == 0 ? list : nullptr; ai; ai = ai->ai_next) {
        IpAddress ip;
        if (ai->ai_family == AF_INET) {
          // sin_addr is in network byte order, so bytes[0] is the first number of the dotted form.
          std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
        } else if (ai->ai_family == AF_INET6) {
          ip.v6 = true;
          std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
        } else {
          continue;
        }
        found.push_back(ip);
      }
      if (list) freeaddrinfo(list);
      std::lock_guard lock(lookup->mutex);
      lookup->rc = rc;
      lookup->addresses = std::move(found);
      lookup->done = true;
      lookup->done_cv.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    // The predicate covers a lookup that finished before the wait began as well as spurious
    // wakeups.
    if (!lookup->done_cv.wait_for(lock, timeout, [&] { return lookup->done; }))
      return make_error("could not resolve host " + host + ": timed out");
    if (lookup->rc != 0) return make_error("could not resolve host " + host + ": " + gai_strerror(lookup->rc));
    return lookup->addresses;
  }
};

class DirectConnector : public Connector {
 public:
  Endpoint route(const Endpoint& wanted) override { return wanted; }
};

}  // namespace

std::shared_ptr<Resolver> system_resolver() {
  static auto resolver = std::make_shared<SystemResolver>();
  return resolver;
}

std::shared_ptr<Connector> direct_connector() {
  static auto connector = std::make_shared<DirectConnector>();
  return connector;
}

}  // namespace pebblenook::web
