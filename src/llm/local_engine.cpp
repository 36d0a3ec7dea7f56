#include "llm/local_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "ai/semantic_search.h"
#include "ai/verified_files.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/siphash.h"
#include "llm/engine_leftovers.h"
#include "llm/loopback_http.h"

extern char** environ;

namespace pebblenook::llm {
namespace {

const char* const kStopped = "The engine was stopped.";

// A free loopback port: bound to 127.0.0.1:0 and released again for the engine to take.
Result<uint16_t> free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(os_error_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    int err = errno;
    ::close(fd);
    return make_error(os_error_text(err));
  }
  ::close(fd);
  return static_cast<uint16_t>(ntohs(addr.sin_port));
}

// A fresh bearer key per start, never written anywhere: SHA-256 over a randomly keyed hash of the
// time and process id and the monotonic clock's reading, as 64 lowercase hexadecimal digits.
std::string make_engine_key() {
  uint64_t keys[2];
  randombytes_buf(keys, sizeof keys);
  SipHasher hasher(1, 3, keys[0], keys[1]);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  unsigned __int128 wide = static_cast<unsigned __int128>(ns.count());
  hasher.write_u64(static_cast<uint64_t>(wide));
  hasher.write_u64(static_cast<uint64_t>(wide >> 64));
  uint32_t pid = static_cast<uint32_t>(::getpid());
  hasher.write(std::string_view(reinterpret_cast<const char*>(&pid), sizeof pid));
  std::string text =
      std::to_string(hasher.finish()) + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return to_hex(sha256_digest(text));
}

}  // namespace

unsigned engine_threads(unsigned logical) {
  if (logical == 0) return 2;
  unsigned half = logical / 2;
  return half < 1 ? 1 : half > 4 ? 4 : half;
}

LocalEngine::LocalEngine(Shell& shell, std::string data_dir, std::string data_dir_error, EngineSettings settings)
    : shell_(shell),
      data_dir_(std::move(data_dir)),
      data_dir_error_(std::move(data_dir_error)),
      settings_(std::move(settings)) {}

LocalEngine::~LocalEngine() {
  {
    std::lock_guard again(again_mu_);
    again_ = false;
    cancel.store(true);  // a download ends at its next read
  }
  {
    std::unique_lock lock(mu_);
    closing_ = true;
  }
  stop_engine();
  if (watcher_.joinable()) watcher_.join();
  std::lock_guard lock(download_mu_);
  if (download_.joinable()) download_.join();
}

Result<std::filesystem::path> LocalEngine::model_dir() const {
  if (data_dir_.empty()) return make_error(data_dir_error_.empty() ? "no data folder" : data_dir_error_);
  return llm_model_dir(data_dir_);
}

std::optional<std::filesystem::path> LocalEngine::engine_program() const {
  auto dir = model_dir();
  if (!dir) return std::nullopt;
  return find_engine(*dir, settings_.lookup);
}

