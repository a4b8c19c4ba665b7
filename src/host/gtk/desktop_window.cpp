// The Linux desktop window: GTK 3 with WebKitGTK. One window whose whole
// content, under the French menu bar, is the web view; the interface is
// served from the embedded assets on app://norvel/ and talks to the process
// through the bridge.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <sstream>
#include <fstream>
#include <ctime>
#include <unistd.h>

#include "core/json.h"
#include "host/asset_table.h"
#include "host/bridge.h"
#include "host/base64.h"
#include "host/gtk/bridge_scripts.h"
#include "host/gtk/menu.h"
#include "host/gtk/native_dialogs.h"
#include "host/gtk/printing.h"
#include "host/gtk/shortcuts_window.h"
#include "host/identity.h"
#include "host/platform.h"
#include "host/session_thread.h"

namespace norvel::host {

namespace {

constexpr int kWidth = 1440, kHeight = 900;
constexpr int kMinWidth = 1000, kMinHeight = 700;
// The count covers the whole run and is not reset by a successful reload: the first three stops of
// the web process reload the page, the fourth ends the application.
constexpr int kMaxReloadsAfterCrash = 3;
constexpr const char* kPaintHandler = "norvelPaint";

// Runs fn on the main thread, from any thread.
void onMainThread(std::function<void()> fn) {
  // GLib runs the callback at once when the calling thread already owns the main context, and
  // queues it otherwise. A caller on the main thread must therefore expect fn to have finished
  // when this returns, and a caller on another thread must not count on that. The function is
  // copied to the heap and GLib's destroy callback deletes it after its single run. Since
  // std::function must be copyable, the callers capture shared pointers for what they hand over.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // One run only: returning G_SOURCE_CONTINUE would call fn again on each turn of the loop.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A bridge call waiting for the session: the page's promise and its script context.
struct PendingReply {
  // Both fields are owned references, released in the destructor. The answer comes long after the
  // signal handler has returned, and WebKit's own references may be gone by then. The struct is
  // held through a shared_ptr, because a member-wise copy would release the same references twice.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // Called on the main thread, either from onMainThread or straight from the message handler. The
  // text becomes a JavaScript string in the page's own context, and it settles the promise that
  // the relay's postMessage returned.
  void answer(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
};

std::string startupFailure(std::string_view cause) {
  return "Erreur pendant le démarrage de " + std::string(identity().productName) + " : " + std::string(cause);
}

// Where the session's pushes go. Workers may push after the window is gone:
// they hold this, never the window.
struct PushTarget {
  // Guards view, which the main thread sets once the window is built and clears when the window is
  // destroyed. A push that finds it null is dropped.
  std::mutex mutex;
  WebKitWebView* view = nullptr;
};

// The session's pushes reach the page on the main thread (workers push from theirs).
void pushToPage(Session& session, std::shared_ptr<PushTarget> target) {
  // The handler captures the shared target and nothing of the window, so the session may keep it
  // for longer than the window lives. Each push gets its own heap-held shared_ptr, which keeps the
  // target alive until the main thread has run the callback or GLib has discarded it.
  session.setPushHandler([target = std::move(target)] {
    auto* held = new std::shared_ptr<PushTarget>(target);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto& t = *static_cast<std::shared_ptr<PushTarget>*>(data);
          // The view is tested and used under one lock, here on the main thread and not at the
          // time of the push: the window may have closed while the callback was queued.
          std::lock_guard lock(t->mutex);
          if (t->view)
            webkit_web_view_evaluate_javascript(t->view, kPushScript, -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::shared_ptr<PushTarget>*>(data); });
  });
}

// Two threads share this object. The main thread runs GTK and WebKit and owns the window, the view
// and bridge_; the session's thread runs the calls into the bridge and reads sessionBridge_. Work
// crosses over with sessionThread_->post and comes back with onMainThread. A page call goes
// through onBridgeMessage and answerOnSession; a menu item or a chosen file goes through
// dispatchFromHost and deliverToPage. Both paths end in runHostEffect for what the desktop does
// itself, which may in turn dispatch a new event.
class GtkDesktopWindow final : public DesktopWindow {
 public:
  explicit GtkDesktopWindow(DesktopOptions options) : options_(options), assets_(embeddedAssets()) {}
  ~GtkDesktopWindow() override;

  bool openDisplay(std::string* error) override;
  int run(std::function<Bridge*(std::string* error)> openBridge) override;
  void quit() override {
    // From any thread (the restart after an update comes from the session's).
    onMainThread([this] { quitNow(); });
  }
  bool presentRunning() override;
  void print(std::string html) override {
    onMainThread([this, html = std::move(html)] {
      if (window_) printDocument(GTK_WINDOW(window_), html);
    });
  }

 private:
  void quitNow();
  // Session work, in order on the session's thread; the reply comes back here.
  void answerOnSession(std::string message, std::shared_ptr<PendingReply> pending);
  // Events the host itself sends (menu items, a chosen file): their replies go to the page.
  void dispatchFromHost(std::vector<Json> events);
  // The function runs on the session's thread, so it may read or write files there without holding
  // up the window. It must not touch GTK or the members of the main thread.
  void dispatchFromHost(std::function<std::vector<Json>()> events);
  void deliverToPage(const std::string& reply, std::vector<Json> hostEffects);
  void runHostEffect(const Json& effect);
  void pageScript(const std::string& source);
  void installActions();
  void runAction(std::string_view name);
  void createWindow();
  void createContext();
  void loadView();  // the web view, held by this until a window takes it
  WebKitWebView* createWebView();
  // The bridge (with the program's start time on the first page only) and the bench's probe.
  void addPageScripts(WebKitUserContentManager* content, std::optional<double> startedAt);
  void showAbout();
  void fail(const std::string& cause);
  GdkPixbuf* logo(int size);

  static void serveAsset(WebKitURISchemeRequest* request, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static void onPaintMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer self);
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* onAutomationWebView(WebKitAutomationSession*, gpointer self);
  static gboolean onWindowState(GtkWidget*, GdkEventWindowState*, gpointer self);

  DesktopOptions options_;
  AssetTable assets_;
  Bridge* bridge_ = nullptr;         // on the main thread, once the session is open
  Bridge* sessionBridge_ = nullptr;  // the same, on the session's thread
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<PushTarget> push_ = std::make_shared<PushTarget>();
  // Separates a failed start, which ends the application, from a later stop of the web process,
  // which leads to a reload.
  bool loaded_ = false;  // the start page finished loading once
  // Once set, no new window is created on activation and run() returns 1.
  bool failed_ = false;
  bool fullscreen_ = false;
  bool viewHandedOut_ = false;  // to the automation session
  bool paintReported_ = false;
  int reloads_ = 0;
  std::string saveFolder_;  // where the last "Enregistrer sous…" went
  // Declared last, so it is destroyed before the other members, which the steps it runs reach
  // through this.
  std::unique_ptr<SessionThread> sessionThread_;
};

GtkDesktopWindow::~GtkDesktopWindow() {
  // The session's push handler stays: it only holds push_, emptied here.
  {
    // A push already queued for the main thread may still run after this. It holds its own share
    // of the target and then finds a null view.
    std::lock_guard lock(push_->mutex);
    push_->view = nullptr;
  }
  if (context_) g_object_unref(context_);
  if (app_) g_object_unref(app_);
}

bool GtkDesktopWindow::openDisplay(std::string* error) {
  // The web process paints on the processor (WebKit still composes the layers): with
  // software GL (no graphics driver) the first screen shows about a second earlier, and
  // pages of forms and tables need nothing a graphics processor does better. Set before
  // any thread starts; NORVEL_GPU=1 gives WebKit its default back.
  if (!std::getenv("NORVEL_GPU")) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  // Unlike gtk_init, the check variant returns false when no display can be opened, instead of
  // ending the process, so the caller gets a text to show. The error pointer may be null.
  if (gtk_init_check(nullptr, nullptr)) return true;
  if (error) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset. With DISPLAY=":0" the display was named but could not be
    // opened, and the message quotes both values; with neither variable there is no display to
    // try, and the message points to --serve.
    if ((display && *display) || (wayland && *wayland))
      *error = "impossible d’ouvrir l’affichage graphique (DISPLAY=" + std::string(display ? display : "") +
               ", WAYLAND_DISPLAY=" + std::string(wayland ? wayland : "") + ").";
    else
      *error = "aucun affichage graphique (ni DISPLAY ni WAYLAND_DISPLAY) ; utilisez --serve pour ouvrir "
               "l’interface dans un navigateur.";
  }
  return false;
}

void GtkDesktopWindow::fail(const std::string& cause) {
  // Several causes can arrive one after the other, such as a page that does not load and a store
  // that does not open. Only the first is printed and acted on. The flag is set before the window
  // is destroyed, so that signals raised by the destruction find it already set.
  if (failed_) return;
  failed_ = true;
  std::cerr << startupFailure(cause) << std::endl;
  if (window_) gtk_widget_destroy(window_);  // no window stays open
  if (app_) g_application_quit(G_APPLICATION(app_));
}

// Returns a new reference that the caller must release, or null when the asset is absent, does not
// decompress or does not decode. Callers go on without a picture in that case.
GdkPixbuf* GtkDesktopWindow::logo(int size) {
  const AssetEntry* png = assets_.find("/logo-norvel.png");
  if (!png) return nullptr;
  auto bytes = brotliDecompress(png->data, png->size, png->originalSize);
  if (!bytes) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  // The size is set while the loader knows only the image's dimensions, so the picture is decoded
  // straight to its final scale. The longer side becomes size and the other follows the
  // proportions: for size 128, an image of 400 × 200 becomes 128 × 64. The max(1, …) calls prevent
  // a division by zero and a side of zero pixels on very narrow images.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader* l, int w, int h, gpointer data) {
                     const int size = GPOINTER_TO_INT(data);
                     if (w >= h)
                       gdk_pixbuf_loader_set_size(l, size, std::max(1, h * size / std::max(1, w)));
                     else
                       gdk_pixbuf_loader_set_size(l, std::max(1, w * size / std::max(1, h)), size);
                   }),
                   GINT_TO_POINTER(size));
  GdkPixbuf* pixbuf = nullptr;
  const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr);
  // The close comes first in the condition on purpose: a loader has to be closed before it is
  // released, even when the write failed. The pixbuf belongs to the loader, hence the extra
  // reference taken before the loader goes.
  if (gdk_pixbuf_loader_close(loader, nullptr) && ok)
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) pixbuf = GDK_PIXBUF(g_object_ref(p));
  g_object_unref(loader);
  return pixbuf;
}

