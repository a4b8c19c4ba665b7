/*
 * Turns harvest form values into records, and reads stored records back for the form, the table
 * and the figures. check is the gate for saving: it parses the typed numbers, compares the form
 * with farms, cycles and today's date, and returns either a refusal or the fields that create
 * completes. The reading functions supply a meaning where a record lacks a type, quality or cycle.
 * Nothing here writes to the store, and the only lasting state is the constant choice lists.
 */
#include "registers/harvests.h"

#include <cmath>
#include <limits>
#include <set>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"

namespace norvel::harvests {

namespace {

constexpr std::string_view kInvalid = "Récolte invalide : contrôlez les quantités et le rattachement maraîcher/exploitation";

// A stored text, or empty for a missing value or another kind.
std::string_view textOf(const Json& record, std::string_view field) {
  // The result is a view into the record, which must outlive it.
  const Json& v = record[field];
  return v.isString() ? v.asString() : std::string_view();
}

// A number typed in the form: empty is 0, as Number("") is; anything else
// that is not a number is NaN.
double typed(std::string_view text) {
  // A blank price is therefore accepted as 0, while a blank quantity is refused by check, which
  // wants more than 0.
  if (french::trim(text).empty()) return 0;
  // NaN carries the failure to check, whose isfinite test refuses it: "abc" as a price ends in the
  // kInvalid notice.
  return numbers::parseTypedNumber(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

}  // namespace

const std::vector<std::string_view>& types() {
  static const std::vector<std::string_view> list = {kPass, kLast, kOutside};
  return list;
}

const std::vector<std::string_view>& qualities() {
  static const std::vector<std::string_view> list = {kFirstChoice, "2e choix", kReject};
  return list;
}

const std::vector<std::string_view>& units() {
  static const std::vector<std::string_view> list = {"kg", "tonnes", "caisses", "sacs", "bottes", "unités"};
  return list;
}

std::string_view cycleOf(const Json& h) { return textOf(h, "cultureId"); }

std::string_view typeOf(const Json& h) {
  const std::string_view type = textOf(h, "typeRecolte");
  // A stored type wins as it stands, even one that types() does not list.
  if (!type.empty()) return type;
  return cycleOf(h).empty() ? kOutside : kPass;
}

std::string_view qualityOf(const Json& h) {
  const std::string_view quality = textOf(h, "qualite");
  return quality.empty() ? kFirstChoice : quality;
}

std::string_view firstFarmOf(const Json& farms, std::string_view growerId) {
  // Without this test an empty grower id would match the first farm that has no grower.
  if (growerId.empty()) return {};
  for (const Json& f : farms.items())
    if (f.str("maraicherId") == growerId) return f.str("id");
  return {};
}

Json newForm(const Json& growers, const Json& farms, std::string_view utcDate) {
  const std::string_view grower = growers.size() ? growers[0].str("id") : std::string_view();
  std::string_view farm = firstFarmOf(farms, grower);
  // This fallback can pair the grower with somebody else's farm; check refuses such a pair until
  // one of the two is changed.
  if (farm.empty() && farms.size()) farm = farms[0].str("id");
  // The default quantity "0" does not pass check, so a real one has to be typed. The default price
  // "0" does pass.
  return Json::object({{"maraicherId", grower},
                       {"exploitationId", farm},
                       {"produit", "Tomate"},
                       {"cultureId", ""},
                       {"typeRecolte", kPass},
                       {"qualite", kFirstChoice},
                       {"dateProduction", utcDate},
                       {"quantite", "0"},
                       {"unite", "kg"},
                       {"prixUnitaire", "0"},
                       {"observations", ""}});
}

// Type and quality go through typeOf and qualityOf, so an older record opens with its assumed
// values, and saving the edit then stores them.
Json formOf(const Json& h) {
  return Json::object({{"maraicherId", textOf(h, "maraicherId")},
                       {"exploitationId", textOf(h, "exploitationId")},
                       {"produit", textOf(h, "produit")},
                       {"cultureId", cycleOf(h)},
                       {"typeRecolte", typeOf(h)},
                       {"qualite", qualityOf(h)},
                       {"dateProduction", textOf(h, "dateProduction")},
                       {"quantite", numbers::fieldText(h["quantite"])},
                       {"unite", textOf(h, "unite")},
                       {"prixUnitaire", numbers::fieldText(h["prixUnitaire"])},
                       {"observations", textOf(h, "observations")}});
}

std::vector<std::string> productSuggestions(std::string_view current) {
  std::vector<std::string> out;
  for (auto crop : catalogs::crops()) out.emplace_back(crop);
  // Cutting at " (" makes a new form replace the old one instead of piling up: "Tomate (séché)"
  // gives "Tomate (frais)", not "Tomate (séché) (frais)". Without " (" find returns npos and
  // substr keeps the whole text.
  const std::string_view base = current.substr(0, current.find(" ("));
  if (french::trim(base).empty()) return out;
  for (std::string_view form : {"Frais", "Séché", "Transformé", "Plants", "Autre"})
    out.push_back(std::string(base) + " (" + french::lower(form) + ")");
  return out;
}

std::string preHarvestFlag(std::string_view cycleId, std::string_view date, const Json& protection,
                           const TimeContext& time) {
  if (cycleId.empty()) return {};
  // Without a readable date every treatment counts: the produce stays set aside.
  if (!dates::hasDateForm(date)) return crops::preHarvestEnd(cycleId, protection, date, time);
  // The date is passed twice: as the day looked at, and as the limit that leaves out treatments
  // made after the harvest.
  return crops::preHarvestEnd(cycleId, protection, date, time, date);
}

// The first failing test decides the notice. fields stays unset on a refusal, and cycle is set
// only once every cycle test has passed.
Checked check(const Json& form, const Json* stored, const SaveContext& ctx) {
  Checked out;
  const double quantity = typed(form.str("quantite"));
  const double price = typed(form.str("prixUnitaire"));
  const std::string_view date = form.str("dateProduction");
  const std::string_view grower = form.str("maraicherId");
  const std::string_view farm = form.str("exploitationId");
  // Id and grower must match on the same farm record; a farm that exists but belongs to another
  // grower is refused.
  bool farmOfGrower = false;
  for (const Json& f : ctx.farms.items())
    if (f.str("id") == farm && f.str("maraicherId") == grower) farmOfGrower = true;
  // The isfinite tests are needed besides the comparisons, because NaN <= 0 and NaN < 0 are both
  // false and NaN would slip through.
  if (!std::isfinite(quantity) || quantity <= 0 || !std::isfinite(price) || price < 0 || date.empty() ||
      farm.empty() || grower.empty() || french::trim(form.str("produit")).empty() || !farmOfGrower) {
    out.refusal = kInvalid;
    return out;
  }
  // Dates are compared as text, which gives calendar order as long as both are written year,
  // month, day with leading zeros: "09" sorts before "10". Today itself is accepted.
  if (date > ctx.utcDate) {
    out.refusal = "La date de récolte ne peut pas être dans le futur";
    return out;
  }
  // The two stock locks apply to edits only. They come after the value checks, so an invalid edit
  // of a posted harvest is first told about its values.
  if (stored && ctx.posted) {
    out.refusal = "Modification refusée : récolte déjà entrée en stock";
    return out;
  }
  if (stored && ctx.pending) {
    out.refusal = "Modification refusée : entrée en stock en attente de reprise, redémarrez NORVEL Maraîchage";
    return out;
  }
  // Type and cycle are fixed at creation.
  const std::string type(stored ? typeOf(*stored) : form.str("typeRecolte"));
  // "Hors culture" drops any cycle id left in the form. Otherwise an edit takes the stored cycle,
  // whatever the form holds, and a new harvest takes the form's.
  const std::string cycleId(type == kOutside ? std::string_view() : stored ? cycleOf(*stored) : form.str("cultureId"));
  if (type != kOutside) {
    const Json* cycle = cycleId.empty() ? nullptr : records::findById(ctx.cycles, cycleId);
    // A cycle without a farm accepts any farm. Only a new harvest needs a cycle "En cours", so a
    // last harvest can still be corrected after it has ended its cycle. A harvest on the planting
    // day itself is accepted.
    if (!cycle) out.refusal = "Choisissez la culture récoltée";
    else if (!cycle->str("exploitationId").empty() && cycle->str("exploitationId") != farm)
      out.refusal = "Culture rattachée à une autre exploitation";
    else if (!stored && cycle->str("statut") != "En cours")
      out.refusal = "Cette culture est déjà terminée";
    else if (date < cycle->str("dateMiseEnPlace"))
      out.refusal = "Récolte antérieure à la mise en place de la culture";
    if (!out.ok()) return out;
    // This is a pointer, not a copy, so the caller must read it before the list of cycles changes.
    out.cycle = cycle;
  }
  // Adding 0.0 turns a negative zero into a plain one: a typed "-0" price passes the test price <
  // 0 and would otherwise be stored with its sign.
  out.fields = Json::object({{"maraicherId", grower},
                             {"exploitationId", farm},
                             {"produit", form.str("produit")},
                             {"cultureId", cycleId},
                             {"typeRecolte", type},
                             {"qualite", form.str("qualite")},
                             {"dateProduction", date},
                             {"quantite", quantity + 0.0},
                             {"unite", form.str("unite")},
                             {"prixUnitaire", price + 0.0},
                             {"observations", form.str("observations")}});
  return out;
}

Json create(const Json& fields, const Json& harvests, std::string id, std::string createdAt) {
  Json record = fields;
  record.set("id", std::move(id));
  // The code is worked out from the list as passed, so that list has to be the current one.
  record.set("code", codes::nextCode(harvests, "REC", codes::CodeNumber::AllDigits));
  record.set("createdAt", std::move(createdAt));
  return record;
}

double kg(const Json& h) { return numbers::kgEquivalent(h["quantite"], h.str("unite")); }

std::string detailLine(const Json& h) {
  std::string line;
  // Reads the stored type, not typeOf, so an older record shows no assumed type. "Récolte" with
  // "2e choix" gives "Récolte · 2e choix"; "Hors culture" without a quality falls through to the
  // notes.
  const std::string_view type = textOf(h, "typeRecolte");
  if (!type.empty() && type != kOutside) line = type;
  if (const std::string_view quality = textOf(h, "qualite"); !quality.empty()) {
    if (!line.empty()) line += " · ";
    line += quality;
  }
  if (line.empty()) line = textOf(h, "observations");
  return line.empty() ? "Sans observation" : line;
}

std::string indicatorsHint(const Json& cycle, const crops::Indicators& ind) {
  return "Culture " + std::string(cycle.str("code")) + " : " + french::number(ind.plantsVivants, 0) +
         " plants vivants, " + french::number(ind.kgRecoltes, 0) + " kg déjà récoltés en " +
         french::number(static_cast<double>(ind.nbRecoltes), 0) + " passage(s), environ " +
         french::number(ind.kgAttendus, 0) + " kg attendus au total. Seuls kg et tonnes comptent dans le rendement.";
}

Figures figuresOf(const Json& harvests) {
  Figures f;
  // Holds views into harvests; only the count leaves this function.
  std::set<std::string_view> products;
  for (const Json& h : harvests.items()) {
    if (!h.isObject()) continue;
    ++f.harvests;
    if (h.str("typeRecolte") == kLast) ++f.lastHarvests;
    // Plain sums: the figures show at most two decimals, far above any binary residue.
    const double k = kg(h);
    f.kg += k;
    // A missing quality counts as saleable, in line with qualityOf. 200 kg of first choice and 0.5
    // tonnes of "Écart de tri" give 700 kg in all, 200 saleable and 500 rejected.
    if (h.str("qualite") == kReject) f.rejectKg += k;
    else f.saleableKg += k;
    const double quantity = numbers::numberOrZero(h["quantite"]);
    // The price applies to the record's own unit and rejects count too: 3 "caisses" at 2000 add
    // 6000 here but 0 to the kilograms.
    f.value += quantity * numbers::numberOrZero(h["prixUnitaire"]);
    if (!h.str("produit").empty()) products.insert(h.str("produit"));
    const std::string_view unit = h.str("unite");
    // A linear search keeps the units in order of first appearance, which a sorted map would lose.
    auto it = f.byUnit.begin();
    while (it != f.byUnit.end() && it->first != unit) ++it;
    if (it == f.byUnit.end()) f.byUnit.emplace_back(std::string(unit), quantity);
    else it->second += quantity;
  }
  f.products = products.size();
  return f;
}

}  // namespace norvel::harvests
