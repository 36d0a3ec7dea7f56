#pragma once
// A stored picture's proportions, for the index and the trash listing.
#include <string>

namespace pebblenook {

// Height / width of <root>/assets/<image_file>, read from its header in the format its extension
// names; 0 for an empty name, an unknown extension, an unreadable or malformed file or a zero side.
double asset_image_aspect(const std::string& root, const std::string& image_file);

}  // namespace pebblenook