int64_t LocalEngine::now_ms() const {
  if (settings_.monotonic_ms) return settings_.monotonic_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void LocalEngine::request_began() {
  if (in_flight_.fetch_add(1) == 0) report_answering();
}

void LocalEngine::request_ended() {
  // The time first: the idle watcher never sees a count of zero with the time before this use.
  last_use_ms_.store(now_ms());
  if (in_flight_.fetch_sub(1) == 1) report_answering();
}

void LocalEngine::report_answering() {
  // Only a card at rest shows it ("On, working" against "On, idle"); a picture run reports its own
  // progress, and a start reports itself.
  auto last = status.last();
  if (!last || last->state != "ready") return;
  LlmStatus now = current_status();
  if (now.awake == last->awake && now.answering == last->answering) return;
  status.emit_unless(shell_, now, cancel);
}

void LocalEngine::set_given_up(uint64_t count, std::vector<std::string> names) {
  std::lock_guard lock(given_up_mu_);
  given_up_ = count;
  given_up_names_ = std::move(names);
}

Result<ChildProcess> LocalEngine::start_child(EngineAddress& address, std::string& log_path) {
  auto dir = model_dir();
  if (!dir) return Error{dir.error()};
  auto program = find_engine(*dir, settings_.lookup);
  if (!program) return make_error(engine_missing_text(*dir, settings_.lookup));
  // The engine reads whatever lies there under the model's names: only files found whole are
  // handed to it (read once; remembered until they change).
  if (auto whole = ai::verify_model_files(settings_.manifest, *dir, abort_flag_); !whole)
    return make_error(abort_flag_.load() ? std::string(kStopped) : whole.error());
  auto port = free_port();
  if (!port) return Error{port.error()};
  address.port = *port;
  address.key = make_engine_key();
  log_path = (*dir / kEngineLogName).string();
  // The log's own error, before anything is started.
  int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return make_error(os_error_text(errno));
  ::close(log);
  std::filesystem::path folder = program->parent_path();

  SpawnRequest request;
  request.program = program->string();
  // The key goes in the environment: a command line is readable by every user in /proc.
  request.args = {"-m",
                  (*dir / kModelFileName).string(),
                  "--mmproj",
                  (*dir / kProjectorFileName).string(),
                  "--host",
                  "127.0.0.1",
                  "--port",
                  std::to_string(address.port),
                  "-c",
                  "8192",
                  "-np",
                  "1",
                  "-t",
                  std::to_string(engine_threads(settings_.logical_processors)),
                  "--image-max-tokens",
                  "512",
                  "--no-webui",
                  "--no-slots",
                  "--log-colors",
                  "off"};
  request.environment = allowed_environment(environ);
  // The libraries beside the engine first; the user's own after them (a GPU build finds its
  // driver's libraries through them).
  std::string libraries = folder.string();
  if (const char* user = std::getenv("LD_LIBRARY_PATH"); user && *user) libraries += std::string(":") + user;
  request.environment.push_back("LD_LIBRARY_PATH=" + libraries);
  request.environment.push_back("LLAMA_API_KEY=" + address.key);
  // The mark by which the next start knows what this engine left, should the program be killed.
  const std::string token = new_engine_token();
  request.environment.push_back(std::string(kEngineTokenVariable) + "=" + token);
  request.working_dir = folder.string();
  request.stderr_path = log_path;
  auto child = spawn_child(request);
  if (!child) return make_error(fmt::format("The engine didn't start: {error}", fmt::arg("error", child.error())));
  // Before it can start anything: a kill of this program leaves what it started to the next start.
  record_engine_group(*dir / kEngineGroupRecordName, child->pid(), token);
  return child;
}

Result<EngineAddress> LocalEngine::ensure_engine() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closing_) return make_error(kStopped);
    if (child_) {
      if (!child_->ended()) return address_;
      // It ended on its own: forget it and start afresh with a new port and key.
      drop_child_locked();
    }
    if (!starting_) break;
    changed_.wait(lock);
  }
  starting_ = true;
  abort_start_ = false;
  abort_flag_.store(false);
  lock.unlock();

  EngineAddress address;
  std::string log_path;
  auto spawned = start_child(address, log_path);
  std::optional<std::string> failure;
  if (!spawned) failure = spawned.error();
  const auto deadline = std::chrono::steady_clock::now() + settings_.start_deadline;
  while (!failure) {
    {
      std::lock_guard check(mu_);
      if (abort_start_) {
        failure = kStopped;
        break;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = "The engine took too long to start.";
      break;
    }
    if (auto how = spawned->ended()) {
      failure = fmt::format("The engine stopped while starting ({reason}). Details are in {log}.",
                            fmt::arg("reason", *how), fmt::arg("log", log_path));
      break;
    }
    LoopbackCall probe;
    probe.port = address.port;
    probe.path = "/health";
    probe.timeout = settings_.probe_timeout;
    probe.abort = &abort_flag_;
    auto reply = loopback_call(probe);
    if (reply.kind == LoopbackReply::Kind::ok && reply.status == 200) break;
    std::unique_lock wait(mu_);
    changed_.wait_for(wait, settings_.probe_interval, [&] { return abort_start_; });
  }

  lock.lock();
  starting_ = false;
  if (!failure && (abort_start_ || closing_)) failure = kStopped;
  if (failure && spawned) {
    spawned->kill_and_wait();
    forget_group_record();
  }
  if (!failure) {
    child_ = std::move(*spawned);
    address_ = address;
    awake_pid_.store(child_->pid());
    awake_.store(true);
    last_use_ms_.store(now_ms());
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch_idle(); });
  }
  changed_.notify_all();
  if (failure) return make_error(*failure);
  lock.unlock();
  // The card shows whether the engine is up: a start by a summary, with no picture run to
  // report it, says so too.
  LlmStatus now = current_status();
  status.emit_unless(shell_, status_of(now.state, now.done, now.total, now.error), cancel);
  return address;
}

void LocalEngine::stop_engine() {
  std::unique_lock lock(mu_);
  if (starting_) {
    // The start sees this between probes (a probe under way gives up too) and ends its child.
    abort_start_ = true;
    abort_flag_.store(true);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !starting_; });
  }
  if (child_) drop_child_locked();
  changed_.notify_all();
}

void LocalEngine::drop_child_locked() {
  child_->kill_and_wait();
  child_.reset();
  awake_.store(false);
  awake_pid_.store(-1);
  forget_group_record();
}

void LocalEngine::forget_group_record() const {
  if (auto dir = model_dir()) forget_engine_group(*dir / kEngineGroupRecordName);
}

