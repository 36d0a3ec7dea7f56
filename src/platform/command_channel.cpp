// The JSON command channel: the page posts {cmd, args} to the message handler "pebblenook" and
// gets {ok, value} or {ok: false, error} back. The window's own caption facilities and the opener
// are answered here; everything else goes to the command dispatcher, off the main thread.
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/app.h"
#include "app/command_trace.h"
#include "platform/gtk_shell.h"
#include "platform/main_thread.h"
#include "platform/startup_trace.h"
#include "program/command_list.h"

namespace pebblenook::platform {

namespace {

using Answer = Result<nlohmann::ordered_json>;

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// The startup benchmark (bench/startup.sh) times the program up to its first answered command.
void note_first_answer() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  if (std::getenv("PEBBLENOOK_STARTUP_TRACE")) std::fprintf(stderr, "startup: first command answered\n");
  startup_mark("first answer sent");
}

// The answer as the page reads it: the JSON text of {ok, value} or {ok: false, error}. Made off
// the main thread where it can be; the page parses it.
std::string reply_text(const Answer& answer) {
  nlohmann::ordered_json out;
  if (answer) {
    out["ok"] = true;
    out["value"] = *answer;
  } else {
    out["ok"] = false;
    out["error"] = answer.error();
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sends the answer as one string: WebKit copies a string to the page at once, while an object is
// copied property by property on the main thread (a page of 200 cards took 30-260 ms, and every
// other answer and event of the window waited behind it).
void send_text(PendingReply pending, const std::string& text) {
  note_first_answer();
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

void send(PendingReply pending, const Answer& answer) { send_text(pending, reply_text(answer)); }

std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The facilities of the window itself; nothing when name is none of them.
std::optional<Answer> window_facility(GtkShell& shell, const std::string& name, const nlohmann::json& args) {
  GtkWindow* window = shell.window();
  if (name == "window_minimize") {
    gtk_window_iconify(window);
    return Answer(nullptr);
  }
  if (name == "window_toggle_maximize") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
    return Answer(nullptr);
  }
  if (name == "window_close") {
    shell.hide_main_window();
    return Answer(nullptr);
  }
  if (name == "window_is_maximized") return Answer(static_cast<bool>(gtk_window_is_maximized(window)));
  if (name == "window_start_dragging") {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
    return Answer(nullptr);
  }
  if (name == "open_url") {
    auto url = text_arg(args, "url");
    if (!url) return Answer(make_error("open_url needs a url"));
    if (auto opened = open_allowed_url(*url); !opened) return Answer(make_error(opened.error()));
    return Answer(nullptr);
  }
  if (name == "reveal_item_in_dir") {
    auto path = text_arg(args, "path");
    if (!path) return Answer(make_error("reveal_item_in_dir needs a path"));
    if (auto shown = shell.reveal_in_folder(*path); !shown) return Answer(make_error(shown.error()));
    return Answer(nullptr);
  }
  return std::nullopt;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) noexcept {
  auto* shell = static_cast<GtkShell*>(data);
  PendingReply pending{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
  try {
    // Every frame of the view can reach the handler; only the program's own page is answered, so
    // nothing shown from elsewhere (a library file opened as a document, say) can act as the program.
    if (!shell->showing_own_page() || !shell->app()) {
      send(pending, make_error("commands are answered only to the program's own page"));
      return TRUE;
    }
    gchar* json_text = jsc_value_to_json(message, 0);
    auto request = nlohmann::json::parse(json_text ? json_text : "null", nullptr, false);
    g_free(json_text);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      send(pending, make_error("a command needs a name"));
      return TRUE;
    }
    std::string name = request["cmd"].get<std::string>();
    nlohmann::json args = request.value("args", nlohmann::json::object());
    // The start-up timeline names the page's first commands.
    static int traced = 0;
    const bool trace = traced < 12;
    if (trace) {
      ++traced;
      startup_mark("command", name.c_str());
    }
    if (auto answer = window_facility(*shell, name, args)) {
      send(pending, *answer);
      return TRUE;
    }
    // Commands that take the library lock run off this thread: the window keeps drawing and
    // answering while background work holds the lock, and the reply follows when it is ready.
    if (command_trace::enabled()) {
      // Received -> queued behind earlier window commands -> lock wait -> run -> sent by this thread.
      const auto received = command_trace::Clock::now();
      dispatch_command(
          *shell->app(), name, args,
          [pending, name, received](Answer answer) {
            using command_trace::ms;
            const auto answered = command_trace::Clock::now();
            double queued = 0, lock = 0, run = 0;
            if (auto* running = command_trace::running()) {
              queued = ms(running->started_at - running->queued_at);
              lock = ms(running->lock_wait);
              run = ms(answered - running->started_at);
            }
            run_on_main([pending, text = reply_text(answer), name, received, answered, queued, lock, run] {
              const auto sending = command_trace::Clock::now();
              send_text(pending, text);
              const auto sent = command_trace::Clock::now();
              command_trace::write(
                  fmt::format("window {} total {:.2f} queued {:.2f} lock {:.2f} run {:.2f} to_main {:.2f} send {:.2f}",
                              name, ms(sent - received), queued, lock, run, ms(sent - answered), ms(sent - sending)));
            });
          },
          SyncCommands::in_order);
      return TRUE;
    }
    dispatch_command(
        *shell->app(), name, args,
        [pending, name = trace ? name : std::string()](Answer answer) {
          run_on_main([pending, text = reply_text(answer), name] {
            if (!name.empty()) startup_mark("answer", name.c_str());
            send_text(pending, text);
          });
        },
        SyncCommands::in_order);
  } catch (const std::exception& e) {
    send(pending, make_error(e.what()));
  }
  return TRUE;
}

// How late a 10 ms timer fires on the main thread: time the thread was busy (traced only).
gboolean probe_main_lag(gpointer data) noexcept {
  auto* last = static_cast<command_trace::Clock::time_point*>(data);
  const auto now = command_trace::Clock::now();
  if (double late = command_trace::ms(now - *last) - 10; late >= 2)
    command_trace::write(fmt::format("main lag {:.2f}", late));
  *last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void register_command_channel(WebKitUserContentManager* manager, GtkShell& shell) {
  if (command_trace::enabled())
    g_timeout_add(10, probe_main_lag, new command_trace::Clock::time_point(command_trace::Clock::now()));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "pebblenook", nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::pebblenook", G_CALLBACK(on_message), &shell);
}

}  // namespace pebblenook::platform
