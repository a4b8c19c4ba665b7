/*
 * Carries the page's JSON messages to the session or the host commands and returns each result as
 * JSON. Events go to the session and other names to the commands; file effects can be taken out of
 * an event's reply for the caller to carry out.
 */
#include "host/bridge.h"

#include <exception>
#include <iostream>

namespace norvel::host {

bool isAppAddress(std::string_view uri) {
  // The slash must follow the origin directly, so a longer host name that merely begins with it is
  // refused. The size test keeps the index in range.
  return uri.size() > kAppOrigin.size() && uri.starts_with(kAppOrigin) && uri[kAppOrigin.size()] == '/';
}

CommandResult Bridge::call(std::string_view name, const Json& args) {
  if (name == "dispatch") {
    if (!args.isObject()) return CommandResult::failure("Événement invalide : un objet JSON est attendu.");
    try {
      // An exception becomes a failed result: the detail goes to the error stream, the page gets a
      // general message.
      return CommandResult::success(session_.dispatch(args));
    } catch (const std::exception& e) {
      std::cerr << "norvel-maraichage : erreur pendant le traitement d’un événement : " << e.what() << "\n";
      return CommandResult::failure("Erreur interne de NORVEL Maraîchage Pro pendant le traitement de l’action.");
    }
  }
  return commands_.invoke(name, args);
}

bool isHostEffect(const Json& effect) {
  const std::string_view type = effect.str("type");
  return type == "pickFile" || type == "saveFile";
}

void takeHostEffects(Json& reply, std::vector<Json>& taken) {
  if (!reply.isObject() || !reply["effects"].isArray()) return;
  Json effects = reply["effects"];
  // Goes backwards so an erase does not shift the entries still to be tested.
  for (std::size_t i = effects.size(); i-- > 0;)
    if (isHostEffect(effects[i])) effects.erase(i);
  if (effects.size() == reply["effects"].size()) return;
  // A second, forward pass keeps the taken effects in order: from message, pickFile, saveFile, the
  // reply keeps message and taken gains the other two.
  for (const Json& e : reply["effects"].items())
    if (isHostEffect(e)) taken.push_back(e);
  reply.set("effects", std::move(effects));
}

std::string Bridge::handle(std::string_view message, std::vector<Json>* hostEffects) {
  std::string parseError;
  auto parsed = Json::parse(message, &parseError);
  // Stays null when the message is invalid; otherwise it is returned unchanged so the page can
  // pair the reply with its call.
  Json id;
  CommandResult result;
  if (!parsed || !parsed->isObject() || !(*parsed)["name"].isString()) {
    result = CommandResult::failure("Message du pont invalide.");
  } else {
    id = (*parsed)["id"];
    result = call((*parsed).str("name"), (*parsed)["args"]);
    if (hostEffects && result.ok && (*parsed).str("name") == "dispatch") takeHostEffects(result.value, *hostEffects);
  }
  Json reply = Json::object({{"id", id}, {"ok", result.ok}});
  if (result.ok)
    reply.set("value", result.value);
  else
    reply.set("error", result.error);
  return reply.stringify();
}

}  // namespace norvel::host
