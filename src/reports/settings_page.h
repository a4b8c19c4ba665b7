// The settings page: the structure's profile, the preferences to come, the
// data and backups, and the application.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "view/app_context.h"
#include "view/page.h"

namespace norvel::reports {

class SettingsPage final : public Page {
 public:
  explicit SettingsPage(AppContext& app) : app_(app) {}
  Json render() override;
  Json dialog() override;
  void handle(std::string_view verb, const Event& event) override;

 private:
  Json protectionSection();
  Json damageSection();
  void setStatus(std::string text, bool ok);
  void backupNow();
  void fileChosen(const Event& event);
  void readChosen(std::string_view text);
  void checkIntegrity();
  void restoreLatest();
  void restore();

  AppContext& app_;
  std::string status_;
  bool statusOk_ = false;
  // The file checked and waiting for the user's confirmation.
  Json pending_;
  std::size_t pendingKeys_ = 0;
  std::int64_t pendingRecords_ = 0;
  // "sauvegarde", "restauration" or "vérification" while one runs off the interface thread.
  std::string running_;
  // Work finishing after the page was left must not touch it.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace norvel::reports
