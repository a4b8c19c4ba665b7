// The bridge between the page in the window and the process: the page sends
// {"id", "name", "args"}; "dispatch" goes to the session (docs/view-protocol.md),
// the other names to the host commands. The answer is {"id", "ok", "value"}
// or {"id", "ok": false, "error"} with the French text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_commands.h"
#include "shell/session.h"

namespace norvel::host {

// The app's own origin: the embedded assets are served there and nowhere else.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "norvel";
inline constexpr std::string_view kAppOrigin = "app://norvel";
inline constexpr std::string_view kStartUrl = "app://norvel/index.html";

// True for an address of the app's own origin (app://norvel/…).
bool isAppAddress(std::string_view uri);

// Effects the window carries out natively rather than the page: a file
// chooser opened by the host ("pickFile"), "Enregistrer sous…" ("saveFile").
bool isHostEffect(const Json& effect);
// Moves the host's effects out of a dispatch reply ({rev, screen, effects}) into taken.
void takeHostEffects(Json& reply, std::vector<Json>& taken);

class Bridge {
 public:
  Bridge(Session& session, HostCommands& commands) : session_(session), commands_(commands) {}

  // One message of the page, as text; the answer, as text. With hostEffects,
  // the effects that the desktop host carries out itself (isHostEffect) are
  // taken out of a dispatch's reply and given there, in order.
  std::string handle(std::string_view message, std::vector<Json>* hostEffects = nullptr);
  CommandResult call(std::string_view name, const Json& args);

  Session& session() { return session_; }
  HostCommands& commands() { return commands_; }

 private:
  Session& session_;
  HostCommands& commands_;
};

}  // namespace norvel::host
