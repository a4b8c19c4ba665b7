/*
 * Turns what is typed in the article form and the movement form into stock changes and stores
 * them. Both saves follow one path: the layout checks the typing, the stock operations compute a
 * Change from the current working copies, writeStockChange stores its lists, and only then does
 * the form close with a notice. A refusal at any step shows a message or moves the focus and
 * leaves the form open. Opening one form closes the other, so at most one is open, and the host
 * page draws whichever dialog() finds.
 */
#include "commerce/stock_dialogs.h"

#include <algorithm>
#include <limits>

#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::commerce {

namespace {

constexpr std::string_view kCaption = "MODULE STOCKS";

// The choices, with a stored value outside them kept so an edit never changes it unseen.
std::vector<ui::Option> choicesWith(const std::vector<std::string_view>& labels, std::string_view stored) {
  // The extra choice goes last. An article stored with an empty category gets the value "" under
  // the label "—", so saving the form gives back "" and not the first category of the list.
  auto out = reg::optionsOf(labels);
  if (std::find(labels.begin(), labels.end(), stored) == labels.end())
    out.push_back({std::string(stored), stored.empty() ? "—" : std::string(stored)});
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The time is read once for the whole change, so an article and its starting movement carry the
// same creation time; newId is handed over as a function because each new record needs its own id.
stock::Stamp stampOf(AppContext& app) { return {dates::nowIso(app.time()), codes::newId}; }

}  // namespace

// A refused change stops here before any list is queued, so callers that need the reason must look
// at change.refusal themselves: false alone can also mean that the store refused the write.
bool writeStockChange(AppContext& app, const stock::Change& change, std::vector<CopyWrite> more) {
  if (!change.ok()) return false;
  WorkingCopies& copies = app.copies();
  std::vector<CopyWrite> writes{{keys::stocks, &copies.stocks, change.stocks, true}};
  // Without a movement the change carries the movement list it was given, so editing a product
  // name writes the articles and leaves the history out of the write.
  if (!change.movement.isNull()) writes.push_back({keys::mouvements, &copies.mouvements, change.mouvements, true});
  for (auto& w : more) writes.push_back(std::move(w));
  if (!writeCopies(app.store(), std::move(writes))) return false;
  return true;
}

// The switch has no default so that a compiler can point out a new Refusal left without text; the
// return after it only serves a value outside the enumeration.
std::string_view refusalNotice(stock::Refusal refusal) {
  switch (refusal) {
    case stock::Refusal::None:
      return {};
    case stock::Refusal::InvalidArticle:
      return "Vérifiez le produit et les quantités.";
    case stock::Refusal::ArticleMissing:
      return "Article introuvable";
    case stock::Refusal::UnitChanged:
      return "Changement d’unité interdit : créez une nouvelle fiche pour éviter une incohérence d’historique.";
    case stock::Refusal::InvalidQuantity:
      return "Quantité invalide";
    case stock::Refusal::Insufficient:
      return "Mouvement refusé : stock insuffisant ou invalide";
    case stock::Refusal::NoReason:
      return "Indiquez le motif du mouvement";
  }
  return {};
}

StockDialogs::StockDialogs(AppContext& app, std::string module) : app_(app), module_(std::move(module)) {}

void StockDialogs::openNewArticle(const Json& presets) {
  movement_.close();
  article_.openNew(stock::newArticleForm(presets));
}

// The article is looked up before anything closes: an id no longer in the list leaves an open
// movement dialog as it was.
void StockDialogs::openEditArticle(std::string_view articleId) {
  const Json* article = records::findById(app_.copies().stocks, articleId);
  if (!article) return;
  movement_.close();
  article_.openEdit(std::string(articleId), stock::articleFormOf(*article));
}

void StockDialogs::openMovement(std::string_view articleId, const Json& presets) {
  if (!records::findById(app_.copies().stocks, articleId)) return;
  article_.close();
  Json values = Json::object({{"type", stock::kEntree}, {"quantite", "0"}, {"motif", ""}});
  // Only type, quantite and motif can be preset, since other names are not in values and are
  // skipped. Values that are not strings are turned into field text, because the form holds text.
  for (const auto& m : presets.members())
    if (values.has(m.name())) values.set(m.name(), m.value.isString() ? m.value : Json(numbers::fieldText(m.value)));
  // The movement form is opened as a new record, so the moved article's id is kept beside it; the
  // title, the balance shown and the save all look the article up again by this id.
  movementOf_ = std::string(articleId);
  movement_.openNew(std::move(values));
}

// Each call rebuilds the same member and returns a reference to it, so a caller that wants to
// alter the layout or keep it past the next call must copy it, as saveArticle does.
const reg::FormLayout& StockDialogs::articleSpec() const {
  const bool editing = article_.editing();
  articleSpec_ = reg::FormLayout{.caption = std::string(kCaption),
                               .newTitle = "Nouveau stock",
                               .editTitle = "Modifier le stock",
                               .createLabel = "Créer le stock",
                               .saveLabel = "Enregistrer les modifications"};
  // On an edit the balance is shown but disabled and no longer required, since only a movement may
  // change it.
  ui::FieldSpec quantity{.name = "quantite",
                         .label = "Quantité initiale (modifications via « Mouvement »)",
                         .kind = "number",
                         .required = !editing,
                         .disabled = editing,
                         .min = 0,
                         .step = 0.01};
  articleSpec_.fields = {
      {.name = "produit",
       .label = "Produit",
       .required = true,
       .placeholder = "Ex. tomates 1er choix, NPK 15-15-15, huile de neem"},
      {.name = "categorie",
       .label = "Catégorie",
       .kind = "select",
       .options = choicesWith(stock::categories(), article_.value("categorie"))},
      quantity,
      {.name = "unite",
       .label = "Unité",
       .kind = "select",
       .options = choicesWith(stock::units(), article_.value("unite"))},
      {.name = "emplacement",
       .label = "Emplacement",
       .placeholder = "Ex. magasin, chambre fraîche, armoire phytosanitaire"},
      {.name = "seuilAlerte", .label = "Seuil d’alerte", .kind = "number", .min = 0, .step = 0.01},
      {.name = "observations", .label = "Observations", .kind = "textarea", .wide = true, .placeholder = "Facultatif"},
  };
  return articleSpec_;
}

// The article may have left the list while the dialog is open; the title then has no product name,
// and the save is refused by stock::move.
const reg::FormLayout& StockDialogs::movementSpec() const {
  const Json* article = records::findById(app_.copies().stocks, movementOf_);
  movementSpec_ = reg::FormLayout{.caption = std::string(kCaption),
                                .newTitle = "Mouvement : " + std::string(article ? article->str("produit") : ""),
                                .createLabel = "Enregistrer le mouvement"};
  // The quantity label follows the chosen operation because the same number means two things: with
  // a balance of 12, typing 5 leaves 7 for "Sortie" but 5 for "Ajustement".
  movementSpec_.fields = {
      {.name = "type", .label = "Opération", .kind = "select", .options = reg::optionsOf(stock::operations())},
      {.name = "quantite",
       .label = movement_.value("type") == stock::kAjustement ? "Nouveau solde" : "Quantité",
       .kind = "number",
       .required = true,
       .min = 0,
       .step = 0.01},
      {.name = "motif",
       .label = "Motif obligatoire",
       .required = true,
       .wide = true,
       .placeholder = "Ex. Réception, consommation, inventaire, perte"},
  };
  return movementSpec_;
}

Json StockDialogs::dialog() const {
  if (article_.isOpen()) return article_.render(module_ + ".article", articleSpec());
  if (!movement_.isOpen()) return Json();
  const Json* article = records::findById(app_.copies().stocks, movementOf_);
  // The balance above the fields comes from the working copies at each rendering, not from the
  // moment of opening, and is left out when the article is gone.
  ui::Children before;
  if (article)
    before.push_back(ui::text("Quantité actuelle : " + french::number((*article)["quantite"], 3) + " " +
                                  std::string(article->str("unite")),
                              "strong"));
  return movement_.render(module_ + ".movement", movementSpec(), std::move(before));
}

// The prefix picks the form and the rest picks the action: "article.save" becomes "save" on
// article_. A verb with a known prefix but an unknown ending does nothing and still returns true,
// so the host does not try it.
bool StockDialogs::handle(std::string_view verb, const Event& e) {
  reg::FormDialog* form = nullptr;
  std::string_view rest;
  if (startsWith(verb, "article.")) {
    form = &article_;
    rest = verb.substr(8);
  } else if (startsWith(verb, "movement.")) {
    form = &movement_;
    rest = verb.substr(9);
  } else {
    return false;
  }
  if (rest == "input") form->input(e);
  else if (rest == "cancel") form->close();
  else if (rest == "save") form == &article_ ? saveArticle() : saveMovement();
  return true;
}

bool StockDialogs::checked(reg::FormDialog& form, const reg::FormLayout& layout) {
  // validate runs before firstError is read, as the focus goes to the first field it found wrong.
  if (form.validate(layout)) return true;
  app_.effect(Json::object({{"type", "focus"}, {"name", form.firstError()}}));
  return false;
}

void StockDialogs::saveArticle() {
  if (!article_.isOpen()) return;
  const bool editing = article_.editing();
  // The balance of a stored article is not the form's to check: only a movement changes it.
  reg::FormLayout layout = articleSpec();
  // The field is removed from the local copy only, so the form on screen still shows the quantity.
  if (editing) std::erase_if(layout.fields, [](const ui::FieldSpec& f) { return f.name == "quantite"; });
  if (!checked(article_, layout)) return;

  const auto fields = stock::readArticleForm(article_.values(), !editing);
  WorkingCopies& copies = app_.copies();
  // A form that could not be read becomes a refused Change with empty lists; the ok() test below
  // must therefore come before any use of its contents.
  const stock::Change change =
      !fields   ? stock::Change{.refusal = stock::Refusal::InvalidArticle}
      : editing ? stock::editArticle(*fields, article_.id(), copies.stocks, copies.mouvements)
                : stock::createArticle(*fields, copies.stocks, copies.mouvements, stampOf(app_));
  if (!change.ok()) {
    app_.refusal(refusalNotice(change.refusal));
    return;
  }
  if (!writeStockChange(app_, change)) {
    app_.refusal(reg::kWriteRefused);  // the form stays open with the typing kept
    return;
  }
  article_.close();
  app_.notice(editing ? "Fiche article modifiée" : "Article créé");
}

void StockDialogs::saveMovement() {
  if (!movement_.isOpen() || !checked(movement_, movementSpec())) return;
  // Unreadable text becomes NaN, which stock::move refuses as an invalid quantity. A typed 0 is
  // within the field's minimum, but move refuses it for an entry or an exit and takes it for an
  // adjustment, where it empties the stock.
  const auto quantity = numbers::parseTypedNumber(movement_.value("quantite"));
  WorkingCopies& copies = app_.copies();
  const stock::Change change =
      stock::move(copies.stocks, copies.mouvements, movementOf_,
                  {.type = movement_.value("type"),
                   .quantity = quantity.value_or(std::numeric_limits<double>::quiet_NaN()),
                   .motif = movement_.value("motif")},
                  stampOf(app_));
  if (!change.ok()) {
    app_.refusal(refusalNotice(change.refusal));
    return;
  }
  if (!writeStockChange(app_, change)) {
    app_.refusal(reg::kWriteRefused);
    return;
  }
  movement_.close();
  app_.notice("Mouvement enregistré");
}

}  // namespace norvel::commerce
