// "Guide de prise en main": the first day with the application, from the
// structure to the first sale, payment, report and backup, each step with
// the module it uses. Opened by the top bar's "?", F1 and the Aide menu.
#pragma once

#include <string_view>
#include <vector>

#include "view/app_context.h"
#include "view/event.h"

namespace norvel::shell {

struct GuideStep {
  std::string_view title;
  std::string_view text;
  std::string_view module;  // the module's id
};
const std::vector<GuideStep>& guideSteps();

class HelpGuide {
 public:
  bool isOpen() const { return open_; }
  void open() { open_ = true; }
  Json render() const;
  // "aide.close", "aide.open" {id}: the module of a step.
  void handle(std::string_view verb, const Event& event, AppContext& app);

 private:
  bool open_ = false;
};

}  // namespace norvel::shell
