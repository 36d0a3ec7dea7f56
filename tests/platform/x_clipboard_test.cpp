// Another X client offers a picture on the clipboard, in pieces (INCR) or whole; the window's
// paste reads it through the shell. An X server of the test's own (Xvfb) carries the transfer.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/capture/pasted_files.h"
#include "core/base64.h"
#include "platform/gtk_shell.h"

namespace pebblenook::platform {
namespace {

// Xvfb on a display it picks, with GTK opened on it; once for the test program.
struct XServer {
  pid_t pid = -1;
  std::string display;

  XServer() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display = ":" + number;
    ::setenv("DISPLAY", display.c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) display.clear();
  }
  ~XServer() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

const XServer& x_server() {
  static XServer server;
  return server;
}

// The offered picture's byte at `at`: a PNG signature, then a pattern.
// A PNG's signature and header (a 1 x 1 picture), then a pattern: taken as a picture by its header.
char byte_at(uint64_t at) {
  static const char head[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89";
  return at < sizeof head - 1 ? head[at] : static_cast<char>((at * 7) & 0xff);
}

// An X client that owns the clipboard and offers `total` bytes of image/png: in pieces of `piece`
// bytes after announcing `announced` (INCR), or whole. Counts the bytes it has handed over.
class PictureOffer {
 public:
  struct Way {
    bool in_pieces;
    uint64_t total;
    uint32_t announced = 0;  // INCR: the size it announces (a lower bound)
  };
  static constexpr uint32_t kPiece = 128 * 1024;

  PictureOffer(const std::string& display, Way way) : way_(way), c_(xcb_connect(display.c_str(), nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      screen->root_visual, 0, nullptr);
    clipboard_ = atom("CLIPBOARD");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    png_ = atom("image/png");
    xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard_), nullptr);
    owned_ = owner && owner->owner == window_;
    std::free(owner);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }
  ~PictureOffer() {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    thread_.join();
    ::close(stop_);
    xcb_disconnect(c_);
  }

  bool owned() const { return owned_; }
  uint64_t handed_over() const { return handed_over_; }

 private:
  xcb_atom_t atom(const char* name) {
    auto* reply =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
  }

  void put(xcb_window_t to, xcb_atom_t property, uint8_t mode, uint64_t from, uint64_t size) {
    std::string piece(size, '\0');
    for (uint64_t i = 0; i < size; ++i) piece[i] = byte_at(from + i);
    xcb_change_property(c_, mode, to, property, png_, 8, static_cast<uint32_t>(size), piece.data());
    handed_over_ += size;
  }

  void answer(const xcb_selection_request_event_t& r) {
    xcb_atom_t property = r.property;
    if (r.target == targets_) {
      const xcb_atom_t offered[] = {targets_, png_};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, XCB_ATOM_ATOM, 32, 2, offered);
    } else if (r.target == png_ && way_.in_pieces) {
      // The pieces follow as the requestor deletes the property.
      const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
      xcb_change_window_attributes(c_, r.requestor, XCB_CW_EVENT_MASK, &events);
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, incr_, 32, 1, &way_.announced);
      requestor_ = r.requestor;
      transfer_ = r.property;
      sent_ = 0;
    } else if (r.target == png_) {
      // In requests as large as the server takes (the property grows by copying).
      const uint64_t most = uint64_t{xcb_get_maximum_request_length(c_)} * 4 - 64;
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r.requestor, r.property, png_, 8, 0, nullptr);
      for (uint64_t at = 0; at < way_.total; at += most)
        put(r.requestor, r.property, XCB_PROP_MODE_APPEND, at, std::min(most, way_.total - at));
    } else {
      property = XCB_ATOM_NONE;
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = r.time;
    notify.requestor = r.requestor;
    notify.selection = r.selection;
    notify.target = r.target;
    notify.property = property;
    xcb_send_event(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
  }

  void next_piece(const xcb_property_notify_event_t& p) {
    if (p.window != requestor_ || p.atom != transfer_ || p.state != XCB_PROPERTY_DELETE) return;
    const uint64_t size = std::min<uint64_t>(kPiece, way_.total - sent_);
    put(requestor_, transfer_, XCB_PROP_MODE_REPLACE, sent_, size);  // the empty piece ends it
    sent_ += size;
    if (size == 0) requestor_ = 0;
  }

  void serve() {
    for (;;) {
      xcb_flush(c_);
      pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {stop_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) || xcb_connection_has_error(c_)) return;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
        if (type == XCB_PROPERTY_NOTIFY) next_piece(*reinterpret_cast<xcb_property_notify_event_t*>(e));
        std::free(e);  // errors (a requestor gone mid-transfer) end nothing here
      }
    }
  }

  Way way_;
  xcb_connection_t* c_;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, targets_ = 0, incr_ = 0, png_ = 0;
  bool owned_ = false;
  int stop_ = -1;
  xcb_window_t requestor_ = 0;
  xcb_atom_t transfer_ = 0;
  uint64_t sent_ = 0;
  std::atomic<uint64_t> handed_over_{0};
  std::thread thread_;
};

