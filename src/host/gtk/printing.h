// Printing through WebKit's print operation: the desktop's print dialog, with
// its preview and "Imprimer dans un fichier".
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace norvel::host {

// Prints what the view shows (Ctrl+P: the current screen).
void printView(GtkWindow* parent, WebKitWebView* view);

// Prints a self-contained HTML document (an invoice, a receipt, a report)
// from a view of its own that runs no script and loads nothing else.
void printDocument(GtkWindow* parent, const std::string& html);

}  // namespace norvel::host
