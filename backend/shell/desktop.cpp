#include "shell/desktop.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <iostream>
#include <string_view>

namespace tarnwick::shell {

// What GApplication calls back.
struct DesktopEvents {
  static void on_open(GApplication*, GFile** files, int count, const char*, DesktopSession* self);
  static void on_activate(GApplication*, DesktopSession* self);
};

void write_clipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), -1);
  // Offers the text to a clipboard manager, as it would otherwise vanish with this process.
  gtk_clipboard_store(clipboard);
}

std::vector<std::string> command_line_paths(int argc, char** argv) {
  std::vector<std::string> paths;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    // For "-v a -- -b" the result is a and -b: the first "--" is dropped and ends the options, and
    // a second one would count as a path.
    std::string_view arg = argv[i];
    if (!options_end && arg == "--") {
      options_end = true;
      continue;
    }
    if (!options_end && arg.starts_with('-')) continue;
    GFile* file = g_file_new_for_commandline_arg(argv[i]);
    // Null for an argument with no local path, such as a web address, which is then left out.
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    }
    g_object_unref(file);
  }
  return paths;
}

namespace {

// How long a running instance has to answer before a launch goes on alone.
constexpr int kAnswerMs = 500;
// Where GApplication serves the actions of kApplicationId.
constexpr const char* kObjectPath = "/org/tarnwick/Tarnwick";

// An instance holds the name but its main loop does not answer: stopped or
// hung. Registering beside it would wait for GLib's own 25 s and fail.
bool running_instance_silent() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    // no session bus: registering fails at once, and the instance is alone
    g_error_free(error);
    return false;
  }
  // What a launch asks of the running instance first, answered by its main loop.
  GVariant* reply = g_dbus_connection_call_sync(bus, kApplicationId, kObjectPath, "org.gtk.Actions", "DescribeAll",
                                                nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kAnswerMs,
                                                nullptr, &error);
  g_object_unref(bus);
  if (reply) {
    g_variant_unref(reply);
    return false;
  }
  bool silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_error_free(error);
  return silent;
}

}  // namespace

DesktopSession::DesktopSession(bool unique, Hooks hooks) : hooks_(std::move(hooks)) {
  if (unique && running_instance_silent()) {
    std::cerr << "tarnwick: the Tarnwick already running does not answer; this one opens a window of its own"
              << std::endl;
    unique = false;
  }
  auto flags = GApplicationFlags(G_APPLICATION_HANDLES_OPEN | (unique ? 0 : G_APPLICATION_NON_UNIQUE));
  app_ = g_application_new(kApplicationId, flags);
  g_signal_connect(app_, "open", G_CALLBACK(DesktopEvents::on_open), this);
  g_signal_connect(app_, "activate", G_CALLBACK(DesktopEvents::on_activate), this);
  // "app.present": the action a notification's click activates.
  GSimpleAction* present = g_simple_action_new("present", nullptr);
  g_signal_connect_swapped(present, "activate", G_CALLBACK(+[](DesktopSession* self) {
                             if (self->hooks_.present) self->hooks_.present();
                           }),
                           this);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(present));
  g_object_unref(present);
  GError* error = nullptr;
  // Without a session bus GLib carries on as a lone instance.
  if (!g_application_register(app_, nullptr, &error)) {
    std::cerr << "tarnwick: cannot register with the desktop session: " << error->message << std::endl;
    g_error_free(error);
    return;
  }
  remote_ = g_application_get_is_remote(app_);
}

DesktopSession::~DesktopSession() {
  // GLib may hold the application object longer than this session lives; its signals must not
  // reach a destroyed session.
  g_signal_handlers_disconnect_by_data(app_, this);
  g_object_unref(app_);
}

void DesktopSession::hand_over(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    g_application_activate(app_);
  } else {
    std::vector<GFile*> files;
    for (const auto& path : paths) files.push_back(g_file_new_for_path(path.c_str()));
    g_application_open(app_, files.data(), int(files.size()), "");
    for (GFile* file : files) g_object_unref(file);
  }
  // The request is only queued so far, and the caller exits soon after; without the flush it could
  // be lost.
  if (GDBusConnection* bus = g_application_get_dbus_connection(app_)) g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void DesktopSession::notify(const std::string& title, const std::string& body) {
  if (!g_application_get_is_registered(app_)) return;
  GNotification* notification = g_notification_new(title.c_str());
  g_notification_set_body(notification, body.c_str());
  GIcon* icon = g_themed_icon_new(kApplicationId);
  g_notification_set_icon(notification, icon);
  g_object_unref(icon);
  g_notification_set_default_action(notification, "app.present");
  // The fixed id is what makes a new notification replace the previous one.
  g_application_send_notification(app_, "run-ended", notification);
  g_object_unref(notification);
}

void DesktopEvents::on_open(GApplication*, GFile** files, int count, const char*, DesktopSession* self) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    if (char* path = g_file_get_path(files[i])) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // Called even when no file had a local path; the empty list still brings a ready window forward.
  if (self->hooks_.open) self->hooks_.open(std::move(paths));
}

void DesktopEvents::on_activate(GApplication*, DesktopSession* self) {
  if (self->hooks_.present) self->hooks_.present();
}

}  // namespace tarnwick::shell
