// e2e_clipboard_text: prints the text on the clipboard, as another program
// pasting it would see it.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!text) return 1;
  std::fputs(text, stdout);
  g_free(text);
  return 0;
}
