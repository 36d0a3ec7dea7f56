#pragma once
// The text caret stops blinking once the user has left the window alone for GTK's
// gtk-cursor-blink-timeout, as GTK's own text fields do. WebKit follows gtk-cursor-blink but not
// the timeout, and without a GPU each blink repaints the whole page in software: a focused search
// box kept a quarter of a core busy while nothing happened. Any key, click or focus gain lets the
// caret blink again.
#include <cstdint>
#include <optional>

#include <gtk/gtk.h>

namespace pebblenook::platform {

// When the caret may blink, given the user's setting and the time of the last input (in
// microseconds of a monotonic clock).
class IdleCaretBlink {
 public:
  // blinks: the user's gtk-cursor-blink; timeout_s: gtk-cursor-blink-timeout (0 stops at once).
  IdleCaretBlink(bool blinks, int timeout_s);

  // Whether the caret blinks right now.
  bool blinking() const { return blinking_; }
  // The user touched the window: true when blinking has to be switched back on.
  bool input(int64_t now_us);
  // The timer fired: the microseconds until it should look again, or none when blinking has to be
  // switched off now (the timer then stops until the next input).
  std::optional<int64_t> check(int64_t now_us);
  // Microseconds from an input until blinking stops.
  int64_t timeout_us() const { return timeout_us_; }

 private:
  bool enabled_;
  int64_t timeout_us_;
  bool blinking_;
  int64_t last_input_us_ = 0;
};

// Keeps the caret of the view's page to the rule above, on the default GtkSettings. Main thread.
void stop_caret_blink_when_idle(GtkWidget* view);

}  // namespace pebblenook::platform
