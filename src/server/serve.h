// Running the loopback server as the program's front door: stop signals and
// the user's browser.
#pragma once

#include <string>

#include "server/loopback_server.h"

namespace norvel::server {

// Keeps SIGINT and SIGTERM for serveUntilSignalled(); call before any thread starts.
void blockStopSignals();

// Serves until SIGINT or SIGTERM (a second one ends the process at once).
void serveUntilSignalled(LoopbackServer& server);

enum class BrowserLaunch { Launched, NoDisplay, Failed };
// Opens url with xdg-open when a graphical session is there.
BrowserLaunch openInBrowser(const std::string& url);

}  // namespace norvel::server
