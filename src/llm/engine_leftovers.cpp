#include "llm/engine_leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sodium.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/fd.h"
#include "core/files.h"

namespace pebblenook::llm {
namespace {

std::optional<pid_t> group_of(pid_t pid) {
  auto stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // "pid (name) state ppid pgrp ...": the name may hold anything, the fields after it are numbers.
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string state, parent, group;
  if (!(fields >> state >> parent >> group)) return std::nullopt;
  return static_cast<pid_t>(std::atol(group.c_str()));
}

std::string boot_id() {
  auto id = read_file_bytes("/proc/sys/kernel/random/boot_id");
  if (!id) return "";
  while (!id->empty() && (id->back() == '\n' || id->back() == ' ')) id->pop_back();
  return *id;
}

Fd open_process(pid_t pid) { return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

// The process behind `process` (a pidfd of `pid`) carries `entry` in its environment. The pidfd
// is opened first and found alive after the read, so what was read was its environment: its number
// cannot have been handed on while it lives.
bool carries(const Fd& process, pid_t pid, const std::string& entry) {
  if (!process.valid()) return false;
  auto environ = read_file_bytes("/proc/" + std::to_string(pid) + "/environ");
  if (!environ) return false;
  bool found = false;
  for (size_t at = 0; at < environ->size() && !found;) {
    size_t end = environ->find('\0', at);
    if (end == std::string::npos) end = environ->size();
    found = std::string_view(*environ).substr(at, end - at) == entry;
    at = end + 1;
  }
  return found && ::syscall(SYS_pidfd_send_signal, process.get(), 0, nullptr, 0) == 0;
}

}  // namespace

std::string new_engine_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

void record_engine_group(const std::filesystem::path& record, pid_t pid, const std::string& token) {
  std::string text = boot_id() + "\n" + std::to_string(pid) + "\n" + token + "\n";
  if (auto written = replace_file(record.string(), text, Durability::unsynced); !written)
    std::fprintf(stderr, "the engine's group is not written down: %s\n", written.error().c_str());
}

void forget_engine_group(const std::filesystem::path& record) {
  std::error_code ec;
  std::filesystem::remove(record, ec);
}

int end_leftover_engine_group(const std::filesystem::path& record) {
  auto text = read_file_bytes(record.string());
  if (!text) return 0;
  std::istringstream lines(*text);
  std::string boot, group_text, token;
  const bool whole =
      std::getline(lines, boot) && std::getline(lines, group_text) && std::getline(lines, token) && token.size() == 64;
  const pid_t group = whole ? static_cast<pid_t>(std::atol(group_text.c_str())) : 0;
  const std::string entry = std::string(kEngineTokenVariable) + "=" + token;
  const bool this_boot = whole && group > 1 && boot == boot_id();
  // The engine itself still runs: the program that started it runs too, and the record is its own.
  if (this_boot && carries(open_process(group), group, entry)) return 0;
  forget_engine_group(record);
  if (!this_boot) return 0;

  int ended = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* dir_entry = ::readdir(proc)) {
    char* end = nullptr;
    long number = std::strtol(dir_entry->d_name, &end, 10);
    if (number <= 0 || *end != '\0') continue;
    const pid_t pid = static_cast<pid_t>(number);
    if (group_of(pid) != group) continue;
    Fd process = open_process(pid);
    if (!carries(process, pid, entry)) continue;
    if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0) ++ended;
  }
  ::closedir(proc);
  return ended;
}

}  // namespace pebblenook::llm