// --- Menu --------------------------------------------------------------------

void GtkDesktopWindow::showAbout() {
  const auto& id = identity();
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* a = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(a, std::string(id.productName).c_str());
  gtk_about_dialog_set_version(a, ("Version " + std::string(id.version)).c_str());
  gtk_about_dialog_set_comments(a, "Gestion professionnelle du maraîchage : registres, cultures, récoltes, stocks, "
                                   "ventes, trésorerie et rapports, sur cet ordinateur, hors ligne.");
  gtk_about_dialog_set_copyright(a, std::string(id.publisher).c_str());
  if (GdkPixbuf* icon = logo(128)) {
    gtk_about_dialog_set_logo(a, icon);
    g_object_unref(icon);
  }
  // The dialog can open without a main window; with one, it stays above it.
  if (window_) gtk_window_set_transient_for(GTK_WINDOW(about), GTK_WINDOW(window_));
  gtk_window_set_modal(GTK_WINDOW(about), TRUE);
  // Any response, the close button included, destroys the dialog. Nothing else keeps a pointer to
  // it.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // GTK sets its own English title and button texts when the dialog is shown
  // (the program name, "Credits", "Close"): the French ones go in after.
  gtk_widget_show(about);
  gtk_window_set_title(GTK_WINDOW(about), ("À propos de " + std::string(id.productName)).c_str());
  if (GtkWidget* close = gtk_dialog_get_widget_for_response(GTK_DIALOG(about), GTK_RESPONSE_DELETE_EVENT))
    gtk_button_set_label(GTK_BUTTON(close), "Fermer");
}

