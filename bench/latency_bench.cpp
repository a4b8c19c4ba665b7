// norvel-bench-latency [--size S|L|both] [--rounds N] [--starts N] [--runs N] [--app PROGRAM] [--keep]
//                      [--data-dir DIR]
//
// Generates a store per size into a temporary folder (or uses the one already
// in DIR, for one size), then replays user-level steps through the headless
// driver on an in-process session and times each one (p50 / p95 / max per
// kind of action, reply size). Then times the real program from process start
// to its first screen line on the same store, with its peak memory.
//
// The floor is one durable single-row SQLite commit (WAL, synchronous=FULL)
// on the same file system, measured in the same run before and after the
// replay; saves are reported as ratios to it.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/generator.h"
#include "core/clock.h"
#include "core/data_dir.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "core/dates.h"
#include "crops/alerts.h"
#include "decision/advisor.h"
#include "shell/modules.h"
#include "driver/headless.h"
#include "shell/session.h"

#ifndef NORVEL_APP_BINARY
#define NORVEL_APP_BINARY "build/norvel-maraichage"
#endif

namespace {

using norvel::Json;
using Clock = std::chrono::steady_clock;


double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Nearest rank.
  std::size_t rank = static_cast<std::size_t>(p / 100.0 * v.size() + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, v.size());
  return v[rank - 1];
}

struct Samples {
  std::vector<double> ms;
  std::vector<double> kb;
  std::size_t errors = 0;
  std::string firstError;
};

// Kinds in display order, with their samples.
struct Results {
  std::vector<std::string> order;
  std::map<std::string, Samples> byKind;
  std::map<std::string, std::vector<double>> byModule;  // nav.open per module id

  Samples& kind(const std::string& k) {
    if (!byKind.count(k)) order.push_back(k);
    return byKind[k];
  }
};

// Runs one step, records its time and reply size under kind.
Json timed(norvel::HeadlessDriver& driver, const Json& step, Samples& s, std::vector<double>* extra = nullptr) {
  std::string error;
  const auto t0 = Clock::now();
  Json reply = driver.step(step, error);
  const double ms = msSince(t0);
  s.ms.push_back(ms);
  if (extra) extra->push_back(ms);
  s.kb.push_back(reply.isNull() ? 0 : reply.stringify().size() / 1024.0);
  if (!error.empty()) {
    if (s.errors++ == 0) s.firstError = error;
  }
  return reply;
}

// The value of a field of the open dialog.
std::string fieldValue(const Json& reply, std::string_view name) {
  std::string found;
  std::function<void(const Json&)> walk = [&](const Json& c) {
    if (!c.isObject()) return;
    if (c.str("t") == "field" && c.str("name") == name) found = std::string(c.str("value"));
    for (auto key : {"children", "actions"})
      for (const Json& child : c[key].items()) walk(child);
  };
  walk(reply["screen"]["dialog"]);
  return found;
}

Json input(std::string_view module, std::string_view name, std::string_view value) {
  return Json::object({{"action", std::string(module) + ".input"},
                       {"args", Json::object({{"name", name}, {"value", value}})}});
}

// A step whose notice must start with this text: anything else is counted as an error.
void expectNotice(const Json& reply, std::string_view start, Samples& s) {
  const std::string_view notice = reply["screen"]["notice"].str("text");
  if (notice.substr(0, start.size()) == start) return;
  if (s.errors++ == 0) s.firstError = "avis inattendu : " + std::string(notice);
}

// A step whose page must show this text (pages that speak in a status line).
void expectPageText(const Json& reply, std::string_view text, Samples& s) {
  if (reply["screen"]["page"].stringify().find(text) != std::string::npos) return;
  if (s.errors++ == 0) s.firstError = "texte absent : " + std::string(text);
}

Json nav(std::string_view id) {
  return Json::object({{"action", "nav.open"}, {"args", Json::object({{"id", std::string(id)}})}});
}

// Splits a UTF-8 text into its code points' byte lengths.
std::vector<std::string> prefixes(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    i = std::min(text.size(), i + len);
    out.push_back(text.substr(0, i));
  }
  return out;
}

// ---------------------------------------------------------------- operations registers
// Equipment, workforce, training, quality, logistics and processing: each
// page opened, then one record saved through its inline form. Every save
// must show the page's own success text (staff and attendance, which say
// nothing on success, must show no error line): anything else counts as an error.

// A step whose reply must carry this text somewhere on the screen, or,
// when the text starts with "!", must not carry the rest.
void expectOnScreen(const Json& reply, std::string_view text, Samples& s) {
  const bool absent = !text.empty() && text.front() == '!';
  if (absent) text.remove_prefix(1);
  const bool found = reply["screen"].stringify().find(text) != std::string::npos;
  if (found != absent) return;
  if (s.errors++ == 0) s.firstError = (absent ? "texte inattendu : " : "texte absent : ") + std::string(text);
}

