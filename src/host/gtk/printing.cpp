#include "host/gtk/printing.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace norvel::host {

namespace {

// Tests print to a PDF file without the dialog: $NORVEL_TEST_PRINT_TO names it.
const char* testOutput() {
  const char* v = std::getenv("NORVEL_TEST_PRINT_TO");
  return v && *v ? v : nullptr;
}

void run(GtkWindow* parent, WebKitWebView* view, GCallback finished, gpointer data) {
  WebKitPrintOperation* op = webkit_print_operation_new(view);
  GtkPageSetup* page = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(page, a4);
  gtk_paper_size_free(a4);
  webkit_print_operation_set_page_setup(op, page);
  g_object_unref(page);
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     std::cerr << "norvel-maraichage : impression impossible : " << (error ? error->message : "") << "\n";
                   }),
                   nullptr);
  g_signal_connect(op, "finished", finished, data);
  if (const char* file = testOutput()) {
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer goes by its translated name ("Imprimer dans un fichier").
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    webkit_print_operation_print(op);
  } else {
    webkit_print_operation_run_dialog(op, parent);
  }
  g_object_unref(op);  // the operation holds itself until it has finished
}

}  // namespace

void printView(GtkWindow* parent, WebKitWebView* view) {
  run(parent, view, G_CALLBACK(+[](WebKitPrintOperation*, gpointer) {}), nullptr);
}

void printDocument(GtkWindow* parent, const std::string& html) {
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-javascript", FALSE, "auto-load-images", TRUE, "default-charset", "utf-8", nullptr);
  // Its own ephemeral context: nothing of the app's origin is reachable from it.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(context);
  g_object_unref(settings);
  // A view prints once it has been laid out in a window; this one is never shown.
  GtkWidget* holder = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(holder), 794, 1123);
  gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(view));
  gtk_widget_show_all(holder);
  g_object_set_data(G_OBJECT(view), "norvel-parent", parent);
  // Documents are self-contained; anything else they would load is refused.
  g_signal_connect(view, "decide-policy", G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                       WebKitNavigationAction* a =
                           webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                       const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
                       if (uri && std::string_view(uri) == "about:blank") return FALSE;
                     }
                     webkit_policy_decision_ignore(d);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer holder) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     auto* parent = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(v), "norvel-parent"));
                     run(parent, v, G_CALLBACK(+[](WebKitPrintOperation*, gpointer h) {
                           gtk_widget_destroy(GTK_WIDGET(h));  // the view goes with its window
                         }),
                         holder);
                   }),
                   holder);
  webkit_web_view_load_html(view, html.c_str(), "about:blank");
}

}  // namespace norvel::host
