/*
 * Turns the quality, delivery and processing rows, the farm's own data and its alerts into one
 * list of advice, most pressing first. Each rule is a free function that reads its rows and
 * appends to a shared Builder when its condition holds, so the order of calls in compute is also
 * the order of advice of equal priority. Alerts are not judged again here: each becomes one piece
 * of advice, with an action chosen by its domain. Rows must be loaded beforehand, since compute
 * reads no store. When no rule and no alert produced anything, a single informational entry stands
 * in, so the result is never empty.
 */
#include "decision/advisor.h"

#include <algorithm>
#include <optional>

#include "core/french.h"
#include "core/numbers.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "decision/readings.h"

namespace norvel::decision::advisor {

namespace {

using numbers::numberOrZero;

// The same texts as the alerts' priorities, so that advice made here and advice made from an alert
// compare equal in rank() and sort together.
constexpr std::string_view kUrgent = alerts::kUrgent;
constexpr std::string_view kAttention = alerts::kAttention;
constexpr std::string_view kInformation = alerts::kInformation;

// Trimmed and lower-cased, without folding accents: "  NON CONFORME " reads
// "non conforme", "À vérifier" reads "à vérifier".
std::string reading(const Json& value) { return french::lower(trimmedText(value)); }

std::string percent(double v) { return french::number(v, 1); }
// Counts in sentences read grouped as every other figure ("1 234").
std::string plain(std::size_t n) { return french::number(static_cast<double>(n), 0); }

// Views onto string literals, which live as long as the program; forAlert copies the chosen action
// into the advice.
struct DomainAction {
  std::string_view domain, action;
};
// Looked up by exact domain text, accents included, so a key must match the alert's domaine letter
// for letter. A domain missing from the table still gets advice, with kOtherDomain as its action.
constexpr DomainAction kDomainActions[] = {
    {"Protection",
     "Identifier précisément le ravageur ou la maladie (faces des feuilles, fruits, collet), arracher et détruire les "
     "plants très atteints, puis traiter avec un produit homologué en respectant la dose et le délai avant récolte ; "
     "privilégier d’abord les solutions biologiques (neem, savon noir, piégeage)."},
    {"Récoltes",
     "Organiser la récolte (main-d’œuvre, caisses, acheteurs), récolter aux heures fraîches et trier immédiatement "
     "pour limiter les pertes."},
    {"Suivi",
     "Faire un tour de champ au moins une fois par semaine : vigueur, stade, ravageurs, besoins en eau, et noter le "
     "rendement estimé."},
    {"Pépinière",
     "Repiquer les plants à 4 ou 5 feuilles, en fin d’après-midi, sur un sol bien arrosé ; endurcir la pépinière "
     "quelques jours avant en réduisant l’arrosage."},
    {"Irrigation",
     "Arroser tôt le matin ou en fin d’après-midi, au pied des plants ; en saison chaude, prévoir 4 à 6 L/m² par "
     "jour et vérifier l’humidité du sol à 10 cm."},
    {"Semences",
     "Écarter les semences périmées ou faire un test de germination (100 graines sur papier humide) avant de les "
     "utiliser."},
    {"Fertilisation",
     "Prévoir le réapprovisionnement en engrais et fractionner les apports d’entretien (2 à 3 fois), suivis d’un "
     "arrosage."},
    {"Stocks", "Réapprovisionner ou ajuster le seuil d’alerte selon la consommation réelle."},
    {"Ventes", "Relancer les clients et n’enregistrer que les montants réellement reçus."},
    {"Équipements",
     "Programmer l’intervention de maintenance (motopompe, goutte-à-goutte, pulvérisateur) ou mettre à jour son "
     "statut."},
};
constexpr std::string_view kOtherDomain = "Examiner la situation dans le module concerné.";

// Lower sorts first. Any priority other than the first two ranks 2, so an unknown text lands with
// the informational advice instead of being dropped.
int rank(std::string_view priority) { return priority == kUrgent ? 0 : priority == kAttention ? 1 : 2; }

// Collects the advice in the order the rules run. Nothing is sorted or deduplicated here; compute
// does the sorting at the end.
class Builder {
 public:
  void add(std::string_view id, std::string_view priorite, std::string_view domaine, std::string titre,
           std::string explication, std::string_view recommandation) {
    // The braces fill Advice by position, so this order must follow the order of its fields, as in
    // forAlert. The views are copied into strings that the advice owns.
    out.push_back({std::string(id), std::string(priorite), std::string(domaine), std::move(titre),
                   std::move(explication), std::string(recommandation)});
  }
  std::vector<Advice> out;
};

// Rules 1 and 2: quality checks not conforming or still to check.
void quality(const Json& rows, Builder& b) {
  std::size_t failing = 0, pending = 0;
  for (const Json& r : rows.items()) {
    const std::string result = reading(r["resultat"]);
    if (result == "non conforme") ++failing;
    // reading() keeps accents, so the spelling typed without one has to be accepted separately.
    if (result == "à vérifier" || result == "a verifier") ++pending;
  }
  // One piece of advice for the whole count, not one per row: three failing checks give a single
  // "3 contrôle(s) non conforme(s)".
  if (failing > 0)
    b.add("qualite-nc", kUrgent, "Qualité", plain(failing) + " contrôle(s) non conforme(s)",
          "Le champ « résultat » indique « Non conforme » pour " + plain(failing) + " contrôle(s).",
          "Vérifier les contrôles concernés, documenter les actions correctives et appliquer les procédures qualité en "
          "vigueur.");
  if (pending > 0)
    b.add("qualite-verif", kAttention, "Qualité", plain(pending) + " contrôle(s) à vérifier",
          plain(pending) + " contrôle(s) présentent le résultat « À vérifier ».",
          "Examiner les contrôles en attente et compléter leur évaluation avant toute décision de conformité.");
}

// Rules 3 and 4: deliveries planned or under way.
void logistics(const Json& rows, Builder& b) {
  // The two statuses are counted apart because they carry different priorities: planned deliveries
  // call for attention, those under way only inform.
  std::size_t planned = 0, underway = 0;
  for (const Json& r : rows.items()) {
    const std::string status = reading(r["statut"]);
    if (status == "planifiée") ++planned;
    if (status == "en cours") ++underway;
  }
  if (planned > 0)
    b.add("log-plan", kAttention, "Logistique", plain(planned) + " livraison(s) planifiée(s)",
          plain(planned) + " livraison(s) portent le statut « Planifiée ».",
          "Confirmer les dates, les quantités, les destinataires et les moyens de transport avant expédition.");
  if (underway > 0)
    b.add("log-cours", kInformation, "Logistique", plain(underway) + " livraison(s) en cours",
          plain(underway) + " livraison(s) portent le statut « En cours ».",
          "Suivre leur réception et enregistrer le statut final dès confirmation.");
}

// Rules 5 to 7: lots under way, lots whose output exceeds their input, and
// the plain mean of the yields of the measurable lots.
void processing(const Json& rows, Builder& b) {
  std::size_t underway = 0, excess = 0, measurable = 0;
  double yields = 0;
  for (const Json& r : rows.items()) {
    // Counted before the quantity test below, so a lot under way with no quantities yet is still
    // reported.
    if (reading(r["statut"]) == "en cours") ++underway;
    const auto in = quantity(r["quantiteEntree"]), out = quantity(r["quantiteSortie"]);
    // Keeps only lots whose yield can be computed: both quantities present, an input above zero
    // because it divides below, an output of zero or more, and a unit. Written as negated
    // comparisons, the tests also turn away NaN.
    if (!in || !out || !(*in > 0) || !(*out >= 0) || trimmedText(r["unite"]).empty()) continue;
    ++measurable;
    // Strictly greater: an output equal to the input is a yield of 100 % and raises no signal.
    if (*out > *in) ++excess;
    // Each lot weighs the same whatever its size. With 100 in and 50 out, then 10 in and 9 out,
    // the mean is (50 + 90) / 2 = 70 %, not the 53.6 % that the totals would give.
    yields += *out / *in * 100;
  }
  if (underway > 0)
    b.add("trans-cours", kAttention, "Transformation", plain(underway) + " lot(s) en cours",
          plain(underway) + " lot(s) de transformation ne sont pas encore terminés.",
          "Vérifier les étapes de production, la traçabilité et les quantités avant clôture des lots.");
  if (excess > 0)
    b.add("trans-coherence", kAttention, "Transformation", plain(excess) + " lot(s) à contrôler",
          "La quantité de sortie dépasse la quantité d'entrée pour " + plain(excess) +
              " lot(s), à unité déclarée identique.",
          "Vérifier les unités, les quantités saisies et les éventuels apports complémentaires. Ce signal n'établit "
          "pas à lui seul une erreur.");
  if (measurable > 0)
    b.add("trans-rendement", kInformation, "Transformation",
          "Rendement moyen observé : " + percent(yields / static_cast<double>(measurable)) + " %",
          "Calcul basé sur " + plain(measurable) +
              " lot(s) disposant de quantités d'entrée et de sortie exploitables et d'une unité renseignée.",
          "Comparer les rendements entre lots de même produit et même procédé. Aucun seuil de performance n'est "
          "supposé.");
}

// Rule 8: emergence in the nursery, over the batches whose emergence is recorded.
void emergence(const Json& batches, Builder& b) {
  std::size_t counted = 0;
  double sown = 0, emerged = 0;
  for (const Json& batch : batches.items()) {
    const double seeds = numberOrZero(batch["grainesSemees"]), plants = numberOrZero(batch["plantsLeves"]);
    // A batch with zero plants counts as not yet recorded, so freshly sown batches do not pull the
    // rate down.
    if (!(seeds > 0) || !(plants > 0)) continue;
    ++counted;
    sown = numbers::addQuantity(sown, seeds);
    emerged = numbers::addQuantity(emerged, plants);
  }
  // A single batch is too little to judge by. Returning here also ensures that sown is above zero
  // before the division.
  if (counted < 2) return;
  // A rate over the totals, so large batches weigh more: 100 plants from 200 seeds and 95 from 100
  // give 195 / 300 = 65 %, which stays silent.
  const double rate = emerged / sown * 100;
  if (!(rate < 60)) return;
  b.add("levee", kAttention, "Pépinière", "Taux de levée en pépinière : " + percent(rate) + " %",
        "Calcul sur " + plain(counted) + " semis dont les graines semées et les plants levés sont renseignés.",
        "Vérifier la qualité et la date de péremption des semences, la profondeur de semis (2 à 3 fois la taille de "
        "la graine), l’ombrage et l’arrosage régulier du substrat.");
}

// Rule 9: real yield of the finished cycles against their target. A cycle
// without any harvest in kg counts with a real yield of 0.
void yields(const alerts::Sources& farm, std::string_view today, const TimeContext& time, Builder& b,
            const crops::CycleRecords* kept) {
  std::vector<const Json*> finished;
  for (const Json& c : farm.cultures.items())
    if (c.isObject() && textOf(c["statut"]) == "Terminée" && numberOrZero(c["rendementObjectif"]) > 0)
      finished.push_back(&c);
  // One finished cycle does not make an average. The return also keeps the division by the count
  // away from zero and avoids building the records for nothing.
  if (finished.size() < 2) return;
  // The real yield depends on the harvests alone.
  // The real yield depends on the harvests alone: records kept for the same harvests serve as well.
  const crops::CycleRecords whole = kept ? crops::CycleRecords() : crops::CycleRecords(Json::array(), Json::array(), farm.production);
  // A reference, so kept records are used without a copy. When none are given it points at whole,
  // which must therefore stay alive until the end of the function.
  const crops::CycleRecords& records = kept ? *kept : whole;
  // Sum of each cycle's percentage of its own target, not capped at 100. A cycle at 120 % and one
  // at 20 % average 70 %. The filter above guarantees that no target is zero.
  double ratios = 0;
  for (const Json* c : finished)
    ratios += records.indicators(*c, today, time).rendementReel / numberOrZero((*c)["rendementObjectif"]) * 100;
  const double mean = ratios / static_cast<double>(finished.size());
  // Unlike the emergence and loss rules, this one speaks either way: the threshold only picks the
  // priority and the recommendation. A mean of exactly 60 is not low.
  const bool low = mean < 60;
  b.add("rendement", low ? kAttention : kInformation, "Récoltes",
        "Rendement réel : " + percent(mean) + " % de l’objectif en moyenne",
        plain(finished.size()) + " culture(s) terminée(s) avec un objectif de rendement et des récoltes en kg.",
        low ? "Comparer les cultures les moins productives : variété, date de mise en place, fumure, irrigation et "
              "pertes de plants. Un rendement faible a souvent plusieurs causes cumulées."
            : "Continuer à enregistrer chaque passage de récolte en kg pour comparer variétés et saisons.");
}

// Rule 10: plants lost over all protection records against all plants set.
void losses(const alerts::Sources& farm, Builder& b) {
  // Plant counts: whole numbers add exactly.
  double lost = 0, planted = 0;
  for (const Json& p : farm.protection.items())
    if (p.isObject()) lost += numberOrZero(p["plantsPerdus"]);
  for (const Json& c : farm.cultures.items())
    if (c.isObject()) planted += numberOrZero(c["nombrePlants"]);
  // The first test protects the division when no plants are recorded. The limit is strict: 30 lost
  // of 200 is 15 % and stays silent, 31 of 200 is 15.5 % and is reported.
  if (!(planted > 0) || !(lost / planted > 0.15)) return;
  b.add("pertes", kAttention, "Protection",
        "Pertes cumulées : " + percent(lost / planted * 100) + " % des plants mis en place",
        french::number(lost, 0) + " plant(s) perdu(s) pour " + french::number(planted, 0) + " plant(s) mis en place.",
        "Vérifier la qualité des plants au repiquage, l’arrosage les premiers jours, les attaques au collet "
        "(courtilières, fonte des semis) et protéger les parcelles des animaux en divagation.");
}

}  // namespace

// compute picks the sources by position with kQuality, kLogistics and kProcessing, so this order
// must agree with those constants.
Operations emptyOperations() {
  return {{{"Qualité", keys::qualite}, {"Logistique", keys::logistique}, {"Transformation", keys::transformation}}};
}

Operations readOperations(RecordStore& store) {
  Operations ops = emptyOperations();
  for (Source& s : ops) {
    // Each source is read on its own, so a failure in one leaves the others usable. The failed one
    // keeps its empty rows and carries the error in unreadable, which compute does not look at.
    ReadRowsResult r = store.readRows(s.key);
    s.unreadable = r.error;
    if (!r.error) s.rows = std::move(r.rows);
  }
  return ops;
}

// The prefix keeps alert ids apart from the fixed ids of the rules, such as "levee" or "pertes".
// Priority, title and detail pass through unchanged.
Advice forAlert(const alerts::Alert& alert) {
  std::string_view action = kOtherDomain;
  for (const DomainAction& d : kDomainActions)
    if (d.domain == alert.domaine) action = d.action;
  return {"alerte-" + alert.id, alert.priorite, alert.domaine, alert.titre, alert.detail, std::string(action)};
}

// For callers that have not computed the alerts: they are made with the same day and time context
// as the rules, so both parts judge the same moment.
std::vector<Advice> compute(const Operations& operations, const alerts::Sources& farm, std::string_view today,
                            const TimeContext& time) {
  return compute(operations, farm, alerts::compute(farm, today, time), today, time);
}

// farmAlerts should come from the same farm data and day as the other arguments, because they are
// taken as they are. keptRecords may be null, in which case the yield rule builds its own from the
// harvests.
std::vector<Advice> compute(const Operations& operations, const alerts::Sources& farm,
                            const std::vector<alerts::Alert>& farmAlerts, std::string_view today,
                            const TimeContext& time, const crops::CycleRecords* keptRecords) {
  Builder b;
  quality(operations[kQuality].rows, b);
  logistics(operations[kLogistics].rows, b);
  processing(operations[kProcessing].rows, b);
  for (const alerts::Alert& a : farmAlerts) b.out.push_back(forAlert(a));
  emergence(farm.pepiniere, b);
  yields(farm, today, time, b, keptRecords);
  losses(farm, b);

  std::size_t records = 0;
  for (const Source& s : operations) records += s.rows.size();
  // Needs both no rows and no advice: with empty sources but one farm alert, the alert's advice
  // stands alone. It must run before the next test, which then finds the list filled and adds
  // nothing.
  if (records == 0 && b.out.empty())
    b.add("vide", kInformation, "Données", "Aucune donnée opérationnelle à analyser",
          "Les sources Qualité, Logistique et Transformation ne contiennent aucun enregistrement exploitable.",
          "Enregistrer des contrôles, livraisons ou lots dans les modules concernés, puis actualiser les conseils.");
  if (b.out.empty())
    b.add("suivi", kInformation, "Suivi", "Aucune alerte détectée par les règles actuelles",
          "Les statuts et résultats reconnus ne déclenchent aucune alerte pour les données actuellement présentes.",
          "Poursuivre le suivi régulier des opérations. L'absence d'alerte ne garantit pas l'absence de risque.");

  // Stable, so advice of equal rank keeps the order of the calls above: a failing quality check
  // stays ahead of an urgent alert, and a low emergence rate ahead of the plant losses.
  std::stable_sort(b.out.begin(), b.out.end(),
                   [](const Advice& x, const Advice& y) { return rank(x.priorite) < rank(y.priorite); });
  // b.out is a member, not a local variable by itself, so without the move the return would copy
  // the whole list.
  return std::move(b.out);
}

}  // namespace norvel::decision::advisor
