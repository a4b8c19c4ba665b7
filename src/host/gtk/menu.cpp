/*
 * Builds the menu in two steps: frenchMenu returns plain data, and buildMenuBar turns such data
 * into a GMenu model. An item with an empty label travels through as a separator, which the
 * builder turns into a section boundary. Actions are only referred to by name here;
 * isUnavailableAction tells which of those names have no working action.
 */
#include "host/gtk/menu.h"

namespace norvel::host {

std::vector<Submenu> frenchMenu(std::string_view productName) {
  const std::string nom(productName);
  const MenuItem separator{};
  return {
      {nom,
       {{"À propos de " + nom, "app.about", ""},
        separator,
        {"Services", "app.services", ""},
        separator,
        {"Masquer " + nom, "app.hide", "<Primary>h"},
        {"Masquer les autres", "app.hide-others", "<Primary><Alt>h"},
        {"Tout afficher", "app.show-all", ""},
        separator,
        {"Quitter " + nom, "app.quit", "<Primary>q"}}},
      {"Fichier", {{"Fermer la fenêtre", "app.close", "<Primary>w"}}},
      {"Édition",
       {{"Annuler", "app.undo", "<Primary>z"},
        {"Rétablir", "app.redo", "<Primary><Shift>z"},
        separator,
        {"Couper", "app.cut", "<Primary>x"},
        {"Copier", "app.copy", "<Primary>c"},
        {"Coller", "app.paste", "<Primary>v"},
        {"Tout sélectionner", "app.select-all", "<Primary>a"}}},
      {"Présentation", {{"Plein écran", "app.fullscreen", "F11"}}},
      {"Fenêtre",
       {{"Réduire", "app.minimize", "<Primary>m"},
        {"Agrandir", "app.maximize", ""},
        separator,
        {"Fermer", "app.close", "<Primary>w"}}},
  };
}

bool isUnavailableAction(std::string_view action) { return action == "app.services" || action == "app.hide-others"; }

GMenu* buildMenuBar(const std::vector<Submenu>& menu) {
  GMenu* bar = g_menu_new();
  for (const auto& sub : menu) {
    GMenu* submenu = g_menu_new();
    GMenu* section = g_menu_new();
    // Captures section by reference, so it closes whichever section is current. The parent model
    // holds its own reference once appended, so ours is dropped.
    auto closeSection = [&] {
      g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
    };
    for (const auto& item : sub.items) {
      // Three separators among the first submenu's nine items give four sections.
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
    // The last section has no separator after it, so it is closed here or its items would be lost.
    closeSection();
    g_menu_append_submenu(bar, sub.label.c_str(), G_MENU_MODEL(submenu));
    g_object_unref(submenu);
  }
  return bar;
}

}  // namespace norvel::host