// Main thread only. The window goes first: its destroy handler empties the push target and clears
// window_ and view_, so what is still queued for the page finds nothing to write to. Quitting then
// makes g_application_run return, and run() stops the session's thread. A second call finds
// window_ null and only repeats the quit.
void GtkDesktopWindow::quitNow() {
  if (window_) gtk_widget_destroy(window_);
  if (app_) g_application_quit(G_APPLICATION(app_));
}

// Selectors of the page the menu reaches: what a person would press.
constexpr const char* kFindScript = R"JS((() => {
  const field = document.querySelector('[data-scope="dialog"] input[data-kind="search"]') ||
      document.querySelector('[data-scope="page"] input[data-kind="search"]');
  if (field) { field.focus(); field.select(); }
})();)JS";
// Does nothing while a dialog is open, so the shortcut cannot press a button of the page behind
// it. Otherwise it clicks the first enabled button, in document order, whose trimmed text starts
// with "+".
constexpr const char* kCreateScript = R"JS((() => {
  if (document.querySelector('[data-scope="dialog"]')) return;
  const button = [...document.querySelectorAll('[data-scope="page"] button')]
      .find((b) => !b.disabled && b.textContent.trim().startsWith('+'));
  if (button) button.click();
})();)JS";

// Receives the action's name without its prefix, from a menu item or from an accelerator. The
// order of the tests matters: "about" and "quit" work without a window, everything below the null
// check needs one. Actions of the interface become the same events the page would dispatch, while
// editing and printing go to the web view. A name that matches nothing is ignored.
void GtkDesktopWindow::runAction(std::string_view name) {
  GtkWindow* w = window_ ? GTK_WINDOW(window_) : nullptr;
  if (name == "about") return showAbout();
  if (name == "quit") return quitNow();
  if (!w) return;
  if (name == "close") return gtk_window_close(w);
  // fullscreen_ is not changed here but in onWindowState, because the window manager may also
  // change the state or refuse the request.
  if (name == "fullscreen") return fullscreen_ ? gtk_window_unfullscreen(w) : gtk_window_fullscreen(w);
  if (name == "print" && view_) return printView(w, view_);
  if (name == "shortcuts") return showShortcuts(w, frenchMenu(identity().productName), extraShortcuts());
  if (name == "find") return pageScript(kFindScript);
  if (name == "create") return pageScript(kCreateScript);
  // Builds one dispatch event in the form the session expects. The values object stays empty,
  // since a menu item carries no form fields.
  auto event = [](std::string_view action, Json args = Json::object()) {
    return Json::object({{"action", action}, {"args", std::move(args)}, {"values", Json::object()}});
  };
  auto module = [&](std::string_view id) { return event("nav.open", Json::object({{"id", id}})); };
  if (name == "guide") return dispatchFromHost({event("help")});
  if (name == "export") return dispatchFromHost({module("rapports")});
  // The two events run in this order in a single step of the session's thread, so no call from the
  // page can slip in between opening the module and starting the backup.
  if (name == "backup") return dispatchFromHost({module("parametres"), event("parametres.backup")});
  if (name == "restore") return dispatchFromHost({module("parametres"), event("parametres.chooseFile")});
  // Editing acts on the focused field of the page.
  static constexpr std::pair<std::string_view, const char*> kEditing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& [action, command] : kEditing)
    if (name == action && view_) return webkit_web_view_execute_editing_command(view_, command);
}

void GtkDesktopWindow::installActions() {
  auto menu = frenchMenu(identity().productName);
  // The extra shortcuts join the list under an empty title only so that the loop registers their
  // actions and keys. The visible menu bar is built from frenchMenu alone and does not show them.
  menu.push_back({"", extraShortcuts()});
  for (const auto& sub : menu) {
    for (const auto& item : sub.items) {
      if (item.action.empty()) continue;
      // Cuts the prefix up to the first dot: "app.backup" gives "backup". Without a dot, find
      // returns npos, and npos + 1 wraps to 0, so the whole name is kept.
      const std::string name = item.action.substr(item.action.find('.') + 1);
      // Several items may name the same action. It is created once, so a shared action keeps a
      // single handler.
      if (!g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str())) {
        GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
        g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer self) {
                           static_cast<GtkDesktopWindow*>(self)->runAction(g_action_get_name(G_ACTION(a)));
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
        g_object_unref(action);
      }
      if (!item.accel.empty()) {
        const char* accels[] = {item.accel.c_str(), nullptr};
        // This call replaces the action's whole list of keys. When several items share an action,
        // the last one with a key decides.
        gtk_application_set_accels_for_action(app_, item.action.c_str(), accels);
      }
    }
  }
}

