/*
 * Turns the renderer's JSON into an Event, measures typed text before a page takes it, and splits
 * action ids into owner and verb.
 */
#include "view/event.h"

#include "core/typed_text.h"

namespace norvel {

Event Event::fromJson(const Json& j) {
  Event e;
  e.action = std::string(j.str("action"));
  // Anything but an object leaves the member's empty object in place, so lookups by key still have
  // an object to read.
  if (j["args"].isObject()) e.args = j["args"];
  if (j["values"].isObject()) e.values = j["values"];
  // A renderer holds a few such keys; anything else is ignored.
  for (const Json& k : j["held"].items())
    if (k.isString() && k.asString().size() <= 200 && e.held.size() < 16) e.held.emplace_back(k.asString());
  return e;
}

std::string Event::oversizedTyping() const {
  if (!args["value"].isString()) return {};
  const std::string error = typed::lengthError(args.str("value"), typed::kTextMaxLength);
  return error.empty() ? error : "Saisie refusée. " + error;
}

std::string_view actionOwner(std::string_view action) {
  const auto dot = action.find('.');
  return dot == std::string_view::npos ? action : action.substr(0, dot);
}

// The first dot splits: "a.b.c" gives the verb "b.c", and "save" alone gives an empty verb.
std::string_view actionVerb(std::string_view action) {
  const auto dot = action.find('.');
  return dot == std::string_view::npos ? std::string_view() : action.substr(dot + 1);
}

}  // namespace norvel
