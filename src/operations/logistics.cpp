/*
 * Holds the rules for one delivery apart from page and store: which stored elements count as
 * deliveries, how a record becomes form values and back, and how it reads in a table. One list of
 * field names drives the test, the form and the record, so a name added there is at once required
 * of every stored element.
 */
#include "operations/logistics.h"

#include "core/french.h"
#include "operations/stored_list.h"

namespace norvel::logistics {

namespace {

constexpr std::string_view kTexts[] = {"date",        "reference",    "produit", "quantite",    "origine",
                                       "destination", "transporteur", "statut",  "observations"};

}  // namespace

// One field missing or not a string, even observations, is enough to hide the element, and the
// status must match exactly, accents and case included.
bool shown(const Json& e) {
  if (!e.isObject() || !e["id"].isString()) return false;
  for (auto f : kTexts)
    if (!e[f].isString()) return false;
  const std::string_view s = e.str("statut");
  for (auto v : kStatuses)
    if (s == v) return true;
  return false;
}

Json emptyForm(std::string today) {
  Json form = operations::textFieldsOf(Json(), kTexts);
  form.set("date", std::move(today));
  form.set("statut", "Planifiée");
  return form;
}

Json formOf(const Json& d) {
  return operations::textFieldsOf(d, kTexts);
}

std::optional<std::string> check(const Json& form) {
  if (form.str("date").empty() || french::trim(form.str("reference")).empty() ||
      french::trim(form.str("produit")).empty() || french::trim(form.str("destination")).empty())
    return "Veuillez renseigner la date, la référence, le produit et la destination.";
  return std::nullopt;
}

// Trimming happens here because check() only tests trimmed copies: a reference typed as " BL-7 "
// is stored as "BL-7".
Json record(const Json& form, std::string id) {
  Json r = Json::object();
  for (auto f : kTexts) r.set(f, french::trim(form.str(f)));
  r.set("id", std::move(id));
  return r;
}

std::string productCell(const Json& d) {
  std::string s(d.str("produit"));
  if (!d.str("quantite").empty()) s += " · " + std::string(d.str("quantite"));
  return s;
}

std::string routeCell(const Json& d) {
  const std::string_view origin = d.str("origine");
  return std::string(origin.empty() ? "—" : origin) + " → " + std::string(d.str("destination"));
}

// "Annulée" takes the last return; shown() rules out any status beyond the four.
std::string_view statusStyle(std::string_view s) {
  if (s == "Planifiée") return "warning";
  if (s == "En cours") return "info";
  if (s == "Livrée") return "active";
  return "urgent";
}

// Cancelled deliveries count in the total alone: with 5 shown and 1 "Annulée", the other three
// figures add up to 4.
Figures figuresOf(const Json& stored) {
  Figures f;
  for (const Json& e : stored.items()) {
    if (!shown(e)) continue;
    ++f.total;
    const std::string_view s = e.str("statut");
    if (s == "Planifiée") ++f.planned;
    else if (s == "En cours") ++f.underway;
    else if (s == "Livrée") ++f.delivered;
  }
  return f;
}

}  // namespace norvel::logistics
