#pragma once
// Recovered copies: typing that could not go to its item (refused because another program saved the
// item meanwhile, its write failed, or its page went away first) written as an item file of its own,
// in the folder "recovered" of the data folder, else of the library. The next start shows where,
// until the user has dismissed it.
//
// A full disk is the usual reason a write fails, and the data folder is often on the same disk as
// the library. So the start sets room aside in the data folder's recovered folder (a file of
// RECOVERY_ROOM_BYTES, its blocks allocated), and a copy that finds no space gives that room up and
// is written again.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/window_drafts.h"
#include "core/result.h"

namespace pebblenook {

inline constexpr const char* RECOVERED_FOLDER = "recovered";
inline constexpr const char* RECOVERY_ROOM_FILE = ".room";
inline constexpr const char* RECOVERY_SEEN_FILE = ".seen";
inline constexpr int64_t RECOVERY_ROOM_BYTES = int64_t{1} << 20;

struct RecoveryPlaces {
  std::string data_dir;
  // The open library's folder; asked only when the data folder takes no copy. Empty: none.
  std::function<std::string()> library_root;
};

// Writes every text of every draft as a new file and answers the paths written, in order. A text
// that no place takes is printed on standard error, the last place left.
std::vector<std::string> write_recovered_copies(const RecoveryPlaces& places, const std::vector<Draft>& drafts,
                                                int64_t now_ms);

// Makes the data folder's recovered folder and the room kept in it (again, after a copy used it).
Status keep_room_for_recovered_copies(const std::string& data_dir);

// The copies the user has not dismissed yet, oldest first.
std::vector<std::string> unseen_recovered_copies(const RecoveryPlaces& places);
// Records these copies as seen: they are no longer shown at a start.
Status mark_recovered_copies_seen(const std::vector<std::string>& paths);

}  // namespace pebblenook
