/*
 * Empties the window's kept drafts and writes them out, so a second call with nothing new kept
 * writes nothing.
 */
#include "app/window_typing.h"

#include "app/app.h"

namespace pebblenook {

RecoveryPlaces recovery_places(App& app) {
  // The root is read when the function is called, so app must outlive the result.
  return RecoveryPlaces{app.data_dir, [&app] { return app.state.lock()->root; }};
}

std::vector<std::string> recover_window_drafts(App& app) {
  auto drafts = app.drafts->take_all();
  if (drafts.empty()) return {};
  return write_recovered_copies(recovery_places(app), drafts, app.clock.now_ms());
}

}  // namespace pebblenook
