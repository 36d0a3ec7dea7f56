#pragma once
// A watch over the statements run under the library lock (AppState), for tests that keep each of
// them on an index that bounds it.
namespace pebblenook {

// Called with every statement a holder of the lock runs on the library's connection: the holder's
// trace label (command_trace::Label, null without one), whether it serves the window, and the
// statement's text as prepared. Statements of triggers are not reported (their text is the
// trigger's). Set before the lock is used by other threads; null stops the watch.
using StatementObserver = void (*)(const char* label, bool window, const char* sql);
void observe_lock_statements(StatementObserver observer);

}  // namespace pebblenook
