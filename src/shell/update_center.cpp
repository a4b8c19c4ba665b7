/*
 * Checks for updates and installs them from two places, the banner and the settings block, which
 * keep separate offers and errors but share one installation at a time. The automatic check runs
 * on its own thread and leaves its result under mutex_ until absorb() takes it. The manual search
 * and the installation go through runInBackground: the work runs on a worker, and the state the
 * screens read changes in the completion function. stop() must run while the host and its service
 * still exist, since it calls cancel on the service.
 */
#include "shell/update_center.h"

#include <cmath>

#include "reports/backup.h"
#include "view/ui.h"

namespace norvel::shell {

namespace {

std::string percentText(int p) { return "Téléchargement… " + std::to_string(p) + " %"; }
constexpr std::string_view kRestarting = "Installation… le logiciel va redémarrer.";

}  // namespace

// Returns a reference, so the delay can be changed; started() copies it, and a change made after
// that has no effect on the thread already waiting.
std::chrono::milliseconds& UpdateCenter::automaticDelay() {
  static std::chrono::milliseconds delay{4000};
  return delay;
}

UpdateService* UpdateCenter::service() {
  HostAccess* host = app_.host();
  return host ? host->updates() : nullptr;
}

// The session calls this at each start, including a restart from the store, so autoStarted_ limits
// it to one thread. Without a service the flag stays false and a later call can still begin the
// check.
void UpdateCenter::started() {
  UpdateService* updates = service();
  if (autoStarted_ || !updates) return;
  autoStarted_ = true;
  autoService_ = updates;
  const auto delay = automaticDelay();
  autoThread_ = std::thread([this, updates, delay] {
    {
      std::unique_lock lock(mutex_);
      // wait_for returns the predicate's value: true when stop() set the flag, which ends the
      // thread, false once the delay (4000 ms by default) has passed, which lets the check run.
      if (wake_.wait_for(lock, delay, [this] { return stopping_; })) return;
    }
    // Runs without the mutex, so that stop() can set its flag and call cancel while the check is
    // in progress.
    UpdateCheck result = updates->check();
    {
      std::lock_guard lock(mutex_);
      // Tested again because stop() may have come during the check; the result is then dropped and
      // the session is not woken.
      if (stopping_) return;
      autoResult_ = std::move(result);
    }
    app_.wake();
  });
}

// The flag is set under the mutex so the waiting thread cannot miss it between its test and its
// sleep, and cancel comes before join because the thread may be inside check(). A second call
// finds no thread to join.
void UpdateCenter::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // autoService_ is the service the thread was started with; it is cancelled even if the host no
  // longer gives one.
  if (autoService_) autoService_->cancel();
  if (UpdateService* s = service()) s->cancel();
  if (autoThread_.joinable()) autoThread_.join();
  autoService_ = nullptr;  // it may go with its host now
}

void UpdateCenter::absorb() {
  std::optional<UpdateCheck> result;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves autoResult_ empty, so a result is taken once, and the lock is released
    // before the banner's state changes.
    result.swap(autoResult_);
  }
  // The automatic check shows an offer or nothing: never an error.
  if (result && result->error.empty() && result->offer) bannerOffer_ = result->offer;
}

// At 42 the meter gets 0.42 and the text reads 42 %; at 100 the text announces the restart
// instead. Callers test installing_ first, and install() has made progress_ by then.
Json UpdateCenter::progressLines() const {
  const int p = progress_->percent.load();
  return ui::stack({ui::meter(p / 100.0, "Progression de la mise à jour"),
                    ui::text(p < 100 ? percentText(p) : std::string(kRestarting), "strong")},
                   "s");
}

Json UpdateCenter::banner() {
  if (!bannerOffer_ || bannerHidden_ || !service()) return Json();
  const UpdateOffer& offer = *bannerOffer_;
  ui::Children body{ui::heading("Nouvelle version " + offer.version + " disponible", 3),
                    ui::text(offer.notes.empty() ? "Améliorations et corrections. Vos données sont conservées."
                                                 : offer.notes)};
  // Only an installation begun here replaces the buttons with progress; one begun in the settings
  // leaves them, with the install button disabled.
  if (installing_ == Who::Banner) {
    body.push_back(progressLines());
  } else {
    if (!bannerError_.empty())
      body.push_back(ui::text("Installation impossible : " + bannerError_ +
                                  ". Vérifiez la connexion Internet et réessayez.",
                              "error"));
    body.push_back(ui::row({ui::button("Plus tard", "miseAJour.later", Json(), {.style = "secondary"}),
                            ui::button("Installer maintenant", "miseAJour.install", Json(),
                                       {.style = "primary", .disabled = installing_.has_value()})},
                           "m"));
  }
  Json b = ui::banner("", "status");
  b.remove("text");
  b.set("label", "Mise à jour disponible");
  b.set("children", Json::array({ui::row({ui::icon("⬆️"), ui::stack(std::move(body), "s")}, "m", "start")}));
  return b;
}

void UpdateCenter::handle(std::string_view verb, const Event&) {
  if (verb == "later") {
    // Ignored during an installation from either place, so its progress or its error can still be
    // shown in the banner.
    if (!installing_) bannerHidden_ = true;
  } else if (verb == "install") {
    install(Who::Banner);
  }
}

