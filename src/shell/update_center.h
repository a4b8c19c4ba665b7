// The interface's side of application updates: the automatic check after
// start and the banner it may show, the settings page's update block, and
// the installation (backup first, download progress, restart). The banner
// and the block keep their own states; one installation runs at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/json.h"
#include "view/app_context.h"
#include "view/updates.h"
#include "view/event.h"
#include "view/update_service.h"

namespace norvel::shell {

class UpdateCenter final : public Updates {
 public:
  explicit UpdateCenter(AppContext& app) : app_(app) {}
  ~UpdateCenter() { stop(); }

  // How long after start the automatic check waits (4 s; tests shorten it).
  static std::chrono::milliseconds& automaticDelay();

  // The interface started: the automatic check, once per run, on a thread of
  // its own so that it never holds the interface or its background work.
  void started();
  // Closing: transfers stop and the check's thread is joined.
  void stop();
  // Takes in what the automatic check found (interface thread).
  void absorb();

  // The shell's banner, or null.
  Json banner();
  // The banner's actions ("later", "install").
  void handle(std::string_view verb, const Event& event);

  // The settings page's update block (after the installed version).
  Json settingsBlock() override;
  void search() override;
  void installFromSettings() override;

 private:
  enum class Who { Banner, Settings };
  enum class Block { Idle, Searching, UpToDate, Failed, Offer };
  struct Progress {
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> received{0};
    std::atomic<int> percent{0};
  };

  UpdateService* service();
  void install(Who who);
  Json progressLines() const;

  AppContext& app_;
  // The banner.
  std::optional<UpdateOffer> bannerOffer_;
  bool bannerHidden_ = false;
  std::string bannerError_;
  // The settings block.
  Block block_ = Block::Idle;
  std::string blockError_;
  std::optional<UpdateOffer> blockOffer_;
  std::string blockInstallError_;
  // The installation in progress, and who started it.
  std::optional<Who> installing_;
  std::shared_ptr<Progress> progress_ = std::make_shared<Progress>();
  // The automatic check.
  bool autoStarted_ = false;
  std::thread autoThread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::optional<UpdateCheck> autoResult_;
  UpdateService* autoService_ = nullptr;
  // Work finishing after a stop must not touch this object.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace norvel::shell
