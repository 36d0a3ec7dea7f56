/*
 * Fills the job table by binding job ids to the functions their starts run. Bodies are only stored
 * here: nothing runs until a start, and a start that comes before its body is installed does
 * nothing.
 */
#include "app/jobs/job_list.h"

#include "app/app.h"
#include "app/jobs/caption_job.h"
#include "app/jobs/color_jobs.h"
#include "app/jobs/items_changed.h"
#include "app/jobs/library_sync.h"
#include "app/jobs/ocr_job.h"
#include "app/jobs/previews_job.h"
#include "app/jobs/semantic_index_job.h"
#include "app/jobs/site_icons_job.h"

namespace pebblenook {

void install_all_jobs(Jobs& jobs) {
  jobs.install(JobId::Ocr, [](App& app) { ocr_job(app); });
  jobs.install(JobId::SiteIcons, [](App& app) { site_icons_job(app); });
  jobs.install(JobId::Previews, [](App& app) { previews_maintenance_job(app); });
  jobs.install(JobId::Colors, colors_job);
  jobs.install(JobId::ColorsBackfill, colors_backfill_job);
  jobs.install(JobId::SemanticIndex, semantic_index_job);
  jobs.install(JobId::FullTextMerges, full_text_merges_job);
  jobs.install(JobId::Rescan, rescan_library);
  jobs.install(JobId::Caption, [](App& app) {
    // Looked at in each run, not at installation: while app.llm is unset the run does nothing.
    if (app.llm) caption_job(app, caption_engine(*app.llm));
  });
}

}  // namespace pebblenook
