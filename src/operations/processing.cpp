/*
 * Holds the rules for one processing lot: which stored elements count as lots, how typed
 * quantities are read, and how a lot passes between record, form and table cell. Quantities stay
 * text in the form and the record; quantity() turns them into numbers when the check or the yield
 * needs them. The check and the yield therefore agree on what a valid number is.
 */
#include "operations/processing.h"

#include <cmath>

#include "core/french.h"
#include "operations/stored_list.h"
#include "core/numbers.h"
#include "core/utf.h"

namespace norvel::processing {

namespace {

constexpr std::string_view kFields[] = {"date",           "reference", "matiere", "produitFini",
                                        "quantiteEntree", "quantiteSortie", "unite", "atelier",
                                        "responsable",    "statut",    "observations"};

// The web's white space (\s): what trim removes, wherever it stands.
bool isSpace(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

}  // namespace

// Quantities, unit, workshop, person in charge and observations are not tested, so a lot lacking
// them is still listed and counted.
bool shown(const Json& e) {
  if (!e.isObject()) return false;
  for (auto f : {"id", "reference", "matiere", "produitFini", "statut", "date"})
    if (!e[f].isString()) return false;
  return true;
}

// For example "1 250,5" becomes "1250.5" and gives 1250.5. In "1,250,5" the second comma remains,
// so the text is no number and the result is empty.
std::optional<double> quantity(std::string_view typed) {
  std::string compact;
  for (std::size_t i = 0; i < typed.size();) {
    const std::size_t start = i;
    // Moves i past the whole character, so one of several bytes is kept or dropped in one piece.
    const char32_t c = utf::next(typed, i);
    if (!isSpace(c)) compact.append(typed.substr(start, i - start));
  }
  if (const auto comma = compact.find(','); comma != std::string::npos) compact[comma] = '.';
  return numbers::finiteNumber(Json(compact));
}

// An input of 200 and an output of 50 give "25 %". A blank input reads as 0 and gives the dash,
// which also avoids dividing by zero; a blank output against 200 gives "0 %".
std::string yieldText(std::string_view input, std::string_view output) {
  const auto in = quantity(input), out = quantity(output);
  if (!in || !out || *in <= 0 || *out < 0) return "—";
  return french::number(*out / *in * 100, 2) + " %";
}

Json emptyForm(std::string today) {
  Json form = operations::textFieldsOf(Json(), kFields);
  form.set("date", std::move(today));
  form.set("unite", "kg");
  form.set("statut", "Planifiée");
  return form;
}

Json formOf(const Json& lot) {
  return operations::textFieldsOf(lot, kFields);
}

std::optional<std::string> check(const Json& form) {
  if (form.str("date").empty() || french::trim(form.str("reference")).empty() ||
      french::trim(form.str("matiere")).empty() || french::trim(form.str("produitFini")).empty())
    return "Renseignez la date, la référence, la matière première et le produit fini.";
  // Quantities are optional and 0 is accepted; "-3" or "abc" returns the message of the first
  // field at fault.
  for (auto [field, message] : {std::pair{"quantiteEntree", "La quantité entrante doit être un nombre positif ou nul."},
                                std::pair{"quantiteSortie", "La quantité sortante doit être un nombre positif ou nul."}}) {
    const std::string_view typed = form.str(field);
    if (typed.empty()) continue;
    const auto q = quantity(typed);
    if (!q || *q < 0) return std::string(message);
  }
  return std::nullopt;
}

// Nothing is trimmed, although check() ignores outer spaces in the required texts: a quantity
// typed as "12,5" is stored with its comma and reopens in the form unchanged.
Json record(const Json& form, std::string id) {
  Json r = Json::object();
  for (auto f : kFields) r.set(f, form.str(f));
  r.set("id", std::move(id));
  return r;
}

std::string quantitiesCell(const Json& lot) {
  const std::string_view in = lot.str("quantiteEntree"), out = lot.str("quantiteSortie");
  return std::string(in.empty() ? "—" : in) + " / " + std::string(out.empty() ? "—" : out) + " " +
         std::string(lot.str("unite"));
}

// A lot whose status is none of the three tested, such as "Annulée", adds to the total only, so
// the other figures may sum to less.
Figures figuresOf(const Json& stored) {
  Figures f;
  for (const Json& e : stored.items()) {
    if (!shown(e)) continue;
    ++f.total;
    const std::string_view s = e.str("statut");
    if (s == "Planifiée") ++f.planned;
    else if (s == "En cours") ++f.underway;
    else if (s == "Terminée") ++f.done;
  }
  return f;
}

}  // namespace norvel::processing
