// A module's page: it draws itself and answers the actions it carries.
#pragma once

#include <memory>
#include <string_view>

#include "core/json.h"
#include "view/app_context.h"
#include "view/event.h"

namespace norvel {

class Page {
 public:
  virtual ~Page() = default;
  // Called once when the module becomes current; intent may ask for a form.
  virtual void start(const Json& intent) {}
  virtual Json render() = 0;
  // The open dialog, or null.
  virtual Json dialog() { return Json(); }
  // verb is the action id without the module prefix ("save" for "maraichers.save").
  virtual void handle(std::string_view verb, const Event& event) {}
};

}  // namespace norvel
