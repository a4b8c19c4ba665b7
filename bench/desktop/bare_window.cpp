// The yardstick of the desktop benchmark: a GTK window whose only content is
// a WebKitGTK view loading a one-line page. It prints "first-paint" when that
// line has been painted, as the application does under $NORVEL_BENCH_PAINT.
//
//   norvel-bench-bare-window [URL]
//
// With a URL (the interface's own files), it tells what the page costs
// without the application around it; $NORVEL_BENCH_PAINT then names the
// element to wait for.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kProbe = R"JS((selector) => {
  const look = () => {
    if (!document.querySelector(selector)) return false;
    requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.paint.postMessage('painted')));
    return true;
  };
  if (!look()) { const o = new MutationObserver(() => { if (look()) o.disconnect(); }); o.observe(document, { childList: true, subtree: true }); }
})JS";

void painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static bool once = false;
  if (once) return;
  once = true;
  std::puts("first-paint");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("norvel-bench-bare-window : aucun affichage graphique\n", stderr);
    return 1;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::paint", G_CALLBACK(painted), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "paint");
  const char* selector = std::getenv("NORVEL_BENCH_PAINT");
  const std::string source = std::string("(") + kProbe + ")('" + (selector && *selector ? selector : "p") + "');";
  WebKitUserScript* probe = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  // The interface's module scripts from file:// need this; the one-line page does not care.
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (argc > 1)
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  else
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Bonjour</p>", "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