// --- Assets ------------------------------------------------------------------

void GtkDesktopWindow::serveAsset(WebKitURISchemeRequest* request, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // Only the app's own origin, and only for its own view.
  if (!isAppAddress(uri) || webkit_uri_scheme_request_get_web_view(request) != w->view_) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "Adresse refusée : %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = w->assets_.lookup(path ? path : "");
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Introuvable : %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move into a heap string that the GBytes then owns and deletes with its last
  // reference, so a large asset is not copied a second time. From here on only the mime type of
  // asset is read.
  auto* body = new std::string(std::move(asset->bytes));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime.c_str());
  // With headers of its own, the response takes its type from them too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The charset goes only on text: "text/html" becomes "text/html; charset=utf-8", while
  // "image/png" is sent as it is.
  const bool text = asset->mime.starts_with("text/") || asset->mime == "application/json";
  soup_message_headers_append(headers, "Content-Type", (asset->mime + (text ? "; charset=utf-8" : "")).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Referrer-Policy", "no-referrer");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request and the response keep the references they need. These calls give up the local
  // ones, and the body lives until the stream has released its bytes.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- Navigation --------------------------------------------------------------

gboolean GtkDesktopWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                          gpointer) {
  // Returning TRUE tells WebKit that the decision was taken here. Each handled branch must
  // therefore call use or ignore; the kinds not listed return FALSE and get WebKit's default.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // The window shows the app and nothing else.
      if (uri && isAppAddress(uri))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      // Nothing is downloaded behind the user's back: files go through the host commands.
      if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// Keeps the editing entries of the context menu; navigation, new windows and
// downloads have no place in the app.
gboolean GtkDesktopWindow::onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // The loop walks a copy of the list, because removing an item changes the menu's own list. The
  // copy is shallow: g_list_free releases the links and leaves the items to the menu.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
      case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
        break;
      default:
        webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  // Separators left at the ends or doubled read as clutter.
  items = g_list_copy(webkit_context_menu_get_items(menu));
  bool previousSeparator = true;
  for (GList* l = items; l; l = l->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && previousSeparator) webkit_context_menu_remove(menu, item);
    previousSeparator = separator;
  }
  g_list_free(items);
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu); last && webkit_context_menu_item_is_separator(last))
    webkit_context_menu_remove(menu, last);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: nothing worth showing
}

// --- Bridge ------------------------------------------------------------------

gboolean GtkDesktopWindow::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                           gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  const char* uri = w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr;
  // The relay runs only in the top frame of the app's pages; this holds even
  // if a page of another origin were ever shown.
  if (!uri || !isAppAddress(uri) || !jsc_value_is_string(value)) {
    // This rejects the relay's postMessage promise. The relay then reads the id from the message
    // it sent and answers the page with ok false, so the page's call is rejected and does not stay
    // pending.
    webkit_script_message_reply_return_error_message(reply, "Appel refusé : origine non autorisée.");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  // PendingReply takes its references now, while the reply and the context are still valid.
  // Returning TRUE tells WebKit that the reply will be given, even if later.
  w->answerOnSession(std::move(message), std::make_shared<PendingReply>(reply, jsc_value_get_context(value)));
  return TRUE;
}

// Tests make one kind of step long ($NORVEL_TEST_SLOW_STEP="nav.open:1500")
// to see that the window goes on meanwhile.
void slowStepForTests(std::string_view message) {
  // Read once, at the first message, and kept for the run. The text is split at its last colon:
  // "nav.open:1500" gives the action "nav.open" and 1500 ms. Without a colon nothing is delayed,
  // and a delay that is not a number counts as 0.
  static const auto slow = []() -> std::optional<std::pair<std::string, int>> {
    const char* v = std::getenv("NORVEL_TEST_SLOW_STEP");
    const char* colon = v ? std::strrchr(v, ':') : nullptr;
    if (!colon) return std::nullopt;
    return std::pair{std::string(v, colon), std::atoi(colon + 1)};
  }();
  if (!slow) return;
  const auto parsed = Json::parse(message);
  // The sleep is on the session's thread. Calls that follow queue behind it, while the window goes
  // on drawing.
  if (parsed && parsed->str("name") == "dispatch" && (*parsed)["args"].str("action") == slow->first)
    std::this_thread::sleep_for(std::chrono::milliseconds(slow->second));
}

void GtkDesktopWindow::answerOnSession(std::string message, std::shared_ptr<PendingReply> pending) {
  // Steps run in the order posted, and run() posts the opening of the store first, so
  // sessionBridge_ is already settled here. The message is moved into the step but pending is
  // copied, because it is still needed below if the post is refused.
  const bool posted = sessionThread_->post([this, message = std::move(message), pending]() mutable {
    Bridge* bridge = sessionBridge_;
    if (!bridge) {  // the store could not be opened: the application is ending
      onMainThread([pending] { pending->answer(Json::object({{"ok", false}, {"error", "L’application se ferme."}}).stringify()); });
      return;
    }
    slowStepForTests(message);
    auto effects = std::make_shared<std::vector<Json>>();
    auto answer = std::make_shared<std::string>(bridge->handle(message, effects.get()));
    // Answer first, effects second: the page has its reply before a native dialog opens over it.
    // Both are shared pointers because the callback has to be copyable.
    onMainThread([this, pending, answer, effects] {
      pending->answer(*answer);
      for (const Json& e : *effects) runHostEffect(e);
    });
  });
  if (!posted) pending->answer(Json::object({{"ok", false}, {"error", "L’application se ferme."}}).stringify());
}

