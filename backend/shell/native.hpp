#pragma once
// What the window shell's own files share of the toolkit: the GTK window and
// the web view behind a Window, the web context behind the Shell. Included
// only by the files that implement the shell's windows and drops.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace tarnwick::shell {

struct WindowNative {
  GtkWindow* gtk = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GtkWidget* offscreen = nullptr;  // holds the view until the window is first shown
  unsigned drag_leave_source = 0;
};

struct ShellNative {
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
};

}  // namespace tarnwick::shell