Json UpdateCenter::settingsBlock() {
  ui::Children out;
  out.push_back(
      ui::text("Le logiciel vérifie automatiquement les mises à jour au démarrage lorsqu'Internet est disponible.",
               "muted"));
  // Without the desktop host there is no update service: no search button.
  if (!service()) return ui::stack(std::move(out), "s");
  // A found offer takes the place of the search button, which matches search() refusing to run in
  // that state.
  if (block_ == Block::Offer && blockOffer_) {
    const UpdateOffer& offer = *blockOffer_;
    if (installing_ == Who::Settings) {
      out.push_back(progressLines());
    } else {
      out.push_back(ui::row({ui::button("⬆️ Installer la version " + offer.version, "parametres.installUpdate", Json(),
                                        {.style = "primary", .disabled = installing_.has_value()})}));
      out.push_back(ui::text("Nouvelle version " + offer.version + " disponible. " +
                             (offer.notes.empty() ? std::string() : offer.notes + " ") +
                             "Une sauvegarde de vos données est faite avant l'installation."));
      if (!blockInstallError_.empty())
        out.push_back(ui::text("Installation impossible : " + blockInstallError_ + ".", "error"));
    }
    return ui::stack(std::move(out), "s");
  }
  const bool searching = block_ == Block::Searching;
  out.push_back(ui::row({ui::button(searching ? "Recherche…" : "🔄 Rechercher les mises à jour",
                                    "parametres.searchUpdate", Json(),
                                    {.style = "secondary", .disabled = searching})}));
  if (block_ == Block::UpToDate) out.push_back(ui::text("✓ Vous utilisez la dernière version.", "strong"));
  if (block_ == Block::Failed)
    out.push_back(
        ui::text("Vérification impossible : " + blockError_ + ". Une connexion Internet est nécessaire.", "error"));
  return ui::stack(std::move(out), "s");
}

void UpdateCenter::search() {
  UpdateService* updates = service();
  if (!updates || block_ == Block::Searching || block_ == Block::Offer) return;
  block_ = Block::Searching;
  blockError_.clear();
  // The worker fills this shared result and the completion function reads it afterwards, so the
  // Json passed between them stays null.
  auto result = std::make_shared<UpdateCheck>();
  app_.runInBackground([updates, result] {
    *result = updates->check();
    return Json();
  },
                       [this, result, life = std::weak_ptr<int>(life_)](const Json&) {
                         // When life_ is gone, so is this object, and none of its members may be
                         // touched.
                         if (life.expired()) return;
                         // An error wins over an offer; no error and no offer means the version is
                         // up to date.
                         if (!result->error.empty()) {
                           block_ = Block::Failed;
                           blockError_ = result->error;
                         } else if (result->offer) {
                           block_ = Block::Offer;
                           blockOffer_ = result->offer;
                         } else {
                           block_ = Block::UpToDate;
                         }
                       });
}

void UpdateCenter::installFromSettings() {
  if (block_ == Block::Offer) install(Who::Settings);
}

// Refuses while installing_ is set, whichever place set it. An empty error string means success:
// installing_ then stays set, which keeps a second installation from starting before the restart.
// A failure resets it and puts the message where the installation was asked for.
void UpdateCenter::install(Who who) {
  UpdateService* updates = service();
  if (!updates || installing_) return;
  installing_ = who;
  (who == Who::Banner ? bannerError_ : blockInstallError_).clear();
  progress_ = std::make_shared<Progress>();
  auto progress = progress_;
  auto error = std::make_shared<std::string>();
  RecordStore* store = &app_.store();
  const TimeContext time = app_.time();
  HostAccess* host = app_.host();
  AppContext* app = &app_;
  app_.runInBackground(
      [updates, progress, error, store, time, host, app] {
        // The backup is best effort: the installation goes on without it.
        if (store->damage().empty()) reports::makeBackup(*store, time, host, reports::BackupKind::Manual);
        *error = updates->downloadAndInstall([progress, app](const DownloadEvent& e) {
          int shown = progress->percent.load();
          switch (e.kind) {
            case DownloadEvent::Kind::Started:
              // Without a content length the total is 0, and the percentage stays at 0 until the
              // download finishes.
              progress->total = e.contentLength.value_or(0);
              progress->received = 0;
              shown = 0;
              break;
            case DownloadEvent::Kind::Progress: {
              const std::int64_t received = progress->received += e.chunkLength;
              const std::int64_t total = progress->total.load();
              // With a total of 2000000, 500000 bytes give 25. 1999000 bytes give 99.95, which
              // rounds to 100 and is held at 99, because 100 would announce the restart before the
              // download is finished.
              if (total > 0)
                shown = static_cast<int>(std::min<double>(99, std::round(received * 100.0 / total)));
              break;
            }
            case DownloadEvent::Kind::Finished:
              shown = 100;
              break;
          }
          // exchange gives back the former percentage, so the session is woken only when the whole
          // number changes, not for each chunk.
          if (progress->percent.exchange(shown) != shown) app->wake();
        });
        return Json();
      },
      [this, updates, error, who, life = std::weak_ptr<int>(life_)](const Json&) {
        if (life.expired()) return;
        if (error->empty()) {
          // Set here too, so the restart text shows even if no Finished event was received.
          progress_->percent = 100;
          {
            std::lock_guard lock(mutex_);
            if (stopping_) return;  // the application is closing: it is not started again
          }
          updates->restart();  // installing_ stays: the screen says the restart comes
          return;
        }
        installing_.reset();
        (who == Who::Banner ? bannerError_ : blockInstallError_) = *error;
      });
}

}  // namespace norvel::shell
