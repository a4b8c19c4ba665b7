// Register families of the operations: equipment and maintenance, staff and
// attendance, training, quality checks, deliveries and processing lots.
// These registers carry no creation instant; all but processing append new
// records at the end, so they are laid out oldest first.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "bench/generator_world.h"
#include "core/catalogs.h"

namespace norvel::bench::gen {

using namespace std::string_view_literals;

namespace {

// Both ends count: from 10 to 12 can give 10, 11 or 12. An empty or reversed span gives from
// itself without using up a random draw.
Day dayIn(Rng& rng, Day from, Day to) {
  return to <= from ? from : from + static_cast<Day>(rng.below(static_cast<std::uint64_t>(to - from + 1)));
}

// Draws n independent days, so the same day can come up several times, then sorts them. The
// callers walk the result in order, which lets them number records by date without sorting again.
// A negative n gives an empty list.
std::vector<Day> sortedDays(Rng& rng, int n, Day from, Day to) {
  std::vector<Day> days(static_cast<std::size_t>(std::max(0, n)));
  for (Day& d : days) d = dayIn(rng, from, to);
  std::sort(days.begin(), days.end());
  return days;
}

// Sunday is the day off.
bool sunday(Day day) { return ((day % 7) + 7 + 4) % 7 == 0; }

}  // namespace

// ---------------------------------------------------------------- equipment and maintenance

void makeEquipment(World& w) {
  // Needs w.farms to be filled already: the assignments index it with below(size), which returns 0
  // for an empty list and would then read past its end.
  Rng rng = w.rng("equipment");
  struct Kind {
    std::string_view nom, categorie;
  };
  constexpr std::array kKinds = {Kind{"Motopompe Honda 5,5 CV", "Irrigation"},    Kind{"Motopompe Robin 3,5 CV", "Irrigation"},
                                 Kind{"Kit goutte-à-goutte 500 m²", "Irrigation"}, Kind{"Pompe solaire immergée", "Irrigation"},
                                 Kind{"Pulvérisateur à dos 16 L", "Traitement"},  Kind{"Tricycle de transport", "Transport"},
                                 Kind{"Charrette asine", "Transport"},           Kind{"Brouette", "Outillage"},
                                 Kind{"Balance 100 kg", "Pesée"},                Kind{"Séchoir solaire", "Transformation"},
                                 Kind{"Chambre froide à évaporation", "Stockage"}, Kind{"Houe manga", "Outillage"}};
  constexpr std::array kStates = {"Disponible"sv, "En service"sv, "En panne"sv, "Hors service"sv};
  // Parallel to kStates, entry by entry. The state is drawn on its own and is not derived from the
  // maintenance records made further down.
  constexpr std::array<double, 4> kStateWeights = {35, 50, 10, 5};
  // One day is drawn per item, although the first 60 % ignore theirs. As the list is sorted, the
  // remaining items take its latest days, and codes still rise with the entry day. With 20 items,
  // 12 start on w.start and the last 8 use bought[12] to bought[19].
  const std::vector<Day> bought = sortedDays(rng, w.plan.equipment, w.start, w.today - 30);
  // Keeps the entry day of each item, which the JSON record does not carry, so that maintenance
  // can be limited to equipment already there.
  std::vector<std::pair<Day, std::string>> owned;  // (day entered, code)
  w.equipment = Json::array();
  for (int i = 0; i < w.plan.equipment; ++i) {
    const Kind& k = rng.pick(kKinds);
    // The inventory starts with what the cooperative already owned.
    const Day day = i < w.plan.equipment * 6 / 10 ? w.start : bought[static_cast<std::size_t>(i)];
    const std::string c = code("EQP", i + 1);
    std::string affectation;
    // About three items in ten stay unassigned and keep an empty affectation.
    if (rng.chance(0.7)) affectation = w.farms[rng.below(w.farms.size())].nom;
    // Entries of a braced list are evaluated from left to right, so random draws happen in the
    // order the fields are written. Moving a field, or adding one that draws, changes the data
    // generated after it from the same stream. The same holds for the other records built this
    // way.
    w.equipment.push_back(Json::object({{"code", c}, {"nom", k.nom}, {"categorie", k.categorie}, {"etat", kStates[rng.weighted(kStateWeights)]},
                                        {"affectation", affectation}}));
    owned.emplace_back(day, c);
  }
  // The binary search below relies on ascending entry days.
  std::sort(owned.begin(), owned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  constexpr std::array kWork = {"Vidange et changement de bougie"sv, "Remplacement du joint de la pompe"sv, "Nettoyage des goutteurs colmatés"sv,
                                "Soudure du châssis"sv, "Changement de pneu"sv, "Réglage du carburateur"sv, "Remplacement de la lance"sv,
                                "Contrôle annuel"sv};
  // Starts one day after the opening inventory and runs 20 days past today, so that some jobs are
  // still to come.
  const std::vector<Day> days = sortedDays(rng, w.plan.maintenances, w.start + 1, w.today + 20);
  w.maintenances = Json::array();
  for (int i = 0; i < w.plan.maintenances; ++i) {
    const Day day = days[static_cast<std::size_t>(i)];
    // Counts the items that entered on or before this day: upper_bound stops at the first later
    // one. If 12 items date from w.start and the 13th came on day 100, a job on day 99 gives 12
    // and a job on day 100 gives at least 13.
    const auto known = std::upper_bound(owned.begin(), owned.end(), day, [](Day d, const auto& e) { return d < e.first; }) - owned.begin();
    // With nothing owned yet there is no valid index to draw, since below(0) would still return 0.
    // The job is dropped, so the register can end up shorter than planned.
    if (known == 0) continue;
    const std::string& equipment = owned[rng.below(static_cast<std::uint64_t>(known))].second;
    std::string_view statut = "Terminée";
    // Jobs after today are planned, those of the last two weeks may still be running, and older
    // ones are finished. A job exactly 14 days old already counts as older.
    if (day > w.today) statut = "Prévue";
    else if (day > w.today - 14) statut = rng.chance(0.6) ? "En cours"sv : "Terminée"sv;
    // Numbered from the records kept so far and not from i, so a dropped job leaves no gap in the
    // codes.
    w.maintenances.push_back(Json::object({{"code", code("MNT", static_cast<int>(w.maintenances.size()) + 1)},
                                           {"equipementCode", equipment},
                                           {"date", dateText(day)},
                                           {"description", rng.pick(kWork)},
                                           {"statut", statut}}));
  }
}

// ---------------------------------------------------------------- staff and attendance

void makeWorkforce(World& w) {
  Rng rng = w.rng("workforce");
  // The repeated entry is deliberate weighting: farm workers fill three of the ten places.
  constexpr std::array kJobs = {"Ouvrier agricole"sv, "Ouvrier agricole"sv, "Ouvrier agricole"sv, "Gardien"sv,   "Pépiniériste"sv,
                                "Chef de périmètre"sv, "Magasinier"sv,     "Conducteur de tricycle"sv, "Animatrice"sv, "Aiguadier"sv};
  constexpr std::array kContracts = {"CDI"sv, "CDD"sv, "Saisonnier"sv, "Journalier"sv};
  constexpr std::array<double, 4> kContractWeights = {15, 20, 40, 25};
  struct Worker {
    // The attendance records refer to staff by this value, so it must match the matricule written
    // in the staff register.
    std::string matricule;
    Day from, to;  // to: last day, or far in the future
  };
  std::vector<Worker> workers;
  // Hiring starts 200 days before the period so that staff are already present on its first days.
  // It stops 10 days before today.
  const std::vector<Day> hired = sortedDays(rng, w.plan.staff, w.start - 200, w.today - 10);
  w.staff = Json::array();
  for (int i = 0; i < w.plan.staff; ++i) {
    char matricule[24];
    std::snprintf(matricule, sizeof matricule, "RH-%04d", i + 1);
    const std::string_view contract = kContracts[rng.weighted(kContractWeights)];
    const Day from = hired[static_cast<std::size_t>(i)];
    // Stands for no end date. It must stay beyond any day compared with it, because the attendance
    // loop tests d <= to without a special case.
    Day to = 1'000'000;
    std::string end;
    // Each contract type sets its own length. CDI never ends, and about half of the day labourers
    // also keep the open end, so their dateFin stays empty.
    if (contract == "CDD") to = from + rng.range(180, 720);
    if (contract == "Saisonnier") to = from + rng.range(90, 180);
    if (contract == "Journalier" && rng.chance(0.5)) to = from + rng.range(10, 60);
    if (to < 1'000'000) end = dateText(to);
    // The last day is still worked: a contract ending today is not yet inactive. The leave draw
    // happens only for people still under contract.
    std::string_view statut = to < w.today ? "Inactif"sv : rng.chance(0.92) ? "Actif"sv : "En congé"sv;
    w.staff.push_back(Json::object({{"matricule", matricule},
                                    {"nom", personName(rng)},
                                    {"fonction", rng.pick(kJobs)},
                                    {"affectation", rng.chance(0.8) ? w.farms[rng.below(w.farms.size())].nom : std::string("Siège de la coopérative")},
                                    {"telephone", rng.chance(0.7) ? phoneNumber(rng) : std::string()},
                                    {"statut", statut},
                                    {"typeContrat", contract},
                                    {"dateDebut", dateText(from)},
                                    {"dateFin", end}}));
    // Holds the same dates as the JSON record in numeric form, so the attendance loop need not
    // parse text.
    workers.push_back({matricule, from, to});
  }

  // Attendance is taken on working days for some of the staff under contract that day.
  int workingDays = 0;
  // Counts the days that will get attendance, so the planned total can be spread evenly. For size
  // S, 365 days hold 52 Sundays, which leaves 313 working days and 1000 / 313, about 3.2 records a
  // day.
  for (Day d = w.start; d <= w.today; ++d) workingDays += sunday(d) ? 0 : 1;
  const double perDay = static_cast<double>(w.plan.attendance) / std::max(1, workingDays);
  constexpr std::array kNotes = {"Retard"sv, "Malade"sv, "Funérailles au village"sv, "Parti au marché"sv};
  w.attendance = Json::array();
  std::vector<int> present;
  for (Day d = w.start; d <= w.today; ++d) {
    // Day 0 is Thursday 1 January 1970, hence the offset of 4 in sunday(). Day 3, the first
    // Sunday, gives (3 + 7 + 4) % 7 = 0. The added 7 keeps the remainder positive for days before
    // 1970.
    if (sunday(d)) continue;
    present.clear();
    for (std::size_t i = 0; i < workers.size(); ++i)
      if (workers[i].from <= d && d <= workers[i].to) present.push_back(static_cast<int>(i));
    // around() turns 3.2 into 3 or 4 so that the average holds over the period. The cap matters on
    // days when few contracts run: the shortfall is not made up later, so the total can stay below
    // the plan.
    const int n = std::min(static_cast<int>(present.size()), rng.around(perDay));
    for (int k = 0; k < n; ++k) {
      // A partial shuffle picks n different people.
      const std::size_t j = static_cast<std::size_t>(k) + rng.below(present.size() - static_cast<std::size_t>(k));
      // Moves the chosen person into the part already used, so later draws from k + 1 onwards
      // cannot pick the same one again that day. Since n is at most present.size(), the range
      // drawn from is never empty.
      std::swap(present[static_cast<std::size_t>(k)], present[j]);
      const double r = rng.uniform();
      // Cumulative bounds: 85 % present, 10 % absent and 5 % on leave.
      const std::string_view statut = r < 0.85 ? "Présent"sv : r < 0.95 ? "Absent"sv : "Congé"sv;
      // Absences and leave always get a note. For someone present, the note is drawn in only 5 %
      // of cases, and otherwise the field is empty.
      w.attendance.push_back(Json::object({{"code", uuid(rng)},
                                           {"matricule", workers[static_cast<std::size_t>(present[static_cast<std::size_t>(k)])].matricule},
                                           {"date", dateText(d)},
                                           {"statut", statut},
                                           {"observation", statut == "Présent" && !rng.chance(0.05) ? ""sv : rng.pick(kNotes)}}));
    }
  }
}

// ---------------------------------------------------------------- training

void makeTrainings(World& w) {
  Rng rng = w.rng("trainings");
  constexpr std::array kThemes = {"Production de plants en pépinière"sv,         "Lutte intégrée contre Tuta absoluta"sv,
                                  "Compostage et fumure organique"sv,          "Irrigation goutte-à-goutte"sv,
                                  "Conservation de l'oignon"sv,                "Utilisation sécurisée des pesticides"sv,
                                  "Gestion financière de la coopérative"sv,    "Séchage solaire de la tomate"sv,
                                  "Calendrier cultural de contre-saison"sv,    "Tenue du cahier de stock"sv};
  constexpr std::array kTrainers = {"INRAN"sv, "Direction départementale de l'agriculture"sv, "ONG Karkara"sv, "Conseiller agricole de la commune"sv,
                                    "Projet d'appui à la petite irrigation"sv};
  // Reaches 60 days past today, which supplies the planned sessions.
  const std::vector<Day> days = sortedDays(rng, w.plan.trainings, w.start, w.today + 60);
  w.trainings = Json::array();
  for (Day from : days) {
    // Sessions last one to five days, both dates included; an offset of 0 is a single day.
    const Day to = from + rng.range(0, 4);
    const Place& p = rng.pick(places());
    // The end date is tested first. A session that began two days ago and ends today is therefore
    // still running, and one that starts today is running as well.
    std::string_view statut = to < w.today ? "Terminée"sv : from <= w.today ? "En cours"sv : "Planifiée"sv;
    w.trainings.push_back(Json::object({{"id", uuid(rng)},
                                        {"theme", rng.pick(kThemes)},
                                        {"formateur", rng.pick(kTrainers)},
                                        {"lieu", "Salle communautaire de " + std::string(rng.pick(p.villages))},
                                        {"dateDebut", dateText(from)},
                                        {"dateFin", dateText(to)},
                                        {"statut", statut}}));
  }
}

// ---------------------------------------------------------------- quality checks

void makeQuality(World& w) {
  Rng rng = w.rng("quality");
  // pickCrop() returns a position in this list, so the list must keep the order of the weight
  // table in the support code.
  const auto crops = catalogs::crops();
  constexpr std::array kFine = {""sv, "Calibre homogène"sv, "Bonne fermeté"sv, "Emballage propre"sv};
  constexpr std::array kIssues = {"Traces de pourriture sur 5 % des fruits"sv, "Résidus de terre, relaver"sv,
                                  "Délai avant récolte à vérifier auprès du producteur"sv, "Caisses abîmées"sv};
  const std::vector<Day> days = sortedDays(rng, w.plan.qualityChecks, w.start, w.today);
  w.quality = Json::array();
  for (Day d : days) {
    const double r = rng.uniform();
    // Cumulative bounds again: 80 %, then 12 %, then 8 %.
    const std::string_view result = r < 0.8 ? "Conforme"sv : r < 0.92 ? "À vérifier"sv : "Non conforme"sv;
    int y, m, dd;
    civilFromDay(d, y, m, dd);
    char lot[64];
    // The lot carries the date of the check itself, written day first, as in "lot du 05/03/2025".
    std::snprintf(lot, sizeof lot, " — lot du %02d/%02d/%04d", dd, m, y);
    // The remark follows the result: a compliant lot gets a favourable or empty remark, any other
    // one a reason.
    w.quality.push_back(Json::object({{"id", uuid(rng)},
                                      {"date", dateText(d)},
                                      {"produitLot", std::string(crops[static_cast<std::size_t>(pickCrop(rng))]) + lot},
                                      {"resultat", result},
                                      {"observations", result == "Conforme" ? rng.pick(kFine) : rng.pick(kIssues)}}));
  }
}

// ---------------------------------------------------------------- deliveries

void makeLogistics(World& w) {
  Rng rng = w.rng("logistics");
  const auto crops = catalogs::crops();
  constexpr std::array kDestinations = {"Marché de Katako (Niamey)"sv, "Marché de Wadata"sv, "Petit marché de Niamey"sv, "Marché de Dosso"sv,
                                        "Grossiste de Maradi"sv, "Frontière de Malanville (Bénin)"sv, "Supermarché Score"sv};
  constexpr std::array kCarriers = {"Tricycle de la coopérative"sv, "Camion de location"sv, "Taxi-brousse"sv, ""sv};
  // Runs one week past today to leave some deliveries planned.
  const std::vector<Day> days = sortedDays(rng, w.plan.deliveries, w.start, w.today + 7);
  w.deliveries = Json::array();
  int year = 0, seq = 0;
  for (Day d : days) {
    // Numbering restarts with each calendar year. This works only because days are sorted: a
    // return to an earlier year would reset the counter and repeat references. Starting year at 0
    // makes the first delivery set it.
    if (yearOf(d) != year) year = yearOf(d), seq = 0;
    char ref[24];
    std::snprintf(ref, sizeof ref, "BL-%04d-%04d", year, ++seq);
    std::string quantity;
    const double r = rng.uniform();
    // Half of the quantities are in kg, from 20 to 600 in steps of ten, 30 % in crates and 15 % in
    // tonnes, from 0,5 to 5. The last 5 % match no branch and stay empty.
    if (r < 0.5) quantity = std::to_string(rng.range(2, 60) * 10) + " kg";
    else if (r < 0.8) quantity = std::to_string(rng.range(5, 80)) + " caisses";
    else if (r < 0.95) quantity = frenchDecimal(rng.range(5, 50) / 10.0, 1) + " tonnes";
    // Today and yesterday count as under way. Only older deliveries can be delivered or, in about
    // 5 % of cases, cancelled.
    std::string_view statut = d > w.today ? "Planifiée"sv : d > w.today - 2 ? "En cours"sv : rng.chance(0.95) ? "Livrée"sv : "Annulée"sv;
    w.deliveries.push_back(Json::object({{"date", dateText(d)},
                                         {"reference", ref},
                                         {"produit", crops[static_cast<std::size_t>(pickCrop(rng))]},
                                         {"quantite", quantity},
                                         {"origine", rng.chance(0.8) ? w.farms[rng.below(w.farms.size())].nom : std::string()},
                                         {"destination", rng.pick(kDestinations)},
                                         {"transporteur", rng.chance(0.3) ? personName(rng) : std::string(rng.pick(kCarriers))},
                                         {"statut", statut},
                                         {"observations", rng.chance(0.15) ? "Livré avant 8 h" : ""},
                                         {"id", uuid(rng)}}));
  }
}

// ---------------------------------------------------------------- processing

void makeProcessing(World& w) {
  Rng rng = w.rng("processing");
  struct Kind {
    std::string_view raw, product;
    double ratio;  // output per input
  };
  constexpr std::array kKinds = {Kind{"Tomate fraîche", "Tomate séchée", 0.1},     Kind{"Tomate fraîche", "Purée de tomate", 0.45},
                                 Kind{"Oignon", "Oignon séché en lamelles", 0.12}, Kind{"Piment", "Piment en poudre", 0.2},
                                 Kind{"Gombo", "Gombo séché", 0.12},               Kind{"Feuilles de moringa", "Poudre de moringa", 0.18}};
  const std::vector<Day> days = sortedDays(rng, w.plan.processingLots, w.start, w.today + 10);
  // Collected here first because references are assigned oldest first while the register runs the
  // other way.
  std::vector<Json> lots;
  int year = 0, seq = 0;
  for (Day d : days) {
    // Same yearly restart as for deliveries, with the same need for sorted days.
    if (yearOf(d) != year) year = yearOf(d), seq = 0;
    const Kind& k = rng.pick(kKinds);
    const double in = rng.range(20, 400);
    // Lots from the last five days and today are still being processed, so only those started
    // earlier can have a result.
    const bool done = d < w.today - 5;
    const std::string_view statut = d > w.today ? "Planifiée"sv : !done ? "En cours"sv : rng.chance(0.95) ? "Terminée"sv : "Annulée"sv;
    char ref[24];
    std::snprintf(ref, sizeof ref, "TRF-%04d-%03d", year, ++seq);
    // An output is written only for finished lots. It is the input times the ratio, varied by 0.85
    // to 1.1: 100 kg of fresh tomato at 0.1 gives between 8,5 and 11 kg dried.
    lots.push_back(Json::object({{"date", dateText(d)},
                                 {"reference", ref},
                                 {"matiere", k.raw},
                                 {"produitFini", k.product},
                                 {"quantiteEntree", frenchDecimal(in, 0)},
                                 {"quantiteSortie", statut == "Terminée" ? frenchDecimal(in * k.ratio * rng.uniform(0.85, 1.1), 1) : std::string()},
                                 {"unite", "kg"},
                                 {"atelier", rng.chance(0.8) ? "Atelier de séchage de Kollo" : ""},
                                 {"responsable", rng.chance(0.7) ? personName(rng) : std::string()},
                                 {"statut", statut},
                                 {"observations", rng.chance(0.2) ? "Conditionné en sachets de 500 g" : ""},
                                 {"id", uuid(rng)}}));
  }
  // Newest lot first.
  w.processing = Json::array();
  // Walking backwards puts the latest date, with the highest number of its year, at the front.
  for (auto it = lots.rbegin(); it != lots.rend(); ++it) w.processing.push_back(*it);
}

}  // namespace norvel::bench::gen