// For events known in advance. It wraps the list in a function so that both overloads take the
// same path.
void GtkDesktopWindow::dispatchFromHost(std::vector<Json> events) {
  dispatchFromHost([events = std::move(events)] { return events; });
}

void GtkDesktopWindow::dispatchFromHost(std::function<std::vector<Json>()> events) {
  sessionThread_->post([this, events = std::move(events)] {
    Bridge* bridge = sessionBridge_;
    if (!bridge) return;
    // Each event gets its own reply to the page, in order. An event that is refused sends nothing,
    // and the following ones still run.
    for (const Json& event : events()) {
      CommandResult r = bridge->call("dispatch", event);
      if (!r.ok) continue;
      auto effects = std::make_shared<std::vector<Json>>();
      // Must come before stringify: the effects the desktop carries out are taken out of the
      // reply, so the page does not see them as well.
      takeHostEffects(r.value, *effects);
      auto reply = std::make_shared<std::string>(r.value.stringify());
      onMainThread([this, reply, effects] { deliverToPage(*reply, std::move(*effects)); });
    }
  });
}

void GtkDesktopWindow::pageScript(const std::string& source) {
  // The null world name means the page's own script world, where the menu's scripts act on the
  // document. Bridge events go through kBridgeWorld instead.
  if (view_) webkit_web_view_evaluate_javascript(view_, source.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page draws a reply it did not ask for as it draws its own (revisions keep the order).
void GtkDesktopWindow::deliverToPage(const std::string& reply, std::vector<Json> hostEffects) {
  if (view_) {
    // The text is encoded in layers. The reply is already JSON text and goes in as a string, so
    // {"rev":7} becomes {"type":"reply","reply":"{\"rev\":7}"}. Stringifying that text once more
    // gives a quoted literal that can stand in the script, whatever quotes or line breaks it
    // holds. A listener therefore parses the detail, then its reply field.
    const std::string detail = Json::object({{"type", "reply"}, {"reply", reply}}).stringify();
    const std::string script =
        "document.dispatchEvent(new CustomEvent('norvel:push', { detail: " + Json(detail).stringify() + " }));";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }
  for (const Json& e : hostEffects) runHostEffect(e);
}

// Files chosen and saved by the host, in answer to the page's click.
void GtkDesktopWindow::runHostEffect(const Json& effect) {
  // bridge_ is set on the main thread once the store is open. After the window has closed, an
  // effect that was still queued is dropped here.
  if (!window_ || !bridge_) return;
  const std::string type(effect.str("type"));
  const std::string action(effect.str("action"));
  const Json args = effect["args"].isObject() ? effect["args"] : Json::object();
  // The result of a dialog goes back as a new event: the effect names the action, and its own args
  // are returned with the result added. The action is copied into the closure because effect does
  // not outlive this call.
  auto event = [action](Json args) {
    return Json::object({{"action", action}, {"args", std::move(args)}, {"values", Json::object()}});
  };
  HostCommands* commands = &bridge_->commands();
  if (type == "pickFile") {
    const std::string title = effect.str("title").empty() ? "Choisir un fichier" : std::string(effect.str("title"));
    const bool anySize = effect["chunked"].asBool();
    // Several files, read where they lie (backups to consolidate).
    if (anySize && effect["multiple"].asBool()) {
      chooseFilesToOpen(GTK_WINDOW(window_), title, splitAccept(std::string(effect.str("accept"))),
                        [this, action, args, event](const std::vector<std::string>& paths) {
                          // An empty list means the choice was cancelled: no event is sent, and
                          // the session's state stays as it was.
                          if (paths.empty() || action.empty()) return;
                          Json withPaths = args;
                          Json list = Json::array();
                          for (const auto& p : paths) list.push_back(Json(p));
                          withPaths.set("paths", std::move(list));
                          dispatchFromHost([=] { return std::vector<Json>{event(withPaths)}; });
                        });
      return;
    }
    chooseFileToOpen(GTK_WINDOW(window_), title, splitAccept(std::string(effect.str("accept"))),
                     [this, action, args, event, commands, anySize](const std::string& path) {
                       if (path.empty() || action.empty()) return;
                       // A page that reads files of any size reads it where it lies.
                       if (anySize) {
                         Json withPath = args;
                         withPath.set("name", std::filesystem::path(path).filename().string());
                         withPath.set("path", path);
                         dispatchFromHost([=] { return std::vector<Json>{event(withPath)}; });
                         return;
                       }
                       // Read on the session's thread: a large backup does not hold the window.
                       dispatchFromHost([=] {
                         // Runs on the session's thread. A failed read still sends the event, with
                         // "error" in place of "text", so the interface can tell the user.
                         const CommandResult read = commands->readChosenFile(path);
                         Json withFile = args;
                         withFile.set("name", std::filesystem::path(path).filename().string());
                         if (read.ok) withFile.set("text", read.value);
                         else withFile.set("error", read.error);
                         return std::vector<Json>{event(std::move(withFile))};
                       });
                     });
    return;
  }
  if (type == "saveFile") {
    auto bytes = std::make_shared<std::string>();
    std::string fault;
    // Decoded before the dialog opens, so the user is not asked for a place when there is nothing
    // to write. The bytes are shared, since the closures that hold them are copied.
    if (!decodeBase64(effect.str("base64"), *bytes, fault)) return;
    // The first save starts in the downloads folder, later ones in the folder last chosen. The
    // folder is remembered as soon as it is chosen, even if the write then fails.
    if (saveFolder_.empty()) saveFolder_ = commands->downloadsFolder();
    chooseFileToSave(GTK_WINDOW(window_), "Enregistrer sous…", saveFolder_, std::string(effect.str("name")),
                     [this, action, args, event, commands, bytes](const std::string& path) {
                       if (path.empty()) return;
                       saveFolder_ = std::filesystem::path(path).parent_path().string();
                       dispatchFromHost([=] {
                         const CommandResult written = commands->writeChosenFile(path, *bytes);
                         Json answer = args;
                         if (written.ok) answer.set("path", written.value);
                         else answer.set("error", written.error);
                         // The file is written in any case. Without an action there is nobody to
                         // tell, and the empty list dispatches nothing.
                         return action.empty() ? std::vector<Json>{} : std::vector<Json>{event(std::move(answer))};
                       });
                     });
  }
}

// A file field of the page (the map's GeoJSON imports): the desktop's chooser.
gboolean GtkDesktopWindow::onRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  std::vector<std::string> accept;
  // The types come as a null-terminated array that belongs to the request, so they are copied. A
  // null array leaves the list empty.
  if (const gchar* const* types = webkit_file_chooser_request_get_mime_types(request))
    for (; *types; ++types) accept.emplace_back(*types);
  // Held until the callback has run, which must either select files or cancel: the page's file
  // field waits for one of the two.
  g_object_ref(request);
  chooseFileToOpen(w->window_ ? GTK_WINDOW(w->window_) : nullptr, "Choisir un fichier", accept,
                   [request](const std::string& path) {
                     if (path.empty()) {
                       webkit_file_chooser_request_cancel(request);
                     } else {
                       const gchar* files[] = {path.c_str(), nullptr};
                       webkit_file_chooser_request_select_files(request, files);
                     }
                     g_object_unref(request);
                   });
  return TRUE;
}

void GtkDesktopWindow::onPaintMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  // The probe is injected into each page, so a reload reports again. Only the first report is
  // printed, and endl flushes it at once for a program that reads the output through a pipe.
  if (w->paintReported_) return;
  w->paintReported_ = true;
  std::cout << "first-paint" << std::endl;
}

