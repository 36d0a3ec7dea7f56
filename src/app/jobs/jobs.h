#pragma once
// Background jobs: one process-wide state per job, so a job never runs twice at once. A start
// while the job runs makes it run once more when it ends (however many starts came meanwhile), so
// changes made during a run are never left for a start that may not come. A job whose body is not
// installed (its feature is off or missing) does nothing.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>

namespace pebblenook {

struct App;

enum class JobId {
  Ocr,
  Previews,
  SiteIcons,
  SemanticIndex,
  Caption,
  Colors,
  ColorsBackfill,
  FullTextMerges,
  Rescan,
  Count
};

class Jobs {
 public:
  using Body = std::function<void(App&)>;

  // Installs the body that a start of the job runs on its own thread.
  void install(JobId id, Body body);
  // Runs the job on a new thread, or once more after the current run when it runs already.
  // Returns at once; never fails (a thread that cannot be created stops the process with
  // "failed to spawn thread").
  void start(App& app, JobId id);
  bool running(JobId id) const;
  // Waits until no job runs (tests and shutdown).
  void wait_idle() const;

 private:
  enum State : int { kIdle, kRunning, kRunAgain };
  struct Slot {
    std::atomic<int> state{kIdle};
    Body body;
  };
  mutable std::mutex mu_;
  std::array<Slot, static_cast<size_t>(JobId::Count)> slots_;
};

void start_ocr_job(App& app);
void start_previews_job(App& app);
void start_site_icons_job(App& app);
void start_semantic_index_job(App& app);
void start_caption_job(App& app);
void start_colors_job(App& app);

}  // namespace pebblenook
