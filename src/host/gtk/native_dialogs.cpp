#include "host/gtk/native_dialogs.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace norvel::host {

namespace {

// Tests answer the choosers through $NORVEL_TEST_CHOOSER instead of a person:
// the file to open, or where to save (a folder keeps the proposed name). The
// host's path after the answer is the one a person's choice takes.
const char* testAnswer() {
  const char* v = std::getenv("NORVEL_TEST_CHOOSER");
  return v && *v ? v : nullptr;
}

void answerLater(std::string path, ChosenPath done) {
  auto* call = new std::pair<std::string, ChosenPath>(std::move(path), std::move(done));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<std::pair<std::string, ChosenPath>*>(data);
        c->second(c->first);
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<std::pair<std::string, ChosenPath>*>(data); });
}

void run(GtkFileChooserNative* chooser, ChosenPath done) {
  auto* held = new ChosenPath(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     std::unique_ptr<ChosenPath> done(static_cast<ChosenPath*>(data));
                     std::string path;
                     if (response == GTK_RESPONSE_ACCEPT)
                       if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         path = file;
                         g_free(file);
                       }
                     g_object_unref(dialog);
                     (*done)(path);
                   }),
                   held);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

std::vector<std::string> splitAccept(const std::string& accept) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= accept.size()) {
    std::size_t end = accept.find(',', start);
    if (end == std::string::npos) end = accept.size();
    std::string item = accept.substr(start, end - start);
    const auto first = item.find_first_not_of(" \t"), last = item.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return out;
}

void chooseFileToOpen(GtkWindow* parent, const std::string& title, const std::vector<std::string>& accept, ChosenPath done) {
  if (const char* answer = testAnswer()) return answerLater(answer, std::move(done));
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler");
  if (!accept.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const auto& a : accept) {
      if (a.starts_with(".")) {
        gtk_file_filter_add_pattern(filter, ("*" + a).c_str());
        name += (name.empty() ? "" : ", ") + a;
      } else {
        gtk_file_filter_add_mime_type(filter, a.c_str());
      }
    }
    gtk_file_filter_set_name(filter, name.empty() ? "Fichiers acceptés" : ("Fichiers " + name).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "Tous les fichiers");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  }
  run(chooser, std::move(done));
}

void chooseFileToSave(GtkWindow* parent, const std::string& title, const std::string& folder, const std::string& name,
                      ChosenPath done) {
  if (const char* answer = testAnswer()) {
    std::error_code ec;
    const bool isFolder = std::filesystem::is_directory(answer, ec);
    return answerLater(isFolder ? std::string(answer) + "/" + name : std::string(answer), std::move(done));
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  run(chooser, std::move(done));
}

}  // namespace norvel::host