// --- Life of the view --------------------------------------------------------

void GtkDesktopWindow::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  // Only the first finished load counts. After it the scripts are replaced by ones with a null
  // start time, used by the pages that load later; the current page keeps the scripts it already
  // has.
  if (event != WEBKIT_LOAD_FINISHED || w->loaded_) return;
  w->loaded_ = true;
  // A page loaded again (a reload, a restore) times its splash from its own start.
  w->addPageScripts(webkit_web_view_get_user_content_manager(view), std::nullopt);
}

gboolean GtkDesktopWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  // A refused navigation also ends here; only the start page matters.
  if (!w->loaded_ && !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
      !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    w->fail(std::string("la page d’accueil ne se charge pas (") + (uri ? uri : "") + " : " + error->message + ").");
  return FALSE;
}

void GtkDesktopWindow::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "mémoire épuisée" : "arrêt inattendu";
  // If the process stops before the start page was ever shown, a reload would probably end the
  // same way, so this counts as a failed start.
  if (!w->loaded_) {
    w->fail(std::string("le moteur d’affichage s’est arrêté (") + why + ").");
    return;
  }
  // A stop requested through WebKit's API is no crash: it is not reported and does not use up a
  // reload.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::cerr << "norvel-maraichage : le moteur d’affichage s’est arrêté (" << why << ")";
  if (++w->reloads_ > kMaxReloadsAfterCrash) {
    std::cerr << " ; l’application s’arrête.\n";
    // Set directly, not through fail(), because the message has already been printed. Destroying
    // the application's only window then ends its main loop, and run() returns 1.
    w->failed_ = true;  // a non-zero exit
    if (w->window_) gtk_widget_destroy(w->window_);
    return;
  }
  std::cerr << " ; rechargement de l’interface.\n";
  // The web process is gone but the view remains. Loading the start page starts a new process, and
  // the scripts are injected again from the same content manager.
  webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
}

gboolean GtkDesktopWindow::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  static_cast<GtkDesktopWindow*>(self)->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

void GtkDesktopWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(identity().productName).c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Reads up to three numbers: "2.4.1" gives 2, 4 and 1. Parts that are not there keep their zero,
  // so "3.2" gives 3, 2, 0.
  std::sscanf(std::string(identity().version).c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationWebView), self);
}

// The automation drives the one window; it gets no other.
WebKitWebView* GtkDesktopWindow::onAutomationWebView(WebKitAutomationSession*, gpointer self) {
  auto* w = static_cast<GtkDesktopWindow*>(self);
  // The view is given out once. A later request, or one made after the window has closed, gets
  // null.
  if (w->viewHandedOut_ || !w->view_) return nullptr;
  w->viewHandedOut_ = true;
  return w->view_;
}

// When this process started, in ms since the epoch (exec keeps it), or nothing.
std::optional<double> processStartedAt() {
  std::ifstream stat("/proc/self/stat");
  std::string text;
  std::getline(stat, text);
  // The second field is the program's name in parentheses and may itself hold spaces or
  // parentheses. The search for the last ")" jumps over it; two characters further begins field 3,
  // hence the count from 3.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i)  // field 22: start, in clock ticks after boot
    if (i == 22) {
      timespec boot{}, wall{};
      clock_gettime(CLOCK_BOOTTIME, &boot);
      clock_gettime(CLOCK_REALTIME, &wall);
      // Ticks become milliseconds: 500000 ticks at 100 per second are 5000000 ms after boot. If
      // the boot clock now reads 5000800 ms, the process is 800 ms old, and its start is the wall
      // clock less 800. CLOCK_BOOTTIME also counts time spent in suspend, which CLOCK_MONOTONIC
      // leaves out. A negative age from rounding becomes 0.
      const double startedAfterBoot = std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
      const double age = boot.tv_sec * 1000.0 + boot.tv_nsec / 1e6 - startedAfterBoot;
      return wall.tv_sec * 1000.0 + wall.tv_nsec / 1e6 - std::max(0.0, age);
    }
  return std::nullopt;
}

