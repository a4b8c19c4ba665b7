/*
 * Runs an application session inside the test process, with the clock fixed at noon of a chosen
 * day. open() stacks a store, a session on it and a driver on the session, for the constructor and
 * for restart() alike. run() and refused() pass steps to the driver, and text() and lastReply()
 * show the reply kept last.
 */
#include "support/scenario.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/data_dir.h"
#include "view/screen_text.h"

namespace norvel::testing {

Scenario::Scenario(std::string dataDir, std::string today, std::string zone)
    : dir_(std::move(dataDir)), today_(std::move(today)), zone_(TimeZone::named(zone)) {
  if (!zone_) ADD_FAILURE() << "unknown zone " << zone;
  const int y = std::stoi(today_.substr(0, 4)), m = std::stoi(today_.substr(5, 2)), d = std::stoi(today_.substr(8, 2));
  // Noon is first counted as if local time were UTC, then the zone's offset is taken off: in
  // Niamey (UTC+1) it becomes 11:00 UTC.
  const std::int64_t noon = daysFromCivil(y, m, d) * 86400000LL + 12 * 3600000LL;
  clock_ = std::make_unique<FixedClock>(noon - zone_->offsetAtLocal(noon));
  open();
}

Scenario::~Scenario() = default;

void Scenario::open() {
  // Torn down from the top, since the driver was given the session and the session the store; the
  // old store goes before its file is opened again.
  driver_.reset();
  session_.reset();
  store_.reset();
  std::string error;
  store_ = RecordStore::open(dir_ + "/" + kStoreFileName, &error);
  if (!store_) throw std::runtime_error(error);
  session_ = std::make_unique<Session>(*store_, TimeContext{clock_.get(), *zone_});
  driver_ = std::make_unique<HeadlessDriver>(*session_, true);
  // The driver is new, so an earlier choice of desktop host has to be applied again.
  if (desktopHost_) driver_->useDesktopHost();
  reply_ = Json();
}

void Scenario::useDesktopHost() {
  desktopHost_ = true;
  driver_->useDesktopHost();
}

void Scenario::restart() { open(); }

// A bad step fails the test but does not stop the later ones; the screen returned is that of the
// last accepted step.
std::string Scenario::run(const std::vector<std::string>& steps) {
  for (const auto& s : steps) {
    auto parsed = Json::parse(s);
    if (!parsed) {
      ADD_FAILURE() << "unreadable step " << s;
      continue;
    }
    std::string error;
    Json reply = driver_->step(*parsed, error);
    if (!error.empty()) {
      ADD_FAILURE() << "step " << s << " refused: " << error;
      continue;
    }
    reply_ = reply;
  }
  return text();
}

// A refusal leaves reply_ alone, so text() still gives the screen from before the step.
std::string Scenario::refused(const std::string& step) {
  std::string error;
  Json reply = driver_->step(*Json::parse(step), error);
  if (error.empty()) {
    ADD_FAILURE() << "step " << step << " was accepted";
    reply_ = reply;
  }
  return error;
}

std::string Scenario::text() const {
  std::string out;
  for (const auto& line : screenLines(reply_["screen"])) out += line + "\n";
  return out;
}

bool hasLine(const std::string& text, std::string_view line) {
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l))
    if (l == line) return true;
  return false;
}

// The result points into the tree, so it must not outlive it.
const Json* findComponent(const Json& tree, std::string_view key, std::string_view value) {
  if (tree.isObject()) {
    if (tree[key].isString() && tree.str(key) == value) return &tree;
    for (const auto& m : tree.members())
      if (const Json* found = findComponent(m.value, key, value)) return found;
  } else if (tree.isArray()) {
    for (const Json& item : tree.items())
      if (const Json* found = findComponent(item, key, value)) return found;
  }
  return nullptr;
}

}  // namespace norvel::testing
