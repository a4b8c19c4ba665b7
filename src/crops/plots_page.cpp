/*
 * Runs the plots register: a searchable table with summary figures, a form to create or edit a
 * plot, and a deletion asked first and confirmed after. The page works on copies of the records
 * taken by readRecords(), which runs at construction and again after a save or a confirmed
 * deletion; render() draws from those copies. Events enter through handle(). A save passes the
 * form's checks, then refusal(), and only then writes. A deletion is refused while crop cycles or
 * waterings still point to the plot.
 */
#include "crops/plots_page.h"

#include "core/memo.h"

#include <cmath>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "registers/farms.h"
#include "view/working_copies.h"

namespace norvel::crops {

namespace {

// Both the create and the edit form go through this list: openEdit() fills the form from it and
// save() builds the record from it. A field added to formLayout() alone would be neither loaded
// nor saved.
constexpr std::string_view kSaveFailed = "Erreur : impossible de sauvegarder. Les modifications n’ont pas été appliquées.";

// The form's fields in the record's order.
constexpr std::string_view kFields[] = {"nom",     "type",    "exploitationId", "surface",  "nbPlanches",
                                        "irrigation", "reposMinJours", "region", "commune", "village",
                                        "latitude", "longitude", "statut",       "observations"};

// These three are stored as numbers. The other fields stay text, latitude and longitude included.
bool isNumberField(std::string_view f) { return f == "surface" || f == "nbPlanches" || f == "reposMinJours"; }

std::string m2(double value) { return french::number(value, 0) + " m²"; }

// A coordinate typed with a decimal point, within ±limit.
bool coordinate(std::string_view text, double limit) {
  // The comma is turned away before parsing, so "14.69" can pass where "14,69" is refused.
  if (text.find(',') != std::string_view::npos) return false;
  const auto v = numbers::parseTypedNumber(text);
  return v && *v >= -limit && *v <= limit;
}

}  // namespace

// The records are loaded here because render() does not read them from the store itself.
PlotsPage::PlotsPage(AppContext& app) : RegisterPage(app, "parcelles", reg::Filters({{"search", ""}})) {
  speakOnOwnLine();
  readRecords();
}

// Keeps two views of the plots: stored_ is the full list, used for writing and for choosing the
// next code, and plots_ holds the records fit for display. The cycles are read in the same pass,
// so the figures, the table and the form checks work from the same snapshot.
void PlotsPage::readRecords() {
  stored_ = app_.store().readList(keys::parcelles);
  plots_ = records::named(stored_);
  cycles_ = plots::CyclesByPlot(app_.store().readCollection(keys::cultures));
  irrigation_ = app_.store().readCollection(keys::irrigation);
  // Seven days including today; kept for the session while the waterings stay as they are.
  struct Kept {
    Memo<std::unordered_map<std::string, double>> memo;
  };
  // Going back 6 days gives seven with today: on 10 March the period starts on 4 March. The date
  // is part of the memo key, so the totals are made again when this runs on another day, even if
  // the waterings have not changed.
  const std::string since = dates::addDays(app_.time(), dates::today(app_.time()), -6);
  water_ = app_.derived().get<Kept>().memo.get({irrigation_}, since,
                                               [&] { return plots::waterVolumes(irrigation_, since); });
}

// Rebuilds layout_ at each call so that the farm choices follow the current working copies. The
// returned reference is to that member, and the next call overwrites what it shows.
const reg::FormLayout& PlotsPage::formLayout() const {
  // The empty id stands for a plot attached to no farm; refusal() accepts it without looking for a
  // farm.
  std::vector<ui::Option> farmChoice{{"", "Non rattachée"}};
  for (const Json& f : app_.copies().exploitations.items())
    farmChoice.push_back({std::string(f.str("id")), std::string(f.str("code")) + " · " + std::string(f.str("nom"))});
  layout_ = reg::FormLayout{.caption = "MODULE PARCELLES",
                        .newTitle = "Nouvelle parcelle",
                        .editTitle = "Modifier la parcelle",
                        .createLabel = "Enregistrer",
                        .saveLabel = "Enregistrer"};
  layout_.fields = {
      {.name = "nom", .label = "Nom", .required = true, .placeholder = "Ex. Planches A1 à A10, Serre 1"},
      {.name = "type", .label = "Type", .kind = "select", .options = reg::optionsOf(catalogs::plotTypes())},
      {.name = "exploitationId", .label = "Exploitation", .kind = "select", .options = std::move(farmChoice)},
      {.name = "surface", .label = "Surface cultivable (m²)", .kind = "number", .required = true, .min = 0.01},
      {.name = "nbPlanches", .label = "Nombre de planches", .kind = "number", .min = 0, .step = 1},
      {.name = "irrigation",
       .label = "Irrigation",
       .kind = "select",
       .options = reg::optionsOf(catalogs::irrigationSystems())},
      {.name = "reposMinJours",
       .label = "Repos minimal entre deux cultures (jours)",
       .kind = "number",
       .min = 0,
       .step = 1},
      {.name = "statut", .label = "Statut", .kind = "select", .options = reg::options({"Actif", "Inactif"})},
      {.name = "region", .label = "Région"},
      {.name = "commune", .label = "Commune"},
      {.name = "village", .label = "Village / site"},
      {.name = "latitude", .label = "Latitude GPS"},
      {.name = "longitude", .label = "Longitude GPS"},
      {.name = "observations",
       .label = "Observations",
       .kind = "textarea",
       .wide = true,
       .placeholder = "Type de sol, clôture, haie brise-vent, distance au puits…"},
  };
  return layout_;
}

reg::DeletionTexts PlotsPage::deletionTexts(const Json& plot) const {
  return {.question = "Confirmer la suppression",
          .body = "Supprimer définitivement la parcelle " + std::string(plot.str("code")) + " ?",
          .caption = "MODULE PARCELLES"};
}

// Searches the displayable plots, not stored_, so a record left out of plots_ can be neither
// edited nor deleted from this page.
const Json* PlotsPage::find(std::string_view id) const { return records::findById(plots_, id); }

std::string_view PlotsPage::writeRefusedText() const { return kSaveFailed; }

// The status line sits behind the dialog: a refused save says it in the form too.
ui::Children PlotsPage::formNotes() const {
  ui::Children notes;
  line_.addToForm(notes);
  return notes;
}

// Values are given as text because the form holds what is typed. The surface starts at "0", which
// refusal() does not accept, so the user has to enter a real one before saving.
void PlotsPage::openNew() {
  line_.clear();
  form_.openNew(Json::object({{"nom", ""},
                              {"type", "Planche"},
                              {"exploitationId", ""},
                              {"surface", "0"},
                              {"nbPlanches", "1"},
                              {"irrigation", "Arrosoir / seau"},
                              {"reposMinJours", "7"},
                              {"region", ""},
                              {"commune", ""},
                              {"village", ""},
                              {"latitude", ""},
                              {"longitude", ""},
                              {"statut", "Actif"},
                              {"observations", ""}}));
}

// An id that is no longer in plots_ opens nothing and leaves the status line as it was.
void PlotsPage::openEdit(std::string_view id) {
  const Json* plot = find(id);
  if (!plot) return;
  line_.clear();
  Json values = Json::object();
  for (auto f : kFields) values.set(f, numbers::fieldText((*plot)[f]));
  form_.openEdit(std::string(id), std::move(values));
}

// The order matters. "cancel" clears the status line and then goes on to the shared handling,
// while "delete" is taken before it so that askDeletion() can check for linked records. The verbs
// below are reached when handleShared() has not dealt with the event.
void PlotsPage::handle(std::string_view verb, const Event& e) {
  if (verb == "cancel") line_.clear();
  if (verb == "delete") return askDeletion(e.arg("id"));
  if (handleShared(verb, e)) return;
  if (verb == "new") openNew();
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
}

// Returns the first broken rule as the text to show, or an empty string when the form may be
// saved. Each number is read twice: parseTypedNumber tells whether the text is a number at all,
// and typedNumberOrZero gives a value to compare. Without the first, unreadable text would pass as
// 0.
std::string PlotsPage::refusal() const {
  const auto number = [&](std::string_view f) { return numbers::parseTypedNumber(form_.value(f)); };
  const double surface = numbers::typedNumberOrZero(form_.value("surface"));
  if (french::trim(form_.value("nom")).empty() || !number("surface") || surface <= 0)
    return "Nom et surface cultivable positive obligatoires.";
  const double beds = numbers::typedNumberOrZero(form_.value("nbPlanches"));
  // A blank field is accepted and counts as 0. "2.5" is refused because it differs from its floor,
  // 2.
  if ((!form_.value("nbPlanches").empty() && !number("nbPlanches")) || beds < 0 || beds != std::floor(beds))
    return "Nombre de planches invalide.";
  const double rest = numbers::typedNumberOrZero(form_.value("reposMinJours"));
  if ((!form_.value("reposMinJours").empty() && !number("reposMinJours")) || rest < 0)
    return "La durée de repos doit être un nombre positif.";
  const std::string_view farm = form_.value("exploitationId");
  if (!farm.empty() && !records::findById(app_.copies().exploitations, farm)) return "Exploitation inconnue.";
  const std::string_view lat = french::trim(form_.value("latitude")), lon = french::trim(form_.value("longitude"));
  // The two coordinates go together: both blank is accepted, one alone is refused. When both are
  // filled, 95 fails as a latitude but would do as a longitude, whose limit is 180.
  if (lat.empty() != lon.empty() || (!lat.empty() && (!coordinate(lat, 90) || !coordinate(lon, 180))))
    return "Coordonnées GPS invalides : latitude -90 à 90, longitude -180 à 180.";
  // The rules from here on compare with the stored plot and its cycles, which a new plot does not
  // have.
  if (!form_.editing()) return {};
  const Json* stored = find(form_.id());
  if (!stored) return "Parcelle introuvable : modification refusée.";
  const auto& cycles = cycles_.of(form_.id());
  const double cultivated = plots::cultivatedSurface(cycles);
  const bool cropped = std::any_of(cycles.begin(), cycles.end(), [](const Json* c) { return c->str("statut") == "En cours"; });
  // Only the change away from "Actif" is blocked. A plot that is already inactive can still have
  // its other fields edited, even with a running cycle.
  if (stored->str("statut") == "Actif" && form_.value("statut") != "Actif" && cropped)
    return "Parcelle en culture : terminez d’abord ses cultures (module Cultures).";
  // Equality is allowed: with 120 m² in running crops, 120 is accepted and 119 is refused. The
  // cycles are those of the last readRecords().
  if (surface < cultivated)
    return "Surface inférieure à la surface déjà cultivée (" + french::number(cultivated, 0) + " m²).";
  return {};
}

// A refusal returns before anything is written or read again, so the typed values stay in the
// form.
void PlotsPage::save() {
  if (!form_.isOpen() || !formChecked()) return;
  if (const std::string why = refusal(); !why.empty()) return sayRefusal(why);
  Json fields = Json::object();
  for (auto f : kFields) {
    const std::string_view v = form_.value(f);
    if (isNumberField(f))
      fields.set(f, numbers::typedNumberOrZero(v));
    else if (f == "nom" || f == "latitude" || f == "longitude")
      fields.set(f, french::trim(v));
    else
      fields.set(f, v);
  }
  // Taken once, so a new record gets the same createdAt and updatedAt.
  const std::string now = dates::nowIso(app_.time());
  // The first function makes the record of a new plot, the second that of an edited one. The id,
  // the code and createdAt are set in the first alone and are not among the merged fields, so an
  // edit does not supply new ones.
  saveForm(
      keys::parcelles, stored_,
      [&] {
        Json record = fields;
        record.set("id", codes::newId());
        // Numbered from stored_ rather than plots_, so the codes of records that the page does not
        // display are taken into account too.
        record.set("code", plots::nextCode(stored_));
        record.set("createdAt", now);
        record.set("updatedAt", now);
        return record;
      },
      [&](const Json& stored) {
        Json record = records::merged(stored, fields);
        record.set("updatedAt", now);
        return record;
      },
      "Enregistrement effectué.", "Enregistrement effectué.", true);
  readRecords();
}

// Counts the links from the store at the time of the call, not from cycles_ or irrigation_, which
// date from the last readRecords(). Finished cycles count as well as running ones.
bool PlotsPage::refusedForLinks(std::string_view id) {
  const auto linked = plots::linkedRecords(app_.store(), id);
  if (!linked.any()) return false;
  sayRefusal("Suppression refusée : " + reg::count(linked.crops) + " culture(s) et " + reg::count(linked.waterings) +
      " arrosage(s) liés.");
  return true;
}

void PlotsPage::askDeletion(std::string_view id) {
  if (!find(id) || refusedForLinks(id)) return;
  deleting_ = std::string(id);
}

// Ignores an id other than the one the question was asked for. The links are counted again because
// a crop or a watering may have been recorded since the question was opened. deleting_ is cleared
// after removeAsked(), which is not passed the id.
void PlotsPage::confirmDelete(std::string_view id) {
  if (id != deleting_) return;
  if (!refusedForLinks(id)) removeAsked(keys::parcelles, stored_, "Parcelle supprimée.", true);
  deleting_.clear();
  readRecords();
}

// Needs farmById_ to be up to date; list() refreshes it before the table is built.
Json PlotsPage::rowOf(const Json& plot) const {
  const std::string_view id = plot.str("id");
  const auto& cycles = cycles_.of(id);
  const double surface = numbers::numberOrZero(plot["surface"]);
  const double free = plots::freeSurface(plot, cycles);
  // Derived from the free surface, which stops at 0, so the row never shows more occupied than the
  // plot holds: 130 m² of crops on 100 m² reads as 100 / 100.
  const double occupied = surface - free;
  const auto avail = plots::availability(plot, cycles, dates::today(app_.time()), app_.time());

  std::string kind(plot.str("type"));
  // A plot with no beds recorded, or 0, shows its type and irrigation without a bed count.
  if (numbers::numberOrZero(plot["nbPlanches"]) != 0)
    kind += " · " + french::number(plot["nbPlanches"], 2) + " planche(s)";
  kind += " · " + std::string(plot.str("irrigation"));

  const auto w = water_.find(std::string(id));
  const double litres = w == water_.end() ? 0 : w->second;
  // Litres for seven days, the same span as water_. With 100 m² occupied the need is 100 × 5 × 7 =
  // 3500 litres, shown as 3.5 m³, and the line turns to a warning below 60 % of it, 2100 litres.
  // Nothing is shown for a plot without crops or one that is rain-fed.
  const double need = occupied * plots::kDailyWaterPerM2 * 7;
  ui::Children water{ui::text(litres == 0 ? std::string("—") : french::number(litres / 1000, 1) + " m³")};
  if (need > 0 && plot.str("irrigation") != "Pluvial")
    water.push_back(ui::text("besoin ≈ " + french::number(need / 1000, 1) + " m³", litres < 0.6 * need ? "warning" : "small"));

  std::string place = reg::joinPlace({plot.str("village"), plot.str("commune"), plot.str("region")});
  ui::Children where{ui::text(place)};
  if (!plot.str("latitude").empty() && !plot.str("longitude").empty())
    where.push_back(ui::text(std::string(plot.str("latitude")) + ", " + std::string(plot.str("longitude")), "small"));

  const Json* farm = farmById_.find(plot.str("exploitationId"));
  return ui::tableRow(
      id, {reg::strong(plot.str("code")),
           ui::row({ui::badge(plots::typeIcon(plot.str("type"))), reg::twoLines(reg::strong(plot.str("nom")), kind)}, "s",
                   "center"),
           Json(farm ? farm->str("nom") : std::string_view("—")), Json(m2(surface)),
           reg::twoLines(reg::strong(french::number(occupied, 0) + " / " + m2(surface)),
                         french::number(free, 0) + " m² libres"),
           ui::stack(std::move(water)), ui::stack(std::move(where)),
           reg::twoLines(ui::pill(avail.libelle, avail.libelle == "Disponible" ? "active" : "plain"), avail.detail),
           reg::recordActions(module_, plot)});
}

// Tells an empty register from a search without result, each with its own title. Rows are kept as
// positions in plots_ and turned into cells by rowOf() through the table's callback.
Json PlotsPage::list() {
  if (plots_.empty())
    return emptyOr(ui::empty("🟫", "Aucune parcelle enregistrée", "Créez une planche, une parcelle ou une serre pour commencer."));
  std::vector<std::size_t> listed;
  const auto items = plots_.items();
  // Must come before the loop, which looks up farms to search by their name, and before rowOf(),
  // which shows that name.
  farmById_.refresh(app_.copies().exploitations);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& p = items[i];
    const Json* farm = farmById_.find(p.str("exploitationId"));
    if (french::searchMatch(filters_["search"],
                            {p.str("code"), p.str("nom"), p.str("type"), p.str("irrigation"), p.str("region"),
                             p.str("commune"), p.str("village"), farm ? farm->str("nom") : std::string_view()},
                            /*keepEmpty=*/true, /*trimQuery=*/false))
      listed.push_back(i);
  }
  if (listed.empty())
    return emptyOr(ui::empty("🟫", "Aucun résultat", "Créez une planche, une parcelle ou une serre pour commencer."));
  return table("Liste des parcelles",
               {{"Code"},
                {"Parcelle"},
                {"Exploitation"},
                {"Surface", "end"},
                {"Occupation"},
                {"Eau (7 j)"},
                {"Localisation"},
                {"État"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i]); },
               "Occupation = surface des cultures en cours. Besoin en eau indicatif : environ 5 litres par m² cultivé et "
               "par jour en saison sèche (plus en saison chaude, moins sous goutte-à-goutte). Le repos minimal est la "
               "période sans culture après une récolte (préparation du sol, fumure de fond).");
}

