/*
 * Shows the quality checks stored under keys::qualite as a form, four figures and a table.
 * Storing, editing and deletion run in ListRegisterPage, which receives the collection key, the
 * record test and the messages for each outcome. The overrides here supply the form's layout,
 * values, check and record by handing them on to the quality functions. render() reads the base's
 * list_ and form_ anew on each call, so the only thing kept between calls here is the fixed
 * layout.
 */
#include "operations/quality_page.h"

#include "core/dates.h"
#include "core/store_keys.h"
#include "operations/quality.h"

namespace norvel::operations {

namespace {

// Shared by the constructor and messageStyle(), which recognises the editing notice by its text.
// Wording it separately in either place would give the notice the success style.
constexpr std::string_view kEditing = "Modification en cours : ajustez les champs, puis enregistrez.";

}  // namespace

QualityPage::QualityPage(AppContext& app)
    : ListRegisterPage(app, "qualite-tracabilite", keys::qualite, quality::shown,
                       {.created = "Contrôle qualité enregistré avec succès.",
                        .edited = "Contrôle qualité modifié avec succès.",
                        .writeFailed = "Enregistrement impossible. Vérifiez l'espace de stockage disponible.",
                        .deleted = "Contrôle qualité supprimé avec succès.",
                        .deleteFailed = "Suppression impossible. Les données existantes ont été conservées.",
                        .editing = std::string(kEditing)}) {
  // Runs in this body because a virtual call made while the base is being constructed would not
  // reach the overrides below, such as emptyForm().
  reset();
}

const reg::FormLayout& QualityPage::formLayout() const {
  // Built at the first call and reused afterwards, which works because the choices come from
  // constants. A choice that depended on stored data would go stale here.
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Nouveau contrôle qualité",
                      .editTitle = "Modifier un contrôle qualité",
                      .createLabel = "Enregistrer le contrôle",
                      .cancelLabel = "Annuler la modification"};
    s.fields = {
        {.name = "date", .label = "Date du contrôle", .kind = "date"},
        {.name = "produitLot", .label = "Produit / Lot", .placeholder = "Ex. : Tomates 1er choix – CUL-0003"},
        {.name = "resultat", .label = "Résultat du contrôle", .kind = "select", .options = reg::optionsOf(quality::kResults)},
        {.name = "observations", .label = "Observations", .kind = "textarea", .wide = true,
         .placeholder = "Constats, anomalies ou remarques sur le contrôle…"},
    };
    return s;
  }();
  return layout;
}

Json QualityPage::emptyForm() const { return quality::emptyForm(dates::today(app_.time())); }
Json QualityPage::formOf(const Json& r) const { return quality::formOf(r); }
std::optional<std::string> QualityPage::check(const Json& form) const { return quality::check(form); }
Json QualityPage::record(const Json& form, std::string id) const { return quality::record(form, std::move(id)); }

// A failure wins over the text. Otherwise only the exact editing notice is "info", and any other
// text, such as the one for a deletion, is "success".
std::string_view QualityPage::messageStyle(std::string_view message, bool failed) const {
  if (failed) return "error";
  return message == kEditing ? "info" : "success";
}

Json QualityPage::render() {
  const auto f = quality::figuresOf(list_.all());
  const auto items = list_.all().items();
  // Positions in the whole stored array, not in a filtered copy, so the row builder below can use
  // each one directly as an index into items.
  const std::vector<std::size_t> listed = shownPositions();
  ui::Children registerChildren{ui::text("Historique des contrôles enregistrés sur cet appareil.", "muted")};
  addPeriodChoice(registerChildren);
  if (listed.empty()) {
    // With the whole period chosen, no rows means there is no check to show at all; with a
    // narrower one, checks may exist outside it.
    registerChildren.push_back(
        ui::text(listedPeriod().whole ? std::string_view("Aucun contrôle qualité enregistré pour le moment.") : kNoneInPeriod, "muted"));
  } else {
    registerChildren.push_back(table(
        "Registre des contrôles qualité", {{"Date"}, {"Produit / Lot"}, {"Résultat"}, {"Observations"}, {"Actions"}},
        listed, [&](std::size_t i) {
          const Json& c = items[i];
          return ui::tableRow(c.str("id"), {Json(quality::displayDate(c.str("date"))), reg::strong(c.str("produitLot")),
                                            ui::pill(c.str("resultat"), quality::resultStyle(c.str("resultat"))),
                                            Json(orDash(c.str("observations"))), actionsOf(c.str("id"))});
        }));
  }
  Json registerPanel = ui::section({}, "Registre des contrôles qualité", std::move(registerChildren),
                                   "Registre des contrôles qualité", "panel");
  // The total ignores the period choice, so this badge can show more than the number of rows in
  // the table.
  registerPanel.set("actions", Json::array({ui::badge(reg::count(f.total), "Nombre de contrôles")}));
  ui::Children page{ui::header("NORVEL MARAÎCHAGE PRO · SUIVI DE LA PRODUCTION", "Qualité et traçabilité",
                  "Contrôlez la conformité des légumes frais (calibre, fraîcheur, résidus, délai avant récolte) et des "
                  "produits transformés, et retrouvez l'historique de chaque lot."),
       ui::grid({ui::figure("Total contrôles", reg::count(f.total), {}, "active"),
                 ui::figure("Conformes", reg::count(f.conforming), {}, "active"),
                 ui::figure("Non conformes", reg::count(f.failing), {}, "urgent"),
                 ui::figure("À vérifier", reg::count(f.toVerify), {}, "warning")},
                "Indicateurs", 4),
       formPanel(formLayout(), {ui::text(form_.editing() ? "Les changements seront appliqués au contrôle sélectionné."
                                                         : "Saisissez les informations du produit ou du lot à contrôler.",
                                         "muted")}),
       std::move(registerPanel)};
  // Has to come before page is moved into the stack on the next line.
  addDamageWarning(page, {&list_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::operations
