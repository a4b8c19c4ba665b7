// The desktop's own file choosers (GtkFileChooserNative: the portal's dialog
// where the desktop has one), opened by the host on the main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace norvel::host {

// done(path) on the main thread; an empty path when the user cancelled.
using ChosenPath = std::function<void(const std::string& path)>;

// accept: the page's list (".json,application/json"): extensions and MIME types.
void chooseFileToOpen(GtkWindow* parent, const std::string& title, const std::vector<std::string>& accept, ChosenPath done);
// Several files at once; done(paths) with none when the user cancelled.
// $NORVEL_TEST_CHOOSER answers with its paths separated by ':'.
using ChosenPaths = std::function<void(const std::vector<std::string>& paths)>;
void chooseFilesToOpen(GtkWindow* parent, const std::string& title, const std::vector<std::string>& accept,
                       ChosenPaths done);
// name: the proposed file name; folder: where the chooser starts.
void chooseFileToSave(GtkWindow* parent, const std::string& title, const std::string& folder, const std::string& name,
                      ChosenPath done);

// ".json,application/json" → {".json", "application/json"}.
std::vector<std::string> splitAccept(const std::string& accept);

}  // namespace norvel::host
