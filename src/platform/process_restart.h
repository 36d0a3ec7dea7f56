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

// A program started by exec_program keeps the children of the one it replaced (the web view's
// helper processes, which end once their connection to it has closed), and nothing of its own
// would ever wait for them: each would stay behind as a zombie. Called once at start, before
// anything is spawned, this waits for every child there is (on a thread when one still runs).
void reap_inherited_children();

}  // namespace pebblenook::platform
