// The program's entry: everything happens in run_app.
#include "core/memory.h"
#include "platform/run_app.h"

int main(int argc, char** argv) {
  pebblenook::limit_allocator_slack();
  return pebblenook::platform::run_app(argc, argv);
}
