#pragma once
// Process start: single instance, the application context, the window, the setup step, the loop.
namespace pebblenook::platform {

// Does not return to a caller that expects more: the answer is the process's exit code.
int run_app(int argc, char** argv);

}  // namespace pebblenook::platform
