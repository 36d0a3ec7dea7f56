#pragma once
// A whole application handle over a fresh library in a temporary folder: a recording shell, a
// clock that stands still, and job starters with no jobs installed (tests install what they need).
#include <string>

#include "app/app.h"
#include "library/item_id.h"
#include "support/fake_clock.h"
#include "support/fake_shell.h"
#include "support/library_fixture.h"

namespace pebblenook::testing {

struct TestApp {
  TestLibrary files;
  FakeShell shell;
  FakeClock clock;
  Jobs jobs;
  AppState state{files.open()};
  App app{shell, state, clock, jobs, files.data(), (files.dir / "config").string()};

  // Jobs run on threads of their own; none may outlive the handle they were given.
  ~TestApp() { jobs.wait_idle(); }

  std::string root() const { return files.root(); }
  // Writes a new item file (created_at defaults to a fixed time) and answers its id; "" on failure.
  std::string add_item(ItemFile item) {
    if (item.created_at == 0) item.created_at = 1'700'000'000'000;
    auto locked = state.lock();
    auto id = create_item_file(locked.library(), item);
    return id ? *id : "";
  }
  // The "items-changed" events emitted so far.
  std::vector<FakeShell::Event> items_changed() const { return shell.events_named("items-changed"); }
};

}  // namespace pebblenook::testing
