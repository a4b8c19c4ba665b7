#include "host/bridge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/gtk/menu.h"
#include "host/gtk/shortcuts_window.h"
#include "host/linux/opener.h"
#include "host/linux/user_folders.h"
#include "support/temp_dir.h"

namespace norvel::host {
namespace {

namespace fs = std::filesystem;

TEST(Bridge, AnswersOnlyTheAppsOwnOrigin) {
  struct Case {
    const char* uri;
    bool own;
  };
  for (const Case c : {Case{"app://norvel/index.html", true}, Case{"app://norvel/", true}, Case{"app://norvel/rapports?x#y", true},
                       Case{"app://norvel", false}, Case{"app://norvel.evil/x", false}, Case{"app://norvelx/", false},
                       Case{"app://norvel:80/", false}, Case{"http://norvel/", false}, Case{"https://app.norvel/", false},
                       Case{"file:///app://norvel/", false}, Case{"", false}})
    EXPECT_EQ(isAppAddress(c.uri), c.own) << c.uri;
}

class BridgeTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. The store lives in this folder, the
  // session refers to the store and the clock, and the bridge to the session and the commands, so
  // the order must hold.
  testing::TempDir dir_;
  FixedClock clock_{1773144000000};
  std::unique_ptr<RecordStore> store_ = RecordStore::open(dir_.path() + "/store.sqlite3");
  Session session_{*store_, TimeContext{&clock_, TimeZone::utc()}};
  // Only HOME is known here, so the folders do not depend on the environment of whoever runs the
  // tests.
  LinuxUserFolders folders_{[this](const std::string& n) -> std::optional<std::string> {
    if (n == "HOME") return dir_.path();
    return std::nullopt;
  }};
  // The "true" program exits with success and opens nothing.
  LinuxOpener opener_{"true"};
  // The fixed 7 becomes the number in "ventes-maraichage-7.csv" below.
  HostCommands commands_{HostServices{.folders = &folders_, .opener = &opener_, .nowNanos = [] { return std::int64_t{7}; }, .pid = 1}};
  Bridge bridge_{session_, commands_};

