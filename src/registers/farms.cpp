/*
 * Converts farms between form and record, and derives what the register shows of them: names,
 * search matches, totals and crop summaries. The functions work on the lists they are given and
 * keep no data; linkedRecords alone goes to the store. A new farm goes from newForm to create,
 * while an edit goes through formOf and recordFields, and the same field list drives both
 * conversions.
 */
#include "registers/farms.h"

#include "core/codes.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::farms {

namespace {

// A field missing here is neither shown in an edited form nor saved. newForm spells out its own
// fields and must be kept in step.
constexpr std::string_view kFields[] = {"nom",     "maraicherId", "type",    "systeme",    "sourceEau",   "region",
                                        "departement", "commune", "village", "superficie", "orientation", "statut"};

}  // namespace

// Built at the first call and kept for the rest of the run, so callers may hold on to the
// reference. The three lists below work the same way.
const std::vector<std::string_view>& types() {
  static const std::vector<std::string_view> list = {"Individuelle", "Familiale", "Coopérative", "Entreprise", "Autre"};
  return list;
}

const std::vector<std::string_view>& systems() {
  static const std::vector<std::string_view> list = {"Plein champ",        "Sous abri (serre, tunnel)",
                                                     "Périmètre irrigué collectif", "Jardin familial",
                                                     "Maraîchage urbain",  "Agroécologique / biologique"};
  return list;
}

const std::vector<std::string_view>& waterSources() {
  static const std::vector<std::string_view> list = {"Puits",           "Forage",        "Fleuve / mare",
                                                     "Barrage / retenue", "Réseau d'eau", "Pluie"};
  return list;
}

const std::vector<std::string_view>& orientations() {
  static const std::vector<std::string_view> list = {"Légumes frais",      "Légumes-feuilles", "Oignon",
                                                     "Tomate",             "Pomme de terre",   "Pépinière (plants)",
                                                     "Semences",           "Mixte",            "Autre"};
  return list;
}

Json newForm(const Json& structure, const Json& growers) {
  // With no grower registered, an empty value stands in and the form opens with no one in charge.
  // The const reference keeps that temporary alive until the form is built.
  const Json& first = growers.size() ? growers[0] : Json();
  return Json::object({{"nom", ""},
                       {"maraicherId", first.str("id")},
                       {"type", "Individuelle"},
                       {"systeme", "Plein champ"},
                       {"sourceEau", "Puits"},
                       {"region", structure.str("region")},
                       {"departement", ""},
                       {"commune", structure.str("commune")},
                       {"village", ""},
                       {"superficie", "0"},
                       {"orientation", "Légumes frais"},
                       {"statut", "Actif"}});
}

Json formOf(const Json& farm) {
  Json form = Json::object();
  // The surface is a number in the record and text in the form, so it needs its own conversion;
  // recordFields makes the reverse one.
  for (auto f : kFields) form.set(f, f == "superficie" ? numbers::fieldText(farm[f]) : std::string(farm.str(f)));
  return form;
}

// Leaves out id, code and createdAt, so merging the result over a stored farm does not disturb
// them.
Json recordFields(const Json& form) {
  Json record = Json::object();
  for (auto f : kFields) {
    if (f == "superficie")
      record.set(f, numbers::typedNumberOrZero(form.str(f)));
    else
      record.set(f, form.str(f));
  }
  return record;
}

Json create(const Json& form, const Json& farms, std::string id, std::string createdAt) {
  Json record = recordFields(form);
  record.set("id", std::move(id));
  // The code is worked out from farms, so this must be the list the new record will join.
  record.set("code", codes::nextCode(farms, "EXP", codes::CodeNumber::AllDigits));
  record.set("createdAt", std::move(createdAt));
  return record;
}

std::string nameOf(const Json& farms, std::string_view id) {
  const Json* farm = records::findById(farms, id);
  return farm ? std::string(farm->str("nom")) : std::string("Non rattaché");
}

bool matches(const Json& f, const Json* grower, std::string_view query) {
  // An empty value replaces a missing grower, so the farm can still be found by its own fields.
  const Json& g = grower ? *grower : Json();
  return french::searchMatch(query, {f.str("code"), f.str("nom"), f.str("type"), f.str("systeme"), f.str("region"),
                                     f.str("departement"), f.str("commune"), f.str("village"), f.str("orientation"),
                                     g.str("nom"), g.str("prenom")});
}

Figures figuresOf(const Json& farms) {
  Figures f;
  for (const Json& farm : farms.items()) {
    ++f.total;
    if (farm.str("statut") == "Actif") ++f.active;
    f.surface += numbers::numberOrZero(farm["superficie"]);
    // Counts a farm as attached as soon as it names a grower, without checking that the grower is
    // still registered.
    if (!farm.str("maraicherId").empty()) ++f.attached;
  }
  return f;
}

Linked linkedRecords(RecordStore& store, std::string_view farmId) {
  // The order of the three counts must follow the fields of Linked: plots, crops, sowings.
  return {records::countWhere(store.readCollection(keys::parcelles), "exploitationId", farmId),
          records::countWhere(store.readCollection(keys::cultures), "exploitationId", farmId),
          records::countWhere(store.readCollection(keys::pepiniere), "exploitationId", farmId)};
}

std::unordered_map<std::string, CropSummary> cropSummaries(const Json& cultures, const Json& parcelles) {
  // Two passes fill one map. A farm with running cycles of 200 and 300 m², one finished cycle and
  // three plots ends with running 2, surface 500 and plots 3. A farm with plots alone gets zeros
  // for its crops, and one with neither has no entry, so callers must allow for a missing id.
  std::unordered_map<std::string, CropSummary> out;
  for (const Json& c : cultures.items()) {
    if (c.str("statut") != "En cours" || !c["exploitationId"].isString()) continue;
    auto& s = out[std::string(c.str("exploitationId"))];
    ++s.running;
    s.surface += numbers::numberOrZero(c["surface"]);
  }
  for (const Json& p : parcelles.items())
    if (p["exploitationId"].isString()) ++out[std::string(p.str("exploitationId"))].plots;
  return out;
}

}  // namespace norvel::farms
