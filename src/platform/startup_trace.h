#pragma once
// The start-up timeline: with PEBBLENOOK_STARTUP_TRACE set, each step of the start is written to
// standard error as "startup: +MS STEP", MS counted from the process's start (as the kernel
// recorded it), so the time before main() counts too. Costs one branch when the variable is unset.
namespace pebblenook::platform {

// Writes the step (any thread); nothing without the variable.
void startup_mark(const char* step);
// Same, with a detail after the step's name ("page /assets/x.js 512 KiB 3.1 ms").
void startup_mark(const char* step, const char* detail);

}  // namespace pebblenook::platform
