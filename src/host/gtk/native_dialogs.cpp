/*
 * Opens file choosers and hands the chosen paths to a callback after the opening function has
 * returned. Each public chooser function first asks testAnswer: a value goes through answerLater,
 * otherwise a GTK dialog is built and passed to runForPaths, directly or through run. Both routes
 * keep the callback on the heap until the answer arrives, so whatever it captures must still be
 * valid then. splitAccept produces the list that openChooser turns into filters.
 */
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
  // A variable set to nothing counts as unset, so the real dialog opens.
  return v && *v ? v : nullptr;
}

// Answers from an idle source, so the caller finishes first, as it does with a real dialog; the
// main loop must be running. The pair owns its copy of the path and the callback. Returning
// G_SOURCE_REMOVE drops the source, whose destroy notifier deletes the pair, so the callback must
// not delete it too.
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

// Takes over the caller's reference to the chooser and releases it in the response handler, so the
// caller must not unref it. Options such as multiple selection have to be set beforehand, because
// the dialog is shown here.
void runForPaths(GtkFileChooserNative* chooser, ChosenPaths done) {
  auto* held = new ChosenPaths(std::move(done));
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     std::unique_ptr<ChosenPaths> done(static_cast<ChosenPaths*>(data));
                     std::vector<std::string> paths;
                     // Any other response leaves paths empty, which the callback reads as a
                     // cancel. The list and its strings belong to us, hence the copy followed by
                     // the full free.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* f = files; f; f = f->next) paths.emplace_back(static_cast<char*>(f->data));
                       g_slist_free_full(files, g_free);
                     }
                     g_object_unref(dialog);
                     (*done)(paths);
                   }),
                   held);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Narrows the list to one path: the first, or an empty string when there is none.
void run(GtkFileChooserNative* chooser, ChosenPath done) {
  runForPaths(chooser, [done = std::move(done)](const std::vector<std::string>& paths) {
    done(paths.empty() ? std::string() : paths.front());
  });
}

GtkFileChooserNative* openChooser(GtkWindow* parent, const std::string& title, const std::vector<std::string>& accept);

}  // namespace

// Cuts at commas, trims spaces and tabs, and drops empty pieces, so an empty input gives an empty
// list. With ".json, application/json," (24 characters) start goes 0, 6, 24; the last piece is
// empty and dropped, then start becomes 25 and the loop ends.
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
  run(openChooser(parent, title, accept), std::move(done));
}

void chooseFilesToOpen(GtkWindow* parent, const std::string& title, const std::vector<std::string>& accept,
                       ChosenPaths done) {
  if (const char* answer = testAnswer()) {
    return answerLater(answer, [done = std::move(done)](const std::string& list) {
      std::vector<std::string> paths;
      // Empty pieces are skipped, so "/a::/b" gives "/a" and "/b". Unlike splitAccept nothing is
      // trimmed, since spaces may belong to a file name.
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) paths.push_back(list.substr(start, end - start));
        start = end + 1;
      }
      done(paths);
    });
  }
  GtkFileChooserNative* chooser = openChooser(parent, title, accept);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), TRUE);
  runForPaths(chooser, std::move(done));
}

namespace {

GtkFileChooserNative* openChooser(GtkWindow* parent, const std::string& title, const std::vector<std::string>& accept) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Ouvrir", "_Annuler");
  // With an empty list no filter is added and the chooser shows everything.
  if (!accept.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name;
    for (const auto& a : accept) {
      // A leading dot marks an extension: ".json" becomes the pattern "*.json" and joins the
      // visible name. MIME types filter too but stay out of the name, so {".json",
      // "application/json"} reads "Fichiers .json", and a list of MIME types alone reads "Fichiers
      // acceptés".
      if (a.starts_with(".")) {
        gtk_file_filter_add_pattern(filter, ("*" + a).c_str());
        name += (name.empty() ? "" : ", ") + a;
      } else {
        gtk_file_filter_add_mime_type(filter, a.c_str());
      }
    }
    gtk_file_filter_set_name(filter, name.empty() ? "Fichiers acceptés" : ("Fichiers " + name).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
    // Lets the user step outside the accepted types, so the path handed back may be a file of any
    // kind.
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "Tous les fichiers");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
  }
  return chooser;
}

}  // namespace

void chooseFileToSave(GtkWindow* parent, const std::string& title, const std::string& folder, const std::string& name,
                      ChosenPath done) {
  if (const char* answer = testAnswer()) {
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path does not exist yet;
    // the answer is then the full target path. For an existing folder "/tmp/out" and the name
    // "a.json" the result is "/tmp/out/a.json".
    const bool isFolder = std::filesystem::is_directory(answer, ec);
    return answerLater(isFolder ? std::string(answer) + "/" + name : std::string(answer), std::move(done));
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Enregistrer", "_Annuler");
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  // An empty folder leaves the starting place to GTK.
  if (!folder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
  run(chooser, std::move(done));
}

}  // namespace norvel::host
