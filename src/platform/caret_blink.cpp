/*
 * Keeps one timer that turns GTK's gtk-cursor-blink setting off after a quiet spell, and turns it
 * on again at the next input. Events only record their time in IdleCaretBlink and start the timer
 * if none is pending. When the timer fires, it works out how much of the timeout is left and
 * either waits again or switches blinking off. The rule class makes no GTK calls, so the callbacks
 * must carry out its answers.
 */
#include "platform/caret_blink.h"

namespace pebblenook::platform {

IdleCaretBlink::IdleCaretBlink(bool blinks, int timeout_s)
    : enabled_(blinks),
      timeout_us_(static_cast<int64_t>(timeout_s < 0 ? 0 : timeout_s) * 1'000'000),
      blinking_(blinks && timeout_s > 0) {}

bool IdleCaretBlink::input(int64_t now_us) {
  last_input_us_ = now_us;
  if (blinking_ || !enabled_ || timeout_us_ == 0) return false;
  blinking_ = true;
  return true;
}

std::optional<int64_t> IdleCaretBlink::check(int64_t now_us) {
  const int64_t left = last_input_us_ + timeout_us_ - now_us;
  if (blinking_ && left > 0) return left;
  blinking_ = false;
  return std::nullopt;
}

namespace {

struct CaretState {
  IdleCaretBlink rule;
  guint timer = 0;
};

void set_blink(bool on) { g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", on ? TRUE : FALSE, nullptr); }

gboolean on_timer(gpointer data) noexcept {
  auto* state = static_cast<CaretState*>(data);
  state->timer = 0;
  if (auto left = state->rule.check(g_get_monotonic_time())) {
    // A key pressed 7 s into a 10 s timeout leaves about 7 s at the first firing: 7,000,000 / 1000
    // + 1 = 7001 ms. The added millisecond makes up for the division rounding down, so the timer
    // does not wake just short of the deadline.
    state->timer = g_timeout_add(static_cast<guint>(*left / 1000 + 1), on_timer, state);
  } else {
    set_blink(false);
  }
  return G_SOURCE_REMOVE;
}

void arm(CaretState* state) {
  if (state->timer == 0 && state->rule.blinking())
    state->timer = g_timeout_add(static_cast<guint>(state->rule.timeout_us() / 1000), on_timer, state);
}

gboolean on_event(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
    case GDK_FOCUS_CHANGE: {
      if (event->type == GDK_FOCUS_CHANGE && !event->focus_change.in) break;
      auto* state = static_cast<CaretState*>(data);
      if (state->rule.input(g_get_monotonic_time())) set_blink(true);
      arm(state);
      break;
    }
    default: break;
  }
  return FALSE;  // the page still gets the event
}

}  // namespace

void stop_caret_blink_when_idle(GtkWidget* view) {
  gboolean blinks = FALSE;
  gint timeout_s = 10;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout_s,
               nullptr);
  if (!blinks) return;  // the user's choice: nothing to stop
  // Lives as long as the view: the window is never destroyed while the program runs.
  auto* state = new CaretState{IdleCaretBlink(true, timeout_s)};
  if (!state->rule.blinking()) set_blink(false);  // a timeout of 0 means no blinking at all
  g_signal_connect(view, "event", G_CALLBACK(on_event), state);
  // Starts the count now: last_input_us_ begins at 0, which would make the first check find the
  // timeout long past.
  state->rule.input(g_get_monotonic_time());
  arm(state);
}

}  // namespace pebblenook::platform
