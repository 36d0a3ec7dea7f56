#include "app/jobs/semantic_index_job.h"

#include "ai/semantic_index_job.h"
#include "ai/semantic_search.h"
#include "app/app.h"
#include "app/command_trace.h"

namespace pebblenook {

void semantic_index_job(App& app) {
  command_trace::Label traced("semantic-index");  // named so in the trace when run without the job runner too
  // Costs little when nothing is stale, and nothing at all until the model is there.
  if (!app.ai || !app.ai->model_ready()) return;
  ai::semantic_index_job(*app.ai, app.shell, [&app](const std::function<void(Library&)>& work) {
    auto locked = app.state.lock();
    work(locked.library());
  });
}

}  // namespace pebblenook