void operationsRound(norvel::HeadlessDriver& driver, Results& r, int round, const std::string& equipmentCode) {
  using norvel::Json;
  const std::string n = std::to_string(round);
  // A date per round, so that attendance never meets its own duplicate.
  char day[11];
  std::snprintf(day, sizeof day, "2031-%02d-%02d", 1 + (round / 28) % 12, 1 + round % 28);
  auto fill = [&](Json fields) { timed(driver, Json::object({{"fill", std::move(fields)}}), r.kind("saisie opérations")); };
  auto save = [&](std::string_view button, const std::string& kind, std::string_view expected) {
    expectOnScreen(timed(driver, Json::object({{"click", button}}), r.kind(kind)), expected, r.kind(kind));
  };

  timed(driver, nav("equipements"), r.kind("ouvrir équipements"));
  fill(Json::object({{"Nom de l'équipement", "Motopompe bench " + n}, {"Catégorie", "Pompage"}}));
  save("+ Ajouter l'équipement", "enregistrer équipement", "Équipement enregistré.");
  if (!equipmentCode.empty()) {
    timed(driver, Json::object({{"action", "equipements.maintenance.input"},
                                {"args", Json::object({{"name", "equipementCode"}, {"value", equipmentCode}})}}),
          r.kind("saisie opérations"));
    fill(Json::object({{"Date de maintenance", day}, {"Description", "Vidange bench"}}));
    save("Enregistrer la maintenance", "enregistrer maintenance", "Maintenance enregistrée.");
  }

  timed(driver, nav("ressources-humaines"), r.kind("ouvrir ressources humaines"));
  fill(Json::object({{"Matricule", "BENCH-" + n}, {"Nom complet", "Ouvrier bench " + n}, {"Fonction / Poste", "Gardien"}}));
  save("Enregistrer l'employé", "enregistrer employé", "!\"style\":\"error\"");
  timed(driver, Json::object({{"action", "ressources-humaines.presence.input"},
                              {"args", Json::object({{"name", "employe"}, {"value", "BENCH-" + n}})}}),
        r.kind("saisie opérations"));
  fill(Json::object({{"Date", day}}));
  save("Enregistrer la présence", "enregistrer présence", "!\"style\":\"error\"");

  timed(driver, nav("formations"), r.kind("ouvrir formations"));
  fill(Json::object({{"Thème", "Irrigation bench"}, {"Formateur", "Awa"}, {"Lieu", "Kollo"},
                     {"Date de début", day}, {"Date de fin", day}}));
  save("+ Enregistrer la session", "enregistrer formation", "Session enregistrée avec succès.");

  timed(driver, nav("qualite-tracabilite"), r.kind("ouvrir qualité"));
  fill(Json::object({{"Produit / Lot", "Tomates bench " + n}}));
  save("Enregistrer le contrôle", "enregistrer contrôle", "Contrôle qualité enregistré avec succès.");

  timed(driver, nav("logistique"), r.kind("ouvrir logistique"));
  fill(Json::object({{"Référence / Bon de livraison", "BL-BENCH-" + n}, {"Légumes ou produits transportés", "Chou"},
                     {"Destination", "Niamey"}}));
  save("Enregistrer la livraison", "enregistrer livraison", "Livraison enregistrée avec succès.");

  timed(driver, nav("transformation"), r.kind("ouvrir transformation"));
  fill(Json::object({{"Référence du lot", "TR-BENCH-" + n}, {"Matière première", "Tomates"}, {"Produit fini", "Purée"},
                     {"Quantité entrante", "1 000,5"}, {"Quantité sortante", "250"}}));
  save("Enregistrer le lot", "enregistrer lot", "Lot de transformation enregistré avec succès.");
}

// The decision pages read whole registers: open each, then move its filters and sliders.
void decisionRound(norvel::HeadlessDriver& driver, Results& r) {
  auto select = [&](std::string_view label, std::string_view value, Samples& s) {
    timed(driver, Json::object({{"select", Json::object({{label, value}})}}), s);
  };
  timed(driver, nav("decision"), r.kind("ouvrir business intelligence"));
  for (const char* d : {"Organisation", "Opérations", "Toutes"}) select("Domaine", d, r.kind("filtre domaine BI"));
  timed(driver, Json::object({{"click", "↻ Actualiser les indicateurs"}}), r.kind("actualiser BI"));

  timed(driver, nav("previsions"), r.kind("ouvrir prévisions"));
  for (const char* v : {"35", "20"})
    timed(driver, Json::object({{"action", "previsions.decrease"}, {"args", Json::object({{"name", "baisse"}, {"value", v}})}}),
          r.kind("curseur prévisions"));
  for (const char* tab : {"attendues", "stocks", "transformation", "recoltes"})
    timed(driver, Json::object({{"action", "previsions.tab"}, {"args", Json::object({{"tab", tab}})}}),
          r.kind("onglet prévisions"));

  // The advisor computes its advice, the alerts included, at every draw.
  expectPageText(timed(driver, nav("conseiller-intelligent"), r.kind("ouvrir conseiller")), "Conseil :",
                 r.kind("ouvrir conseiller"));
  for (const char* p : {"Attention", "Information", "Toutes"}) select("Priorité", p, r.kind("filtre conseiller"));
  timed(driver, Json::object({{"click", "↻ Actualiser les conseils"}}), r.kind("actualiser conseiller"));

  timed(driver, nav("national"), r.kind("ouvrir tableau national"));
  select("Région", "Tillabéri", r.kind("filtre national"));
  select("Région", "Toutes les régions", r.kind("filtre national"));
  for (const char* sector : {"bulbes", "toutes"})
    timed(driver, Json::object({{"action", "national.sector"}, {"args", Json::object({{"id", sector}})}}),
          r.kind("filière national"));
}

