#pragma once
// The X clipboard read in pieces on a connection of its own, so that what another program offers
// is measured before it is taken: GTK's own reading gathers the whole offer first, whatever its
// size.
#include <cstdint>
#include <string>

namespace pebblenook::platform {

struct SelectionRead {
  enum class Outcome { read, too_large, none } outcome = Outcome::none;
  std::string bytes;  // when read
};

// The name of the X display the window is on when another program (not this one) owns the
// clipboard there; empty otherwise (this program's own offer, or a desktop without X). Main thread.
std::string x_display_of_foreign_clipboard();

// The clipboard's content in `target` (a MIME type) on the X display, read in the pieces its owner
// sends (the INCR transfer of large offers). Refused as too_large as soon as the size the owner
// announces, or the bytes it has sent, pass `most`, and the transfer is given up there: this
// process holds at most `most` bytes and one piece. none when there is no owner, it offers nothing
// in that type, or it stops answering for a while. Callable from any thread.
SelectionRead read_x_clipboard(const std::string& display_name, const std::string& target, uint64_t most);

}  // namespace pebblenook::platform
