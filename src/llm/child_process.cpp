#include "llm/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "core/files.h"
#include "core/threads.h"

namespace pebblenook::llm {
namespace {

// One thread for the life of the process that runs every fork.
class Forker {
 public:
  static Forker& instance() {
    static Forker* forker = new Forker();  // never destroyed: its thread outlives main
    return *forker;
  }

  void run(const std::function<void()>& work) {
    std::mutex done_mu;
    std::condition_variable done_cv;
    bool done = false;
    {
      std::lock_guard lock(mu_);
      queue_.push_back([&] {
        work();
        std::lock_guard done_lock(done_mu);
        done = true;
        done_cv.notify_all();
      });
    }
    cv_.notify_all();
    std::unique_lock lock(done_mu);
    done_cv.wait(lock, [&] { return done; });
  }

 private:
  Forker() {
    spawn_thread([this] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(mu_);
          cv_.wait(lock, [&] { return !queue_.empty(); });
          task = std::move(queue_.front());
          queue_.pop_front();
        }
        task();
      }
    });
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

// Moves a descriptor to 10 or above, so the child's dup2 onto 0 to 3 never overwrites a source.
int lift(int fd) {
  if (fd < 0) return fd;
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return high;
}

void close_from(int first) {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0) == 0) return;
#endif
  struct rlimit limit {};
  long last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                  ? static_cast<long>(limit.rlim_cur)
                  : 65536;
  for (long fd = first; fd < last; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

std::string describe_wait_status(int status) {
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "exit code: " + std::to_string(WEXITSTATUS(status));
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_), how_(std::move(other.how_)) {
  other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !reaped_) kill_and_wait();
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    how_ = std::move(other.how_);
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) kill_and_wait();
}

std::optional<std::string> ChildProcess::ended() {
  if (pid_ <= 0) return std::string("exit code: -1");
  if (reaped_) return how_;
  // Looked at first without reaping: while the ended child is not reaped its number still names
  // its process group, so what it started can be ended with it (reaped, the number may be handed on).
  siginfo_t info{};
  int looked;
  do {
    looked = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (looked < 0 && errno == EINTR);
  if (looked == 0 && info.si_pid == 0) return std::nullopt;
  if (looked == 0) ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return std::nullopt;
  reaped_ = true;
  // ECHILD: someone else reaped it; it has ended all the same.
  how_ = got == pid_ ? describe_wait_status(status) : std::string("exit code: -1");
  return how_;
}

void ChildProcess::kill_and_wait() {
  if (pid_ <= 0 || reaped_) return;
  // The group first: the children the program started (a server's workers) end with it. The
  // group keeps its number while any member lives, and the child is not reaped yet, so the
  // number cannot have been handed to someone else.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  reaped_ = true;
  how_ = got == pid_ ? describe_wait_status(status) : std::string("exit code: -1");
}

Result<ChildProcess> spawn_child(const SpawnRequest& request) {
  // Everything the child needs is made before the fork: between fork and exec it may only make
  // system calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : request.environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int log = ::open(request.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return make_error(os_error_text(errno));
  log = lift(log);
  int null = lift(::open("/dev/null", O_RDWR | O_CLOEXEC));
  int report[2];
  if (null < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(log);
    if (null >= 0) ::close(null);
    return make_error(os_error_text(err));
  }
  int report_read = report[0];
  int report_write = lift(report[1]);

  const pid_t parent = ::getpid();
  pid_t pid = -1;
  int fork_error = 0;
  Forker::instance().run([&] {
    pid = ::fork();
    if (pid != 0) {
      if (pid < 0) fork_error = errno;
      // Also here, so the group exists before any stop, whichever side runs first.
      if (pid > 0) ::setpgid(pid, pid);
      return;
    }
    // The child, in a process group of its own: a stop ends the group, so whatever it started
    // goes with it.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the program ended before the line above
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
    ::setpriority(PRIO_PROCESS, 0, 10);
    if (::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(log, 2) < 0 || ::dup2(report_write, 3) < 0) ::_exit(127);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    close_from(4);
    int err = 0;
    if (::chdir(request.working_dir.c_str()) != 0) {
      err = errno;
    } else {
      ::execve(argv[0], argv.data(), envp.data());
      err = errno;
    }
    ssize_t ignored = ::write(3, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  });
  ::close(log);
  ::close(null);
  ::close(report_write);
  if (pid < 0) {
    ::close(report_read);
    return make_error(os_error_text(fork_error));
  }
  ChildProcess child(pid);
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(report_read, &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  ::close(report_read);
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    child.kill_and_wait();
    return make_error(os_error_text(exec_error));
  }
  return child;
}

std::vector<std::string> allowed_environment(char** source) {
  static const char* const kAllowed[] = {"PATH", "HOME", "USER", "LOGNAME", "LANG", "LANGUAGE", "TZ", "TMPDIR"};
  std::vector<std::string> out;
  if (!source) return out;
  for (char** p = source; *p; ++p) {
    std::string_view entry = *p;
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq);
    bool keep = name.starts_with("LC_");
    for (const char* allowed : kAllowed) keep = keep || name == allowed;
    if (keep) out.emplace_back(entry);
  }
  return out;
}

}  // namespace pebblenook::llm
