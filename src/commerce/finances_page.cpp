/*
 * Shows the treasury's recettes and dépenses as a filtered register with totals, and lets the user
 * add, change or delete the entries that are not protected. The operations live in the shared
 * working copies; each change builds a new list and passes through write(), whose failure leaves
 * the form or dialog open. Protection depends on the ids held in the payments, so refreshIds() has
 * to run before isProtected(), which is why both handle() and render() call it first. The listing,
 * the folded search texts and the figures are cached in the page and remade when the identity of
 * their source lists or the filters change.
 */
#include "commerce/finances_page.h"

#include <tuple>

#include "core/memo.h"

#include "commerce/finances.h"
#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "view/working_copies.h"

namespace norvel::commerce {

namespace {

// Used twice for an edit: when the form is asked for, and again when it is saved, since an entry
// may become protected while its form is open.
constexpr std::string_view kEditRefused = "Écriture liée à un autre module : modification interdite";
constexpr std::string_view kDeleteRefused = "Écriture liée à un autre module : suppression interdite";
constexpr std::string_view kNote =
    "🔒 Les écritures créées automatiquement (encaissements, traitements, achats) sont protégées : elles se "
    "corrigent dans leur module d’origine ou par une écriture inverse.";

}  // namespace

// "Toutes" is the value that means no type filter. list() compares against this exact text and
// render() offers it as an option, so the three must change together.
FinancesPage::FinancesPage(AppContext& app)
    : RegisterPage(app, "finances", reg::Filters({{"search", ""}, {"type", "Toutes"}})) {}

const reg::FormLayout& FinancesPage::formLayout() const {
  // Built on the first call and shared by every later one, so the option lists are read once per
  // run. The field names are the same keys that rowOf() reads from a stored operation.
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.caption = "MODULE FINANCES",
                      .newTitle = "Nouvelle opération",
                      .editTitle = "Modifier l’opération",
                      .createLabel = "Créer l’opération"};
    s.fields = {
        {.name = "type", .label = "Type", .kind = "select", .options = reg::optionsOf(finances::types())},
        {.name = "dateOperation", .label = "Date", .kind = "date", .required = true},
        {.name = "libelle",
         .label = "Libellé",
         .required = true,
         .wide = true,
         .placeholder = "Ex. salaire du gardien, carburant de la pompe, cotisation"},
        {.name = "categorie",
         .label = "Catégorie",
         .kind = "select",
         .options = reg::optionsOf(catalogs::treasuryCategories())},
        {.name = "montant", .label = "Montant (FCFA)", .kind = "number", .required = true, .min = 0, .step = 1},
        {.name = "modePaiement",
         .label = "Mode de paiement",
         .kind = "select",
         .options = reg::optionsOf(finances::paymentModes())},
        {.name = "observations", .label = "Observations", .kind = "textarea", .wide = true, .placeholder = "Facultatif"},
    };
    return s;
  }();
  return layout;
}

reg::DeletionTexts FinancesPage::deletionTexts(const Json& op) const {
  return {"Supprimer cette opération ?", "L’opération " + std::string(op.str("code")) + " · " +
                                             std::string(op.str("libelle")) + " sera supprimée de cet ordinateur."};
}

// Null means the operation is no longer in the working copy, for instance because it was deleted
// while a dialog was open; callers test for it.
const Json* FinancesPage::find(std::string_view id) const { return records::findById(app_.copies().finances, id); }

bool FinancesPage::isProtected(const Json& op) const { return finances::isProtected(op, *financeIds_); }

void FinancesPage::refreshIds() {
  const Json& payments = app_.copies().encaissements;
  // The same identity means the same list, so the set is still right and nothing is rebuilt. The
  // null test covers the first call, when no list has been seen yet.
  if (!paymentsOf_.isNull() && paymentsOf_.identity() == payments.identity()) return;
  paymentsOf_ = payments;
  struct Kept {
    Memo<std::shared_ptr<const std::unordered_set<std::string_view>>> memo;
  };
  // The set holds string views, not strings, so it depends on the text they point at staying
  // alive. The local Kept type is distinct from the one in render(), which keeps the two memos
  // apart.
  financeIds_ = app_.derived().get<Kept>().memo.get({payments}, {}, [&] {
    return std::make_shared<const std::unordered_set<std::string_view>>(finances::paymentFinanceIds(payments));
  });
}

void FinancesPage::start(const Json& intent) {
  // Any other intent leaves the page on its listing. The new form starts with today's date in UTC,
  // as it does for the "new" verb.
  if (intent.str("form") == "new") form_.openNew(finances::newForm(dates::utcDate(app_.time())));
}

