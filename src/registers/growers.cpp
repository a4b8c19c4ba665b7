/*
 * Builds, names, searches and counts grower records. newForm() and formOf() prepare the values of
 * the form, and create() turns a filled form into a record with its id, code and creation time.
 * Forms and records are filled from one list of field names, which keeps them in step; the
 * functions return new values and leave the lists they receive unchanged.
 */
#include "registers/growers.h"

#include <set>

#include "core/codes.h"
#include "core/french.h"
#include "core/records.h"
#include "core/utf.h"

namespace norvel::growers {

namespace {

// The form's fields in the record's order.
constexpr std::string_view kFields[] = {"nom",    "prenom",  "sexe",    "categorieAge",     "telephone",
                                        "region", "commune", "village", "especePrincipale", "statut"};

// Takes a whole code point rather than a byte, so "Émile" gives "É" and not half of its two-byte
// UTF-8 form.
std::string firstLetter(std::string_view text) {
  if (text.empty()) return {};
  std::size_t i = 0;
  std::string out;
  utf::appendCodePoint(out, utf::next(text, i));
  return out;
}

}  // namespace

// Built once and shared by reference. newForm() preselects "Tomate", so renaming that entry means
// changing the default there too.
const std::vector<std::string_view>& mainVegetables() {
  static const std::vector<std::string_view> list = {"Tomate",
                                                     "Oignon",
                                                     "Chou",
                                                     "Laitue",
                                                     "Piment / poivron",
                                                     "Aubergine",
                                                     "Gombo",
                                                     "Carotte",
                                                     "Pomme de terre",
                                                     "Légumes-feuilles",
                                                     "Cucurbitacées (pastèque, concombre)",
                                                     "Plusieurs légumes",
                                                     "Autre"};
  return list;
}

// The region and commune start from the structure's own, to save typing for growers nearby.
Json newForm(const Json& structure) {
  return Json::object({{"nom", ""},
                       {"prenom", ""},
                       {"sexe", "Homme"},
                       {"categorieAge", ""},
                       {"telephone", ""},
                       {"region", structure.str("region")},
                       {"commune", structure.str("commune")},
                       {"village", ""},
                       {"especePrincipale", "Tomate"},
                       {"statut", "Actif"}});
}

// Copies the listed fields alone, so the id, code and creation time do not enter the form.
Json formOf(const Json& grower) {
  Json form = Json::object();
  for (auto f : kFields) form.set(f, grower.str(f));
  return form;
}

// Other values in the form are ignored, because the listed fields are the only ones read. The id
// and time come from the caller; the code is worked out from the existing growers, so the list
// passed must be the current one.
Json create(const Json& form, const Json& growers, std::string id, std::string createdAt) {
  Json record = Json::object();
  for (auto f : kFields) record.set(f, form.str(f));
  record.set("id", std::move(id));
  record.set("code", codes::nextCode(growers, "MAR", codes::CodeNumber::AllDigits));
  record.set("createdAt", std::move(createdAt));
  return record;
}

std::string fullName(const Json& g) {
  std::string s(g.str("prenom"));
  s += ' ';
  s += g.str("nom");
  return s;
}

// An id that matches no grower gives the fixed label instead of an empty name.
std::string nameOf(const Json& growers, std::string_view id) {
  const Json* g = records::findById(growers, id);
  return g ? fullName(*g) : std::string("Non rattaché");
}

// An empty first or last name adds nothing, so the result can be one letter or none.
std::string initials(const Json& g) { return firstLetter(g.str("prenom")) + firstLetter(g.str("nom")); }

bool matches(const Json& g, std::string_view query) {
  return french::searchMatch(query,
                             {g.str("code"), g.str("nom"), g.str("prenom"), g.str("telephone"), g.str("region"),
                              g.str("commune"), g.str("village"), g.str("especePrincipale")},
                             /*keepEmpty=*/true);
}

Figures figuresOf(const Json& growers) {
  Figures f;
  std::set<std::string_view> regions;
  for (const Json& g : growers.items()) {
    ++f.total;
    if (g.str("statut") == "Actif") ++f.active;
    if (g.str("sexe") == "Femme") ++f.women;
    // Trimmed before it enters the set, so "Nord" and "Nord " count as one region; a blank region
    // is not counted. Differences in capitals still make separate regions.
    const std::string_view region = french::trim(g.str("region"));
    if (!region.empty()) regions.insert(region);
  }
  f.regions = regions.size();
  return f;
}

}  // namespace norvel::growers
