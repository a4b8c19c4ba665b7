// "Raccourcis clavier": the desktop's shortcuts window, listing the menu's
// shortcuts by submenu.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "host/gtk/menu.h"

namespace norvel::host {

// The GtkBuilder description of the window (tests read it).
std::string shortcutsDescription(const std::vector<Submenu>& menu, const std::vector<MenuItem>& extra);

void showShortcuts(GtkWindow* parent, const std::vector<Submenu>& menu, const std::vector<MenuItem>& extra);

}  // namespace norvel::host
