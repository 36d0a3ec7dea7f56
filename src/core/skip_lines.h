#pragma once
// The standard "skipping {}: {}" line on standard error, said once per file and reason: a rescan
// at every focus gain would otherwise repeat the same lines all day.
#include <string_view>

namespace pebblenook {

// Writes "skipping {path}: {reason}" unless the same was already said for this path.
void say_skipping(std::string_view path, std::string_view reason);
// The file was read after all; a later skip of it is news again.
void forget_skipping(std::string_view path);

}  // namespace pebblenook