void FinancesPage::handle(std::string_view verb, const Event& e) {
  // Must come before the verbs: edit, save and confirmDelete all decide on protection from
  // financeIds_, which would otherwise reflect an older payments list.
  refreshIds();
  // The base page gets the first look at each verb; one it has handled goes no further.
  if (handleShared(verb, e)) return;
  if (verb == "new") form_.openNew(finances::newForm(dates::utcDate(app_.time())));
  else if (verb == "edit") openEdit(e.arg("id"));
  else if (verb == "save") save();
  else if (verb == "confirmDelete") confirmDelete(e.arg("id"));
}

void FinancesPage::openEdit(std::string_view id) {
  const Json* op = find(id);
  if (!op) return;
  // Refused here even though rowOf() already marks the row's actions as locked, because the event
  // carries only an id and the row may have been drawn earlier.
  if (isProtected(*op)) {
    app_.refusal(kEditRefused);
    return;
  }
  form_.openEdit(std::string(id), finances::formOf(*op));
}

bool FinancesPage::write(Json next) {
  // The list is handed over whole, not as a change to one record, so callers build it with
  // records::withReplaced, withFirst or without.
  if (writeCopy(app_.store(), keys::finances, app_.copies().finances, std::move(next))) return true;
  app_.refusal(reg::kWriteRefused);
  return false;
}

void FinancesPage::save() {
  if (!form_.isOpen() || !formChecked()) return;
  const Json& form = form_.values();
  // Empty when the typed amount is not acceptable. The form then stays open with what was typed,
  // so the user can correct it.
  const auto amount = finances::checkedAmount(form);
  if (!amount) {
    app_.refusal(finances::kInvalidManual);
    return;
  }
  Json& copy = app_.copies().finances;
  if (form_.editing()) {
    const auto index = records::indexById(copy, form_.id());
    // Looked up again by id because the list may have changed since the form was opened. A
    // vanished operation closes the form silently; a protected one closes it with the refusal.
    if (!index || isProtected(copy[*index])) {  // gone or protected meanwhile
      form_.close();
      if (index) app_.refusal(kEditRefused);
      return;
    }
    // On a failed write the form stays open and no success notice appears. The replacement keeps
    // the operation at its index, so an edit does not move it in the list.
    if (!write(records::withReplaced(copy, *index, finances::editedRecord(copy[*index], form, *amount)))) return;
    form_.close();
    app_.notice("Opération financière modifiée");
    return;
  }
  const std::string code = finances::nextCode(app_.store(), copy, codes::CodeNumber::AllDigits);
  Json record = finances::manualRecord(form, *amount, codes::newId(), code, dates::nowIso(app_.time()));
  // A new operation goes to the front of the list, so it is the first row when no filter hides it.
  if (!write(records::withFirst(copy, std::move(record)))) return;
  form_.close();
  app_.notice("Opération financière enregistrée");
}

void FinancesPage::confirmDelete(std::string_view id) {
  // Only the operation the dialog was opened for can be deleted; a confirmation carrying another
  // id is ignored.
  if (id != deleting_) return;
  const Json* op = find(id);
  // Checked again because a payment may have claimed this operation after the dialog opened.
  if (op && isProtected(*op)) {
    deleting_.clear();
    app_.refusal(kDeleteRefused);
    return;
  }
  Json& copy = app_.copies().finances;
  const auto index = records::indexById(copy, id);
  // If the operation is already gone, index is empty, the write is skipped and the dialog closes
  // below without a success notice.
  if (index && !write(records::without(copy, *index))) return;  // the dialog stays
  deleting_.clear();
  if (index) app_.notice("Opération financière supprimée");
}

Json FinancesPage::rowOf(const Json& op) const {
  const std::string_view id = op.str("id");
  const bool income = op.str("type") == finances::kRecette;
  const bool locked = isProtected(op);
  std::string below;
  // The second line shows the first text available: the origin with its lock, then the
  // observations, then a fixed phrase. An operation with both an origin and observations shows
  // only the origin.
  if (const std::string_view origine = op.str("origine"); !origine.empty()) below = "🔒 " + std::string(origine);
  else if (const std::string_view obs = op.str("observations"); !obs.empty()) below = std::string(obs);
  else below = "Sans observation";
  return ui::tableRow(
      id, {reg::strong(op.str("code")), ui::pill(op.str("type"), income ? "active" : "plain"),
           Json(dates::displayDate(op.str("dateOperation"))),
           ui::row({ui::badge(income ? "↗" : "↘"), reg::twoLines(reg::strong(op.str("libelle")), below)}, "s"),
           Json(op.str("categorie")), reg::strong(french::number(op["montant"], 3) + " FCFA"),
           Json(op.str("modePaiement")),
           reg::rowActions(module_, id, {{"Modifier", "edit", locked}, {"Supprimer", "delete", locked}})});
}

