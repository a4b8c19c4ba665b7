// One user's session: the current module and its page, the shell's working
// copies, the structure, the notice and the open dialog. It answers each
// event with the next screen; it runs on one thread.
#pragma once

#include <deque>
#include <future>
#include <optional>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/record_store.h"
#include "shell/help_guide.h"
#include "shell/start_snapshot.h"
#include "shell/structure_dialog.h"
#include "shell/update_center.h"
#include "view/working_copies.h"
#include "view/app_context.h"
#include "view/event.h"
#include "view/page.h"

namespace norvel {

class Session final : public AppContext {
 public:
  Session(RecordStore& store, TimeContext time);
  ~Session() override;

  // Applies one event and returns {rev, screen, effects}.
  Json dispatch(const Event& event);
  Json dispatch(const Json& event) { return dispatch(Event::fromJson(event)); }
  // The current screen, without changing anything.
  Json screen() const;
  long revision() const { return rev_; }
  bool started() const { return started_; }

  // Called from a worker thread when background work finished; the owner of
  // the session then sends a "refresh" (the renderer's push channel).
  void setPushHandler(std::function<void()> push) { push_ = std::move(push); }
  // Blocks until no background work is running, then applies the results.
  void waitForWorkers();


  // AppContext
  RecordStore& store() override { return store_; }
  const TimeContext& time() const override { return time_; }
  WorkingCopies& copies() override;
  const Json& structure() const override { return structure_; }
  void notice(std::string_view text) override;
  void refusal(std::string_view text) override;
  void openModule(std::string_view id, const Json& intent = Json()) override;
  bool hasModule(std::string_view id) const override;
  void openStructureDialog() override { structureDialog_.open(); }
  void confirm(std::string_view text, std::string_view action, Json args = Json::object()) override;
  void message(std::string_view text, std::string_view title = {}) override;
  void effect(Json effect) override { effects_.push_back(std::move(effect)); }
  void runInBackground(std::function<Json()> work, std::function<void(const Json&)> done) override;
  HostAccess* host() override { return host_; }
  DerivedStates& derived() override { return derived_; }
  bool rendererHolds(std::string_view key) const override;
  void restartFromStore() override;
  // The window gives its host commands; the loopback server gives none.
  void setHost(HostAccess* host) { host_ = host; }
  Updates* updates() override { return &updates_; }
  Json& runMemory(std::string_view module) override;
  void wake() override {
    if (push_) push_();
  }
  // Before the host goes away: update transfers stop, their threads end.
  void stopUpdates() { updates_.stop(); }

  const std::string& currentModule() const { return current_; }

  // The first screen the last run left (before the first event): when it is
  // of today, the start shows it at once and reads the registers in the
  // background; the first use of the registers waits for them.
  void offerStartSnapshot(shell::StartSnapshot snapshot) { snapshot_ = std::move(snapshot); }
  // The first screen the next start may show: the dashboard as it is now.
  // A module was opened while the registers are read after a start from the
  // snapshot: its page comes once they are (the renderer is told to ask again).
  bool waitingForRegisters() const { return !pendingModule_.empty(); }
  void awaitRegisters() {
    if (loading_.valid()) loading_.wait();
  }
  // Nothing while a journal waits for its replay (the next start must see it).
  std::optional<shell::StartSnapshot> startSnapshot();
  // Run on the reading thread before it reads the registers (tests hold it there).
  static std::function<void()>& beforeReadingRegisters();
  // Alerts that are not "Information" (the navigation badge); filled by the alert engine.
  static std::function<int(AppContext&)>& alertCounter();

 private:
  void start();
  void applyFinishedWork();
  Json shellView() const;
  static Json splash();
  static Json waitingPage(std::string_view module);

  RecordStore& store_;
  TimeContext time_;
  WorkingCopies copies_;
  // The registers being read in the background after a start from a snapshot.
  std::future<WorkingCopies> loading_;
  std::optional<shell::StartSnapshot> snapshot_;
  bool fromSnapshot_ = false;  // the first screen is the snapshot's until the registers are read
  // A module opened while they are read: it is made as soon as they are, and
  // the navigation does not wait for them.
  std::string pendingModule_;
  bool stillLoading() const;
  void openWhenLoaded(const std::string& module);
  void finishLoading();
  DerivedStates derived_;
  Json structure_;
  std::string current_ = "dashboard";
  std::unique_ptr<Page> page_;
  std::map<std::string, Json, std::less<>> runMemory_;  // by module, for the whole run
  shell::StructureDialog structureDialog_;
  shell::HelpGuide guide_;
  Json notice_;  // {text, seq} or null
  long noticeSeq_ = 0;
  std::vector<Json> effects_;
  std::vector<std::string> held_;  // of the event being answered
  long rev_ = 0;
  bool started_ = false;
  bool restartPending_ = false;
  int alertCount_ = 0;

  struct Finished {
    Json result;
    std::function<void(const Json&)> done;
    std::thread::id worker;
  };
  std::mutex workMutex_;
  std::deque<Finished> finished_;
  std::vector<std::thread> workers_;
  std::function<void()> push_;
  HostAccess* host_ = nullptr;
  shell::UpdateCenter updates_{*this};
};

}  // namespace norvel
