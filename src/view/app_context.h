// What a page may ask of the application around it. Pages never call each
// other: they meet through the store, the working copies and these services.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"
#include "view/derived_states.h"
#include "view/host_access.h"
#include "view/updates.h"

namespace norvel {

struct WorkingCopies;

class AppContext {
 public:
  virtual ~AppContext() = default;

  virtual RecordStore& store() = 0;
  virtual const TimeContext& time() const = 0;
  virtual WorkingCopies& copies() = 0;
  // The structure as the shell shows it.
  virtual const Json& structure() const = 0;

  // A transient notice: "✓ " followed by the text.
  virtual void notice(std::string_view text) = 0;
  // A transient notice that reports a refusal (bad input, a write the store
  // refused): same text, its own mark and colour, so it never reads as success.
  virtual void refusal(std::string_view text) = 0;
  // Makes a module current; intent tells its page what to open first.
  virtual void openModule(std::string_view id, const Json& intent = Json()) = 0;
  // Whether a module of this id exists (a record may name one that does not).
  virtual bool hasModule(std::string_view id) const = 0;
  virtual void openStructureDialog() = 0;

  // One-shot orders for the renderer (docs/view-protocol.md, Effects).
  virtual void confirm(std::string_view text, std::string_view action, Json args = Json::object()) = 0;
  virtual void message(std::string_view text, std::string_view title = {}) = 0;
  virtual void effect(Json effect) = 0;

  // The desktop host's file commands, or null when there is no desktop host.
  virtual HostAccess* host() = 0;

  // After a restore replaced the store: the structure and the working copies
  // are read again at once, and the next "start" of the renderer (its reload)
  // starts the session again from the dashboard.
  virtual void restartFromStore() {}

  // What a page keeps for the rest of the run (values last used, a dialog's
  // first-use text), filed under its module: a page is made anew at each
  // change of module, this object is not. Empty at the first use.
  virtual Json& runMemory(std::string_view module) = 0;

  // The application updates (the banner and the settings block share it).
  virtual Updates* updates() { return nullptr; }
  // From any thread: the renderer is told to ask for the screen again
  // (progress of work still running).
  virtual void wake() {}

  // Whether the renderer that sent the event being answered still holds the
  // data filed under key (so the reply can name it without sending it).
  virtual bool rendererHolds(std::string_view key) const {
    (void)key;
    return false;
  }

  // What subsystems derive from the registers, kept up to date from what changed.
  virtual DerivedStates& derived() = 0;

  // Runs work off the interface thread; done runs back on it afterwards.
  virtual void runInBackground(std::function<Json()> work, std::function<void(const Json&)> done) = 0;
};

}  // namespace norvel