int LocalEngine::end_leftover_engine() {
  auto dir = model_dir();
  if (!dir) return 0;
  std::lock_guard lock(mu_);
  if (child_ || starting_) return 0;  // the record is this program's own
  return end_leftover_engine_group(*dir / kEngineGroupRecordName);
}

void LocalEngine::engine_lost(const EngineAddress& address) {
  {
    std::lock_guard lock(mu_);
    if (!child_ || address_.port != address.port || address_.key != address.key) return;
    drop_child_locked();
    changed_.notify_all();
  }
  LlmStatus now = current_status();
  status.emit_unless(shell_, status_of(now.state, now.done, now.total, now.error), cancel);
}

bool LocalEngine::awake() const { return awake_.load(); }

bool LocalEngine::awake_and_alive() const {
  if (!awake_.load()) return false;
  const pid_t pid = awake_pid_.load();
  if (pid <= 0) return false;
  // Looked at without reaping it: the engine's lock decides when it is let go. A process reaped
  // meanwhile (ECHILD) has been let go already.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

bool LocalEngine::running() {
  std::lock_guard lock(mu_);
  return child_ && !child_->ended();
}

void LocalEngine::watch_idle() {
  std::unique_lock lock(mu_);
  while (!closing_) {
    if (!child_) {
      changed_.wait(lock, [&] { return closing_ || child_.has_value(); });
      continue;
    }
    changed_.wait_for(lock, settings_.idle_check, [&] { return closing_; });
    if (closing_ || !child_) continue;
    // An engine that died between requests is let go here, so the card shows it asleep.
    const bool died = child_->ended().has_value();
    // Decided under the engine lock: a request raises the in-flight count before it takes the
    // engine's address under this lock, so an engine serving a request is never stopped here.
    int64_t last = last_use_ms_.load();
    bool idle = last == INT64_MIN || now_ms() - last >= settings_.idle_after.count();
    if (!died && (!idle || in_flight_.load() != 0)) continue;
    drop_child_locked();
    changed_.notify_all();
    lock.unlock();
    LlmStatus now = current_status();
    // A picture run reports its own end ("error" when it described nothing); a "working" left at
    // the idle stop is of a run that ended without one. An engine that died may be under a run
    // still going, which reports for itself.
    if (!died && now.state == "working") now = status_of("ready", 0, 0, now.error);
    status.emit(shell_, status_of(now.state, now.done, now.total, now.error));
    lock.lock();
  }
}

LlmStatus LocalEngine::status_of(std::string state, uint64_t done, uint64_t total, std::string error) const {
  LlmStatus s = llm_status_of(std::move(state), done, total, std::move(error), awake_and_alive());
  s.answering = s.awake && in_flight_.load() > 0;
  std::lock_guard lock(given_up_mu_);
  s.given_up = given_up_;
  s.given_up_names = given_up_names_;
  return s;
}

LlmStatus LocalEngine::current_status() const {
  if (auto last = status.last()) return status_of(last->state, last->done, last->total, last->error);
  auto dir = model_dir();
  if (!dir || !model_files_present(*dir)) return status_of("off");
  if (!engine_program()) return status_of("error", 0, 0, engine_missing_text(*dir, settings_.lookup));
  return status_of("ready");
}

bool LocalEngine::download_ends() {
  std::lock_guard lock(again_mu_);
  if (again_) {
    again_ = false;
    cancel.store(false);
    return true;
  }
  busy.store(false);
  return false;
}

void LocalEngine::enable(std::function<void()> on_ready) {
  // The user asks for descriptions again: picture runs may start the engine again.
  picture_runs_stopped_.store(false);
  {
    std::lock_guard again(again_mu_);
    if (busy.load()) {
      // A download is under way and keeps going; one that a turn-off has stopped starts over.
      if (cancel.load()) again_ = true;
      return;
    }
    busy.store(true);
    cancel.store(false);
  }
  std::lock_guard lock(download_mu_);
  if (download_.joinable()) download_.join();  // the last one has cleared busy: it is ending
  try {
    download_ = std::thread([this, ready = std::move(on_ready)] { download_llm(*this, ready); });
  } catch (const std::system_error&) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::abort();
  }
}

Status LocalEngine::disable() {
  {
    std::lock_guard again(again_mu_);
    again_ = false;
    cancel.store(true);
  }
  stop_engine();
  auto dir = model_dir();
  if (!dir) return Error{dir.error()};
  if (settings_.remove_folder)
    settings_.remove_folder(*dir);
  else
    ai::remove_model_dir(*dir);
  set_given_up(0, {});
  status.emit(shell_, status_of("off"));
  if (model_files_present(*dir) && engine_program())
    return make_error(fmt::format("The model files couldn't be removed. You can delete {folder} yourself.",
                                  fmt::arg("folder", dir->string())));
  return {};
}

}  // namespace pebblenook::llm
