/*
 * Shows GTK's native file chooser and returns at once; the paths come later through a callback.
 * choose_paths puts the callback in a heap record and connects it to the dialog's response, where
 * on_response collects the paths, lets go of the dialog and calls back. Record and dialog both
 * live until that response.
 */
#include "shell/chooser.hpp"

#include <memory>

#include "shell/native.hpp"

namespace tarnwick::shell {

struct FileChooser {
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(std::vector<std::string>)> done;

  static GtkWindow* gtk_of(Window& window) { return window.native_->gtk; }

  static std::vector<std::string> chosen(GtkFileChooser* chooser) {
    std::vector<std::string> paths;
    // The list and each string in it belong to the caller, hence g_free for every name and
    // g_slist_free for the list.
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* file = files; file; file = file->next) {
      paths.emplace_back(static_cast<char*>(file->data));
      g_free(file->data);
    }
    g_slist_free(files);
    return paths;
  }

  // The chooser owns this record until it answers; then both go.
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<FileChooser> self(static_cast<FileChooser*>(data));
    std::vector<std::string> paths;
    // Any other response, such as cancelling, leaves the list empty. The names must be read before
    // the dialog is released.
    if (response == GTK_RESPONSE_ACCEPT) paths = chosen(GTK_FILE_CHOOSER(dialog));
    g_object_unref(dialog);
    self->done(std::move(paths));
  }
};

void choose_paths(Window& parent, ChooserKind kind, std::function<void(std::vector<std::string>)> done) {
  bool folders = kind == ChooserKind::folders;
  auto* self = new FileChooser{nullptr, std::move(done)};
  self->dialog = gtk_file_chooser_native_new(folders ? "Open folders" : "Open files", FileChooser::gtk_of(parent),
                                             folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN,
                                             "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(self->dialog);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (!folders) {
    GtkFileFilter* videos = gtk_file_filter_new();
    gtk_file_filter_set_name(videos, "Matroska and MP4 videos");
    // Patterns heed case, so both spellings are listed; "clip.Mkv" matches neither.
    for (const char* pattern : {"*.mkv", "*.MKV", "*.mp4", "*.MP4"}) gtk_file_filter_add_pattern(videos, pattern);
    gtk_file_chooser_add_filter(chooser, videos);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(self->dialog), TRUE);
  g_signal_connect(self->dialog, "response", G_CALLBACK(FileChooser::on_response), self);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(self->dialog));
}

}  // namespace tarnwick::shell
