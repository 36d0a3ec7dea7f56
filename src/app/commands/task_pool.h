#pragma once
// The process-wide pool on which asynchronous commands run. Tasks are detached: nothing waits for
// them or cancels them. A task never waits in a queue behind busy workers: when no worker is idle
// the pool grows, so a long task (an import waiting on a dialog) cannot hold up the others.
#include <functional>

namespace pebblenook {

// Runs the task on a worker of the pool. Created on first use, kept until the process ends.
void run_task(std::function<void()> task);

// Runs the task on the one worker that takes tasks strictly one after another, in the order they
// were handed in. Created on first use, kept until the process ends.
void run_in_order(std::function<void()> task);

}  // namespace pebblenook
