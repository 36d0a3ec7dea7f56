#pragma once
// The process-wide state of image descriptions and summaries: the engine process (started on
// demand, stopped after two idle minutes, on disable and at quit), the last status, and the flags
// that keep one download at a time and stop work on request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ai/model_files.h"
#include "core/result.h"
#include "llm/child_process.h"
#include "llm/engine_files.h"
#include "llm/llm_status.h"
#include "web/http_stream.h"

namespace pebblenook {
class Shell;
}

namespace pebblenook::llm {

// Where things come from and how long things may take; tests shorten the waits, point the
// download at loopback servers and the lookup at a fake engine.
struct EngineSettings {
  EngineLookup lookup = EngineLookup::from_environment();
  std::chrono::milliseconds start_deadline{120'000};  // from the spawn until "/health" answers 200
  std::chrono::milliseconds probe_interval{300};
  std::chrono::milliseconds probe_timeout{2'000};
  std::chrono::milliseconds request_timeout{300'000};
  std::chrono::milliseconds idle_after{120'000};  // on `monotonic_ms`
  std::chrono::milliseconds idle_check{10'000};   // how often the idle watcher looks
  // Milliseconds on a clock that only goes forward; the idle rule reads it.
  std::function<int64_t()> monotonic_ms;                              // empty: std::chrono::steady_clock
  unsigned logical_processors = std::thread::hardware_concurrency();  // 0: unknown
  // The download.
  std::vector<ai::ModelFile> manifest = vision_model_manifest(ai::model_hub_origin());
  std::optional<ai::ModelFile> engine_archive = pinned_engine_archive();
  web::StreamLimits limits;
  std::function<void(const std::filesystem::path&)> remove_folder;  // empty: ai::remove_model_dir
};

// The engine's "-t": half the logical processors, at least 1 and at most 4; 2 when unknown (0).
unsigned engine_threads(unsigned logical_processors);

// The port and key of a running engine.
struct EngineAddress {
  uint16_t port = 0;
  std::string key;
};

class LocalEngine {
 public:
  // `data_dir` empty: the data folder could not be resolved (every use reports `data_dir_error`).
  LocalEngine(Shell& shell, std::string data_dir, std::string data_dir_error = "", EngineSettings settings = {});
  ~LocalEngine();  // stops the engine, ends the watcher, waits for a download it started
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  Result<std::filesystem::path> model_dir() const;
  const EngineSettings& settings() const { return settings_; }
  Shell& shell() { return shell_; }

  LlmStatusRecord status;
  std::atomic<bool> busy{false};    // a download of the model and engine is under way
  std::atomic<bool> cancel{false};  // set by llm_disable; the download and the picture job stop on it

  // The port and key of the running engine, starting one first when none runs (the caller waits
  // for the start, up to `start_deadline`; concurrent callers share one start).
  Result<EngineAddress> ensure_engine();
  // Stops the running engine and ends a start under way (no engine of that start is left
  // running); returns within a moment, never waiting for a start to time out.
  void stop_engine();
  // Ends what a killed run of the program left of its engine (see engine_leftovers.h); called at
  // the start, before any engine of this run. Answers how many processes were ended.
  int end_leftover_engine();
  // Whether an engine process is held now. Never waits.
  bool awake() const;
  // Whether the engine held now is still alive (waits only for a start's moments of bookkeeping).
  bool running();
  // The engine at `address` was found dead under a request: it is let go (its group ended), so the
  // next request starts a new one, and the card shows it asleep. A newer engine is left alone.
  void engine_lost(const EngineAddress& address);

  // Picture runs stop starting the engine by themselves after it died on several pictures in a
  // row; the user's llm_enable, or the next start of the program, lets them again.
  void stop_picture_runs() { picture_runs_stopped_.store(true); }
  bool picture_runs_stopped() const { return picture_runs_stopped_.load(); }

  // Requests under way and the time of last use, for the idle rule. A card at rest ("ready") is
  // told when its engine begins and ends answering.
  void request_began();
  void request_ended();

  // The pictures given up on (see caption_job.h), which every status from now on carries.
  void set_given_up(uint64_t count, std::vector<std::string> names);

  // llm_status: the last status with "awake" of now, else "ready" or "off" from the files ("error"
  // when the model is there but no engine program can be found).
  LlmStatus current_status() const;
  LlmStatus status_of(std::string state, uint64_t done = 0, uint64_t total = 0, std::string error = "") const;
  // llm_enable: starts the download on a thread of its own unless one runs; `on_ready` follows a
  // successful one (the picture job). The newest request wins: an enable that comes while a
  // download runs which a disable has cancelled has that download start over.
  void enable(std::function<void()> on_ready);
  // The end of a download run: false (and `busy` cleared) when it is over, true (and `cancel`
  // cleared) when an enable came after a disable and the run must start over.
  bool download_ends();
  // llm_disable: stops the work and the engine, removes the model folder, reports "off"; fails
  // when the files are still there.
  Status disable();

  // The engine program, wherever it is found.
  std::optional<std::filesystem::path> engine_program() const;

 private:
  int64_t now_ms() const;
  Result<ChildProcess> start_child(EngineAddress& address, std::string& log_path);
  void watch_idle();
  void drop_child_locked();  // under mu_, with a child held
  void forget_group_record() const;
  void report_answering();
  // awake(), and the engine held has not ended: what the card is told (an engine that died is
  // let go only at the next request or look of the idle watcher).
  bool awake_and_alive() const;

  Shell& shell_;
  std::string data_dir_;
  std::string data_dir_error_;
  EngineSettings settings_;

  // The engine: one start at a time; `mu_` is only ever held for moments.
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::optional<ChildProcess> child_;
  EngineAddress address_;
  bool starting_ = false;
  bool abort_start_ = false;
  std::atomic<bool> abort_flag_{false};  // the same, for the readiness probe's HTTP call
  bool closing_ = false;
  std::atomic<bool> awake_{false};
  std::atomic<unsigned> in_flight_{0};
  std::atomic<int64_t> last_use_ms_{INT64_MIN};  // INT64_MIN: never used
  std::thread watcher_;

  std::mutex download_mu_;
  std::thread download_;
  std::mutex again_mu_;  // decides together with `busy` whether a run ends or starts over
  bool again_ = false;

  std::atomic<pid_t> awake_pid_{-1};  // the process `awake_` speaks of
  std::atomic<bool> picture_runs_stopped_{false};
  mutable std::mutex given_up_mu_;
  uint64_t given_up_ = 0;
  std::vector<std::string> given_up_names_;
};

// Fetches what is missing of the model (and the engine archive when this build pins one and no
// engine is found), unpacks the archive, and reports through the status; on success calls
// `on_ready`. Runs on the thread that llm_enable starts and clears `busy` before its last status.
void download_llm(LocalEngine& engine, const std::function<void()>& on_ready);

}  // namespace pebblenook::llm
