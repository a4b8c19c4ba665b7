// The settings page: the structure's profile, the preferences to come, the
// data and backups, and the application.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>

#include "reports/backup.h"
#include "view/app_context.h"
#include "view/page.h"

namespace norvel::reports {

// Where a backup file handed over by the renderer is kept while it is checked
// and restored (a copy that a stopped program left behind goes at start).
std::string receivedFilePath(RecordStore& store);

class SettingsPage final : public Page {
 public:
  explicit SettingsPage(AppContext& app) : app_(app) {}
  ~SettingsPage() override;
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  Json protectionSection();
  Json damageSection();
  void setStatus(std::string text, bool ok);
  void backupNow();
  void fileChosen(const Event& event);
  struct ChosenFile;
  void checkFile(ChosenFile file);
  void checkIntegrity();
  void restoreLatest();
  void restore();

  // The file being checked or restored: a path (the window) or its text (the browser).
  struct ChosenFile {
    std::string path;
    std::shared_ptr<const std::string> text;
    std::unique_ptr<ByteReader> reader() const;
  };
  // Work off the interface thread, with its share done shown in the dialog.
  // whenLeft runs instead of done when the page was left meanwhile.
  void runWithProgress(std::string what, std::function<void(const Progress&)> work, std::function<void()> done,
                       std::function<void()> whenLeft = {});

  AppContext& app_;
  std::string status_;
  bool statusOk_ = false;
  // The file checked and waiting for the user's confirmation.
  std::optional<ReadBackup> pending_;
  ChosenFile pendingFile_;
  // "sauvegarde", "verification" (of a backup file), "integrite" (of the store) or "restauration" while one runs off the interface thread.
  std::string running_;
  std::shared_ptr<std::atomic<int>> percent_ = std::make_shared<std::atomic<int>>(-1);
  // A file the renderer hands over piece by piece, written to a private file
  // beside the store, then read from there like a file chosen in place.
  struct Upload {
    std::string id;
    std::uint64_t size = 0, offset = 0;
    int fd = -1;
    std::string path;
  };
  void receiveChunk(const Event& event);
  void askChunk();
  void endUpload();
  Upload upload_;
  // Work finishing after the page was left must not touch it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace norvel::reports
