// The French menu bar of the Linux desktop: Fichier, Édition, Affichage, Aide,
// with the desktop's usual shortcuts.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvel::host {

struct MenuItem {
  std::string label;   // empty: a separator
  std::string action;  // "app.quit", "app.close"…
  std::string accel;   // GTK accelerator, "<Primary>q"; empty: none
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// The menu in order; the About item's label is built from the product name.
std::vector<Submenu> frenchMenu(std::string_view productName);

// Shortcuts that have no menu item (Ctrl+N: the page's creation form).
std::vector<MenuItem> extraShortcuts();

// menu_francais: the menu bar model (a separator starts a new section).
// The caller owns the reference.
GMenu* buildMenuBar(const std::vector<Submenu>& menu);

}  // namespace norvel::host
