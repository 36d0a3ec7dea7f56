#pragma once
// Pictures and attached files in the library's assets/ folder: storing one under a new name with
// its palette, and the file names they get.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/result.h"

namespace pebblenook {

// A picture stored in assets/ and its colours (dominant first; empty when it cannot be decoded).
struct StoredPicture {
  std::string file_name;
  std::vector<std::string> colors;
};

// Writes bytes to a new file <folder>/assets/<ns>.<ext>, named by the time in nanoseconds (a
// multiple of 100). A name that exists already is never overwritten: the next free time is taken,
// so two stores in one tick, or after the clock stepped back, both keep their files.
Result<std::string> write_new_asset(const std::string& library_folder, std::string_view ext, std::string_view bytes,
                                    const Clock& clock = system_clock());

// A picture whose first bytes name a format but whose header does not read as one of it (a
// signature followed by anything else), or declares no pixels.
inline constexpr const char* PICTURE_UNREADABLE = "This picture can't be read: its file is damaged or not a picture.";

// Whether bytes that sniff_image_ext names as ext hold a header of that format with a size. AVIF
// and SVG have no reader here (the window's engine draws them) and pass.
bool picture_header_reads(std::string_view bytes, std::string_view ext);

// Stores a picture: "not an image ({content type})" when sniff_image_ext knows no type for it,
// PICTURE_UNREADABLE when its header says no size; nothing is written then.
// Its colours are computed at once, or left empty when the decode budget is busy (the store does
// not wait for it).
Result<StoredPicture> store_image_asset(const std::string& library_folder, std::string_view bytes,
                                        std::string_view content_type, const Clock& clock = system_clock());

// Whether a picture was stored without its colours because the decode budget was busy, since
// the last call: the colours job then fills in the colours of pictures without them.
bool take_pictures_without_colors();

// Deletes assets/<name>, ignoring failures (a redundant copy, never a user's only file).
void remove_asset_quietly(const std::string& library_folder, const std::string& name);

}  // namespace pebblenook
