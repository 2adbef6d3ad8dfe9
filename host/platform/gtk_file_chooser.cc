// The desktop's file dialogs through GtkFileChooserNative, which uses the desktop portal when one
// runs and GTK's own dialog otherwise. Dialogs are shown without blocking the window.
#include <gtk/gtk.h>

#include "host/platform/file_chooser.h"

namespace corvex::host {
namespace {

// One per shown dialog. Exactly one callback is set, and onResponse uses that to tell an open from
// a save; `dialog` holds the reference created by newDialog.
struct PendingDialog {
  GtkFileChooserNative* dialog = nullptr;
  std::function<void(std::vector<ChosenLocation>)> openDone;
  std::function<void(std::optional<ChosenLocation>)> saveDone;
};

// Locations with no local path give null here and become nullopt; the text is copied before it is
// freed.
ChosenLocation locationOf(GFile* file) {
  char* path = g_file_get_path(file);
  if (path == nullptr) return std::nullopt;
  std::filesystem::path result(path);
  g_free(path);
  return result;
}

void addFilter(GtkFileChooser* chooser, const FileFilter& filter) {
  GtkFileFilter* gtkFilter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
  for (const auto& extension : filter.extensions) gtk_file_filter_add_suffix(gtkFilter, extension.c_str());
  gtk_file_chooser_add_filter(chooser, gtkFilter);
  // The chooser holds its own reference to the filter, so the creation reference is dropped.
  g_object_unref(gtkFilter);
}

void onResponse(GtkNativeDialog* native, int response, gpointer data) {
  // Takes back ownership of the PendingDialog released in show, so it is freed when the handler
  // returns.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  auto* chooser = GTK_FILE_CHOOSER(native);
  // Any response other than accept, such as cancel or closing the dialog, reports an empty list or
  // nullopt.
  const bool accepted = response == GTK_RESPONSE_ACCEPT;
  if (pending->openDone) {
    std::vector<ChosenLocation> chosen;
    if (accepted) {
      GListModel* files = gtk_file_chooser_get_files(chooser);
      for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
        auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
        chosen.push_back(locationOf(file));
        g_object_unref(file);
      }
      g_object_unref(files);
    }
    pending->openDone(std::move(chosen));
  } else {
    std::optional<ChosenLocation> chosen;
    if (accepted) {
      // An accepted save with no file is reported as a cancel.
      if (GFile* file = gtk_file_chooser_get_file(chooser)) {
        chosen = locationOf(file);
        g_object_unref(file);
      }
    }
    pending->saveDone(std::move(chosen));
  }
  // Drops the reference from gtk_file_chooser_native_new, after the callback has run.
  g_object_unref(native);
}

GtkFileChooserNative* newDialog(GtkWindow* parent, GtkFileChooserAction action) {
  // No title: the system's default titles are used.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  return dialog;
}

class SystemFileChooser final : public FileChooser {
 public:
  explicit SystemFileChooser(GtkWindow* parent) : parent_(parent) {}

  void chooseToOpen(const OpenChoice& choice, std::function<void(std::vector<ChosenLocation>)> done) override {
    auto pending = std::make_unique<PendingDialog>();
    pending->dialog = newDialog(parent_, GTK_FILE_CHOOSER_ACTION_OPEN);
    pending->openDone = std::move(done);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(pending->dialog), choice.multiple);
    addFilter(GTK_FILE_CHOOSER(pending->dialog), choice.filter);
    show(std::move(pending));
  }

  void chooseToSave(const SaveChoice& choice, std::function<void(std::optional<ChosenLocation>)> done) override {
    auto pending = std::make_unique<PendingDialog>();
    pending->dialog = newDialog(parent_, GTK_FILE_CHOOSER_ACTION_SAVE);
    pending->saveDone = std::move(done);
    addFilter(GTK_FILE_CHOOSER(pending->dialog), choice.filter);
    // An empty folder leaves the start folder to the system.
    if (!choice.folder.empty()) {
      GFile* folder = g_file_new_for_path(choice.folder.c_str());
      // A folder that has gone since leaves the dialog where the system would start it.
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(pending->dialog), folder, nullptr);
      g_object_unref(folder);
    }
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(pending->dialog), choice.suggestedName.c_str());
    show(std::move(pending));
  }

 private:
  static void show(std::unique_ptr<PendingDialog> pending) {
    GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->dialog);
    // Ownership of the PendingDialog moves into the signal's user data until onResponse reclaims
    // it.
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending.release());
    gtk_native_dialog_show(dialog);
  }

  GtkWindow* parent_;
};

}  // namespace

// The pointer is cast to GtkWindow*, so it must be one, or null for a dialog without a parent.
std::unique_ptr<FileChooser> makeSystemFileChooser(void* parentWindow) {
  return std::make_unique<SystemFileChooser>(static_cast<GtkWindow*>(parentWindow));
}

}  // namespace corvex::host
