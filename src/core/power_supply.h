#pragma once
// Whether the machine runs on mains power or on its battery, read from the kernel's power-supply
// class folder (/sys/class/power_supply). Tests pass a folder of their own.
#include <string>

namespace pebblenook {

enum class PowerSource {
  Mains,
  Battery,
  // No supply says which: a desktop without any, a virtual machine, an unreadable folder.
  Undetermined,
};

inline constexpr const char* SYSTEM_POWER_SUPPLY_DIR = "/sys/class/power_supply";

// Supplies that power a peripheral (scope "Device": a mouse, a headset) are left out. Any adapter
// (a supply that is neither "Battery" nor "UPS") that is online means mains. Otherwise a
// discharging battery, or a battery with every adapter offline, means battery; a battery that
// charges, is full or holds its charge means mains. Anything else is undetermined.
PowerSource power_source(const std::string& root = SYSTEM_POWER_SUPPLY_DIR);

}  // namespace pebblenook
