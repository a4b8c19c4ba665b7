#include "shell/session.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/french.h"
#include "crops/alert_state.h"
#include "crops/alerts.h"
#include "crops/kept_cycle_records.h"

#include "core/dates.h"
#include "core/store_keys.h"
#include "shell/dashboard_page.h"
#include "shell/modules.h"
#include "shell/page_registry.h"
#include "shell/structure.h"
#include "shell/working_copies.h"
#include "view/start_steps.h"
#include "view/ui.h"

namespace norvel {

namespace {
constexpr std::string_view kVersionLabel = "v1.0.4";
constexpr int kBackgroundNice = 10;
}

Session::Session(RecordStore& store, TimeContext time)
    : store_(store), time_(std::move(time)), structure_(shell::defaultStructure()) {}

Session::~Session() {
  updates_.stop();
  for (auto& t : workers_)
    if (t.joinable()) t.join();
}

std::function<int(AppContext&)>& Session::alertCounter() {
  static std::function<int(AppContext&)> counter = [](AppContext& app) {
    return static_cast<int>(alerts::priorityCountFor(app));
  };
  return counter;
}

std::function<void()>& Session::beforeReadingRegisters() {
  static std::function<void()> hook;
  return hook;
}

void Session::start() {
  structure_ = shell::readStructure(store_);
  finishLoading();
  if (snapshot_ && snapshot_->day == dates::today(time_)) {
    fromSnapshot_ = true;
    RecordStore* store = &store_;
    const std::string today = dates::today(time_);
    loading_ = std::async(std::launch::async, [this, store, today, hold = beforeReadingRegisters()] {
      // Behind the first screen's painting when processors are short (Linux: this thread only).
      ::setpriority(PRIO_PROCESS, 0, kBackgroundNice);
      if (hold) hold();
      WorkingCopies loaded;
      loadAllCopies(*store, loaded);
      // What the first pages need from them, made here rather than at the first click.
      derived_.get<alerts::AlertState>().priorityCount(alerts::sourcesOf(loaded, *store), today, time_);
      derived_.get<crops::KeptCycleRecords>().of(loaded.protection, loaded.observations, loaded.production);
      wake();  // the renderer asks again: the page then comes from the registers
      return loaded;
    });
  } else {
    snapshot_.reset();
    loadAllCopies(store_, copies_);
  }
  current_.clear();
  openModule(shell::kHome);
  started_ = true;
  for (auto& step : afterStartSteps()) step(*this);
  updates_.started();
}

bool Session::stillLoading() const {
  return loading_.valid() && loading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

void Session::openWhenLoaded(const std::string& module) {
  current_ = module;
  pendingModule_ = module;
  page_.reset();
}

void Session::finishLoading() {
  if (!loading_.valid()) return;
  copies_ = loading_.get();
  fromSnapshot_ = false;
  snapshot_.reset();
}

WorkingCopies& Session::copies() {
  finishLoading();
  return copies_;
}

std::optional<shell::StartSnapshot> Session::startSnapshot() {
  finishLoading();
  // A damaged store is told at each start; a journal waits for its replay.
  if (!store_.damage().empty()) return std::nullopt;
  for (std::string_view journal : {keys::productionJournal, keys::journalEncaissement})
    if (store_.has(journal)) return std::nullopt;
  shell::DashboardPage dashboard(*this);
  Json page = dashboard.render();
  const int badge = alertCounter() ? alertCounter()(*this) : 0;
  return shell::StartSnapshot{dates::today(time_), std::move(page), badge};
}

void Session::restartFromStore() {
  finishLoading();
  derived_.clear();
  structure_ = shell::readStructure(store_);
  loadAllCopies(store_, copies_);
  restartPending_ = true;
}

Json Session::dispatch(const Event& e) {
  // Effects left here came from work finished since the last reply (the
  // headless driver's wait): they go out with this one.
  applyFinishedWork();
  updates_.absorb();
  const std::string_view owner = actionOwner(e.action);
  if (e.action == "start") {
    // A page loaded again (reload) must not show the last notice a second time.
    if (started_ && !restartPending_) {
      notice_ = Json();
    } else {
      restartPending_ = false;
      notice_ = Json();
      start();
    }
  } else if (!started_) {
    start();
  }
  if (!pendingModule_.empty() && !stillLoading()) {
    const std::string module = std::exchange(pendingModule_, {});
    current_.clear();  // the copies are the ones just read
    openModule(module);
  }
  if (e.action == "start" || e.action == "refresh") {
    // nothing else to do: the reply carries the current screen
  } else if (const std::string oversized = e.oversizedTyping(); !oversized.empty()) {
    refusal(oversized);  // no page sees it
  } else if (e.action == "help") {
    guide_.open();
  } else if (owner == "aide") {
    guide_.handle(actionVerb(e.action), e, *this);
  } else if (e.action == "nav.open") {
    const std::string_view id = e.arg("id");
    if (fromSnapshot_ && stillLoading())
      openWhenLoaded(std::string(shell::findModule(id) ? id : shell::kHome));
    else
      openModule(id);
  } else if (owner == "miseAJour") {
    updates_.handle(actionVerb(e.action), e);
  } else if (owner == "structure") {
    structureDialog_.handle(actionVerb(e.action), e, structure_, *this);
  } else if (owner == current_ && page_) {
    page_->handle(actionVerb(e.action), e);
  }
  ++rev_;
  Json reply = Json::object();
  reply.set("rev", rev_);
  held_ = e.held;
  reply.set("screen", screen());
  held_.clear();
  reply.set("effects", Json::array(effects_));
  effects_.clear();
  return reply;
}

bool Session::rendererHolds(std::string_view key) const {
  return std::find(held_.begin(), held_.end(), key) != held_.end();
}

bool Session::hasModule(std::string_view id) const { return shell::findModule(id) != nullptr; }

void Session::openModule(std::string_view id, const Json& intent) {
  std::string target(shell::findModule(id) ? id : shell::kHome);
  if (!current_.empty()) reloadSharedCopies(store_, copies());
  current_ = target;
  page_ = shell::makePage(current_, *this);
  if (page_) page_->start(intent);
}

Json& Session::runMemory(std::string_view module) {
  auto found = runMemory_.find(module);
  if (found == runMemory_.end()) found = runMemory_.emplace(std::string(module), Json::object()).first;
  return found->second;
}

void Session::notice(std::string_view text) {
  notice_ = Json::object({{"text", std::string("✓ ") + std::string(text)}, {"seq", ++noticeSeq_}});
}

void Session::refusal(std::string_view text) {
  notice_ = Json::object({{"text", std::string("✕ ") + std::string(text)}, {"seq", ++noticeSeq_}, {"style", "error"}});
}

void Session::confirm(std::string_view text, std::string_view action, Json args) {
  effects_.push_back(Json::object({{"type", "confirm"},
                                   {"caption", "CONFIRMATION"},
                                   {"text", text},
                                   {"yes", "OK"},
                                   {"no", "Annuler"},
                                   {"action", action},
                                   {"args", std::move(args)}}));
}

void Session::message(std::string_view text, std::string_view title) {
  Json m = Json::object({{"type", "message"}, {"caption", "INFORMATION"}, {"text", text}, {"ok", "OK"}});
  if (!title.empty()) m.set("title", title);
  effects_.push_back(std::move(m));
}

void Session::runInBackground(std::function<Json()> work, std::function<void(const Json&)> done) {
  workers_.emplace_back([this, work = std::move(work), done = std::move(done)]() mutable {
    Json result = work();
    {
      std::lock_guard lock(workMutex_);
      finished_.push_back({std::move(result), std::move(done), std::this_thread::get_id()});
    }
    if (push_) push_();
  });
}

void Session::applyFinishedWork() {
  std::deque<Finished> ready;
  {
    std::lock_guard lock(workMutex_);
    ready.swap(finished_);
  }
  // A worker whose work is handed over only has its push left to run: join
  // it now, so a long export done in steps leaves no thread behind.
  for (const auto& f : ready)
    for (auto it = workers_.begin(); it != workers_.end(); ++it)
      if (it->get_id() == f.worker) {
        it->join();
        workers_.erase(it);
        break;
      }
  for (auto& f : ready) f.done(f.result);
}

void Session::waitForWorkers() {
  // Work finished may start more work (a long export goes on in steps).
  do {
    std::vector<std::thread> running;
    running.swap(workers_);
    for (auto& t : running)
      if (t.joinable()) t.join();
    applyFinishedWork();
  } while (!workers_.empty());
}

namespace {

// Above every page while the store is damaged: what is wrong, and the way out.
Json damageBanner(std::string_view damage) {
  Json b = ui::banner({}, "error");
  b.remove("text");
  b.set("children",
        Json::array({ui::text("⚠️ Données locales endommagées : " + std::string(damage) + "."),
                     ui::text("Aucune modification n'est enregistrée et le fichier endommagé est conservé tel quel. "
                              "Restaurez la dernière sauvegarde : le fichier endommagé est mis de côté, jamais "
                              "écrasé."),
                     ui::button("♻️ Restaurer la dernière sauvegarde…", "nav.open",
                                Json::object({{"id", "parametres"}}), {.style = "primary"})}));
  return b;
}

}  // namespace

Json Session::shellView() const {
  const std::string storeDamage = const_cast<Session*>(this)->store_.damage();
  const std::string_view nom = structure_.str("nom");
  const std::string_view responsable = structure_.str("responsable");
  Json items = Json::array();
  for (const auto& m : shell::modules()) {
    Json item = Json::object({{"id", m.id},
                              {"icon", m.icon},
                              {"label", m.label},
                              {"description", m.description},
                              {"current", m.id == current_},
                              {"action", "nav.open"},
                              {"args", Json::object({{"id", m.id}})}});
    if (m.id == "alertes" && alertCount_ > 0) {
      const std::string n = french::number(static_cast<double>(alertCount_), 0);
      item.set("badge", Json::object({{"text", n}, {"label", n + " alerte(s) à suivre"}}));
    }
    items.push_back(std::move(item));
  }
  return Json::object({
      {"brand", Json::object({{"logo", "/logo-norvel.png"}, {"name", "NORVEL"}, {"subtitle", "MARAÎCHAGE PRO"}})},
      {"workspace", Json::object({{"caption", "Structure active"}, {"name", nom.empty() ? "À configurer" : nom}})},
      {"nav", Json::object({{"label", "Modules NORVEL Maraîchage"}, {"items", std::move(items)}})},
      {"footer", kVersionLabel},
      {"topbar", Json::object({{"eyebrow", "APPLICATION DESKTOP PROFESSIONNELLE"},
                               {"title", std::string("Bonjour, ") +
                                             std::string(responsable.empty() ? "Administrateur" : responsable)},
                               {"line", std::string(nom) + " · votre espace NORVEL Maraîchage est prêt."},
                               {"help", Json::object({{"text", "?"}, {"tooltip", "Aide"}, {"action", "help"}})}})},
      {"banner", storeDamage.empty() ? const_cast<Session*>(this)->updates_.banner() : damageBanner(storeDamage)},
  });
}

// A module opened while the registers are read: its title, and that it comes.
Json Session::waitingPage(std::string_view module) {
  const shell::Module* m = shell::findModule(module);
  return ui::stack({ui::header({}, m ? m->label : std::string_view(), m ? m->description : std::string_view()),
                    ui::text("Lecture des registres en cours : la page s’affiche dès qu’ils sont lus.", "muted")});
}

// The renderer draws it from its first paint and removes it on its own timing.
Json Session::splash() {
  return Json::object({{"logo", "/logo-norvel.png"},
                       {"title", "NORVEL Maraîchage Pro"},
                       {"text", "Chargement de la version commerciale…"},
                       {"label", "Chargement de NORVEL Maraîchage Pro"}});
}

Json Session::screen() const {
  auto* self = const_cast<Session*>(this);
  // The alert state follows every register it reads, so the badge is asked at each reply:
  // it costs what changed since the last one.
  // Started from the last run's first screen: it stands until the registers are read.
  const bool loading = fromSnapshot_ && stillLoading();
  const bool kept = loading && current_ == shell::kHome;
  if (loading)
    self->alertCount_ = snapshot_->badge;
  else if (alertCounter())
    self->alertCount_ = alertCounter()(*self);
  Json dialog;
  if (guide_.isOpen())
    dialog = guide_.render();
  else if (structureDialog_.isOpen())
    dialog = structureDialog_.render(structure_);
  else if (page_)
    dialog = page_->dialog();
  return Json::object({{"shell", shellView()},
                       {"page", kept              ? snapshot_->page
                                : loading && !page_ ? waitingPage(current_)
                                : page_             ? page_->render()
                                                    : Json()},
                       {"dialog", dialog},
                       {"notice", notice_},
                       {"splash", splash()}});
}

}  // namespace norvel