Json PlotsPage::render() {
  const std::string today = dates::today(app_.time());
  struct Figures {
    std::size_t cropped = 0, drip = 0;
    double cultivable = 0, occupied = 0;
  };
  // Kept for the session while the plots and cycles stay as they are.
  struct Kept {
    Memo<Figures> memo;
  };
  // The two lists and the day form the memo key; a change in one of them has the figures counted
  // again. Kept is local to this method, so it is a different type from the one in readRecords()
  // and the two memos do not mix.
  const Figures f = app_.derived().get<Kept>().memo.get({plots_, cycles_.cultures()}, today, [&] {
    Figures f;
    for (const Json& p : plots_.items()) {
      if (plots::availability(p, cycles_.of(p.str("id")), today, app_.time()).libelle == "En culture") ++f.cropped;
      // Placed after the crop count and before the sums: inactive plots add nothing to the
      // cultivable surface or to the drip count. They do not raise the crop count either, since
      // availability() reports them as "Hors service".
      if (p.str("statut") != "Actif") continue;
      f.cultivable += numbers::numberOrZero(p["surface"]);
      if (p.str("irrigation") == "Goutte-à-goutte") ++f.drip;
    }
    // Summed over the cycles themselves, without the limit per plot that rowOf() gets from the
    // free surface.
    for (const Json& c : cycles_.cultures().items())
      if (c.str("statut") == "En cours") f.occupied += numbers::numberOrZero(c["surface"]);
    return f;
  });
  const std::size_t cropped = f.cropped, drip = f.drip;
  const double cultivable = f.cultivable, occupied = f.occupied;

  // With 2500 m² cultivable and 500 m² occupied, the figures read 0.25 ha and 20 %. The test on
  // cultivable avoids a division by zero when there is no active plot with a surface.
  ui::Children page{
      ui::header("FONCIER MARAÎCHER", "Parcelles & planches",
                 "Planches, parcelles de plein champ, serres et tunnels, ombrières et pépinières : surface cultivable, "
                 "système d’irrigation, repos du sol et localisation GPS.",
                 {createButton("+ Nouvelle parcelle", "new")}),
      registerFigures({{"Parcelles & planches", reg::count(plots_.size()), reg::count(cropped) + " en culture"},
                    {"Surface cultivable", m2(cultivable), french::number(cultivable / 10000, 2) + " ha · parcelles actives"},
                    {"Surface occupée", m2(occupied),
                     cultivable != 0 ? french::number(occupied / cultivable * 100, 0) + " % de la surface"
                                     : std::string("aucune parcelle")},
                    {"Goutte-à-goutte", reg::count(drip), "parcelle(s) économes en eau"}})};
  line_.addLine(page);
  page.push_back(reg::searchBar(module_, filters_, "Rechercher une parcelle",
                                "Rechercher une parcelle, une planche, une commune, une exploitation…"));
  page.push_back(list());
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::crops
