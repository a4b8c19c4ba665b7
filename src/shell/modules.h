// The 31 modules of the navigation, in display order.
#pragma once

#include <span>
#include <string_view>

namespace norvel::shell {

struct Module {
  std::string_view id;
  std::string_view label;
  std::string_view description;
  std::string_view route;
  std::string_view icon;
};

std::span<const Module> modules();
// The module with that id; nullptr when the table has none.
const Module* findModule(std::string_view id);

inline constexpr std::string_view kHome = "dashboard";

}  // namespace norvel::shell