Results replay(norvel::RecordStore& store, int rounds, int starts, double capMs) {
  Results r;
  // 30 characters once cut by code points.
  const std::string name = "Coopérative maraîchère Niamey ";
  const std::vector<std::string> typed = prefixes(name);
  const std::vector<std::string> searched = prefixes("tillabéri");
  // A plot to move a new cycle to: the last active one of the register.
  std::string otherPlot;
  for (const Json& p : store.readCollection(norvel::keys::parcelles).items())
    if (p.str("statut") == "Actif") otherPlot = std::string(p.str("id"));

  // A crop cycle in progress with its farm and grower, for the harvest form.
  Json harvestCycle;
  std::string harvestFarm, harvestGrower;
  {
    const Json farms = store.readCollection(norvel::keys::exploitations);
    for (const Json& c : store.readCollection(norvel::keys::cultures).items()) {
      if (c.str("statut") != "En cours") continue;
      for (const Json& f : farms.items())
        if (f.str("id") == c.str("exploitationId") && !f.str("maraicherId").empty()) {
          harvestCycle = c;
          harvestFarm = std::string(f.str("id"));
          harvestGrower = std::string(f.str("maraicherId"));
        }
      if (!harvestCycle.isNull()) break;
    }
  }

  // Monitoring, irrigation and fertilisation: a plot with waterings for its
  // history, and the cycles in progress a round may observe on the day.
  std::string wateredPlot;
  for (const Json& w : store.readCollection(norvel::keys::irrigation).items())
    if (!w.str("parcelleId").empty()) {
      wateredPlot = std::string(w.str("parcelleId"));
      break;
    }
  std::vector<std::string> observable;
  {
    std::set<std::string> seen;
    for (const Json& o : store.readCollection(norvel::keys::observations).items())
      if (o.str("date") == "2025-06-27") seen.insert(std::string(o.str("cultureId")));
    for (const Json& c : store.readCollection(norvel::keys::cultures).items())
      if (c.str("statut") == "En cours" && c.str("dateMiseEnPlace") <= "2025-06-27" && !seen.count(std::string(c.str("id"))))
        observable.push_back(std::string(c.str("id")));
  }

  auto z = norvel::TimeZone::named("Africa/Niamey");
  if (!z) {
    std::fprintf(stderr, "Fuseau Africa/Niamey inconnu\n");
    std::exit(1);
  }
  const std::int64_t localNoon = norvel::daysFromCivil(2025, 6, 27) * 86400000LL + 12 * 3600000LL;
  norvel::FixedClock clock(localNoon - z->offsetAtLocal(localNoon));
  const norvel::TimeContext time{&clock, *z};

  // Start: a fresh session each time, only the start step is timed. The
  // first one reads the freshly opened store; later ones hit its cache.
  for (int i = 0; i < starts; ++i) {
    norvel::Session session(store, time);
    norvel::HeadlessDriver driver(session, false);
    timed(driver, Json::object({{"action", "start"}}), r.kind(i == 0 ? "start (1re, magasin rouvert)" : "start (suivantes)"));
    session.waitForWorkers();
  }

  norvel::Session session(store, time);
  norvel::HeadlessDriver driver(session, false);
  timed(driver, Json::object({{"action", "start"}}), r.kind("start (session des tours)"));
  session.waitForWorkers();

  // An equipment record of the register, for the maintenance form.
  std::string equipmentCode;
  for (const Json& e : store.readList(norvel::keys::equipements).items())
    if (e.isObject() && e["code"].isString()) {
      equipmentCode = std::string(e.str("code"));
      break;
    }
  // The alert engine alone (the badge pays it at each module change), and the
  // dashboard drawn again with its alerts.
  timed(driver, nav("dashboard"), r.kind("ouvrir tableau de bord"));
  // Whole computations (the oracle of the kept alerts): a few samples are enough.
  for (int i = 0; i < 20; ++i) {
    Samples& s = r.kind("moteur d’alertes");
    const auto t = Clock::now();
    // The rules themselves: computeFor answers from its last result while nothing changed.
    const std::size_t n =
        norvel::alerts::compute(norvel::alerts::sourcesOf(session), norvel::dates::today(time), time).size();
    s.ms.push_back(msSince(t));
    s.kb.push_back(0);
    if (n == 0 && s.errors++ == 0) s.firstError = "aucune alerte";
  }
  for (int i = 0; i < 200; ++i) timed(driver, Json::object({{"action", "refresh"}}), r.kind("tableau de bord (redessiné)"));
  // The advisor's rules alone, its registers read once as the page does on opening.
  {
    const auto operations = norvel::decision::advisor::readOperations(store);
    for (int i = 0; i < 20; ++i) {
      Samples& s = r.kind("moteur du conseiller");
      const auto t = Clock::now();
      const auto farm = norvel::alerts::sourcesOf(session);
      const std::size_t n = norvel::decision::advisor::compute(operations, farm, norvel::dates::today(time), time).size();
      s.ms.push_back(msSince(t));
      s.kb.push_back(0);
      if (n == 0 && s.errors++ == 0) s.firstError = "aucun conseil";
    }
  }

  const auto t0 = Clock::now();
  int done = 0;
  for (; done < rounds; ++done) {
    if (done >= 3 && msSince(t0) > capMs) break;
    for (const auto& m : norvel::shell::modules())
      timed(driver, nav(m.id), r.kind("nav.open (31 modules)"), &r.byModule[std::string(m.id)]);
    timed(driver, nav("dashboard"), r.kind("retour tableau de bord"));
    timed(driver, Json::object({{"click", "Configurer la structure"}}), r.kind("ouvrir structure"));
    for (const std::string& p : typed)
      timed(driver, Json::object({{"fill", Json::object({{"Nom de la structure", p}})}}), r.kind("saisie 1 caractère"));
    timed(driver, Json::object({{"click", "Annuler"}}), r.kind("annuler"));

    // The registers: open, search as typed, reset, and save a new record.
    for (const auto& [module, add, fields, create] :
         {std::tuple{"maraichers", "+ Ajouter un maraîcher",
                     Json::object({{"Prénom", "Mariama"}, {"Nom", "Bench"}}), "Créer le maraîcher"},
          std::tuple{"exploitations", "+ Ajouter une exploitation",
                     Json::object({{"Nom de l’exploitation", "Jardin bench"}}), "Créer l’exploitation"}}) {
      const std::string m(module);
      timed(driver, nav(module), r.kind("ouvrir " + m));
      for (const std::string& p : searched)
        timed(driver, Json::object({{"fill", Json::object({{"Rechercher", p}})}}), r.kind("recherche " + m));
      timed(driver, Json::object({{"click", "Réinitialiser"}}), r.kind("réinitialiser " + m));
      timed(driver, Json::object({{"click", add}}), r.kind("nouveau " + m));
      timed(driver, Json::object({{"fill", fields}}), r.kind("saisie fiche " + m));
      timed(driver, Json::object({{"click", create}}), r.kind("enregistrer " + m));
    }

    // Plots and crop cycles: open, a new cycle whose plot is changed, saved.
    timed(driver, nav("parcelles"), r.kind("ouvrir parcelles"));
    for (const std::string& p : searched)
      timed(driver, Json::object({{"fill", Json::object({{"Rechercher une parcelle", p}})}}), r.kind("recherche parcelles"));
    timed(driver, nav("cultures"), r.kind("ouvrir cultures"));
    const Json form = timed(driver, Json::object({{"click", "+ Nouvelle culture"}}), r.kind("nouvelle culture"));
    const std::string chosen = fieldValue(form, "parcelleId");
    for (const std::string& plot : {otherPlot, chosen})
      timed(driver, Json::object({{"action", "cultures.input"}, {"args", Json::object({{"name", "parcelleId"}, {"value", plot}})}}),
            r.kind("changer de parcelle"));
    timed(driver, Json::object({{"fill", Json::object({{"Nom de la culture", "Culture bench"}})}}), r.kind("saisie fiche cultures"));
    timed(driver, Json::object({{"click", "Mettre en place la culture"}}), r.kind("enregistrer culture"));
    timed(driver, Json::object({{"action", "cultures.cancel"}}), r.kind("annuler culture"));

    // Harvests: open, a new harvest whose cycle is chosen (its hint), saved
    // outside any cycle so that it can always be posted, then posted.
    timed(driver, nav("production"), r.kind("ouvrir récoltes"));
    // The period choice: the listing made once per choice, then a scroll within it.
    for (const char* p : {"Mois", "Année", "Saison", "Toute la période"}) {
      timed(driver, Json::object({{"select", Json::object({{"Période", p}})}}), r.kind("période récoltes"));
      timed(driver,
            Json::object({{"action", "production.window"},
                          {"args", Json::object({{"table", "production"}, {"offset", 120}})}}),
            r.kind("défilement récoltes (période)"));
    }
    timed(driver, Json::object({{"click", "+ Nouvelle récolte"}}), r.kind("nouvelle récolte"));
    if (!harvestCycle.isNull()) {
      for (const auto& [field, value] : {std::pair{"maraicherId", harvestGrower}, std::pair{"exploitationId", harvestFarm}})
        timed(driver, input("production", field, value), r.kind("saisie fiche récolte"));
      timed(driver, input("production", "cultureId", harvestCycle.str("id")), r.kind("choisir culture (indicateurs)"));
    }
    timed(driver, Json::object({{"select", Json::object({{"Type de récolte", "Hors culture"}})}}), r.kind("saisie fiche récolte"));
    timed(driver, Json::object({{"fill", Json::object({{"Quantité récoltée", "42"}, {"Prix unitaire (FCFA)", "300"}})}}),
          r.kind("saisie fiche récolte"));
    expectNotice(timed(driver, Json::object({{"click", "Enregistrer la récolte"}}), r.kind("enregistrer récolte")),
                 "✓ Récolte enregistrée", r.kind("enregistrer récolte"));
    const Json harvest = store.readList(norvel::keys::production)[0];
    timed(driver, Json::object({{"action", "production.post"}, {"args", Json::object({{"id", harvest["id"]}})}}),
          r.kind("entrer en stock (question)"));
    expectNotice(timed(driver, Json::object({{"confirm", true}}), r.kind("entrer en stock (écriture)")),
                 "✓ Entrée en stock STK-", r.kind("entrer en stock (écriture)"));

    // Stock: a movement of the article just created.
    timed(driver, nav("stocks"), r.kind("ouvrir stocks"));
    const Json article = store.readList(norvel::keys::stocks)[0];
    timed(driver, Json::object({{"action", "stocks.move"}, {"args", Json::object({{"id", article["id"]}})}}),
          r.kind("ouvrir mouvement"));
    timed(driver, Json::object({{"fill", Json::object({{"Quantité", "2"}, {"Motif obligatoire", "Vente au marché"}})}}),
          r.kind("saisie mouvement"));
    timed(driver, Json::object({{"select", Json::object({{"Opération", "Sortie"}})}}), r.kind("saisie mouvement"));
    expectNotice(timed(driver, Json::object({{"click", "Enregistrer le mouvement"}}), r.kind("enregistrer mouvement")),
                 "✓ Mouvement enregistré", r.kind("enregistrer mouvement"));

    // Seed lots and nursery: open both pages, sow a small batch, open its
    // transplant dialog and save the transplant (a new crop cycle).
    timed(driver, nav("semences"), r.kind("ouvrir semences"));
    timed(driver, nav("pepiniere"), r.kind("ouvrir pépinière"));
    timed(driver, Json::object({{"click", "+ Nouveau semis"}}), r.kind("nouveau semis"));
    timed(driver, Json::object({{"fill", Json::object({{"Graines semées", "25"}})}}), r.kind("saisie semis"));
    expectPageText(timed(driver, Json::object({{"click", "Enregistrer le semis"}}), r.kind("enregistrer semis")),
                   "enregistré · repiquage prévu le", r.kind("enregistrer semis"));
    const Json sown = store.readList(norvel::keys::pepiniere)[0];
    timed(driver, Json::object({{"action", "pepiniere.transplant"}, {"args", Json::object({{"id", sown["id"]}})}}),
          r.kind("ouvrir repiquage"));
    expectPageText(timed(driver, Json::object({{"click", "Repiquer et créer la culture"}}), r.kind("enregistrer repiquage")),
                   "créée sur", r.kind("enregistrer repiquage"));

    // ---- Monitoring, irrigation, fertilisation: open, history, and a saved record each.
    timed(driver, nav("irrigation"), r.kind("ouvrir irrigation"));
    if (!wateredPlot.empty()) {
      timed(driver, Json::object({{"action", "irrigation.history"}, {"args", Json::object({{"id", wateredPlot}})}}),
            r.kind("historique parcelle (irrigation)"));
      timed(driver, Json::object({{"action", "irrigation.closeHistory"}}), r.kind("fermer historique"));
      timed(driver, Json::object({{"action", "irrigation.water"}, {"args", Json::object({{"id", wateredPlot}})}}),
            r.kind("nouvel arrosage"));
      timed(driver, Json::object({{"fill", Json::object({{"Volume d’eau (litres)", "250"}})}}), r.kind("saisie arrosage"));
      const std::size_t before = store.readCollection(norvel::keys::irrigation).size();
      timed(driver, Json::object({{"click", "Enregistrer l’arrosage"}}), r.kind("enregistrer arrosage"));
      if (store.readCollection(norvel::keys::irrigation).size() != before + 1 && r.kind("enregistrer arrosage").errors++ == 0)
        r.kind("enregistrer arrosage").firstError = "arrosage non écrit";
    }

    timed(driver, nav("observations"), r.kind("ouvrir suivi des cultures"));
    if (static_cast<std::size_t>(done) < observable.size()) {
      const std::string& cycleId = observable[static_cast<std::size_t>(done)];
      timed(driver, Json::object({{"action", "observations.history"}, {"args", Json::object({{"id", cycleId}})}}),
            r.kind("historique culture (suivi)"));
      timed(driver, Json::object({{"action", "observations.closeHistory"}}), r.kind("fermer historique"));
      timed(driver, Json::object({{"action", "observations.observe"}, {"args", Json::object({{"id", cycleId}})}}),
            r.kind("nouvelle observation"));
      timed(driver, Json::object({{"fill", Json::object({{"Rendement estimé (kg/m², facultatif)", "3.5"}})}}),
            r.kind("saisie observation"));
      const std::size_t before = store.readCollection(norvel::keys::observations).size();
      timed(driver, Json::object({{"click", "Enregistrer"}}), r.kind("enregistrer observation"));
      if (store.readCollection(norvel::keys::observations).size() != before + 1 &&
          r.kind("enregistrer observation").errors++ == 0)
        r.kind("enregistrer observation").firstError = "observation non écrite";
    }

    timed(driver, nav("fertilisation"), r.kind("ouvrir fertilisation"));
    timed(driver, Json::object({{"click", "+ Enregistrer un apport"}}), r.kind("nouvel apport"));
    timed(driver, Json::object({{"fill", Json::object({{"Quantité apportée", "0.5"}})}}), r.kind("saisie apport"));
    expectNotice(timed(driver, Json::object({{"click", "Enregistrer et sortir du stock"}}), r.kind("enregistrer apport")),
                 "✓ Apport FER-", r.kind("enregistrer apport"));

    operationsRound(driver, r, done, equipmentCode);

    // Crop protection: open, a treatment whose type is changed in the form
    // (title and fields follow), saved with its expense in one write.
    timed(driver, nav("protection"), r.kind("ouvrir protection"));
    timed(driver, Json::object({{"click", "+ Traitement"}}), r.kind("nouvelle intervention"));
    for (const char* type : {"Désherbage", "Ravageur observé", "Traitement phytosanitaire"})
      timed(driver, input("protection", "type", type), r.kind("changer le type (intervention)"));
    timed(driver, input("protection", "cout", "2500"), r.kind("saisie intervention"));
    {
      Samples& saved = r.kind("enregistrer intervention");
      const Json reply = timed(driver, Json::object({{"click", "Enregistrer"}}), saved);
      if (reply["screen"]["page"].stringify().find("enregistrée et dépense ajoutée dans Finances.") == std::string::npos &&
          saved.errors++ == 0)
        saved.firstError = "intervention ou dépense non enregistrée";
    }

    // Sales and treasury: a product sale typed key by key (its totals follow
    // each key), saved, then a payment of part of it, then the treasury.
    timed(driver, nav("ventes-achats"), r.kind("ouvrir ventes"));
    timed(driver, Json::object({{"click", "+ Vendre un produit"}}), r.kind("nouvelle vente"));
    for (const std::string& p : prefixes("Bench"))
      timed(driver, input("ventes-achats", "client", p), r.kind("saisie vente (totaux)"));
    for (const std::string& p : prefixes("1,5"))
      timed(driver, input("ventes-achats", "quantite", p), r.kind("saisie vente (totaux)"));
    for (const std::string& p : prefixes("1250"))
      timed(driver, input("ventes-achats", "prix", p), r.kind("saisie vente (totaux)"));
    expectNotice(timed(driver, Json::object({{"click", "Valider la vente et sortir du stock"}}), r.kind("enregistrer vente")),
                 "✓ Vente VTE-", r.kind("enregistrer vente"));
    const Json sale = store.readList(norvel::keys::ventes)[0];
    timed(driver, Json::object({{"action", "ventes-achats.pay"}, {"args", Json::object({{"id", sale["id"]}})}}),
          r.kind("ouvrir encaissement"));
    timed(driver, input("ventes-achats.payment", "montant", "1000"), r.kind("saisie encaissement"));
    expectNotice(timed(driver, Json::object({{"click", "Confirmer l’encaissement réel"}}), r.kind("enregistrer encaissement")),
                 "✓ REC-", r.kind("enregistrer encaissement"));
    timed(driver, nav("finances"), r.kind("ouvrir finances"));
    for (const std::string& p : prefixes("encaissement"))
      timed(driver, Json::object({{"fill", Json::object({{"Rechercher", p}})}}), r.kind("recherche finances"));
    decisionRound(driver, r);


    // Purchases and documents: a fertiliser bought into a new article (stock,
    // movement, expense and purchase in one grouped write), then the invoice
    // of the sale built (without a host: handed to the browser).
    timed(driver, nav("ventes-achats"), r.kind("ouvrir ventes"));
    timed(driver, Json::object({{"click", "+ Nouvel achat"}}), r.kind("nouvel achat"));
    timed(driver, input("ventes-achats.purchase", "stockId", ""), r.kind("saisie achat"));
    timed(driver, input("ventes-achats.purchase", "fournisseur", "Agro Bench"), r.kind("saisie achat"));
    timed(driver, input("ventes-achats.purchase", "montant", "12500"), r.kind("saisie achat"));
    timed(driver, input("ventes-achats.purchase", "quantite", "2"), r.kind("saisie achat"));
    timed(driver, input("ventes-achats.purchase", "nomArticle", "NPK bench " + std::to_string(done)),
          r.kind("saisie achat"));
    expectNotice(timed(driver, Json::object({{"click", "Enregistrer l’achat"}}), r.kind("enregistrer achat")),
                 "✓ Achat ACH-", r.kind("enregistrer achat"));
    timed(driver, Json::object({{"action", "ventes-achats.invoice"}, {"args", Json::object({{"id", sale["id"]}})}}),
          r.kind("imprimer facture"));
  }
  session.waitForWorkers();
  std::printf("  %d tours de %zu étapes (%zu caractères saisis)\n", done,
              norvel::shell::modules().size() + 33 + 3 * searched.size() + 10 + 8 + 17 + 7 + 20 + 31 + 7 + 9, typed.size());
  return r;
}

