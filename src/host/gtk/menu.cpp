/*
 * Holds the menu bar as plain data and turns such data into a GMenu tree. frenchMenu supplies
 * Submenu values, and buildMenuBar walks whatever list it is handed, so labels, actions and
 * accelerators can change without touching the GTK calls. The entry from extraShortcuts is absent
 * from frenchMenu, so code that binds accelerators has to read both lists.
 */
#include "host/gtk/menu.h"

namespace norvel::host {

std::vector<Submenu> frenchMenu(std::string_view productName) {
  const std::string nom(productName);
  // Its empty label is what buildMenuBar tests for; the action and accelerator of such an item are
  // ignored.
  const MenuItem separator{};
  return {
      {"Fichier",
       {{"Sauvegarder maintenant", "app.backup", ""},
        {"Restaurer une sauvegarde…", "app.restore", ""},
        separator,
        {"Exporter…", "app.export", ""},
        {"Imprimer…", "app.print", "<Primary>p"},
        separator,
        {"Fermer la fenêtre", "app.close", "<Primary>w"},
        {"Quitter", "app.quit", "<Primary>q"}}},
      {"Édition",
       {{"Annuler", "app.undo", "<Primary>z"},
        {"Rétablir", "app.redo", "<Primary><Shift>z"},
        separator,
        {"Couper", "app.cut", "<Primary>x"},
        {"Copier", "app.copy", "<Primary>c"},
        {"Coller", "app.paste", "<Primary>v"},
        {"Tout sélectionner", "app.select-all", "<Primary>a"},
        separator,
        {"Rechercher", "app.find", "<Primary>f"}}},
      {"Affichage", {{"Plein écran", "app.fullscreen", "F11"}}},
      {"Aide",
       {{"Guide de prise en main", "app.guide", "F1"},
        {"Raccourcis clavier", "app.shortcuts", "<Primary>question"},
        separator,
        {"À propos de " + nom, "app.about", ""}}},
  };
}

std::vector<MenuItem> extraShortcuts() { return {{"Nouvel enregistrement de la page", "app.create", "<Primary>n"}}; }

GMenu* buildMenuBar(const std::vector<Submenu>& menu) {
  GMenu* bar = g_menu_new();
  for (const auto& sub : menu) {
    GMenu* submenu = g_menu_new();
    GMenu* section = g_menu_new();
    // Captures by reference, so it closes whichever section is current. The submenu takes its own
    // reference, which lets ours go; section must then be reassigned before another item is
    // appended.
    auto closeSection = [&] {
      g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
    };
    for (const auto& item : sub.items) {
      // Édition, with two separators, becomes three sections of 2, 4 and 1 items.
      if (item.label.empty()) {
        closeSection();
        section = g_menu_new();
        continue;
      }
      GMenuItem* entry = g_menu_item_new(item.label.c_str(), item.action.c_str());
      // Shown beside the label; the shortcut itself is bound by the application.
      if (!item.accel.empty()) g_menu_item_set_attribute(entry, "accel", "s", item.accel.c_str());
      g_menu_append_item(section, entry);
      g_object_unref(entry);
    }
    // No separator follows the last group, so it is closed here; Affichage, which has none, gets
    // its single section this way.
    closeSection();
    g_menu_append_submenu(bar, sub.label.c_str(), G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  return bar;
}

}  // namespace norvel::host
