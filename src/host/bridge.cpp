/*
 * Answers the page's JSON messages, one text in and one text out. handle parses and checks the
 * message, call routes it by name, and the reply carries the id back so that the page can find the
 * promise waiting for it.
 */
#include "host/bridge.h"

#include <exception>
#include <iostream>

namespace norvel::host {

bool isAppAddress(std::string_view uri) {
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) && uri[kAppOrigin.size()] == '/';
}

CommandResult Bridge::call(std::string_view name, const Json& args) {
  if (name == "dispatch") {
    if (!args.isObject()) return CommandResult::failure("Événement invalide : un objet JSON est attendu.");
    try {
      return CommandResult::success(session_.dispatch(args));
    } catch (const std::exception& e) {
      std::cerr << "norvel-maraichage : erreur pendant le traitement d’un événement : " << e.what() << "\n";
      return CommandResult::failure("Erreur interne de NORVEL Maraîchage Pro pendant le traitement de l’action.");
    }
  }
  return commands_.invoke(name, args);
}

std::string Bridge::handle(std::string_view message) {
  std::string parseError;
  auto parsed = Json::parse(message, &parseError);
  // Keeps its default value when the message is refused before its id is read.
  Json id;
  CommandResult result;
  if (!parsed || !parsed->isObject() || !(*parsed)["name"].isString()) {
    result = CommandResult::failure("Message du pont invalide.");
  } else {
    id = (*parsed)["id"];
    result = call((*parsed).str("name"), (*parsed)["args"]);
  }
  Json reply = Json::object({{"id", id}, {"ok", result.ok}});
  if (result.ok)
    reply.set("value", result.value);
  else
    reply.set("error", result.error);
  return reply.stringify();
}

}  // namespace norvel::host
