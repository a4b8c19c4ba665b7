// The desktop host's file commands as pages reach them. Only the desktop
// window has a host; elsewhere (the loopback server in a browser) the
// application context offers none, and pages take the browser fallbacks
// through the renderer's effects (download, openDocument).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "view/update_service.h"

namespace norvel {

struct HostResult {
  bool ok = false;
  Json value;         // the result when ok (null when the command answers nothing)
  std::string error;  // the French text otherwise

  static HostResult success(Json v) { return {true, std::move(v), {}}; }
  static HostResult failure(std::string text) { return {false, Json(), std::move(text)}; }
};

class HostAccess {
 public:
  virtual ~HostAccess() = default;
  // A host command by name (save_backup, save_report_pdf, open_commercial_document…)
  // with its JSON arguments; its result or its French error text.
  virtual HostResult call(std::string_view name, const Json& args) = 0;
  // The update service, or null when this host has none.
  virtual UpdateService* updates() { return nullptr; }
};

}  // namespace norvel
