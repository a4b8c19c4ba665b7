/*
 * Works on Json values only: nothing here reads the store or the screen, the caller passes records
 * in and saves what comes back. A form starts from emptyForm or formOf, is tested by check against
 * the whole list, and becomes a record through created or edited. Neither of those two calls
 * check, so the caller must run it first.
 */
#include "reports/users.h"

#include "core/french.h"

namespace norvel::users {

namespace {

std::string trimmedField(const Json& form, std::string_view name) {
  return std::string(french::trim(form.str(name)));
}

}  // namespace

Json emptyForm() {
  Json form = Json::object();
  for (auto f : kFormFields) form.set(f, "");
  form.set("role", kDefaultRole);
  return form;
}

Json formOf(const Json& user) {
  Json form = Json::object();
  for (auto f : kFormFields) form.set(f, user.str(f));
  return form;
}

std::optional<std::string> check(const Json& form, const Json& list, std::optional<std::size_t> self) {
  const std::string login = trimmedField(form, "identifiant");
  // Tested on the trimmed text, so a nom made of three spaces counts as empty.
  if (trimmedField(form, "nom").empty() || trimmedField(form, "prenom").empty() || login.empty())
    return "Nom, prénom et identifiant sont obligatoires.";
  const std::string wanted = french::lower(login);
  const auto items = list.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // self indexes this same list; without the skip, saving a user whose login did not change
    // would collide with its own record.
    if (self && *self == i) continue;
    const Json& other = items[i];
    // Stored logins are compared as they are: a login saved elsewhere with
    // spaces around it still names the same person.
    if (other.isObject() && other["identifiant"].isString() &&
        french::lower(french::trim(other.str("identifiant"))) == wanted)
      return "Cet identifiant existe déjà.";
  }
  return std::nullopt;
}

namespace {

void setFormFields(Json& record, const Json& form) {
  record.set("nom", trimmedField(form, "nom"));
  record.set("prenom", trimmedField(form, "prenom"));
  record.set("identifiant", trimmedField(form, "identifiant"));
  record.set("fonction", form.str("fonction"));
  record.set("structure", form.str("structure"));
  // An empty role falls back to the default, so no record is written without one.
  record.set("role", form.str("role").empty() ? kDefaultRole : form.str("role"));
}

}  // namespace

Json created(const Json& form, std::string id, std::string createdAt) {
  Json record = Json::object();
  setFormFields(record, form);
  record.set("id", std::move(id));
  record.set("statut", kActive);
  record.set("createdAt", std::move(createdAt));
  return record;
}

Json edited(const Json& stored, const Json& form) {
  // Starts from a copy so that fields the form does not know survive.
  Json record = stored.isObject() ? stored : Json::object();
  setFormFields(record, form);
  return record;
}

Json withStatus(const Json& stored, std::string_view status) {
  Json record = stored;
  record.set("statut", status);
  return record;
}

bool matches(const Json& user, std::string_view search, std::string_view status) {
  if (status != "Tous" && user.str("statut") != status) return false;
  if (search.empty()) return true;
  // Every field joined, empty ones included, then lower-cased the French way.
  std::string text;
  bool first = true;
  for (auto f : {"nom", "prenom", "identifiant", "fonction", "structure", "role"}) {
    if (!first) text += ' ';
    first = false;
    text += user.str(f);
  }
  // One search may span neighbouring fields: "diop awa" finds nom "Diop" with prenom "Awa".
  return french::lower(text).find(french::lower(search)) != std::string::npos;
}

Figures figuresOf(const Json& list) {
  Figures f;
  for (const Json& u : list.items()) {
    if (!u.isObject()) continue;
    ++f.total;
    if (u.str("statut") == kActive) ++f.active;
    if (u.str("role") == "Administrateur") ++f.admins;
  }
  return f;
}

}  // namespace norvel::users
