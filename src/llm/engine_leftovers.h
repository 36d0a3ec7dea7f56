#pragma once
// What a killed program leaves of its engine. The engine dies with the program (it gets SIGKILL
// when the program ends), but processes it started live on in its process group. Every engine is
// started with a random token of its own in its environment, which whatever it starts inherits;
// the group's number and the token are written down while an engine runs, so the next start of
// the program can end what is left of it. A process is ended only when its own environment holds
// the token: a number handed on to someone else's process never carries it.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace pebblenook::llm {

inline constexpr const char* kEngineGroupRecordName = "engine-group";
// The environment variable that carries the token.
inline constexpr const char* kEngineTokenVariable = "PEBBLENOOK_ENGINE_TOKEN";

// A fresh token for the next engine: 64 lowercase hexadecimal digits from the system's random source.
std::string new_engine_token();

// Writes down the group of the engine just started as `pid` (its process group leader), started
// with `token` in its environment.
void record_engine_group(const std::filesystem::path& record, pid_t pid, const std::string& token);
// The engine was ended with its group: nothing is left to end.
void forget_engine_group(const std::filesystem::path& record);

// Ends every process of the group the record names whose environment holds the record's token,
// each through a descriptor of its own process (pidfd) opened before its environment is read, so
// a number handed on between the look and the kill is never hit. A group whose engine still runs
// belongs to a running program (whose record it stays). Answers how many processes were ended.
int end_leftover_engine_group(const std::filesystem::path& record);

}  // namespace pebblenook::llm