// One durable commit of one ~400-byte row, many times, in a file of dir.
std::vector<double> measureFloor(const std::string& dir, int commits) {
  std::vector<double> v;
  const std::string file = dir + "/floor.sqlite3";
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return v;
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE IF NOT EXISTS t(k INTEGER PRIMARY KEY, v TEXT NOT NULL);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t(k, v) VALUES(?1, ?2)", -1, &st, nullptr);
  const std::string row(400, 'r');
  for (int i = 0; i < commits; ++i) {
    const auto t0 = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_bind_int(st, 1, i % 64);
    sqlite3_bind_text(st, 2, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    v.push_back(msSince(t0));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) std::remove((file + suffix).c_str());
  return v;
}

// Saves as ratios to the floor of this run.
void printSaveRatios(const Results& r, const std::vector<double>& floor) {
  const double f50 = percentile(floor, 50), f95 = percentile(floor, 95);
  std::printf("  plancher (1 ligne, synchronous=FULL, %zu validations) : p50 %.2f ms, p95 %.2f ms\n", floor.size(), f50, f95);
  for (const char* k : {"enregistrer maraichers", "enregistrer exploitations", "enregistrer culture", "enregistrer récolte",
                        "entrer en stock (écriture)", "enregistrer mouvement",
                        "enregistrer intervention"}) {
    auto it = r.byKind.find(k);
    if (it == r.byKind.end() || f50 <= 0) continue;
    const double p50 = percentile(it->second.ms, 50), p95 = percentile(it->second.ms, 95);
    std::printf("  %-28s p50 %7.2f ms (×%.1f)   p95 %7.2f ms (×%.1f du p95 plancher)\n", k, p50, p50 / f50, p95, p95 / f95);
  }
}

// The engines are timed whole as the oracle of their kept state; starts are not interactive.
bool interactive(const std::string& kind) {
  return kind.rfind("start", 0) != 0 && kind.rfind("moteur", 0) != 0;
}

// goal: the p95 of each interactive action as a multiple of the floor's p95.
void printResults(const Results& r, double floor95, double goal) {
  std::printf("  %-28s %6s %9s %9s %9s %10s %10s %9s\n", "action", "n", "p50 ms", "p95 ms", "max ms", "réponse Ko",
              "× plancher", "objectif");
  for (const std::string& k : r.order) {
    const Samples& s = r.byKind.at(k);
    const double p95 = percentile(s.ms, 95);
    double kb = 0;
    for (double x : s.kb) kb = std::max(kb, x);
    const double ratio = floor95 > 0 ? p95 / floor95 : 0;
    std::printf("  %-28s %6zu %9.2f %9.2f %9.2f %10.1f %10.1f %9s", k.c_str(), s.ms.size(), percentile(s.ms, 50), p95,
                percentile(s.ms, 100), kb, ratio, !interactive(k) ? "—" : ratio <= goal ? "oui" : "NON");
    if (s.errors) std::printf("  (%zu erreurs : %s)", s.errors, s.firstError.c_str());
    std::printf("\n");
  }
  // The slowest modules to open, by p95.
  std::vector<std::pair<double, std::string>> mods;
  for (const auto& [id, v] : r.byModule) mods.push_back({percentile(v, 95), id});
  std::sort(mods.rbegin(), mods.rend());
  std::printf("  modules les plus lents (p95 ms) :");
  for (std::size_t i = 0; i < std::min<std::size_t>(6, mods.size()); ++i)
    std::printf(" %s %.2f%s", mods[i].second.c_str(), mods[i].first, i + 1 < std::min<std::size_t>(6, mods.size()) ? "," : "");
  std::printf("\n");
}

// How each action grows with the history: p95 at the smallest and the largest
// history, as ms and as multiples of each run's floor. Goal: at most 1.5×.
void printGrowth(const std::string& fromLabel, const Results& from, double fromFloor, const std::string& toLabel,
                 const Results& to, double toFloor) {
  std::printf("\n== Croissance %s → %s (p95 ; objectif : au plus ×1,5)\n", fromLabel.c_str(), toLabel.c_str());
  std::printf("  %-28s %10s %10s %9s %9s %9s %9s\n", "action", (fromLabel + " ms").c_str(), (toLabel + " ms").c_str(),
              "× pl. av.", "× pl. ap.", "croiss.", "objectif");
  for (const std::string& k : to.order) {
    const auto a = from.byKind.find(k);
    if (a == from.byKind.end() || !interactive(k)) continue;
    const double p0 = percentile(a->second.ms, 95), p1 = percentile(to.byKind.at(k).ms, 95);
    const double growth = p0 > 0 ? p1 / p0 : 0;
    std::printf("  %-28s %10.2f %10.2f %9.1f %9.1f %9.2f %9s\n", k.c_str(), p0, p1, fromFloor > 0 ? p0 / fromFloor : 0,
                toFloor > 0 ? p1 / toFloor : 0, growth, growth <= 1.5 ? "oui" : "NON");
  }
}

// Wall time from fork to the first line on the child's stdout; negative on failure.
double timeToFirstScreen(const std::string& app, const std::string& dir, long* peakKb) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return -1;
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    execl(app.c_str(), app.c_str(), "--headless", "--data-dir", dir.c_str(), "--today", "2025-06-27", "--tz",
          "Africa/Niamey", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  const std::string line = "{\"screen\":true}\n";
  const bool wrote = write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(in[1]);
  double ms = -1;
  long hwm = -1;
  char buf[65536];
  bool gotLine = false;
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) {
    if (!gotLine && std::find(buf, buf + n, '\n') != buf + n) {
      ms = msSince(t0);
      gotLine = true;
      // The program's own peak: a forked child's usage counts the parent's
      // pages until its exec, so the kernel's high-water mark is read here.
      std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
      for (char row[256]; f && std::fgets(row, sizeof row, f);)
        if (std::sscanf(row, "VmHWM: %ld kB", &hwm) == 1) break;
      if (f) std::fclose(f);
    }
  }
  close(out[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (peakKb) *peakKb = hwm > 0 ? hwm : usage.ru_maxrss;
  if (!wrote || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ms;
}

void measureStartup(const std::string& app, const std::string& dir, int runs) {
  std::vector<double> v;
  int failed = 0;
  long peakKb = 0;
  for (int i = 0; i < runs; ++i) {
    long kb = 0;
    const double ms = timeToFirstScreen(app, dir, &kb);
    peakKb = std::max(peakKb, kb);
    if (ms < 0) ++failed;
    else v.push_back(ms);
  }
  std::printf("  démarrage → premier écran (%s, %d lancements) : p50 %.1f ms, p95 %.1f ms, max %.1f ms, premier %.1f ms, "
              "mémoire max %.0f Mio",
              app.c_str(), runs, percentile(v, 50), percentile(v, 95), percentile(v, 100), v.empty() ? 0.0 : v.front(),
              peakKb / 1024.0);
  if (failed) std::printf("  (%d échecs)", failed);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace norvel;
  std::vector<bench::Size> sizes = {bench::Size::S, bench::Size::L};
  std::vector<double> scales = {1};
  int rounds = 30, starts = 10, runs = 10;
  double capMs = 120000;  // rounds stop after this once three are done
  std::string app = NORVEL_APP_BINARY;
  bool keep = false;
  std::string dataDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--size" && i + 1 < argc) {
      const std::string v = argv[++i];
      if (v == "both") {
        sizes = {bench::Size::S, bench::Size::L};
      } else if (auto s = bench::parseSize(v)) {
        sizes = {*s};
      } else {
        return 2;
      }
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--starts" && i + 1 < argc) {
      starts = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--app" && i + 1 < argc) {
      app = argv[++i];
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--data-dir" && i + 1 < argc) {
      dataDir = argv[++i];
    } else if (arg == "--scales" && i + 1 < argc) {
      scales.clear();
      for (std::string_view list = argv[++i]; !list.empty();) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const double f = std::strtod(std::string(list.substr(0, comma)).c_str(), nullptr);
        if (!(f > 0 && f <= 8)) return 2;
        scales.push_back(f);
        list.remove_prefix(std::min(list.size(), comma + 1));
      }
    } else {
      std::fprintf(stderr,
                   "usage : norvel-bench-latency [--size S|L|both] [--scales 0.25,0.5,1,2] [--rounds N] [--starts N] [--runs N] "
                   "[--app PROGRAMME] [--keep] [--data-dir DOSSIER]\n");
      return 2;
    }
  }

  std::printf("Objectif : p95 de chaque action interactive sous 3× le plancher sur S et L, 5× sur 2L ; croissance L/4 → 2L au plus ×1,5.\n");
  struct Case {
    bench::Size size;
    double scale;
    std::string label;
  };
  std::vector<Case> cases;
  for (bench::Size size : sizes) {
    if (size == bench::Size::S) {
      cases.push_back({size, 1, "S"});
      continue;
    }
    for (double f : scales) {
      char label[32];
      if (f == 1)
        std::snprintf(label, sizeof label, "L");
      else if (f < 1)
        std::snprintf(label, sizeof label, "L/%g", 1 / f);
      else
        std::snprintf(label, sizeof label, "%gL", f);
      cases.push_back({size, f, label});
    }
  }
  struct Grown {
    std::string label;
    Results results;
    double floor95;
  };
  std::vector<Grown> grown;
  for (const Case& c : cases) {
    const bench::Size size = c.size;
    const std::string sizeText = c.label;
    std::string dir = dataDir;
    const bool given = !dir.empty();
    if (!given) {
      char tmpl[] = "/tmp/norvel-bench-latency-XXXXXX";
      if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
      }
      dir = tmpl;
    }
    std::string error;
    {
      std::printf("\n== Taille %s (%s)\n", sizeText.c_str(), dir.c_str());
      if (!given) {
        auto store = RecordStore::open(dir + "/" + kStoreFileName, &error);
        if (!store) {
          std::fprintf(stderr, "%s\n", error.c_str());
          return 1;
        }
        const bench::GenerateResult generated = bench::generate(*store, size, bench::kDefaultSeed, c.scale);
        if (!generated.ok) {
          std::fprintf(stderr, "%s\n", generated.error.c_str());
          return 1;
        }
        std::printf("  %zu fiches, %.1f Mo de JSON (construction %.0f ms, écriture %.0f ms)\n", generated.totalRecords(),
                    generated.totalBytes() / 1e6, generated.buildMs, generated.writeMs);
      }
      // Reopen so the first start reads the store as the program does, not
      // from the cache the generator's writes filled.
      const auto opening = std::chrono::steady_clock::now();
      auto store = RecordStore::open(dir + "/" + kStoreFileName, &error);
      if (!store) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
      }
      std::printf("  ouverture du magasin : %.1f ms\n", msSince(opening));
      std::fflush(stdout);
      std::vector<double> floor = measureFloor(dir, 100);
      const Results r = replay(*store, rounds, starts, capMs);
      const std::vector<double> after = measureFloor(dir, 100);
      floor.insert(floor.end(), after.begin(), after.end());
      const double goal = c.scale > 1 ? 5 : 3;
      std::printf("  objectif : p95 de chaque action interactive sous %.0f× le p95 du plancher\n", goal);
      printResults(r, percentile(floor, 95), goal);
      printSaveRatios(r, floor);
      if (c.size == bench::Size::L) grown.push_back({c.label, r, percentile(floor, 95)});
      std::fflush(stdout);
    }
    measureStartup(app, dir, runs);
    std::fflush(stdout);
    if (!keep && !given) std::filesystem::remove_all(dir);
  }
  if (grown.size() >= 2) printGrowth(grown.front().label, grown.front().results, grown.front().floor95,
                                     grown.back().label, grown.back().results, grown.back().floor95);
  return 0;
}
