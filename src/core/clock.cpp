/*
 * Builds the shared SystemClock on first use; later calls return the same one.
 */
#include "core/clock.h"

namespace pebblenook {

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace pebblenook
