// The headless driver: one JSON step per line in, the screen after each step
// out. Steps are raw events or what a person does, addressed by what they
// see ({"click":"Enregistrer"}, {"fill":{"Nom":"Issa"}}…); see the README.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "core/json.h"
#include "shell/session.h"

namespace norvel {

class HeadlessDriver {
 public:
  HeadlessDriver(Session& session, bool text);
  ~HeadlessDriver();
  // Gives the session the host commands the window would give it, on this
  // process's folders and opener (HOME, NORVEL_OPENER): pages then take
  // their desktop paths instead of the browser fallbacks.
  void useDesktopHost();
  // Runs every step of the input; false when a step failed.
  bool run(std::istream& in, std::ostream& out);
  // One step; its reply, or an error message.
  Json step(const Json& step, std::string& error);

 private:
  Json send(const Json& event);
  Json click(const Json& step, std::string& error);
  Json fill(const Json& fields, bool choose, std::string& error);
  Json answer(bool yes, std::string& error);
  // {"invoke":"save_report_csv","args":{…}}: a host command; {"result":…} or the error.
  Json invoke(const Json& step, std::string& error);
  void print(std::ostream& out, const Json& reply, const std::string& error);

  Session& session_;
  bool text_;
  Json last_;  // last reply
  struct HostSide;
  std::unique_ptr<HostSide> host_;  // made at the first host command
};

}  // namespace norvel
