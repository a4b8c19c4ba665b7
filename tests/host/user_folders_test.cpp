/*
 * Checks how the Linux host finds a user's folders: one entry read out of user-dirs text, then
 * paths built from environment variables. The variables come through a lookup function given to
 * the constructor, so a map in the test stands in for the process environment.
 */
#include "host/linux/user_folders.h"

#include <gtest/gtest.h>

#include <map>

namespace norvel::host {
namespace {

TEST(UserDirs, ReadsTheFolderAsXdgUserDirsWritesIt) {
  struct Case {
    const char* text;
    std::optional<std::string> download;
  };
  // $HOME becomes the third argument, a trailing slash is dropped and \" is unescaped. Of two
  // entries for one key the last wins, so a then b gives /home/awa/b.
  const Case cases[] = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", "/home/awa/Téléchargements"},
      {"# XDG_DOWNLOAD_DIR=\"$HOME/x\"\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"/data/awa/fichiers/\"", "/data/awa/fichiers"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Mes \\\"docs\\\"\"", "/home/awa/Mes \"docs\""},
      {"XDG_DOWNLOAD_DIR=\"relatif/x\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"", std::nullopt},  // disabled
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/awa/b"},
      {"XDG_DOWNLOAD_DIRECTORY=\"$HOME/a\"", std::nullopt},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseUserDir(c.text, "DOWNLOAD", "/home/awa"), c.download) << c.text;
}

TEST(UserDirs, HomeMustBeAnAbsolutePath) {
  std::map<std::string, std::string> env;
  // Captures env by reference: changes made to the map below reach the same object at its next
  // call.
  LinuxUserFolders folders([&](const std::string& n) -> std::optional<std::string> {
    if (auto it = env.find(n); it != env.end()) return it->second;
    return std::nullopt;
  });
  EXPECT_EQ(folders.home(), std::nullopt);
  for (const char* bad : {"", "maison", "./x"}) {
    env["HOME"] = bad;
    EXPECT_EQ(folders.home(), std::nullopt) << bad;
  }
  env["HOME"] = "/nonexistent/awa";
  EXPECT_EQ(folders.home(), "/nonexistent/awa");
  // No user-dirs file can be read under this home, so the default names apply.
  EXPECT_EQ(folders.downloads("/nonexistent/awa"), "/nonexistent/awa/Downloads");
  EXPECT_EQ(folders.documents("/nonexistent/awa"), "/nonexistent/awa/Documents");
  EXPECT_EQ(folders.privateDocuments(), "/nonexistent/awa/.cache/norvel-maraichage");
  env["XDG_CACHE_HOME"] = "relative";  // ignored, as XDG asks
  EXPECT_EQ(folders.privateDocuments(), "/nonexistent/awa/.cache/norvel-maraichage");
  env["XDG_CACHE_HOME"] = "/var/cache/awa";
  EXPECT_EQ(folders.privateDocuments(), "/var/cache/awa/norvel-maraichage");
}

}  // namespace
}  // namespace norvel::host
