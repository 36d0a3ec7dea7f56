/*
 * Remembers what a variable held before its first change and restores that in the destructor. The
 * environment is shared by the whole process, so other threads see the changes while the object
 * lives.
 */
#pragma once
// Sets environment variables for one test and puts the earlier values back afterwards.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace pebblenook::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set() of a name saves, so repeated calls still restore the original; nullopt
    // means it was unset.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pebblenook::testing
