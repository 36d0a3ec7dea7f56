#pragma once
// The scheduled backup: a first look two minutes after start, then one look every three hours; a
// look writes a backup when none carries today's UTC date.
#include <chrono>
#include <functional>

namespace pebblenook {

struct App;

inline constexpr std::chrono::seconds BACKUP_FIRST_LOOK{120};
inline constexpr std::chrono::seconds BACKUP_LOOK_INTERVAL{10'800};

// Waits the given time; answers false to end the schedule (only tests do).
using BackupSleep = std::function<bool(std::chrono::seconds)>;

// One look: unless backups are off or a backup of today's UTC date exists, writes one. A failure
// goes to standard error as "backup failed: {}".
void backup_look(App& app);
// Sleeps, looks, and repeats for as long as sleep answers true.
void run_backup_schedule(App& app, const BackupSleep& sleep);
// The runner thread's body: the schedule with real sleeps, for the life of the process.
void backup_runner(App& app);

}  // namespace pebblenook