void GtkDesktopWindow::addPageScripts(WebKitUserContentManager* content, std::optional<double> startedAt) {
  // Called for the first page and again once it has loaded. Without clearing, the old bridge
  // script would run first with the old start time, and the new one would stop at its check for an
  // existing window.norvelBridge.
  webkit_user_content_manager_remove_all_scripts(content);
  const std::string allowed = std::string(kAppOrigin) + "/*";
  const char* allowList[] = {allowed.c_str(), nullptr};
  // The script is a function expression, called here with its argument: a number, or null when
  // startedAt is empty.
  const std::string bridge = "(" + std::string(kPageBridgeScript) + ")(" + (startedAt ? Json(*startedAt) : Json()).stringify() + ");";
  WebKitUserScript* page = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  WebKitUserScript* relay = webkit_user_script_new_for_world(kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                             allowList, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(page);
  webkit_user_script_unref(relay);
  if (const char* selector = std::getenv("NORVEL_BENCH_PAINT"); selector && *selector) {
    // Stringifying the selector turns it into a quoted JavaScript literal, so one that holds
    // quotes, such as input[type="text"], stays whole.
    const std::string source = "(" + std::string(kPaintProbeScript) + ")(" + Json(selector).stringify() + ");";
    WebKitUserScript* probe = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
    webkit_user_content_manager_add_script(content, probe);
    webkit_user_script_unref(probe);
  }
}

void GtkDesktopWindow::loadView() {
  // Set before the load starts, because serveAsset refuses requests from any view but view_. The
  // context must exist by now, as the view is built on it.
  view_ = createWebView();
  // A new widget has a floating reference. Sinking it makes this object the owner while no
  // container holds the view; createWindow gives the reference up once the box has taken it.
  g_object_ref_sink(view_);
  webkit_web_view_load_uri(view_, std::string(kStartUrl).c_str());
}

void GtkDesktopWindow::createContext() {
  // An ephemeral context keeps the web engine's data in memory and writes no website data to disk.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The scheme is registered before any view exists, so the first request already finds its
  // handler. The conversion to std::string gives the C function the terminating zero that a
  // string_view does not promise.
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), serveAsset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Pages of the scheme count as a secure origin, which WebKit requires for some web features.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }
}

WebKitWebView* GtkDesktopWindow::createWebView() {

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // detail after "::" limits the signal to this handler's name.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(onBridgeMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
  if (std::getenv("NORVEL_BENCH_PAINT")) {
    g_signal_connect(content, (std::string("script-message-received::") + kPaintHandler).c_str(), G_CALLBACK(onPaintMessage), this);
    // Registered in the page's own world, unlike the bridge, because the probe script runs there.
    webkit_user_content_manager_register_script_message_handler(content, kPaintHandler);
  }
  addPageScripts(content, processStartedAt());

  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures",
               FALSE, "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
               "enable-developer-extras", std::getenv("NORVEL_DEVTOOLS") != nullptr, "default-charset", "utf-8",
               "enable-write-console-messages-to-stdout", std::getenv("NORVEL_CONSOLE") != nullptr, nullptr);

  // The context, the content manager and the automation flag can be given only at construction,
  // which is why the view is made with g_object_new and properties.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                            "settings", settings, "is-controlled-by-automation",
                                            options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(onRunFileChooser), this);
  return view;
}

void GtkDesktopWindow::createWindow() {
  const auto& id = identity();
  // run() has normally started the view already, and this only builds the window around it.
  if (!view_) loadView();
  window_ = gtk_application_window_new(app_);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(id.productName).c_str());
  gtk_window_set_role(GTK_WINDOW(window_), "main");
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  // Runs however the window goes: closed by the user, by quitNow or by a failure. The push target
  // is emptied under its lock, and the two pointers are cleared because GTK owns the widgets and
  // is destroying them.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<GtkDesktopWindow*>(self);
                     {
                       std::lock_guard lock(w->push_->mutex);
                       w->push_->view = nullptr;
                     }
                     w->window_ = nullptr;
                     w->view_ = nullptr;
                   }),
                   this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);

  GMenu* model = buildMenuBar(frenchMenu(id.productName));
  GtkWidget* menubar = gtk_menu_bar_new_from_model(G_MENU_MODEL(model));
  g_object_unref(model);

  // The page's area is what the size settings describe; the menu bar sits above it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), kMinWidth, kMinHeight);
  gtk_widget_set_hexpand(GTK_WIDGET(view_), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view_), TRUE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), menubar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  g_object_unref(view_);  // the box holds it now
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show_all(box);
  int menuMin = 0, menuNatural = 0;
  gtk_widget_get_preferred_height(menubar, &menuMin, &menuNatural);
  // The menu bar's height is added so that the page itself gets the full 900: with a menu bar of
  // 25 the window opens 925 high.
  gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight + menuNatural);

  {
    std::lock_guard lock(push_->mutex);
    // Pushes reach the page only from here on. Earlier ones find a null view.
    push_->view = view_;
  }
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // Decoding the icon waits until the window is shown.
  if (GdkPixbuf* icon = logo(256)) {
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
}