// The paste's answer for what the clipboard holds, read through the shell while this thread runs
// the main loop.
nlohmann::ordered_json paste(GtkShell& shell) {
  auto answer = std::async(std::launch::async, [&] {
    auto json = pasted_files_answer(shell.read_clipboard());
    g_main_context_wakeup(nullptr);
    return json;
  });
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) g_main_context_iteration(nullptr, TRUE);
  return answer.get();
}

TEST(XClipboard, APicturePastTheLimitIsRefusedBeforeItIsTaken) {
  const XServer& x = x_server();
  if (x.display.empty()) GTEST_SKIP() << "no Xvfb to run an X server";
  GtkShell shell({});
  constexpr uint64_t past = PASTED_BYTES_LIMIT + 32 * PictureOffer::kPiece;
  struct Case {
    const char* what;
    PictureOffer::Way way;
  };
  const Case cases[] = {
      {"in pieces, its size announced", {true, past, static_cast<uint32_t>(past)}},
      {"in pieces, a small size announced", {true, past, PictureOffer::kPiece}},
      {"whole", {false, PASTED_BYTES_LIMIT + 1}},
  };
  for (const Case& c : cases) {
    PictureOffer offer(x.display, c.way);
    ASSERT_TRUE(offer.owned()) << c.what;
    const auto answer = paste(shell);
    EXPECT_EQ(answer.dump(),
              R"({"files":[{"name":"","type":"image/png","error":")" + std::string(PASTED_FILE_TOO_LARGE) + R"("}]})")
        << c.what;
    // Taken in pieces, the transfer stops at the limit and one piece.
    if (c.way.in_pieces) {
      EXPECT_LE(offer.handed_over(), PASTED_BYTES_LIMIT + PictureOffer::kPiece) << c.what;
    }
  }
}

TEST(XClipboard, APictureWithinTheLimitIsTakenWhole) {
  const XServer& x = x_server();
  if (x.display.empty()) GTEST_SKIP() << "no Xvfb to run an X server";
  GtkShell shell({});
  constexpr uint64_t size = 3 * PictureOffer::kPiece + 5;
  std::string expected;
  for (uint64_t i = 0; i < size; ++i) expected += byte_at(i);
  for (bool in_pieces : {true, false}) {
    PictureOffer offer(x.display, {in_pieces, size, static_cast<uint32_t>(size)});
    ASSERT_TRUE(offer.owned());
    const auto answer = paste(shell);
    ASSERT_EQ(answer["files"].size(), 1u) << answer.dump().substr(0, 300);
    EXPECT_EQ(answer["files"][0].value("error", ""), "") << in_pieces;
    EXPECT_EQ(decode_base64(answer["files"][0].value("data", "")).value_or(""), expected) << in_pieces;
  }
}

}  // namespace
}  // namespace pebblenook::platform
