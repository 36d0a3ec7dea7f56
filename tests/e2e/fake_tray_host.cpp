// A stand-in for the desktop's tray (a StatusNotifierWatcher with its host) on the test's session
// bus, so the end-to-end test can read and click the program's tray menu. Prints "ready", then
// "item" once the program's icon registers; reads commands from standard input:
//   labels          prints "labels <label>|<label>|..." of the menu's entries (separators left out)
//   click <label>   sends a click to the entry with that label, prints "clicked" or "missing"
//   icon            prints "icon <IconThemePath>|<IconName>" of the program's icon
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description, so on_call sees just the methods listed
// here, with one string argument. main registers the first interface in it, so this one has to
// stay first.
const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Set by main before the loop starts; the helpers below use it without a check.
GDBusConnection* bus = nullptr;
// Where the program's icon lives on the bus. Both stay empty until an item registers, and a later
// registration replaces them.
std::string item_name, item_path;

// Flushes after each line: standard output to a pipe is buffered in blocks, and a test waiting for
// "ready" would otherwise not get it.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char* method, GVariant* params,
             GDBusMethodInvocation* invocation, gpointer) {
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    // "&s" borrows the string from params, so it must be copied before the call ends.
    g_variant_get(params, "(&s)", &service);
    // The argument may be a bus name or an object path. "/org/x/Item" sent by ":1.42" gives name
    // ":1.42" and that path; "org.x.App" is kept as the name and gets the default path.
    item_name = service[0] == '/' ? sender : service;
    item_path = service[0] == '/' ? service : "/StatusNotifierItem";
    say("item");
  }
  // Both methods end here with an empty reply, so the caller is not left waiting for one.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**, gpointer) {
  std::string p = property;
  if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (p == "ProtocolVersion") return g_variant_new_int32(0);
  const char* none[] = {nullptr};
  // Reached for RegisteredStatusNotifierItems: an empty string array, whatever has registered.
  return g_variant_new_strv(none, 0);
}

struct Entry {
  int id;
  std::string label;
};

// Asks the item for its menu's path, then the menu for its layout, and keeps the top-level
// entries. The path goes back through menu_path because a click must be sent to the same object. A
// failed call gives an empty list; each call can block for five seconds.
std::vector<Entry> menu_entries(std::string& menu_path) {
  std::vector<Entry> out;
  GVariant* menu =
      g_dbus_connection_call_sync(bus, item_name.c_str(), item_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!menu) return out;
  GVariant* inner = nullptr;
  g_variant_get(menu, "(v)", &inner);
  // Copied before the unref below, since the string belongs to inner.
  menu_path = g_variant_get_string(inner, nullptr);
  g_variant_unref(inner);
  g_variant_unref(menu);
  const char* no_names[] = {nullptr};
  // Starts at the root entry (0) with no depth limit (-1); the empty name list asks for all
  // properties.
  GVariant* layout = g_dbus_connection_call_sync(bus, item_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                                                 "GetLayout", g_variant_new("(ii^as)", 0, -1, no_names), nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!layout) return out;
  // Child 0 of the reply is the layout's revision, child 1 the root entry. An entry is its id, its
  // properties and its children, hence index 2 next.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child comes wrapped in a variant and has to be unwrapped before its fields can be read.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const char* label = nullptr;
    const char* type = nullptr;
    g_variant_lookup(props, "type", "&s", &type);
    // A missing key leaves the pointer null, so an entry without "type" counts as a normal one.
    // The label is borrowed from props and copied into out before props is released.
    if (g_variant_lookup(props, "label", "&s", &label) && !(type && std::string(type) == "separator"))
      out.push_back({id, label});
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  return out;
}

// Gives "" both when the call fails and when the property is not a string.
std::string item_property(const char* name) {
  GVariant* reply =
      g_dbus_connection_call_sync(bus, item_name.c_str(), item_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return "";
  GVariant* inner = nullptr;
  g_variant_get(reply, "(v)", &inner);
  std::string value = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ? g_variant_get_string(inner, nullptr) : "";
  g_variant_unref(inner);
  g_variant_unref(reply);
  return value;
}

// Handles one command line per call. End of input or a read error stops the main loop, so closing
// standard input ends the program.
gboolean on_stdin(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  // g_strchomp trims in place and returns the same pointer, so the text is copied before it is
  // freed.
  std::string command = g_strchomp(line);
  g_free(line);
  std::string menu_path;
  // Read anew for each command, so ids and labels match the menu as it is now.
  auto entries = menu_entries(menu_path);
  if (command == "labels") {
    std::string text = "labels ";
    // Entries "Open" and "Quit" give "labels Open|Quit".
    for (size_t i = 0; i < entries.size(); ++i) text += (i ? "|" : "") + entries[i].label;
    say(text);
  } else if (command == "icon") {
    say("icon " + item_property("IconThemePath") + "|" + item_property("IconName"));
  } else if (command.rfind("click ", 0) == 0) {
    // Skips the six characters of "click ", so a label may itself contain spaces.
    std::string wanted = command.substr(6);
    for (const auto& e : entries) {
      // With equal labels the first entry gets the click.
      if (e.label != wanted) continue;
      g_dbus_connection_call_sync(bus, item_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      say("clicked");
      return G_SOURCE_CONTINUE;
    }
    say("missing");
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  // The object is registered before the name is requested, so a program that sees the name appear
  // finds the object behind it.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  // "ready" is printed from the name-acquired callback, once the loop runs and the bus has granted
  // the name.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const char*, gpointer) { say("ready"); }, nullptr, nullptr, nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  // G_IO_HUP wakes on_stdin when the other end closes the pipe, which lets the loop quit.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_stdin, loop);
  g_main_loop_run(loop);
  return 0;
}
