#include "core/power_supply.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace pebblenook {
namespace {

// The first line of a sysfs attribute without its line break; none when it cannot be read.
std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
  std::ifstream in(supply / name);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

bool is_battery_type(std::string_view type) { return type == "Battery" || type == "UPS"; }

}  // namespace

PowerSource power_source(const std::string& root) {
  bool adapter_offline = false, battery = false, discharging = false, holding = false;
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec), end;
  if (ec) return PowerSource::Undetermined;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    // Entries are links into the device tree; a broken one just reads nothing.
    const std::filesystem::path supply = it->path();
    auto type = attribute(supply, "type");
    if (!type) continue;
    if (auto scope = attribute(supply, "scope"); scope && *scope == "Device") continue;
    if (is_battery_type(*type)) {
      battery = true;
      auto status = attribute(supply, "status");
      if (!status) continue;
      if (*status == "Discharging") discharging = true;
      if (*status == "Charging" || *status == "Full" || *status == "Not charging") holding = true;
      continue;
    }
    auto online = attribute(supply, "online");
    if (!online || online->empty()) continue;
    // 1 is online, 2 online at a negotiated voltage (USB PD); 0 offline.
    if (*online != "0") return PowerSource::Mains;
    adapter_offline = true;
  }
  if (discharging || (battery && adapter_offline)) return PowerSource::Battery;
  if (holding) return PowerSource::Mains;
  return PowerSource::Undetermined;
}

}  // namespace pebblenook
