/*
 * Builds two dialogs for a crop cycle: a sheet to read and a form to end the cycle. The sheet
 * picks the cycle's records from each register, turns them into table rows sorted by date, and
 * sets them under figures computed beforehand. Nothing is saved here: buttons and fields carry
 * action names for the calling page, which supplies the form's values at each call.
 */
#include "crops/crop_cycle_sheet.h"

#include <algorithm>
#include <vector>

#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "view/register_page.h"
#include "view/ui.h"

namespace norvel::crops {

namespace {

// The row holds the date as display text, so the stored date is kept beside it for sorting. It is
// a view into the record, which must outlive the sort.
struct Dated {
  std::string_view date;
  Json row;
};

// Newest date first; equal dates keep their order.
void newestFirst(std::vector<Dated>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const Dated& a, const Dated& b) { return a.date > b.date; });
}

// Sorts in place and moves the rows out, so the vector's rows must not be used again afterwards.
ui::Children rowsOf(std::vector<Dated>& dated) {
  newestFirst(dated);
  ui::Children rows;
  for (auto& d : dated) rows.push_back(std::move(d.row));
  return rows;
}

// The unit comes from the record, because one table can mix quantities in different units.
Json quantity(const Json& record) {
  return Json(french::number(record["quantite"], 2) + " " + std::string(record.str("unite")));
}

}  // namespace

Json cycleSheet(const SheetData& d, std::string_view closeAction) {
  const Json& c = d.cycle;
  const Indicators& ind = d.indicators;
  const std::string_view id = c.str("id");

  std::string line(c.str("espece"));
  if (!c.str("variete").empty()) line += " · " + std::string(c.str("variete"));
  // Without a plot a dash takes the place of the name; without a seed lot, that part of the line
  // is left out altogether.
  line += " · " + std::string(c.str("mode")) + " le " + dates::displayDate(c.str("dateMiseEnPlace")) + " sur " +
          std::string(d.plot ? d.plot->str("nom") : std::string_view("—")) + " (" + french::number(c["surface"], 2) +
          " m²)";
  if (d.seedLot) line += " · semences " + std::string(d.seedLot->str("code"));

  std::vector<Dated> interventions;
  for (const Json& p : d.protection.items()) {
    // Planned interventions are left out, so the count in the section's heading matches the rows
    // below it.
    if (p.str("cultureId") != id || p.str("statut") != "Réalisé") continue;
    std::string what(p.str("type"));
    if (!p.str("motif").empty()) what += " · " + std::string(p.str("motif"));
    const double lost = numbers::numberOrZero(p["plantsPerdus"]);
    // A loss of 0 shows as a dash, so that the rows with real losses stand out.
    interventions.push_back({p.str("date"), ui::tableRow(p.str("id"), {Json(dates::displayDate(p.str("date"))), Json(what),
                                                                       Json(lost == 0 ? std::string("—") : french::number(lost, 0)),
                                                                       Json(p.str("produit").empty() ? std::string_view("—") : p.str("produit"))})});
  }
  const std::size_t nInterventions = interventions.size();
  ui::Children interventionRows = rowsOf(interventions);

  // Fertiliser applications and harvests share one table but are counted apart, because the
  // heading gives a number for each.
  std::vector<Dated> inputs;
  std::size_t nApplications = 0, nHarvests = 0;
  for (const Json& f : d.fertilisations.items()) {
    if (f.str("cultureId") != id) continue;
    ++nApplications;
    inputs.push_back({f.str("date"), ui::tableRow(f.str("id"), {Json(dates::displayDate(f.str("date"))),
                                                                Json("Apport · " + std::string(f.str("intrant"))), quantity(f)})});
  }
  for (const Json& h : d.harvests.items()) {
    if (h.str("cultureId") != id) continue;
    ++nHarvests;
    // The quality describes a harvest when there is one, and the product otherwise.
    const std::string_view what = h.str("qualite").empty() ? h.str("produit") : h.str("qualite");
    // Harvests keep their date under another field name than applications; both end up in
    // Dated::date and can be sorted together.
    inputs.push_back({h.str("dateProduction"),
                      ui::tableRow(h.str("id"), {Json(dates::displayDate(h.str("dateProduction"))),
                                                 Json("Récolte " + std::string(h.str("code")) + " · " + std::string(what)),
                                                 quantity(h)})});
  }
  // Sorted after both loops, so that applications and harvests alternate by date instead of
  // forming two blocks.
  ui::Children inputRows = rowsOf(inputs);

  const std::string lostText = french::number(ind.plantsPerdus, 0) + " perdu(s)";
  // Headings over values; with nothing to list, the sentence alone (a row of
  // empty cells would put it under the first heading only).
  const auto small = [](std::vector<ui::Column> cols, ui::Children rows, std::string_view id, std::string_view none) {
    if (rows.empty()) return ui::text(none, "muted");
    // The size is read before the call because the rows are moved into it, and the order in which
    // arguments are evaluated is not fixed. The id here is the table's and hides the cycle's id
    // outside the lambda.
    const std::size_t n = rows.size();
    return ui::table(id, {}, cols, std::move(rows), 0, n, {});
  };
  // closeAction is given both to the button and to the dialog itself, so both ways of closing send
  // the same action.
  return ui::dialog(
      "FICHE DE CULTURE", std::string(c.str("code")) + " · " + std::string(c.str("nom")),
      {ui::text(line),
       reg::figures({{"Plants en place", french::number(ind.plantsVivants, 0), lostText},
                     {"Stade", ind.stade, ind.vigueur ? "vigueur " + french::number(*ind.vigueur, 0) + "/5" : "aucune observation"},
                     {"Récolté", french::number(ind.kgRecoltes, 0) + " kg",
                      reg::count(ind.nbRecoltes) + " récolte(s) · " + french::number(ind.rendementReel, 2) + " kg/m²"},
                     {"Attendu", french::number(ind.kgAttendus, 0) + " kg", french::number(ind.rendementAttendu, 2) + " kg/m²"}}),
       ui::section({}, "Protection et pertes (" + reg::count(nInterventions) + ")",
                   {small({{"Date"}, {"Intervention"}, {"Pertes", "end"}, {"Produit"}}, std::move(interventionRows),
                          "fiche-protection", "Aucune intervention enregistrée.")}),
       ui::section({}, "Fertilisation (" + reg::count(nApplications) + ") et récoltes (" + reg::count(nHarvests) + ")",
                   {small({{"Date"}, {"Opération"}, {"Quantité", "end"}}, std::move(inputRows), "fiche-apports",
                          "Aucun apport ni récolte.")})},
      {ui::button("Fermer", closeAction, Json(), {.style = "secondary"})}, closeAction, "l");
}

