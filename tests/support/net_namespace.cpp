/*
 * Detaches the calling thread from the machine's network and then sets the up flag on loopback,
 * which starts out down in a new namespace.
 */
#include "support/net_namespace.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pebblenook::testing {

Status enter_own_network_namespace() {
  if (::unshare(CLONE_NEWNET) != 0) return make_error(std::string("unshare: ") + std::strerror(errno));
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(std::string("socket: ") + std::strerror(errno));
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  int rc = ::ioctl(fd, SIOCGIFFLAGS, &request);
  if (rc == 0) {
    // The current flags were read first so that only IFF_UP changes.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    rc = ::ioctl(fd, SIOCSIFFLAGS, &request);
  }
  // Saved now, because close() may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return make_error(std::string("bringing up lo: ") + std::strerror(err));
  return {};
}

}  // namespace pebblenook::testing
