// The French application menu: five submenus of the desktop's standard
// actions with their usual shortcuts. Items that have no equivalent on this
// desktop (Services, Hide others) are shown disabled.
#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

namespace norvel::host {

struct MenuItem {
  std::string label;   // empty: a separator
  std::string action;  // "app.quit", "win.close"…
  std::string accel;   // GTK accelerator, "<Primary>q"; empty: none
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// The menu in order, labels built from the product name.
std::vector<Submenu> frenchMenu(std::string_view productName);

// Actions with no equivalent here: present in the menu, never enabled.
bool isUnavailableAction(std::string_view action);

// menu_francais: the menu bar model (a separator starts a new section).
// The caller owns the reference.
GMenu* buildMenuBar(const std::vector<Submenu>& menu);

}  // namespace norvel::host
