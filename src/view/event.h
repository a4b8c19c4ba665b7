// What the renderer sends: an action id, its arguments and the form's values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel {

struct Event {
  std::string action;
  Json args = Json::object();
  Json values = Json::object();
  // Keys of large data the renderer still holds from earlier replies (a map's
  // geometry): the reply may name them instead of sending them again.
  std::vector<std::string> held;

  static Event fromJson(const Json& j);
  static Event make(std::string action, Json args = Json::object()) { return Event{std::move(action), std::move(args)}; }

  std::string_view arg(std::string_view key) const { return args.str(key); }
  // The text typed in a field event.
  std::string_view value() const { return args.str("value"); }
  std::string_view name() const { return args.str("name"); }
  // The refusal of a typed value (a field event's value) longer than any
  // field takes; empty when it fits. The form's other values are not looked
  // at: a long text stored before must not block the page that shows it
  // (its form refuses to save it until shortened). Files chosen by the user
  // arrive under other names and are not typed text.
  std::string oversizedTyping() const;
};

// "maraichers.save" → owner "maraichers", verb "save".
std::string_view actionOwner(std::string_view action);
std::string_view actionVerb(std::string_view action);

}  // namespace norvel
