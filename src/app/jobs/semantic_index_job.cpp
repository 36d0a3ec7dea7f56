#include "app/jobs/semantic_index_job.h"

#include "ai/semantic_index_job.h"
#include "ai/semantic_search.h"
#include "app/app.h"

namespace pebblenook {

void semantic_index_job(App& app) {
  // Costs little when nothing is stale, and nothing at all until the model is there.
  if (!app.ai || !app.ai->model_ready()) return;
  ai::semantic_index_job(*app.ai, app.shell, [&app](const std::function<void(Library&)>& work) {
    auto locked = app.state.lock();
    work(locked.library());
  });
}

}  // namespace pebblenook
