/*
 * Builds imitation power supply folders in a temporary directory and checks which source
 * power_source reads from them. The table turns each list of supplies into folders of one-line
 * attribute files; a separate test covers a missing folder, a plain file in its place, and
 * symbolic links. The real machine's supplies play no part, because the root path is passed in.
 */
#include "core/power_supply.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace pebblenook {
namespace {

using testing::TempDir;
using testing::write_file;

// One supply folder: its name and its attribute files (each written with the kernel's line break).
struct Supply {
  std::string name;
  // File name to content. An attribute left out of the map has no file, which is how the adapter
  // without an online state is made.
  std::map<std::string, std::string> attributes;
};

struct PowerCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* label;
  std::vector<Supply> supplies;
  PowerSource expected;
};

const Supply AC_ON{"AC", {{"type", "Mains"}, {"online", "1"}}};
const Supply AC_OFF{"AC", {{"type", "Mains"}, {"online", "0"}}};
// Scope System marks a supply of the machine itself, unlike the Device scope of the peripheral
// batteries below.
const Supply USB_C_OFF{"ucsi-source-psy-USBC000:001", {{"type", "USB"}, {"online", "0"}, {"scope", "System"}}};
Supply battery(const std::string& status) { return {"BAT0", {{"type", "Battery"}, {"status", status}}}; }

class PowerSourceTable : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerSourceTable, ReadsTheSupplies) {
  TempDir dir;
  const auto root = dir / "power_supply";
  // Made even when the list is empty, so that no_supply tests an empty folder and not a missing
  // one.
  std::filesystem::create_directories(root);
  for (const Supply& supply : GetParam().supplies)
    for (const auto& [name, value] : supply.attributes) write_file(root / supply.name / name, value + "\n");
  EXPECT_EQ(power_source(root.string()), GetParam().expected);
}

// An online adapter wins even over a discharging battery listed before it, and online 2 counts as
// well as 1. A battery in an unknown state decides nothing alone, but beside an adapter that reads
// 0 it means Battery; if the adapter has no online file, the answer stays Undetermined.
INSTANTIATE_TEST_SUITE_P(
    Supplies, PowerSourceTable,
    ::testing::Values(
        PowerCase{"laptop_on_battery", {AC_OFF, battery("Discharging")}, PowerSource::Battery},
        PowerCase{"laptop_on_mains", {AC_ON, battery("Charging")}, PowerSource::Mains},
        PowerCase{"mains_while_the_battery_reports_discharging", {battery("Discharging"), AC_ON}, PowerSource::Mains},
        PowerCase{"full_battery_on_mains", {AC_ON, battery("Full")}, PowerSource::Mains},
        PowerCase{"offline_adapter_with_an_idle_battery", {AC_OFF, battery("Unknown")}, PowerSource::Battery},
        PowerCase{"battery_alone_discharging", {battery("Discharging")}, PowerSource::Battery},
        PowerCase{"battery_alone_charging", {battery("Charging")}, PowerSource::Mains},
        PowerCase{"battery_alone_not_charging", {battery("Not charging")}, PowerSource::Mains},
        PowerCase{"battery_alone_unknown", {battery("Unknown")}, PowerSource::Undetermined},
        PowerCase{"mains_online_as_usb_pd", {{"USB-PD", {{"type", "USB"}, {"online", "2"}}}}, PowerSource::Mains},
        // A desktop's USB-C port is an adapter that is offline; with no battery nothing runs on one.
        PowerCase{"desktop_with_an_idle_usb_port", {USB_C_OFF}, PowerSource::Undetermined},
        // A wireless mouse's battery is the mouse's, not the machine's.
        PowerCase{"peripheral_battery_only",
                  {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}}},
                  PowerSource::Undetermined},
        PowerCase{"peripheral_battery_beside_mains",
                  {AC_ON, {"hid_battery", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}}},
                  PowerSource::Mains},
        PowerCase{
            "adapter_without_online", {{"AC", {{"type", "Mains"}}}, battery("Unknown")}, PowerSource::Undetermined},
        PowerCase{"no_supply", {}, PowerSource::Undetermined}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PowerSource, MissingFolderAndLinkedSuppliesAsTheKernelLaysThemOut) {
  TempDir dir;
  // The path is never created, and the answer must be Undetermined rather than an exception.
  EXPECT_EQ(power_source((dir / "absent").string()), PowerSource::Undetermined);
  // A file where the folder should be.
  write_file(dir / "file", "x");
  EXPECT_EQ(power_source((dir / "file").string()), PowerSource::Undetermined);

  // The class folder holds links into the device tree; a dangling link is passed over.
  const auto root = dir / "class";
  std::filesystem::create_directories(root);
  // The real folder stands outside the class folder, so the battery can be found only by following
  // its link.
  write_file(dir / "devices" / "BAT1" / "type", "Battery\n");
  write_file(dir / "devices" / "BAT1" / "status", "Discharging\n");
  // The target devices/gone is never made. This link must neither end the scan nor count as an
  // adapter, or the discharging battery beside it would not decide the result.
  std::filesystem::create_directory_symlink(dir / "devices" / "gone", root / "AC");
  std::filesystem::create_directory_symlink(dir / "devices" / "BAT1", root / "BAT1");
  EXPECT_EQ(power_source(root.string()), PowerSource::Battery);
}

}  // namespace
}  // namespace pebblenook
