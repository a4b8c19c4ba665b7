// The dialogs of the sales page: the sale form with its live totals, the
// client form, the payment dialog and the fiscal settings.
#include <algorithm>

#include "commerce/finances.h"
#include "commerce/payments.h"
#include "commerce/sales.h"
#include "commerce/sales_page.h"
#include "commerce/stock.h"
#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "crops/kept_cycle_records.h"
#include "view/working_copies.h"

namespace norvel::commerce {

namespace {

constexpr std::string_view kCaption = "VENTES & ACHATS";
// A tax's checkbox is the form field named by this prefix and the tax id: id "a1" gives "tax:a1".
// openSale, formFooter and chosenTaxes each build that name, so they have to agree on it.
constexpr std::string_view kTaxPrefix = "tax:";

// substr shortens the piece when s is the shorter of the two, so "tax" against "tax:" compares
// unequal and gives false without reading past the end.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An article can be offered when it has a string id to refer to and a finite quantity above zero.
// A missing quantity, zero or a negative one leaves it out of the list and of the preset.
bool saleable(const Json& article) {
  const auto q = stock::finiteNumber(article, "quantite");
  return article.isObject() && article["id"].isString() && q && *q > 0;
}

// The running pre-harvest interval of each cycle in progress, from one pass over the registers.
struct CycleChoice {
  // Points into the working list of cycles, so a choice must not outlive a replacement of that
  // list. openSale reloads the list first and keeps just copies of the id and label.
  const Json* cycle;
  std::string label;
  std::string interval;  // end of the running interval, or empty
};

// Gives one choice per cycle in progress, in register order. The label carries the crop, its
// surface and the expected kilograms, so the price can be agreed from the list alone.
std::vector<CycleChoice> cycleChoices(AppContext& app) {
  const WorkingCopies& c = app.copies();
  const crops::CycleRecords& records = crops::cycleRecordsOf(app);
  // The date is taken once, so the expected harvest and the running interval of all cycles are
  // judged on the same day.
  const std::string today = dates::today(app.time());
  std::vector<CycleChoice> out;
  for (const Json& cycle : c.cultures.items()) {
    // A cycle with any other status cannot be chosen for a standing-crop sale.
    if (cycle.str("statut") != "En cours") continue;
    const auto ind = records.indicators(cycle, today, app.time());
    CycleChoice choice{&cycle, {}, records.preHarvestEnd(cycle.str("id"), today, app.time())};
    choice.label = catalogs::cropLabel(&cycle) + " · " + french::number(cycle["surface"], 0) + " m² · environ " +
                   french::number(ind.kgAttendus, 0) + " kg attendus";
    // The cycle stays in the list with the end date in its label, so the user sees why it is held
    // back.
    if (!choice.interval.empty()) choice.label += " — délai avant récolte jusqu’au " + dates::displayDate(choice.interval);
    out.push_back(std::move(choice));
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- sale form

void SalesPage::openSale(std::string_view nature) {
  // The other dialogs are closed before the sale form opens. form_ is missing from this list
  // because it is the one opened at the end.
  client_.close();
  payment_.close();
  fiscalOpen_ = false;
  purchase_.close();
  nature_ = std::string(nature);
  // The tax boxes, the live total and the saved sale all use fiscal_, so it is reloaded before any
  // of them is built. openFiscal closes the sale form, so the taxes do not change under an open
  // sale.
  fiscal_ = fiscal::read(app_.store());
  WorkingCopies& c = app_.copies();
  // The reload must come before cycleChoices, which reads this list and keeps pointers into it.
  c.cultures = app_.store().readCollection(keys::cultures);
  // The client typed last is offered again, so a cancelled sale can be taken up where it stopped.
  // saveSale empties it once a sale is recorded.
  Json values = Json::object({{"client", lastClient_}});
  // These lists are filled at opening and reused each time the form is drawn. Without clearing
  // them, a second opening would add the same choices again.
  cycleOptions_.clear();
  inInterval_.clear();
  articleOptions_.clear();
  clientNames_.clear();
  for (const Json& client : c.clients.items())
    if (client["nom"].isString()) clientNames_.emplace_back(client.str("nom"));
  // The labels give the quantities as they stood when the form was opened.
  for (const Json& a : c.stocks.items())
    if (saleable(a))
      articleOptions_.push_back({std::string(a.str("id")), std::string(a.str("code")) + " · " +
                                                               std::string(a.str("produit")) + " · " +
                                                               french::number(a["quantite"], 3) + " " +
                                                               std::string(a.str("unite")) + " disponibles"});
  // The preset is the first cycle with no running interval. With cycles A (interval running), B
  // and C, inInterval_ holds A and the preset is B. If all of them are in their interval the
  // preset stays empty, and canSave then gives false until a cycle is chosen.
  if (nature == sales::kSurPied) {
    std::string preset;
    for (const auto& choice : cycleChoices(app_)) {
      const std::string id(choice.cycle->str("id"));
      cycleOptions_.emplace_back(id, choice.label);
      if (!choice.interval.empty()) inInterval_.push_back(id);
      else if (preset.empty()) preset = id;
    }
    values.set("cultureId", preset);
  } else {
    // The structure's own production comes first: the first saleable article of category
    // "Production" is preset, even when other saleable articles precede it.
    const Json* preset = nullptr;
    for (const Json& a : c.stocks.items())
      if (saleable(a) && a.str("categorie") == "Production") {
        preset = &a;
        break;
      }
    // With no production on hand, the first saleable article of any category is taken. If there is
    // none either, the pointer stays null and the line below sets an empty id.
    if (!preset)
      for (const Json& a : c.stocks.items())
        if (saleable(a)) {
          preset = &a;
          break;
        }
    values.set("stockId", preset ? preset->str("id") : std::string_view());
    values.set("quantite", "1");
  }
  values.set("prix", "0");
  values.set("paiement", lastPaiement_);
  // Each box starts unticked, so a tax applies just when someone ticks it. A tax without an id is
  // passed over because its field name would be the bare prefix, shared with any other such tax.
  for (const auto& t : fiscal_.taxes)
    if (!t.id.empty()) values.set(std::string(kTaxPrefix) + t.id, "false");
  form_.openNew(std::move(values));
}

// The amount before tax, unrounded. A standing crop has one price for the whole, so 250000 stays
// 250000; a product sale multiplies, so 12 at 250 gives 3000. Text that does not parse counts as
// 0, which lets the totals be drawn while a number is half typed.
double SalesPage::typedAmount() const {
  const double price = numbers::parseTypedNumber(form_.value("prix")).value_or(0);
  if (nature_ == sales::kSurPied) return price;
  return numbers::parseTypedNumber(form_.value("quantite")).value_or(0) * price;
}

// The ids come out in the order of the settings, not in the order of ticking. The live total and
// the saved sale both take them from here, so they cover the same taxes.
std::vector<std::string> SalesPage::chosenTaxes() const {
  std::vector<std::string> ids;
  for (const auto& t : fiscal_.taxes)
    if (!t.id.empty() && form_.value(std::string(kTaxPrefix) + t.id) == "true") ids.push_back(t.id);
  return ids;
}

// The result refers to the member layout_, which is rebuilt on each call: a reference kept from an
// earlier call shows the newer layout.
const reg::FormLayout& SalesPage::formLayout() const {
  const bool standing = nature_ == sales::kSurPied;
  layout_ = reg::FormLayout{.caption = std::string(kCaption),
                            .newTitle = standing ? "Vente sur pied" : "Vente de produit",
                            .createLabel = standing ? "Valider la vente sur pied" : "Valider la vente et sortir du stock"};
  layout_.fields.push_back({.name = "client",
                            .label = "Client",
                            .required = true,
                            .wide = true,
                            .placeholder = "Nom du client ou choisir une fiche",
                            .suggestions = clientNames_});
  if (standing) {
    ui::FieldSpec cycle{.name = "cultureId", .label = "Culture vendue sur pied", .kind = "select", .required = true};
    cycle.options.push_back({"", "Choisir une culture"});
    // The third value marks the cycles that openSale found inside their pre-harvest interval.
    for (const auto& [id, label] : cycleOptions_)
      cycle.options.push_back(
          {id, label, std::find(inInterval_.begin(), inInterval_.end(), id) != inInterval_.end()});
    layout_.fields.push_back(std::move(cycle));
  } else {
    ui::FieldSpec article{.name = "stockId", .label = "Article du stock", .kind = "select", .required = true};
    article.options.push_back({"", "Choisir un article"});
    // The choices come from the list made at opening, after the empty entry that asks for one.
    article.options.insert(article.options.end(), articleOptions_.begin(), articleOptions_.end());
    layout_.fields.push_back(std::move(article));
    layout_.fields.push_back(
        {.name = "quantite", .label = "Quantité", .kind = "number", .required = true, .min = 0.01});
  }
  layout_.fields.push_back({.name = "prix",
                            .label = standing ? "Prix convenu pour toute la culture (FCFA)" : "Prix unitaire (FCFA)",
                            .kind = "number",
                            .required = true,
                            .min = 0,
                            .step = 1});
  layout_.fields.push_back({.name = "paiement",
                            .label = "Mode de paiement prévu (aucun encaissement automatique)",
                            .kind = "select",
                            .options = reg::optionsOf(sales::paymentModes())});
  // A read-only display, worked out again from the typed values whenever the layout is built. The
  // amount sent for saving is the typed price and quantity, not this text.
  layout_.fields.push_back({.name = "totalHT",
                            .label = "Total HT",
                            .value = french::fcfa(numbers::roundAmount(typedAmount())),
                            .disabled = true});
  return layout_;
}

ui::Children SalesPage::formFooter() const {
  ui::Children taxes{ui::text("Aucune taxe n’est appliquée par défaut. Les taux sont saisis par l’administrateur, sans "
                              "validation fiscale automatique.",
                              "hint")};
  const std::string input = action("input");
  // Stays false when no tax has an id, even if the settings list some, so the hint below appears
  // whenever no checkbox was drawn.
  bool any = false;
  for (const auto& t : fiscal_.taxes) {
    if (t.id.empty()) continue;
    any = true;
    const std::string name = std::string(kTaxPrefix) + t.id;
    // Anything other than "true" is drawn as unticked, the same test chosenTaxes makes, so a box
    // and its effect on the total match.
    taxes.push_back(ui::field({.name = name,
                               .label = t.nom + " — " + french::number(t.taux, 2) + " %",
                               .kind = "checkbox",
                               .value = std::string(form_.value(name) == "true" ? "true" : "false"),
                               .action = input}));
  }
  if (!any) taxes.push_back(ui::text("Aucune taxe configurée. Utilisez « Fiscalité » dans Ventes & achats.", "muted"));
  // Computed from the current typing and the ticked boxes, so the total with tax follows each
  // change before anything is saved.
  const fiscal::Breakdown b = fiscal::breakdown(typedAmount(), fiscal_, chosenTaxes());
  const bool standing = nature_ == sales::kSurPied;
  return {ui::section({}, "Taxes applicables (sélection manuelle)", std::move(taxes), {}, "plain"),
          ui::field({.name = "totalTTC", .label = "Total TTC calculé", .value = french::fcfa(b.ttc), .disabled = true}),
          ui::banner(std::string(standing ? "La validation cède toute la culture au client et la termine : la parcelle "
                                            "est libérée."
                                          : "La validation déduit immédiatement la quantité vendue de Stocks.") +
                         " Cette vente ne crée pas automatiquement une recette dans Finances. Encaissez ensuite "
                         "uniquement les montants réellement reçus.",
                     "warning")};
}

// A standing-crop sale needs a chosen cycle. A product sale is tested on whether openSale found
// any saleable article; which one is chosen is not looked at here.
bool SalesPage::canSave() const {
  if (nature_ == sales::kSurPied) return !form_.value("cultureId").empty();
  return !articleOptions_.empty();
}

// Two fields are remembered for the next sale and the others are ignored. They end differently:
// saveSale clears the client but leaves the payment mode, which is usually worth offering again.
void SalesPage::formChanged(std::string_view name) {
  // The values last used are those last typed, whether the form is saved or cancelled.
  if (name == "client") lastClient_ = std::string(form_.value("client"));
  if (name == "paiement") lastPaiement_ = std::string(form_.value("paiement"));
}

void SalesPage::saveSale() {
  // A successful save closes the form, so a repeated event stops here and does not record the sale
  // twice. formChecked must also agree before anything is written.
  if (!form_.isOpen() || !formChecked()) return;
  WorkingCopies& c = app_.copies();
  // Both are stored before the write, so a refused sale still leaves them remembered.
  lastClient_ = std::string(form_.value("client"));
  lastPaiement_ = std::string(form_.value("paiement"));
  // Article and cycle are both passed, and nature_ tells save which one counts. The settings are
  // the fiscal_ used for the total on screen. The lists are passed by reference, so the working
  // copies must stay untouched until the call returns.
  const sales::SaleResult r = sales::save(app_.store(), {.nature = nature_,
                                                         .client = form_.value("client"),
                                                         .articleId = form_.value("stockId"),
                                                         .cycleId = form_.value("cultureId"),
                                                         .quantity = form_.value("quantite"),
                                                         .price = form_.value("prix"),
                                                         .paiement = form_.value("paiement"),
                                                         .taxIds = chosenTaxes(),
                                                         .settings = fiscal_,
                                                         .sales = c.ventes,
                                                         .stocks = c.stocks,
                                                         .mouvements = c.mouvements,
                                                         .protection = c.protection,
                                                         .time = app_.time(),
                                                         .now = dates::nowIso(app_.time()),
                                                         .newId = codes::newId});
  // A refusal returns before the working copies are touched, and the form stays open.
  if (!r.done) {
    app_.refusal(r.notice);
    return;
  }
  c.ventes = r.sales;
  // Beyond the sales list, each nature changes a different register. A standing-crop sale ends its
  // cycle, so the cycles are read back; a product sale leaves stock, so quantities and movements
  // are replaced together.
  if (nature_ == sales::kSurPied) {
    c.cultures = app_.store().readCollection(keys::cultures);
  } else {
    c.stocks = r.stocks;
    c.mouvements = r.mouvements;
  }
  form_.close();
  // Cleared after success, so the next sale does not start with the previous buyer's name.
  lastClient_.clear();
  app_.notice(r.notice);
}

// ---------------------------------------------------------------- clients

void SalesPage::openClient() {
  form_.close();
  payment_.close();
  purchase_.close();
  fiscalOpen_ = false;
  // The dialog starts blank each time: unlike the sale form, it does not bring back what was typed
  // before a cancel.
  client_.openNew(Json::object({{"nom", ""}, {"telephone", ""}, {"adresse", ""}, {"observations", ""}}));
}

Json SalesPage::clientDialog() const {
  // The actions are this name followed by ".input", ".save" or ".cancel", the endings
  // handleDialogs looks for after "client.".
  const std::string m = action("client");
  ui::Children fields;
  // Each field takes its current value from client_ by its own name, so redrawing the dialog keeps
  // the typing. The names must match the keys set in openClient and read in saveClient.
  auto add = [&](ui::FieldSpec f) {
    f.value = std::string(client_.value(f.name));
    f.action = m + ".input";
    fields.push_back(ui::field(f));
  };
  add({.name = "nom", .label = "Nom / raison sociale", .required = true, .wide = true});
  add({.name = "telephone", .label = "Téléphone"});
  add({.name = "adresse", .label = "Adresse"});
  add({.name = "observations", .label = "Observations", .kind = "textarea", .wide = true});
  return ui::dialog(kCaption, "Nouveau client", {ui::form(std::move(fields), m + ".save")},
                    {ui::button("Annuler", m + ".cancel", Json(), {.style = "secondary"}),
                     ui::button("Enregistrer le client", m + ".save", Json(), {.style = "primary"})},
                    m + ".cancel", "m");
}

void SalesPage::saveClient() {
  if (!client_.isOpen()) return;
  // These are views, so client_ must not be changed or closed until the record has been built from
  // them.
  const sales::ClientInput in{client_.value("nom"), client_.value("telephone"), client_.value("adresse"),
                              client_.value("observations")};
  WorkingCopies& c = app_.copies();
  if (const std::string why = sales::clientRefusal(in, c.clients); !why.empty()) {
    app_.refusal(why);
    return;
  }
  if (app_.store().readRows(keys::clients).error) {  // a damaged register must not be written over
    app_.refusal("Impossible d'enregistrer le client");
    return;
  }
  Json client = sales::clientRecord(in, c.clients, codes::newId(), dates::nowIso(app_.time()));
  // The code is copied out now because the record is moved into the list on the next line, and the
  // final notice still needs it.
  const std::string code(client.str("code"));
  // The new client goes first in a separate list. c.clients is replaced after the write has
  // succeeded, so a failed write leaves the page showing what the store holds.
  Json next = records::withFirst(c.clients, std::move(client));
  // The clients are kept as the whole stored list: written back whole.
  if (!app_.store().groupedWrite({{std::string(keys::clients), next, true}})) {
    app_.refusal("Impossible d'enregistrer le client");  // the form stays with the typing
    return;
  }
  c.clients = std::move(next);
  client_.close();
  app_.notice("Client " + code + " enregistré");
}

// ---------------------------------------------------------------- payments

void SalesPage::openPayment(std::string_view saleId) {
  // An id that matches no sale opens nothing.
  const Json* sale = find(saleId);
  if (!sale) return;
  // The amounts received are brought up to date before they are read; an old figure could propose
  // too large a payment.
  refreshPaid();
  const double total = numbers::numberOrZero((*sale)["total"]);
  // A sale with no entry has received nothing yet and counts as 0.
  const auto found = paid_.bySale.find(saleId);
  const double paid = found == paid_.bySale.end() ? 0 : found->second;
  // A settled sale takes no further payment, and a sale with a total of 0 counts as settled. The
  // return comes before the other dialogs are closed, so they stay as they were.
  if (paid >= total) return;
  form_.close();
  client_.close();
  purchase_.close();
  fiscalOpen_ = false;
  // The id is kept, not the sale. paymentDialog and savePayment look the sale up again, so they
  // notice if it has disappeared meanwhile.
  paymentSale_ = std::string(saleId);
  // The remainder is proposed and can be lowered for a part payment: a total of 50000 with 20000
  // received gives 30000.
  payment_.openNew(Json::object({{"montant", numbers::fieldText(Json(std::max(total - paid, 0.0)))},
                                 {"date", dates::utcDate(app_.time())},
                                 {"mode", lastMode_}}));
}

Json SalesPage::paymentDialog() const {
  const Json* sale = find(paymentSale_);
  // If the sale has gone, a null value is returned in place of a dialog.
  if (!sale) return Json();
  const double total = numbers::numberOrZero((*sale)["total"]);
  const auto found = paid_.bySale.find(paymentSale_);
  const double paid = found == paid_.bySale.end() ? 0 : found->second;
  reg::FormLayout layout{.caption = "ENCAISSEMENT",
                         .newTitle = "Confirmer un versement",
                         .createLabel = "Confirmer l’encaissement réel",
                         .constraintsBlock = false,
                         .size = "m"};
  layout.fields = {
      {.name = "montant", .label = "Montant réellement reçu (FCFA)", .kind = "number", .required = true, .min = 1, .step = 1},
      {.name = "date", .label = "Date du paiement", .kind = "date", .required = true},
      {.name = "mode", .label = "Mode de paiement", .kind = "select", .options = reg::optionsOf(payments::modes())},
  };
  // The remainder shown is held at zero: with a total of 50000 and 52000 received it reads 0, not
  // a negative amount.
  return payment_.render(
      action("payment"), layout,
      {ui::text(std::string(sale->str("code")) + " · " + std::string(sale->str("client")), "strong"),
       ui::text("Total facture : " + french::fcfa(total) + " · Déjà encaissé : " + french::fcfa(paid) +
                " · Reste : " + french::fcfa(std::max(total - paid, 0.0)))},
      {ui::banner("Confirmer uniquement une somme réellement reçue. Cette action crée une recette protégée dans "
                  "Finances et un reçu numéroté, sans mouvement de stock. Aucun paiement fictif pour les essais.",
                  "warning")});
}

void SalesPage::savePayment() {
  if (!payment_.isOpen()) return;
  // The sale may have left the list since the dialog opened. In that case the dialog closes and no
  // payment is recorded.
  const Json* found = find(paymentSale_);
  if (!found) {
    payment_.close();
    return;
  }
  // A copy, so the rest of the method does not depend on a pointer into the working list.
  const Json sale = *found;
  // Remembered before the attempt, so the mode is kept even when the payment is refused.
  lastMode_ = std::string(payment_.value("mode"));
  const payments::Outcome r = payments::confirm(app_.store(), {.sale = sale,
                                                                .amount = payment_.value("montant"),
                                                                .date = payment_.value("date"),
                                                                .mode = payment_.value("mode"),
                                                                .now = dates::nowIso(app_.time()),
                                                                .newId = codes::newId});
  if (!r.done) {
    app_.refusal(r.notice);  // the dialog stays open
    return;
  }
  WorkingCopies& c = app_.copies();
  // A payment creates both an income entry and a receipt, so both registers are read back. The
  // sales list needs no change, since what a sale has received is summed from the payments.
  c.finances = finances::read(app_.store());
  c.encaissements = payments::read(app_.store());
  payment_.close();
  app_.notice(r.notice);
}

// ---------------------------------------------------------------- fiscal settings

void SalesPage::openFiscal() {
  form_.close();
  client_.close();
  payment_.close();
  purchase_.close();
  // The settings are reloaded and the identifier field starts from the stored value. taxName_ and
  // taxRate_ are not reset, so a tax left half typed is still there.
  fiscal_ = fiscal::read(app_.store());
  fiscalId_ = fiscal_.identifiantFiscal;
  fiscalOpen_ = true;
}

bool SalesPage::saveFiscal(fiscal::Settings next) {
  // The typed identifier goes into whatever is being saved. Changing the country, or adding or
  // removing a tax, therefore stores it as well, even if it was typed just before.
  next.identifiantFiscal = fiscalId_;
  if (!fiscal::write(app_.store(), next)) {
    app_.refusal("Échec de sauvegarde des paramètres fiscaux");  // the previous settings stay
    return false;
  }
  // The settings in use and the working copy change after the write has succeeded. `next` is moved
  // from here, so the line below reads fiscal_.
  fiscal_ = std::move(next);
  app_.copies().fiscalite = fiscal::toJson(fiscal_);
  app_.notice("Paramètres fiscaux enregistrés");
  return true;
}

// A new country is saved at once. The other three fields are just remembered: the tax name and
// rate wait for "add", and the identifier goes with the next save.
void SalesPage::fiscalInput(const Event& e) {
  const std::string_view name = e.name();
  if (name == "pays") {
    // Changed on a copy, so a failed write leaves the country as it was.
    fiscal::Settings next = fiscal_;
    next.pays = std::string(e.value());
    saveFiscal(std::move(next));
  } else if (name == "identifiantFiscal") {
    fiscalId_ = std::string(e.value());
  } else if (name == "taxName") {
    taxName_ = std::string(e.value());
  } else if (name == "taxRate") {
    taxRate_ = std::string(e.value());
  }
}

Json SalesPage::fiscalDialog() const {
  const std::string m = action("fiscal");
  const std::string input = m + ".input";
  ui::FieldSpec pays{.name = "pays", .label = "Pays", .kind = "select", .value = fiscal_.pays, .action = input,
                     .options = reg::optionsOf(fiscal::countries())};
  // A stored country that is not in the list is added as an option, so the select can show it
  // instead of appearing to hold another one.
  if (std::find(fiscal::countries().begin(), fiscal::countries().end(), fiscal_.pays) == fiscal::countries().end())
    pays.options.push_back({fiscal_.pays, fiscal_.pays});
  ui::Children children{
      ui::form({ui::field(pays),
                ui::field({.name = "identifiantFiscal",
                           .label = "Identifiant fiscal de la structure",
                           .value = fiscalId_,
                           .action = input,
                           .placeholder = "À renseigner si applicable"}),
                ui::field({.name = "taxName",
                           .label = "Nom de taxe",
                           .value = taxName_,
                           .action = input,
                           .placeholder = "TVA, taxe locale…"}),
                ui::field({.name = "taxRate",
                           .label = "Taux (%)",
                           .kind = "number",
                           .value = taxRate_,
                           .action = input,
                           .min = 0,
                           .step = 0.01})},
               m + ".add"),
      ui::text("Les taux ne sont pas préremplis : vérifiez leur base légale et leur applicabilité avant utilisation. "
               "Chaque taxe est calculée sur le montant HT, puis arrondie au franc entier.",
               "hint"),
      ui::row({ui::button("+ Ajouter cette taxe", m + ".add", Json(), {.style = "secondary"})}, "s")};
  // Each button carries its tax's id, which is what "remove" compares; names may repeat.
  for (const auto& t : fiscal_.taxes)
    children.push_back(ui::row({ui::text(t.nom + " — " + french::number(t.taux, 2) + " %"),
                                ui::button("Retirer", m + ".remove", Json::object({{"id", t.id}}),
                                           {.style = "link", .label = "Retirer " + t.nom})},
                               "s", "between"));
  children.push_back(ui::banner("NORVEL Maraîchage n’est pas un système de facturation certifié SECeF/DGI. Aucun taux "
                                "n’est réputé légal sans vérification.",
                                "warning"));
  // The two ways out differ: the button saves in any case, while dismissing saves just when the
  // identifier was changed.
  return ui::dialog("FISCALITÉ", "Paramètres fiscaux", std::move(children),
                    {ui::button("Enregistrer et fermer", m + ".close", Json(), {.style = "primary"})}, m + ".dismiss",
                    "m");
}

// Takes the verbs of four dialogs by their prefix. The result says whether the verb belonged to
// one of them, not whether anything happened: an unknown ending such as "client.x" does nothing
// and still gives true.
bool SalesPage::handleDialogs(std::string_view verb, const Event& e) {
  if (startsWith(verb, "client.")) {
    // The number cut off is the length of the prefix with its dot, 7 for "client.". The branches
    // below do the same with 9, 8 and 7, so renaming a prefix means changing its number too.
    const std::string_view rest = verb.substr(7);
    if (rest == "new") openClient();
    else if (rest == "input") client_.input(e);
    else if (rest == "cancel") client_.close();
    else if (rest == "save") saveClient();
    return true;
  }
  if (startsWith(verb, "purchase.")) {
    const std::string_view rest = verb.substr(9);
    if (rest == "new") openPurchase();
    else if (rest == "input") purchaseInput(e);
    else if (rest == "cancel") purchase_.close();
    else if (rest == "save") savePurchase();
    return true;
  }
  if (startsWith(verb, "payment.")) {
    const std::string_view rest = verb.substr(8);
    if (rest == "input") {
      payment_.input(e);
      // The mode is stored as soon as it is chosen, so it is offered again even after a cancel.
      if (e.name() == "mode") lastMode_ = std::string(payment_.value("mode"));
    } else if (rest == "cancel") payment_.close();
    else if (rest == "save") savePayment();
    return true;
  }
  if (!startsWith(verb, "fiscal.")) return false;
  const std::string_view rest = verb.substr(7);
  // "open" is tested before fiscalOpen_ because it is the verb that sets it. The other fiscal
  // verbs are ignored while the dialog is closed, so a late event cannot alter the settings.
  if (rest == "open") {
    openFiscal();
  } else if (!fiscalOpen_) {
    return true;
  } else if (rest == "input") {
    fiscalInput(e);
  } else if (rest == "add") {
    // The rate may be empty when the text does not parse. The dereference further down relies on
    // validTax refusing that case.
    const auto rate = numbers::parseTypedNumber(taxRate_);
    if (!fiscal::validTax(taxName_, rate)) {
      app_.refusal("Nom ou taux invalide");
      return true;
    }
    fiscal::Settings next = fiscal_;
    // The name is stored without its surrounding spaces. Adding 0.0 turns a typed "-0" into plain
    // zero, so no minus sign is stored or shown.
    next.taxes.push_back({codes::newId(), std::string(french::trim(taxName_)), *rate + 0.0});
    // The two fields are emptied after a successful save; if it fails, the typing stays for
    // another try.
    if (saveFiscal(std::move(next))) {
      taxName_.clear();
      taxRate_ = "0";
    }
  } else if (rest == "remove") {
    // The tax is removed from a copy, so it remains in the list if the write fails.
    fiscal::Settings next = fiscal_;
    std::erase_if(next.taxes, [&](const fiscal::Tax& t) { return t.id == e.arg("id"); });
    // An unchanged size means no tax had that id, as when the button is pressed twice, and nothing
    // is written.
    if (next.taxes.size() != fiscal_.taxes.size()) saveFiscal(std::move(next));
  } else if (rest == "close") {
    // Saves even when nothing changed, since the typed identifier may still be waiting. If the
    // write fails the dialog stays open, so the identifier is not lost.
    if (saveFiscal(fiscal_)) fiscalOpen_ = false;
  } else if (rest == "dismiss") {
    // Leaving the identifier field keeps what was typed in it.
    if (fiscalId_ == fiscal_.identifiantFiscal || saveFiscal(fiscal_)) fiscalOpen_ = false;
  }
  return true;
}

}  // namespace norvel::commerce