// The application's identifier, made unique to the data folder: two windows
// on the same records would each write back its own copies over the other's.
std::string instanceId(const std::string& dataDir) {
  std::error_code ec;
  // Made absolute and resolved, so that a relative path or a symbolic link to the same folder
  // gives the same identifier. The weak form accepts a folder that does not exist yet. If
  // resolving fails, the path is hashed as it was given.
  std::string folder = std::filesystem::weakly_canonical(std::filesystem::absolute(dataDir, ec), ec).string();
  if (ec || folder.empty()) folder = dataDir;
  std::uint64_t h = 14695981039346656037ull;
  // FNV-1a over the path's bytes; the multiplication wraps at 64 bits by design. Changing any of
  // this changes the identifier, and an older build running on the same folder would no longer be
  // recognised.
  for (unsigned char c : folder) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char suffix[24];
  // The letter before the digits is needed: a part of an application identifier may not start with
  // a digit. The suffix takes 18 characters and its terminating zero, within the 24 reserved.
  std::snprintf(suffix, sizeof suffix, ".d%016llx", static_cast<unsigned long long>(h));
  return std::string(identity().appId) + suffix;
}

int GtkDesktopWindow::run(std::function<Bridge*(std::string* error)> openBridge) {
  const std::string id = instanceId(options_.dataDir);
  // Without a data folder, or with an identifier GLib does not accept, the application starts as
  // non-unique and looks for no other instance.
  const bool unique = !options_.dataDir.empty() && g_application_id_is_valid(id.c_str());
  app_ = gtk_application_new(unique ? id.c_str() : std::string(identity().appId).c_str(),
                             unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkDesktopWindow*>(self)->installActions();
                   }),
                   this);
  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* w = static_cast<GtkDesktopWindow*>(self);
                     // Activation comes at the normal start and again when a second start on the
                     // same data asks for the window. After a failure it creates nothing.
                     if (w->window_)
                       gtk_window_present(GTK_WINDOW(w->window_));  // started again on the same data
                     else if (!w->failed_)
                       w->createWindow();
                   }),
                   this);
  // The page starts loading (its web process starting) while the application
  // registers on the bus and builds its window around the view.
  createContext();
  loadView();
  // Registering explicitly, before g_application_run, tells early whether another process already
  // owns this identifier. In the first instance it also emits "startup", which installs the
  // actions.
  if (unique && g_application_register(G_APPLICATION(app_), nullptr, nullptr) &&
      g_application_get_is_remote(G_APPLICATION(app_))) {
    std::cout << identity().productName << " est déjà ouvert sur ces données : sa fenêtre passe au premier plan."
              << std::endl;
    // This process will show no window. It returns before the session's thread exists, so
    // openBridge is not called and the store is not opened a second time.
    gtk_widget_destroy(GTK_WIDGET(view_));
    g_object_unref(view_);
    view_ = nullptr;
    return g_application_run(G_APPLICATION(app_), 0, nullptr);  // asks the first one, then returns
  }
  // SIGTERM (the session's logout) and SIGINT end the application as its menu does.
  const guint term = g_unix_signal_add(SIGTERM, +[](gpointer self) -> gboolean {
    static_cast<GtkDesktopWindow*>(self)->quitNow();
    // The source stays installed so that a repeated signal is also handled, and so that
    // g_source_remove further down still finds it.
    return G_SOURCE_CONTINUE;
  }, this);
  const guint interrupt = g_unix_signal_add(SIGINT, +[](gpointer self) -> gboolean {
    static_cast<GtkDesktopWindow*>(self)->quitNow();
    return G_SOURCE_CONTINUE;
  }, this);
  sessionThread_ = std::make_unique<SessionThread>();
  // The store opens (its integrity check reads the whole file) while the
  // window shows and its page loads; the page's first call waits behind it.
  sessionThread_->post([this, open = std::move(openBridge)] {
    std::string error;
    Bridge* bridge = open(&error);
    // Written and read on the session's thread only, while bridge_ is the main thread's copy, set
    // through onMainThread. Neither pointer needs a lock as long as each stays on its own side.
    sessionBridge_ = bridge;
    if (bridge) pushToPage(bridge->session(), push_);
    onMainThread([this, bridge, error] {
      if (bridge)
        bridge_ = bridge;
      else
        fail(error);
    });
  });
  const int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
  // The step in progress ends; what the page sent after it is answered into the void.
  sessionThread_->stop();
  g_source_remove(term);
  g_source_remove(interrupt);
  if (failed_) return 1;
  return status;
}

bool GtkDesktopWindow::presentRunning() {
  const std::string id = instanceId(options_.dataDir);
  // Uses the same conditions and the same identifier as run(). A difference between the two would
  // make this look for an instance under the wrong name.
  if (options_.dataDir.empty() || !g_application_id_is_valid(id.c_str())) return false;
  GApplication* probe = G_APPLICATION(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  bool presented = false;
  // Registering succeeds whether or not another instance exists; being remote is what shows that
  // one is already running. Otherwise the result is false and the caller can go on to start its
  // own.
  if (g_application_register(probe, nullptr, nullptr) && g_application_get_is_remote(probe)) {
    g_application_activate(probe);  // the running one presents its window
    g_application_quit(probe);
    presented = true;
  }
  g_object_unref(probe);
  return presented;
}

}  // namespace

std::unique_ptr<DesktopWindow> makeDesktopWindow(const DesktopOptions& options) {
  return std::make_unique<GtkDesktopWindow>(options);
}

}  // namespace norvel::host
