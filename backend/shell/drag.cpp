/*
 * Translates GTK's drag signals on a window's web view into the drag pushes its page hears. The
 * first motion and the drop each request the URI list, and on_data, where both replies arrive,
 * tells them apart by drag_dropping_ and sends "enter" or "drop". drag_entered_ marks a drag in
 * progress, and a leave waits in an idle source that a motion or drop cancels.
 */
#include "shell/drag.hpp"

#include "app/protocol.hpp"
#include "shell/native.hpp"

namespace tarnwick::shell {

struct FileDrops {
  static GtkWidget* view_of(Window& window) { return GTK_WIDGET(window.native_->view); }

  static GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

  // Drags without a URI list, such as selected text, are left by the handlers to the web view
  // itself.
  static bool carries_files(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
      if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
    return false;
  }

  static std::vector<std::string> paths_of(GtkSelectionData* data) {
    std::vector<std::string> paths;
    gchar** uris = gtk_selection_data_get_uris(data);
    for (gchar** uri = uris; uri && *uri; ++uri) {
      // Gives null for a URI that names no local file, such as an http one, which is then skipped.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    return paths;
  }

  // GTK counts in logical pixels, the push in device pixels: (100, 40) at scale 2 becomes (200,
  // 80).
  static Json position(Window& window, int x, int y) {
    int scale = gtk_widget_get_scale_factor(view_of(window));
    return Json{{"x", x * scale}, {"y", y * scale}};
  }

  static void send(Window& window, DragType type, const Json& extra = Json::object()) {
    window.push(drag_push(type, extra));
  }

  // The id is zeroed because GLib complains when asked to remove a source that no longer exists.
  static void cancel_pending_leave(Window& window) {
    if (window.native_->drag_leave_source) g_source_remove(window.native_->drag_leave_source);
    window.native_->drag_leave_source = 0;
  }

  static gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, Window* self) {
    if (!carries_files(context)) return FALSE;
    cancel_pending_leave(*self);
    if (!self->drag_entered_) {
      self->drag_entered_ = true;
      self->drag_dropping_ = false;
      gtk_drag_get_data(widget, context, uri_list(), time);  // "enter" goes out when the paths arrive
    } else {
      send(*self, DragType::over, position(*self, x, y));
    }
    // Tells the drag's source that a copy would be accepted; returning TRUE then keeps the view's
    // default handler from running.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  // GTK reports a leave just before every drop, so a leave counts only when
  // no drop follows before the loop is idle again.
  static void on_leave(GtkWidget* widget, GdkDragContext* context, guint, Window* self) {
    if (!carries_files(context)) return;
    // This signal has no return value to claim it with, so its emission is stopped to keep the
    // engine from seeing the leave.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    cancel_pending_leave(*self);
    self->native_->drag_leave_source = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* window = static_cast<Window*>(data);
          window->native_->drag_leave_source = 0;
          window->drag_entered_ = false;
          send(*window, DragType::leave);
          return G_SOURCE_REMOVE;
        },
        self);
  }

  static gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time, Window* self) {
    if (!carries_files(context)) return FALSE;
    // Must come first: the pending leave would clear drag_entered_, and on_data would then ignore
    // the paths of this drop.
    cancel_pending_leave(*self);
    self->drag_dropping_ = true;
    self->drop_position_ = position(*self, x, y);
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
  }

  static void on_data(GtkWidget* widget, GdkDragContext* context, int x, int y, GtkSelectionData* data, guint,
                      guint time, Window* self) {
    // Data of another type, or outside a drag tracked here, was not asked for by these handlers
    // and goes on to the view.
    if (gtk_selection_data_get_target(data) != uri_list() || !self->drag_entered_) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    Json paths = paths_of(data);
    if (!self->drag_dropping_) {
      Json extra = position(*self, x, y);
      extra["paths"] = paths;
      send(*self, DragType::enter, extra);
      return;
    }
    Json extra = self->drop_position_;
    extra["paths"] = paths;
    self->drag_entered_ = false;
    self->drag_dropping_ = false;
    send(*self, DragType::drop, extra);
    // Success, and FALSE for deleting: the source keeps its files.
    gtk_drag_finish(context, TRUE, FALSE, time);
  }
};

// The handlers get the window's bare address, so it must stay valid for as long as the view can
// emit these signals.
void attach_file_drops(Window& window) {
  GtkWidget* view = FileDrops::view_of(window);
  g_signal_connect(view, "drag-motion", G_CALLBACK(FileDrops::on_motion), &window);
  g_signal_connect(view, "drag-leave", G_CALLBACK(FileDrops::on_leave), &window);
  g_signal_connect(view, "drag-drop", G_CALLBACK(FileDrops::on_drop), &window);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(FileDrops::on_data), &window);
}

// Sends the pushes directly, without GTK's signals or the drag flags. A view of 800 by 600 at
// scale 1 gives (400, 300); "over" carries no paths, as in a real drag.
void deliver_file_drop(Window& window, const std::vector<std::string>& paths) {
  GtkWidget* view = FileDrops::view_of(window);
  Json centre = FileDrops::position(window, gtk_widget_get_allocated_width(view) / 2,
                                    gtk_widget_get_allocated_height(view) / 2);
  Json with_paths = centre;
  with_paths["paths"] = paths;
  FileDrops::send(window, DragType::enter, with_paths);
  FileDrops::send(window, DragType::over, centre);
  FileDrops::send(window, DragType::drop, with_paths);
}

}  // namespace tarnwick::shell
