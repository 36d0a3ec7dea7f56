// Every background job's body, installed once into the program's job table. Add one declaration
// or include and one install line per job that is built.
#include "lib/app.h"
#include "lib/color_jobs.h"
#include "lib/jobs.h"
#include "lib/previews_job.h"
#include "ocr/ocr_job.h"
#include "web/site_icons.h"

namespace pebblenook {

void install_all_jobs(Jobs& jobs) {
  jobs.install(JobId::Ocr, [](App& app) { ocr_job(app); });
  jobs.install(JobId::SiteIcons, [](App& app) { web::site_icons_job(app); });
  jobs.install(JobId::Previews, [](App& app) { previews_maintenance_job(app); });
  jobs.install(JobId::Colors, colors_job);
  jobs.install(JobId::ColorsBackfill, colors_backfill_job);
  jobs.install(JobId::SemanticIndex, semantic_index_job);
}

}  // namespace pebblenook
