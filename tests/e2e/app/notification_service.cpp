// e2e_notification_service LOG: a stand-in for the desktop's notification
// service (org.freedesktop.Notifications) on the session bus. Each
// notification becomes one JSON line in LOG; SIGUSR1 clicks the last one (its
// default action), as a user would. Prints "ready" once it owns the name.
#include <gio/gio.h>
#include <glib-unix.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// GDBus checks calls against this description before on_call sees them, so the Notify arguments
// here must stay in step with the format string in record().
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

const char* log_path = nullptr;
GDBusConnection* bus = nullptr;
// Zero means nothing has been notified yet; the first notification gets 1.
guint32 last_id = 0;

// A JSON string of `text` (which GVariant prints with the same escapes for
// the plain texts used here).
std::string quoted(const char* text) {
  GString* out = g_string_new("\"");
  for (const char* c = text; *c; ++c) {
    // Only the backslash is added here; the character itself follows through the else branch
    // below, so a"b becomes a\"b.
    if (*c == '"' || *c == '\\') g_string_append_c(out, '\\');
    if (*c == '\n') g_string_append(out, "\\n");
    else g_string_append_c(out, *c);
  }
  g_string_append_c(out, '"');
  std::string result(out->str);
  g_string_free(out, TRUE);
  return result;
}

void record(GVariant* parameters) {
  const char *app_name, *icon, *summary, *body;
  guint32 replaces;
  GVariant *actions, *hints;
  gint32 timeout;
  // The &s strings point into `parameters` and are not freed; the @ values are new references,
  // released below.
  g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &icon, &summary, &body, &actions, &hints,
                &timeout);
  // Stays empty when the hint is absent or is not a string. A found value points into `hints`,
  // which must therefore outlive the building of the line.
  const char* entry = "";
  g_variant_lookup(hints, "desktop-entry", "&s", &entry);
  // The id is advanced here, before on_call answers Notify with last_id, so the log and the caller
  // see the same number. `replaces` is not used: a replacing notification gets a new id too.
  std::string line = "{\"id\":" + std::to_string(++last_id) + ",\"app_name\":" + quoted(app_name) +
                     ",\"summary\":" + quoted(summary) + ",\"body\":" + quoted(body) +
                     ",\"desktop_entry\":" + quoted(entry) + ",\"actions\":[";
  gsize count = 0;
  // Only the array is ours to free; its strings belong to `actions`.
  const char** list = g_variant_get_strv(actions, &count);
  for (gsize i = 0; i < count; ++i) line += (i ? "," : "") + quoted(list[i]);
  g_free(list);
  line += "]}\n";
  g_variant_unref(actions);
  g_variant_unref(hints);
  // Opened and closed for each notification, so the line is in the file before the caller gets its
  // reply. If the file cannot be opened the line is dropped, but the id still counts.
  if (FILE* log = std::fopen(log_path, "a")) {
    std::fputs(line.c_str(), log);
    std::fclose(log);
  }
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
  std::string_view name = method;
  if (name == "GetCapabilities") {
    const char* caps[] = {"actions", "body", nullptr};
    // ^as builds the array from a C list, which has to end in nullptr.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "Notify") {
    record(parameters);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", last_id));
  } else if (name == "CloseNotification") {
    // A null value sends an empty reply, as the method has no output; no NotificationClosed signal
    // is emitted.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // GetServerInformation is the one method of kInterface left, since GDBus itself refuses names
    // that are not declared there.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "tarnwick", "1", "1.2"));
  }
}

// Runs from the main loop rather than inside the signal handler, so it may use D-Bus freely. The
// signal has no destination and reaches whoever listens; before the first notification there is
// nothing to click.
gboolean click_last(gpointer) {
  if (last_id)
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", last_id, "default"), nullptr);
  // Keeps the source installed, so a later SIGUSR1 clicks again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: e2e_notification_service LOG\n");
    return 2;
  }
  log_path = argv[1];
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return 1;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  // The object and the SIGUSR1 source are set up before the name is requested: once "ready" is
  // printed, calls are answered and the signal no longer ends the process.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  g_unix_signal_add(SIGUSR1, click_last, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Without queueing, a name that is already taken is reported as lost instead of waited for, and
  // the loop quits.
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                               [](GDBusConnection*, const char*, gpointer) { std::printf("ready\n"); std::fflush(stdout); },
                               [](GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); },
                               loop, nullptr);
  g_main_loop_run(loop);
  // Reached only when the name was lost or never gained, hence a failure status.
  return 1;
}
