/*
 * Supplies the delivery-specific parts of the shared list register and draws its page. The
 * logistics functions decide which elements are displayable, what a form must hold and how a
 * record is built; the overrides here forward to them, so the base class can edit and save without
 * knowing about deliveries. render reads the stored list afresh and combines figures, form and
 * register.
 */
#include "operations/logistics_page.h"

#include "core/dates.h"
#include "core/store_keys.h"
#include "operations/logistics.h"

namespace norvel::operations {

LogisticsPage::LogisticsPage(AppContext& app)
    : ListRegisterPage(app, "logistique", keys::logistique, logistics::shown,
                       {.created = "Livraison enregistrée avec succès.",
                        .edited = "Livraison modifiée avec succès.",
                        .writeFailed = "Échec de l'enregistrement. Vérifiez l'espace de stockage disponible.",
                        .deleted = "Livraison supprimée.",
                        .deleteFailed = "La suppression n'a pas pu être enregistrée.",
                        .editing = "Modification en cours : enregistrez ou annulez vos changements."}) {
  // Opens the first empty form; the base constructor cannot, as this class's emptyForm is not yet
  // reachable there.
  reset();
}

const reg::FormLayout& LogisticsPage::formLayout() const {
  static const reg::FormLayout layout = [] {
    reg::FormLayout s{.newTitle = "Nouvelle livraison",
                      .editTitle = "Modifier une livraison",
                      .createLabel = "Enregistrer la livraison",
                      .cancelLabel = "Annuler la modification"};
    // No field is marked required in the layout, so refusals over the content come from
    // logistics::check, whose text save puts in the message line.
    s.fields = {
        {.name = "date", .label = "Date de livraison", .kind = "date"},
        {.name = "reference", .label = "Référence / Bon de livraison", .placeholder = "Ex. : BL-2026-001"},
        {.name = "produit", .label = "Légumes ou produits transportés",
         .placeholder = "Ex. : 40 caisses de tomates, 30 sacs d’oignon"},
        {.name = "quantite", .label = "Quantité et unité", .placeholder = "Ex. : 25 têtes"},
        {.name = "origine", .label = "Lieu de départ", .placeholder = "Ex. : Campement de Dakoro"},
        {.name = "destination", .label = "Destination", .placeholder = "Ex. : Marché de Katako, Niamey"},
        {.name = "transporteur", .label = "Transporteur / Chauffeur", .placeholder = "Ex. : Transporteur local"},
        {.name = "statut", .label = "Statut de livraison", .kind = "select", .options = reg::optionsOf(logistics::kStatuses)},
        {.name = "observations", .label = "Observations", .kind = "textarea", .wide = true,
         .placeholder = "Glace, oxygène, densité de transport, mortalités à l’arrivée, véhicule..."},
    };
    return s;
  }();
  return layout;
}

// The day is taken from the application's clock at each reset, so a page left open overnight gets
// the new date with its next empty form.
Json LogisticsPage::emptyForm() const { return logistics::emptyForm(dates::today(app_.time())); }
Json LogisticsPage::formOf(const Json& r) const { return logistics::formOf(r); }
std::optional<std::string> LogisticsPage::check(const Json& form) const { return logistics::check(form); }
Json LogisticsPage::record(const Json& form, std::string id) const { return logistics::record(form, std::move(id)); }

// The style depends on the wording, not on the failure flag: "Livraison modifiée avec succès."
// gives success, while "Livraison supprimée." and the editing notice give warning. Rewording the
// constructor's texts can therefore change their style.
std::string_view LogisticsPage::messageStyle(std::string_view message, bool) const {
  // Orange-brown for everything but the messages of success.
  return message.find("succès") != std::string_view::npos ? "success" : "warning";
}

Json LogisticsPage::render() {
  const auto f = logistics::figuresOf(list_.all());
  const auto items = list_.all().items();
  // The period narrows the table but not the figures or the heading: with 12 deliveries of which 3
  // fall in the period, 3 rows appear under a heading that still says 12.
  const std::vector<std::size_t> listed = shownPositions();
  ui::Children registerChildren{ui::text("Historique enregistré localement sur cet appareil.", "muted")};
  addPeriodChoice(registerChildren);
  // An empty table has two causes, nothing recorded at all or a period that hides what is there,
  // and each has its own text.
  if (listed.empty()) {
    registerChildren.push_back(
        ui::text(listedPeriod().whole ? std::string_view("Aucune livraison enregistrée pour le moment.") : kNoneInPeriod, "muted"));
  } else {
    registerChildren.push_back(table(
        "Registre des livraisons",
        {{"Date"}, {"Référence"}, {"Produit / Quantité"}, {"Trajet"}, {"Transporteur"}, {"Statut"}, {"Actions"}},
        listed, [&](std::size_t i) {
          // i is a place in the stored list, not a row number, so it indexes items directly. The
          // row is named by the record's own id, which edit and confirmDelete look up.
          const Json& d = items[i];
          return ui::tableRow(d.str("id"), {Json(reversedDate(d.str("date"))), reg::strong(d.str("reference")),
                                            Json(logistics::productCell(d)), Json(logistics::routeCell(d)),
                                            Json(orDash(d.str("transporteur"))),
                                            ui::pill(d.str("statut"), logistics::statusStyle(d.str("statut"))),
                                            actionsOf(d.str("id"))});
        }));
  }
  ui::Children page{ui::header("NORVEL MARAÎCHAGE PRO · TRANSPORT ET CONVOYAGE", "Logistique et livraisons",
                  "Planifiez les livraisons de légumes frais (caisses ventilées, transport aux heures fraîches), de "
                  "produits transformés et les approvisionnements en semences et intrants."),
       ui::grid({ui::figure("Total livraisons", reg::count(f.total), {}, "active"),
                 ui::figure("Planifiées", reg::count(f.planned), {}, "warning"),
                 ui::figure("En cours", reg::count(f.underway), {}, "info"),
                 ui::figure("Livrées", reg::count(f.delivered), {}, "active")},
                "Indicateurs", 4),
       formPanel(formLayout(), {ui::text("Les champs date, référence, produit et destination sont obligatoires.", "muted")}),
       ui::section({}, "Registre des livraisons (" + reg::count(f.total) + ")", std::move(registerChildren),
                   "Registre des livraisons", "panel")};
  addDamageWarning(page, {&list_});
  return ui::stack(std::move(page), "l");
}

}  // namespace norvel::operations
