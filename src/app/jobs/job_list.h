#pragma once
// The program's job table: every background job's body, installed once. Add one include and one
// install line per job that is built.
#include "app/jobs/jobs.h"

namespace pebblenook {

// Installs the body of every job the program has.
void install_all_jobs(Jobs& jobs);

}  // namespace pebblenook
