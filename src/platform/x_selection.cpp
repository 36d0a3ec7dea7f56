#include "platform/x_selection.h"

#include <gdk/gdkx.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

namespace pebblenook::platform {

namespace {

using Clock = std::chrono::steady_clock;
// An owner silent this long has given up (GTK waits about as long for its own reads).
constexpr std::chrono::seconds kQuiet{30};
// A property is taken in reads of at most this many 32-bit units (1 MiB).
constexpr uint32_t kReadUnits = 262'144;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A connection of its own with an unmapped window that receives the clipboard's content.
struct Connection {
  xcb_connection_t* c = nullptr;
  xcb_window_t window = 0;

  explicit Connection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
  }
  // Closing the connection destroys the window: an owner still sending sees the transfer end.
  ~Connection() { xcb_disconnect(c); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return window != 0 && !xcb_connection_has_error(c); }

  xcb_atom_t atom(const std::string& name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  // The next event that `wanted` accepts; null once the owner has been quiet for kQuiet or the
  // connection broke.
  template <typename Wanted>
  Reply<xcb_generic_event_t> wait(Wanted wanted) {
    const auto deadline = Clock::now() + kQuiet;
    for (;;) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        Reply<xcb_generic_event_t> owned(event, &std::free);
        if (wanted(*owned)) return owned;
      }
      if (xcb_connection_has_error(c)) return {nullptr, &std::free};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {nullptr, &std::free};
      pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left)) < 0 && errno != EINTR) return {nullptr, &std::free};
    }
  }

  // The type, format and size in bytes of the window's property, without its content.
  Reply<xcb_get_property_reply_t> measure(xcb_atom_t property) {
    return {
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr),
        &std::free};
  }

  // Appends the property's 8-bit content, read a piece at a time, and deletes it (which asks an
  // INCR owner for its next piece).
  bool take(xcb_atom_t property, std::string& out) {
    for (uint32_t offset = 0;;) {
      Reply<xcb_get_property_reply_t> reply(
          xcb_get_property_reply(
              c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, kReadUnits), nullptr),
          &std::free);
      if (!reply || reply->format != 8) return false;
      const int length = xcb_get_property_value_length(reply.get());
      out.append(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<size_t>(length));
      if (reply->bytes_after == 0) return true;
      offset += static_cast<uint32_t>(length) / 4;
    }
  }
};

}  // namespace

std::string x_display_of_foreign_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return {};
  // A window of this program owns it when GDK knows the owner's window as one of its own.
  GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  if (owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN) return {};
  return gdk_display_get_name(display);
}

SelectionRead read_x_clipboard(const std::string& display_name, const std::string& target, uint64_t most) {
  SelectionRead out;
  Connection x(display_name);
  if (!x.ok()) return out;
  const xcb_atom_t clipboard = x.atom("CLIPBOARD"), type = x.atom(target);
  const xcb_atom_t property = x.atom("PEBBLENOOK_CLIPBOARD"), incr = x.atom("INCR");
  if (!clipboard || !type || !property || !incr) return out;
  xcb_convert_selection(x.c, x.window, clipboard, type, property, XCB_CURRENT_TIME);
  xcb_flush(x.c);
  auto notified = x.wait([&](const xcb_generic_event_t& e) {
    return (e.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
           reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == x.window;
  });
  if (!notified || reinterpret_cast<xcb_selection_notify_event_t*>(notified.get())->property == XCB_ATOM_NONE)
    return out;

  auto measured = x.measure(property);
  if (!measured) return out;
  if (measured->type != incr) {
    // All of it is held by the X server already: measured there, taken only when it fits.
    if (measured->bytes_after > most) {
      xcb_delete_property(x.c, x.window, property);
      xcb_flush(x.c);
      out.outcome = SelectionRead::Outcome::too_large;
      return out;
    }
    out.bytes.reserve(measured->bytes_after);
    if (x.take(property, out.bytes))
      out.outcome = SelectionRead::Outcome::read;
    else
      out.bytes.clear();
    return out;
  }

  // INCR: the property holds a lower bound of the size. Deleting it asks for the first piece, so an
  // offer announced past the bound is never sent at all.
  {
    Reply<xcb_get_property_reply_t> head(
        xcb_get_property_reply(x.c, xcb_get_property(x.c, 0, x.window, property, incr, 0, 1), nullptr), &std::free);
    if (!head) return out;
    const uint64_t announced = head->format == 32 && xcb_get_property_value_length(head.get()) >= 4
                                   ? *static_cast<const uint32_t*>(xcb_get_property_value(head.get()))
                                   : 0;
    if (announced > most) {
      out.outcome = SelectionRead::Outcome::too_large;
      return out;
    }
    out.bytes.reserve(announced);
  }
  xcb_delete_property(x.c, x.window, property);
  xcb_flush(x.c);
  for (;;) {
    auto piece = x.wait([&](const xcb_generic_event_t& e) {
      if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
      return p.window == x.window && p.atom == property && p.state == XCB_PROPERTY_NEW_VALUE;
    });
    if (!piece) break;
    auto size = x.measure(property);
    if (!size) break;
    if (size->bytes_after == 0) {  // the empty piece ends the transfer
      xcb_delete_property(x.c, x.window, property);
      xcb_flush(x.c);
      out.outcome = SelectionRead::Outcome::read;
      return out;
    }
    if (out.bytes.size() + size->bytes_after > most) {
      out.outcome = SelectionRead::Outcome::too_large;
      break;
    }
    if (!x.take(property, out.bytes)) break;
    xcb_flush(x.c);
  }
  out.bytes.clear();
  out.bytes.shrink_to_fit();
  return out;
}

}  // namespace pebblenook::platform
