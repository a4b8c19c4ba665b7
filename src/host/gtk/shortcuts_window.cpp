/*
 * Turns the menu's items and a second list of extra items into GtkBuilder XML, then has GTK build
 * and show the window it describes. Text flows upward: an item becomes a shortcut element, a
 * submenu a group, and the groups are joined inside one section. Labels, titles and accelerators
 * are escaped on the way in, since a bare & or < would break the XML.
 */
#include "host/gtk/shortcuts_window.h"

#include "core/html.h"

namespace norvel::host {

namespace {

std::string shortcut(const MenuItem& item) {
  return "<child><object class=\"GtkShortcutsShortcut\"><property name=\"visible\">1</property>"
         "<property name=\"title\">" + html::escape(item.label) + "</property>"
         "<property name=\"accelerator\">" + html::escape(item.accel) + "</property></object></child>";
}

// An item lacking a label or an accelerator is skipped, and a submenu left with nothing yields an
// empty text, so no bare heading appears.
std::string group(std::string_view title, const std::vector<MenuItem>& items) {
  std::string body;
  for (const auto& item : items)
    if (!item.label.empty() && !item.accel.empty()) body += shortcut(item);
  if (body.empty()) return {};
  return "<child><object class=\"GtkShortcutsGroup\"><property name=\"visible\">1</property>"
         "<property name=\"title\">" + html::escape(title) + "</property>" + body + "</object></child>";
}

}  // namespace

std::string shortcutsDescription(const std::vector<Submenu>& menu, const std::vector<MenuItem>& extra) {
  std::string groups;
  for (const auto& sub : menu) groups += group(sub.label, sub.items);
  groups += group("Pages", extra);
  return "<interface><object class=\"GtkShortcutsWindow\" id=\"raccourcis\"><property name=\"modal\">1</property>"
         "<property name=\"title\">Raccourcis clavier</property>"
         "<child><object class=\"GtkShortcutsSection\"><property name=\"visible\">1</property>"
         "<property name=\"section-name\">raccourcis</property><property name=\"max-height\">12</property>" +
         groups + "</object></child></object></interface>";
}

void showShortcuts(GtkWindow* parent, const std::vector<Submenu>& menu, const std::vector<MenuItem>& extra) {
  const std::string ui = shortcutsDescription(menu, extra);
  GtkBuilder* builder = gtk_builder_new_from_string(ui.c_str(), -1);
  GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, "raccourcis"));
  if (window) {
    g_object_ref(window);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    // The window's own title is set after its sections, which may put GTK's in place.
    gtk_window_set_title(GTK_WINDOW(window), "Raccourcis clavier");
    gtk_widget_show_all(window);
    g_object_unref(window);
  }
  // GTK holds its own reference to a toplevel window, so the window stays open after the builder
  // that made it is released.
  g_object_unref(builder);
}

}  // namespace norvel::host
