// "Votre structure": the fields edit the structure the shell shows, so the
// sidebar and the top bar follow the typing; only "Enregistrer" writes.
#pragma once

#include <string>
#include <string_view>

#include "view/app_context.h"
#include "view/event.h"

namespace norvel::shell {

class StructureDialog {
 public:
  bool isOpen() const { return open_; }
  void open() {
    open_ = true;
    error_.clear();
  }
  // structure is the shell's displayed structure, edited in place.
  Json render(const Json& structure) const;
  void handle(std::string_view verb, const Event& event, Json& structure, AppContext& app);

 private:
  bool open_ = false;
  std::string error_;
};

}  // namespace norvel::shell
