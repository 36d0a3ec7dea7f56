#pragma once
// The application handle that commands, jobs and handlers receive: the desktop, the shared
// library state, the clock, the folders and the job starters.
#include <memory>
#include <string>

#include "ai/semantic_search.h"
#include "app/app_state.h"
#include "app/jobs/jobs.h"
#include "app/jobs/library_sync.h"
#include "app/window_drafts.h"
#include "core/clock.h"
#include "core/shell.h"
#include "llm/local_engine.h"

namespace pebblenook {

struct App {
  Shell& shell;
  AppState& state;
  const Clock& clock;
  Jobs& jobs;
  std::string data_dir;
  std::string config_dir;  // empty when the config folder could not be resolved
  // Search by meaning: its status, flags and model; shared with the query side of search.
  std::shared_ptr<ai::SemanticSearch> ai = nullptr;
  // Image descriptions and summaries: the local engine, its status and flags.
  std::shared_ptr<llm::LocalEngine> llm = nullptr;
  // The syncs of the open library with its folder, and the first one after the start.
  std::shared_ptr<LibrarySync> library_sync = std::make_shared<LibrarySync>();
  // The window's typing not stored yet, kept outside the page for the ways out.
  std::shared_ptr<WindowDrafts> drafts = std::make_shared<WindowDrafts>();
};

}  // namespace pebblenook
