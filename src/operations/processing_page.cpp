/*
 * Supplies the processing-lot parts of the shared list register and draws its page, with a yield
 * computed for display. The overrides pass the form's check and the building of records to the
 * processing functions, while the base class handles editing, saving and deletion. render works
 * out the yield in two places, from the stored quantities for each table row and from the typed
 * ones for the form. Neither result is written back to the list by the page's rendering.
 */
#include "operations/processing_page.h"

#include "core/dates.h"
#include "core/store_keys.h"
#include "operations/processing.h"

namespace norvel::operations {

namespace {

// One text for a failed save and a failed deletion. It contains neither word that messageStyle
// looks for, so both show as warnings.
constexpr std::string_view kWriteFailed = "Impossible d'enregistrer localement. Vérifiez l'espace disponible.";

}  // namespace

ProcessingPage::ProcessingPage(AppContext& app)
    : ListRegisterPage(app, "transformation", keys::transformation, processing::shown,
                       {.created = "Lot de transformation enregistré avec succès.",
                        .edited = "Lot modifié avec succès.",
                        .writeFailed = std::string(kWriteFailed),
                        .deleted = "Lot supprimé.",
                        .deleteFailed = std::string(kWriteFailed),
                        .editing = ""}) {
  // Must wait for this constructor's body, where the virtual call reaches this class's emptyForm.
  reset();
}

const reg::FormLayout& ProcessingPage::formLayout() const {
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Nouveau lot de transformation",
                      .editTitle = "Modifier un lot",
                      .createLabel = "Enregistrer le lot",
                      .cancelLabel = "Annuler la modification"};
    // rendement is disabled because it is computed: the layout leaves its value unset and render
    // fills it in.
    s.fields = {
        {.name = "date", .label = "Date de production", .kind = "date", .required = true},
        {.name = "reference", .label = "Référence du lot", .required = true, .placeholder = "Ex. : TR-2026-001"},
        {.name = "matiere", .label = "Matière première", .required = true, .placeholder = "Ex. : Tomates fraîches"},
        {.name = "produitFini", .label = "Produit fini", .required = true,
         .placeholder = "Ex. : Tomate séchée, purée de tomate, oignon séché"},
        {.name = "quantiteEntree", .label = "Quantité entrante", .placeholder = "Ex. : 100"},
        {.name = "quantiteSortie", .label = "Quantité sortante", .placeholder = "Ex. : 25"},
        {.name = "unite", .label = "Unité", .kind = "select", .options = reg::optionsOf(processing::kUnits)},
        {.name = "statut", .label = "Statut", .kind = "select", .options = reg::optionsOf(processing::kStatuses)},
        {.name = "atelier", .label = "Atelier / Site", .placeholder = "Ex. : séchoir solaire, atelier de transformation"},
        {.name = "responsable", .label = "Responsable", .placeholder = "Ex. : Chef d'atelier"},
        {.name = "rendement", .label = "Rendement indicatif", .disabled = true},
        {.name = "observations", .label = "Observations", .kind = "textarea", .wide = true,
         .placeholder = "Procédé utilisé, conditionnement, contrôles, remarques..."},
    };
    return s;
  }();
  return layout;
}

Json ProcessingPage::emptyForm() const { return processing::emptyForm(dates::today(app_.time())); }
Json ProcessingPage::formOf(const Json& r) const { return processing::formOf(r); }
std::optional<std::string> ProcessingPage::check(const Json& form) const { return processing::check(form); }
Json ProcessingPage::record(const Json& form, std::string id) const { return processing::record(form, std::move(id)); }

// Two words are searched because "Lot supprimé." lacks "succès" yet counts as a success. The
// failure flag is ignored, so a new error text has to avoid both words to show as a warning.
std::string_view ProcessingPage::messageStyle(std::string_view message, bool) const {
  const bool good = message.find("succès") != std::string_view::npos || message.find("supprimé") != std::string_view::npos;
  return good ? "success" : "warning";
}

Json ProcessingPage::render() {
  const auto f = processing::figuresOf(list_.all());
  const auto items = list_.all().items();
  // Holds positions in the stored list, limited to the chosen period. The figures and the heading
  // come from the whole list and do not follow that choice.
  const std::vector<std::size_t> listed = shownPositions();
  ui::Children registerChildren{ui::text("Historique enregistré localement sur cet appareil.", "muted")};
  addPeriodChoice(registerChildren);
  if (listed.empty()) {
    registerChildren.push_back(
        ui::text(listedPeriod().whole ? std::string_view("Aucun lot de transformation enregistré pour le moment.") : kNoneInPeriod, "muted"));
  } else {
    registerChildren.push_back(table(
        "Registre des transformations",
        {{"Date"}, {"Référence"}, {"Matière première"}, {"Produit fini"}, {"Entrée / Sortie"}, {"Rendement"}, {"Statut"},
         {"Actions"}},
        listed, [&](std::size_t i) {
          // The row's yield follows from its two stored quantities: 100 in and 25 out give 25 %,
          // while an input of 0 gives "—", as there is nothing to divide by.
          const Json& l = items[i];
          return ui::tableRow(
              l.str("id"),
              {Json(reversedDate(l.str("date"))), reg::strong(l.str("reference")), Json(l.str("matiere")),
               Json(l.str("produitFini")), Json(processing::quantitiesCell(l)),
               Json(processing::yieldText(l.str("quantiteEntree"), l.str("quantiteSortie"))), Json(l.str("statut")),
               actionsOf(l.str("id"))});
        }));
  }
  // Copied because the static layout is shared between calls, and the yield written below holds
  // only for the form's present values.
  reg::FormLayout layout = formLayout();
  // Uses what is in the form now, saved or not: 40 in and 30 out show 75 %. An input left empty
  // reads as 0, so a form without quantities shows "—".
  for (auto& field : layout.fields)
    if (field.name == "rendement")
      field.value = processing::yieldText(form_.value("quantiteEntree"), form_.value("quantiteSortie"));
  ui::Children page{ui::header("NORVEL MARAÎCHAGE PRO · VALORISATION DES LÉGUMES", "Transformation et production",
                  "Suivez vos lots de transformation, les matières premières et les produits finis."),
       ui::grid({ui::figure("Total lots", reg::count(f.total), {}, "active"),
                 ui::figure("Planifiés", reg::count(f.planned), {}, "warning"),
                 ui::figure("En cours", reg::count(f.underway), {}, "info"),
                 ui::figure("Terminés", reg::count(f.done), {}, "active")},
                "Indicateurs", 4),
       formPanel(layout, {ui::text("La date, la référence, la matière première et le produit fini sont obligatoires.",
                                   "muted")}),
       ui::section({}, "Registre des transformations (" + reg::count(f.total) + ")", std::move(registerChildren),
                   "Registre des transformations", "panel")};
  addDamageWarning(page, {&list_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::operations
