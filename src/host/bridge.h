// The bridge between the page in the window and the process: the page sends
// {"id", "name", "args"}; "dispatch" goes to the session (docs/view-protocol.md),
// the other names to the host commands. The answer is {"id", "ok", "value"}
// or {"id", "ok": false, "error"} with the French text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/host_commands.h"
#include "view/session.h"

namespace norvel::host {

// The app's own origin: the embedded assets are served there and nowhere else.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "norvel";
inline constexpr std::string_view kAppOrigin = "app://norvel";
inline constexpr std::string_view kStartUrl = "app://norvel/index.html";

// True for an address of the app's own origin (app://norvel/…).
bool isAppAddress(std::string_view uri);

class Bridge {
 public:
  Bridge(Session& session, HostCommands& commands) : session_(session), commands_(commands) {}

  // One message of the page, as text; the answer, as text.
  std::string handle(std::string_view message);
  CommandResult call(std::string_view name, const Json& args);

  Session& session() { return session_; }

 private:
  Session& session_;
  HostCommands& commands_;
};

}  // namespace norvel::host
