#pragma once
// A network namespace of the test's own, for tests that bind the extension API's fixed port or
// load the loopback interface: nothing they do reaches the machine's other programs and tests.
#include "core/result.h"

namespace pebblenook::testing {

// Moves the calling thread into a new network namespace with its loopback interface up. Threads
// started afterwards by this thread share it. Needs CAP_SYS_ADMIN (the tests run as root).
Status enter_own_network_namespace();

}  // namespace pebblenook::testing