Json endDialog(const Json& cycle, const Json& values, std::string_view module) {
  // The module name prefixes each action, so more than one page can use this dialog: with
  // "cultures", the inputs send "cultures.endInput" and the form "cultures.end".
  const std::string m(module);
  const std::string input = m + ".endInput";
  ui::Children children{ui::text("Une « dernière récolte » saisie dans Récoltes termine aussi la culture automatiquement.")};
  // The banner goes above the form and appears only when the values carry an error text.
  if (!values.str("error").empty()) children.push_back(ui::banner(values.str("error"), "error"));
  children.push_back(ui::form(
      {ui::field({.name = "issue", .label = "Issue", .kind = "select", .value = std::string(values.str("issue")),
                  .action = input, .options = reg::options({"Terminée", "Perdue"})}),
       ui::field({.name = "date", .label = "Date", .kind = "date", .value = std::string(values.str("date")), .action = input, .required = true}),
       ui::field({.name = "motif", .label = "Motif", .value = std::string(values.str("motif")), .action = input, .wide = true,
                  .placeholder = "Ex. fin de récolte, attaque de ravageurs, inondation"})},
      m + ".end"));
  // The main button sends the same action as the form, and "Annuler" the same as closing the
  // dialog, so the page has one path for each outcome.
  return ui::dialog("FIN DE CULTURE", "Terminer " + std::string(cycle.str("code")), std::move(children),
                    {ui::button("Annuler", m + ".cancelEnd", Json(), {.style = "secondary"}),
                     ui::button("Terminer la culture", m + ".end", Json(), {.style = "primary"})},
                    m + ".cancelEnd", "m");
}

}  // namespace norvel::crops
