#include "llm/engine_leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files.h"

namespace pebblenook::llm {
namespace {

struct ProcessInfo {
  pid_t group = 0;
  unsigned long long start = 0;  // clock ticks after boot
};

std::optional<ProcessInfo> process_info(pid_t pid) {
  auto stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  // "pid (name) state ppid pgrp ...": the name may hold anything, the fields after it are numbers.
  size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::vector<std::string> f;
  for (std::string field; fields >> field && f.size() < 20;) f.push_back(field);
  if (f.size() < 20) return std::nullopt;  // state is f[0], pgrp f[2], starttime f[19]
  return ProcessInfo{static_cast<pid_t>(std::atol(f[2].c_str())), std::strtoull(f[19].c_str(), nullptr, 10)};
}

std::string executable_of(pid_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string boot_id() {
  auto id = read_file_bytes("/proc/sys/kernel/random/boot_id");
  if (!id) return "";
  while (!id->empty() && (id->back() == '\n' || id->back() == ' ')) id->pop_back();
  return *id;
}

}  // namespace

void record_engine_group(const std::filesystem::path& record, pid_t pid) {
  auto info = process_info(pid);
  const std::string exe = executable_of(pid);
  if (!info || exe.empty()) return;
  std::string text = boot_id() + "\n" + std::to_string(pid) + "\n" + std::to_string(info->start) + "\n" + exe + "\n";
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
  std::string boot, group_text, start_text, exe;
  const bool whole = std::getline(lines, boot) && std::getline(lines, group_text) && std::getline(lines, start_text) &&
                     std::getline(lines, exe) && !exe.empty();
  const pid_t group = whole ? static_cast<pid_t>(std::atol(group_text.c_str())) : 0;
  const unsigned long long start = whole ? std::strtoull(start_text.c_str(), nullptr, 10) : 0;
  // The engine itself still runs: the program that started it runs too, and the record is its own.
  if (whole && group > 1 && boot == boot_id())
    if (auto leader = process_info(group); leader && leader->start == start) return 0;
  forget_engine_group(record);
  // Process numbers and start times count from the boot they were written in.
  if (!whole || group <= 1 || boot != boot_id()) return 0;

  const std::filesystem::path folder = std::filesystem::path(exe).parent_path();
  std::vector<pid_t> members;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    auto info = process_info(static_cast<pid_t>(pid));
    if (!info || info->group != group) continue;
    const std::string program = executable_of(static_cast<pid_t>(pid));
    if (info->start < start || program.empty() || std::filesystem::path(program).parent_path() != folder) {
      ::closedir(proc);
      return 0;
    }
    members.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  if (members.empty()) return 0;
  // While the group has members its number cannot be handed on, so this reaches only them.
  if (::kill(-group, SIGKILL) != 0) return 0;
  return static_cast<int>(members.size());
}

}  // namespace pebblenook::llm