  Json send(const std::string& message) {
    auto reply = Json::parse(bridge_.handle(message));
    EXPECT_TRUE(reply) << message;
    // A reply that is not JSON has already failed the check above; a null value lets the test go
    // on without reading an empty optional.
    return reply ? *reply : Json();
  }
};

TEST_F(BridgeTest, CarriesSessionEventsAndHostCommands) {
  Json reply = send(R"({"id":1,"name":"dispatch","args":{"action":"start"}})");
  EXPECT_EQ(reply["id"].asNumber(), 1);
  EXPECT_TRUE(reply["ok"].asBool());
  EXPECT_EQ(reply["value"]["screen"]["shell"]["nav"]["items"].size(), 31u);

  // The CSV command needs this folder to be there already.
  fs::create_directories(dir_.path() + "/Downloads");
  reply = send(R"({"id":2,"name":"save_report_csv","args":{"filename":"ventes-maraichage.csv","content":"a"}})");
  EXPECT_TRUE(reply["ok"].asBool()) << reply.stringify();
  EXPECT_EQ(reply["value"].asString(), dir_.path() + "/Downloads/ventes-maraichage-7.csv");

  reply = send(R"({"id":3,"name":"save_report_csv","args":{"filename":"x.csv","content":"a"}})");
  // Compared as text, which also shows that a refusal carries no "value".
  EXPECT_EQ(reply.stringify(), R"({"id":3,"ok":false,"error":"Nom de CSV invalide ou contenu trop volumineux"})");
}

TEST_F(BridgeTest, RefusesWhatIsNotAMessage) {
  // In turn: no text, an array, no name, a name that is not a text, and broken JSON.
  for (const char* bad : {"", "[]", "{\"id\":4}", "{\"id\":4,\"name\":7}", "{nope"})
    EXPECT_EQ(send(bad).str("error"), "Message du pont invalide.") << bad;
  EXPECT_EQ(send(R"({"id":5,"name":"dispatch","args":"start"})").str("error"), "Événement invalide : un objet JSON est attendu.");
}

// The menu bar as the desktop shows it: submenus, items in order, a
// separator where a section starts, the shortcut beside each label.
TEST(Menu, FrenchMenuBarInOrder) {
  GMenu* bar = buildMenuBar(frenchMenu("NORVEL Maraîchage Pro"));
  std::string shown;
  auto label = [](GMenuModel* m, int i, const char* attribute) {
    gchar* v = nullptr;
    std::string s = g_menu_model_get_item_attribute(m, i, attribute, "s", &v) ? v : "";
    g_free(v);
    return s;
  };
  for (int i = 0; i < g_menu_model_get_n_items(G_MENU_MODEL(bar)); ++i) {
    shown += label(G_MENU_MODEL(bar), i, G_MENU_ATTRIBUTE_LABEL) + "\n";
    GMenuModel* sub = g_menu_model_get_item_link(G_MENU_MODEL(bar), i, G_MENU_LINK_SUBMENU);
    for (int s = 0; s < g_menu_model_get_n_items(sub); ++s) {
      if (s > 0) shown += "  ---\n";
      GMenuModel* section = g_menu_model_get_item_link(sub, s, G_MENU_LINK_SECTION);
      for (int k = 0; k < g_menu_model_get_n_items(section); ++k) {
        const std::string action = label(section, k, G_MENU_ATTRIBUTE_ACTION);
        shown += "  " + label(section, k, G_MENU_ATTRIBUTE_LABEL) + " | " + action + " | " + label(section, k, "accel") + "\n";
      }
      g_object_unref(section);
    }
    g_object_unref(sub);
  }
  g_object_unref(bar);
  EXPECT_EQ(shown,
            "Fichier\n"
            "  Sauvegarder maintenant | app.backup | \n"
            "  Restaurer une sauvegarde… | app.restore | \n"
            "  ---\n"
            "  Exporter… | app.export | \n"
            "  Imprimer… | app.print | <Primary>p\n"
            "  ---\n"
            "  Fermer la fenêtre | app.close | <Primary>w\n"
            "  Quitter | app.quit | <Primary>q\n"
            "Édition\n"
            "  Annuler | app.undo | <Primary>z\n"
            "  Rétablir | app.redo | <Primary><Shift>z\n"
            "  ---\n"
            "  Couper | app.cut | <Primary>x\n"
            "  Copier | app.copy | <Primary>c\n"
            "  Coller | app.paste | <Primary>v\n"
            "  Tout sélectionner | app.select-all | <Primary>a\n"
            "  ---\n"
            "  Rechercher | app.find | <Primary>f\n"
            "Affichage\n"
            "  Plein écran | app.fullscreen | F11\n"
            "Aide\n"
            "  Guide de prise en main | app.guide | F1\n"
            "  Raccourcis clavier | app.shortcuts | <Primary>question\n"
            "  ---\n"
            "  À propos de NORVEL Maraîchage Pro | app.about | \n");
}

// Every shortcut of the menu, and Ctrl+N, in the shortcuts window.
TEST(Menu, ShortcutsWindowListsEveryShortcut) {
  const auto menu = frenchMenu("NORVEL Maraîchage Pro");
  const std::string ui = shortcutsDescription(menu, extraShortcuts());
  std::vector<MenuItem> all = extraShortcuts();
  for (const auto& sub : menu) all.insert(all.end(), sub.items.begin(), sub.items.end());
  int shortcuts = 0;
  for (const auto& item : all) {
    if (item.accel.empty()) continue;
    ++shortcuts;
    std::string accel;
    for (char c : item.accel) accel += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    EXPECT_NE(ui.find("<property name=\"accelerator\">" + accel + "</property>"), std::string::npos) << item.accel;
    EXPECT_NE(ui.find("<property name=\"title\">" + item.label + "</property>"), std::string::npos) << item.label;
  }
  EXPECT_EQ(shortcuts, 14);
  EXPECT_NE(ui.find("<property name=\"title\">Raccourcis clavier</property>"), std::string::npos);
}

}  // namespace
}  // namespace norvel::host
