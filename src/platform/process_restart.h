#pragma once
// Starting a new program in place of this process (the restart after an update).
#include <string>
#include <vector>

#include "core/result.h"

namespace pebblenook::platform {

// Marks every descriptor above the standard three close-on-exec: the single-instance lock and
// socket, the extension API's listening socket and whatever a library opened without the flag.
void close_descriptors_on_exec();

// Replaces this process with `program` (argv[0] is the program's path, then `arguments`), the
// environment kept and every descriptor but the standard three closed. Returns only on failure.
Status exec_program(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace pebblenook::platform
