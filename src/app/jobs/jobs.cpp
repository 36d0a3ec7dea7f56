/*
 * Runs jobs on threads of their own, steered by one atomic state per slot. A start claims an idle
 * slot and spawns its thread, or marks a running one for another round; the thread repeats the
 * body until it can put the slot back to idle. The mutex guards the bodies, while the states
 * change by compare-and-exchange.
 */
#include "app/jobs/jobs.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <thread>

#include "app/app.h"
#include "app/command_trace.h"
#include "core/threads.h"

namespace pebblenook {

void Jobs::install(JobId id, Body body) {
  std::lock_guard lock(mu_);
  slots_[static_cast<size_t>(id)].body = std::move(body);
}

void Jobs::start(App& app, JobId id) {
  Body body;
  {
    std::lock_guard lock(mu_);
    // Copied so that the body runs without the mutex held.
    body = slots_[static_cast<size_t>(id)].body;
  }
  if (!body) return;
  auto& slot = slots_[static_cast<size_t>(id)];
  for (int seen = slot.state.load();;) {
    if (seen == kRunAgain) return;
    if (seen == kRunning) {
      // A failed exchange loads the current state into seen, so the next turn decides afresh, and
      // may find the slot idle and claim it.
      if (slot.state.compare_exchange_weak(seen, kRunAgain)) return;
      continue;
    }
    if (slot.state.compare_exchange_weak(seen, kRunning)) break;
  }
  static constexpr const char* kNames[] = {"ocr",    "previews",        "site-icons", "semantic-index", "caption",
                                           "colors", "colors-backfill", "merges",     "rescan"};
  // Catches a missing name but not a wrong order: the names must follow the order of JobId.
  static_assert(std::size(kNames) == static_cast<size_t>(JobId::Count));
  spawn_thread([this, &app, &slot, id, body = std::move(body), name = kNames[static_cast<size_t>(id)]] {
    command_trace::Label label(name);
    for (;;) {
      try {
        body(app);
      } catch (const std::exception& e) {
        // Caught here so that the slot still gets back to idle and later starts work.
        std::fprintf(stderr, "background job failed: %s\n", e.what());
      }
      // What the run wrote left full-text segments, which the index merges only when told to.
      if (id != JobId::FullTextMerges) start(app, JobId::FullTextMerges);
      // A start that came during the run asks for one more; otherwise the job is done.
      int expected = kRunAgain;
      if (slot.state.compare_exchange_strong(expected, kRunning)) continue;
      expected = kRunning;
      // Fails when a start came in after the exchange above; the loop then runs the body again, so
      // that start is not lost.
      if (slot.state.compare_exchange_strong(expected, kIdle)) return;
    }
  });
}

bool Jobs::running(JobId id) const { return slots_[static_cast<size_t>(id)].state.load() != kIdle; }

// Polls the states, since nothing signals when one changes.
void Jobs::wait_idle() const {
  for (;;) {
    bool any = false;
    for (const auto& slot : slots_) any = any || slot.state.load() != kIdle;
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void start_ocr_job(App& app) { app.jobs.start(app, JobId::Ocr); }
void start_previews_job(App& app) { app.jobs.start(app, JobId::Previews); }
void start_site_icons_job(App& app) { app.jobs.start(app, JobId::SiteIcons); }
void start_semantic_index_job(App& app) { app.jobs.start(app, JobId::SemanticIndex); }
void start_caption_job(App& app) { app.jobs.start(app, JobId::Caption); }
void start_colors_job(App& app) { app.jobs.start(app, JobId::Colors); }

}  // namespace pebblenook
