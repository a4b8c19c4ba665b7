// A user's session through the headless driver, in-process: steps in the
// driver's own format, the screen read back as text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/record_store.h"
#include "driver/headless.h"
#include "shell/session.h"

namespace norvel::testing {

class Scenario {
 public:
  // A session on the store in dataDir, on a fixed day at noon in the zone.
  explicit Scenario(std::string dataDir, std::string today = "2026-03-10", std::string zone = "Africa/Niamey");
  ~Scenario();

  // Runs the steps (JSON lines); a step the driver refuses fails the test.
  // Returns the text of the last screen.
  std::string run(const std::vector<std::string>& steps);
  // Runs one step that must be refused; returns the driver's message.
  std::string refused(const std::string& step);
  // The last screen as text, one visible text a line.
  std::string text() const;
  const Json& lastReply() const { return reply_; }
  // Pages reach host commands as in the window (on this process's HOME);
  // without it they take the browser fallbacks. Kept across restarts.
  void useDesktopHost();
  // Closes the application and starts it again on the same data.
  void restart();
  RecordStore& store() { return *store_; }
  Session& session() { return *session_; }

 private:
  void open();
  std::string dir_;
  std::string today_;
  std::unique_ptr<FixedClock> clock_;
  std::optional<TimeZone> zone_;
  std::unique_ptr<RecordStore> store_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<HeadlessDriver> driver_;
  Json reply_;
  bool desktopHost_ = false;
};

// True when the text has this exact line.
bool hasLine(const std::string& text, std::string_view line);

// The first component of a screen tree (depth first) whose member key holds
// the text value, or null.
const Json* findComponent(const Json& tree, std::string_view key, std::string_view value);

}  // namespace norvel::testing