Json FinancesPage::list() {
  const Json& all = app_.copies().finances;
  const auto items = all.items();
  const std::string& search = filters_["search"];
  const std::string& type = filters_["type"];
  const period::Period period = listedPeriod();
  // The listing is reused only if the list, the raw search text, the type and the period are all
  // unchanged. The period is part of the key because the same filters select other rows when it
  // moves.
  if (listedOf_.isNull() || listedOf_.identity() != all.identity() || listedSearch_ != search || listedType_ != type ||
      listedPeriod_ != period.key()) {
    listedOf_ = all;
    listedSearch_ = search;
    listedType_ = type;
    listedPeriod_ = period.key();
    // listed_ holds positions, not records. They are valid only for the list in listedOf_, which
    // is why a new identity forces a rebuild.
    listed_.clear();
    // A search of only spaces gives an empty needle and so filters nothing, while " Semences " is
    // looked up as "semences".
    const std::string needle = french::lower(french::trim(search));
    // A lone surrogate is matched by the shared rule; anything else against the folded texts.
    const bool folded = !needle.empty() && needle.find('\xED') == std::string::npos;
    // The folded texts depend on the operations alone, so typing another search reuses them.
    // folded_[i] must always describe items[i], hence the full rebuild for a new list.
    if (folded && (foldedOf_.isNull() || foldedOf_.identity() != all.identity())) {
      foldedOf_ = all;
      folded_.clear();
      folded_.reserve(items.size());
      for (const Json& op : items) folded_.push_back(finances::searchText(op));
    }
    // Touch a record only for what narrows the listing: a register of many
    // thousands is walked in the folded texts alone.
    const bool anyType = type == "Toutes";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!anyType && items[i].str("type") != type) continue;
      if (!period.contains(items[i].str("dateOperation"))) continue;
      if (needle.empty() || (folded ? folded_[i].find(needle) != std::string::npos : finances::matches(items[i], search)))
        listed_.push_back(i);
    }
  }
  const std::vector<std::size_t>& listed = listed_;
  // An empty register invites a first entry with a create button; a register whose rows are all
  // filtered out suggests changing the search instead.
  if (listed.empty()) {
    if (items.empty())
      return emptyOr(ui::empty("💰", "Aucune opération enregistrée", "Ajoutez votre première recette ou dépense.",
                       {createButton("Nouvelle opération", "new")}));
    return emptyOr(ui::empty("💰", "Aucun résultat", "Modifiez votre recherche."));
  }
  return table("Liste des opérations",
               {{"Code"},
                {"Type"},
                {"Date"},
                {"Libellé"},
                {"Catégorie"},
                {"Montant", "end"},
                {"Paiement"},
                {"Actions"}},
               listed, [&](std::size_t i) { return rowOf(items[i]); }, kNote);
}

Json FinancesPage::render() {
  const WorkingCopies& c = app_.copies();
  refreshIds();
  // Both lists count: the totals come from the operations, but the number of protected ones also
  // changes when a payment is added.
  if (figuresOf_.isNull() || figuresOf_.identity() != c.finances.identity() ||
      figuresPayments_.identity() != paymentsOf_.identity()) {
    figuresOf_ = c.finances;
    figuresPayments_ = paymentsOf_;
    // Kept for the session while the operations and payments stay as they are.
    struct Kept {
      Memo<std::pair<finances::Totals, std::size_t>> memo;
    };
    // The memo lives in the app's derived data, outside this page's own fields. The lambda reads
    // figuresOf_, so the two assignments above have to come first.
    std::tie(totals_, protected_) = app_.derived().get<Kept>().memo.get({figuresOf_, figuresPayments_}, {}, [&] {
      std::size_t locked = 0;
      for (const Json& op : figuresOf_.items())
        if (isProtected(op)) ++locked;
      return std::pair{finances::totalsOf(figuresOf_), locked};
    });
  }
  const finances::Totals& t = totals_;
  const std::size_t locked = protected_;
  return ui::stack(
      {ui::header("GESTION", "Finances",
                  "Recettes et dépenses du maraîchage : ventes de légumes, semences, engrais, produits "
                  "phytosanitaires, irrigation (carburant, pompe), main-d’œuvre…",
                  {createButton("+ Nouvelle opération", "new")}),
       registerFigures({{"Recettes", french::fcfa(t.income), "entrées enregistrées"},
                     {"Dépenses", french::fcfa(t.expenses), "sorties enregistrées"},
                     {"Solde", french::fcfa(t.balance), "recettes − dépenses"},
                     {"Opérations", reg::count(c.finances.size()), reg::count(locked) + " protégée(s)"}}),
       reg::filterBar(module_, filters_, "Rechercher par code, libellé, catégorie ou mode de paiement…",
                      {{"type", "Type", reg::options({"Toutes", "Recette", "Dépense"})}}, "Rechercher", true,
                      periodToday()),
       list()},
      "l");
}

}  // namespace norvel::commerce
