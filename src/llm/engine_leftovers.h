#pragma once
// What a killed program leaves of its engine. The engine dies with the program (it gets SIGKILL
// when the program ends), but processes it started live on in its process group. The group is
// written down while an engine runs (its number, the engine's start time and executable, and the
// boot), so the next start of the program can end what is left of it.
#include <sys/types.h>

#include <filesystem>

namespace pebblenook::llm {

inline constexpr const char* kEngineGroupRecordName = "engine-group";

// Writes down the group of the engine just started as `pid` (its process group leader).
void record_engine_group(const std::filesystem::path& record, pid_t pid);
// The engine was ended with its group: nothing is left to end.
void forget_engine_group(const std::filesystem::path& record);

// Ends the group the record names when its engine is gone and every process left in it runs a
// program from the engine's folder and started after the engine: a group whose engine still runs
// belongs to a running program (whose record it stays), and one with a stranger in it (the number
// handed on) is not ours. Answers how many processes were ended.
int end_leftover_engine_group(const std::filesystem::path& record);

}  // namespace pebblenook::llm
