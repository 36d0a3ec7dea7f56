#pragma once
// The window's unsaved typing handed to the native side as it goes (keep_draft, drop_draft), and the
// notice of recovered copies and of a page loaded again (recovery_notice, recovery_seen).
namespace pebblenook {

class CommandTable;

void register_recovery_commands(CommandTable& table);

}  // namespace pebblenook
