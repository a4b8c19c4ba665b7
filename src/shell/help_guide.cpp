/*
 * Shows the getting-started guide as a dialog: a fixed list of steps, each with a button that
 * opens the module it speaks of. render() turns guideSteps() into numbered rows, and handle()
 * receives the buttons' "aide." actions as "close" or "open".
 */
#include "shell/help_guide.h"

#include "shell/modules.h"
#include "view/ui.h"

namespace norvel::shell {

const std::vector<GuideStep>& guideSteps() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference. The last field of each step is a module id, used both to find the label and to open
  // the module, so it must match a registered module. Several steps may share one.
  static const std::vector<GuideStep> steps = {
      {"Configurer votre structure",
       "Dans Paramètres, « Modifier la structure » : nom de la coopérative ou de l’exploitation, type, région, commune "
       "et responsable. Ils apparaissent dans la barre latérale, sur les factures et les rapports.",
       "parametres"},
      {"Enregistrer les maraîchers et les exploitations",
       "Ajoutez chaque maraîcher, puis les jardins et périmètres où il produit.", "maraichers"},
      {"Décrire les parcelles et les planches",
       "Surface, type de sol et système d’irrigation ; la latitude et la longitude placent la parcelle sur la carte SIG.",
       "parcelles"},
      {"Mettre une culture en place",
       "« + Nouvelle culture » : la parcelle, la culture et sa variété, la date de mise en place ; la récolte attendue "
       "se calcule d’après le catalogue.",
       "cultures"},
      {"Enregistrer une récolte et l’entrer en stock",
       "« + Nouvelle récolte » pour chaque passage, puis « + Entrer en stock » : le stock est crédité une seule fois.",
       "production"},
      {"Faire une première vente",
       "Dans Ventes & achats, la vente sort la quantité du stock et enregistre ce qui est dû ; « Imprimer facture » "
       "donne la facture.",
       "ventes-achats"},
      {"Encaisser le paiement",
       "« + Encaisser » sur la vente : le versement entre en trésorerie et le reçu s’imprime.", "ventes-achats"},
      {"Sortir un rapport",
       "Chaque rapport s’enregistre en PDF ou en CSV dans Téléchargements, ou là où vous le choisissez avec "
       "« Enregistrer sous… », et s’imprime.",
       "rapports"},
      {"Sauvegarder",
       "Une sauvegarde automatique est faite chaque jour ; « Sauvegarder maintenant » (menu Fichier ou Paramètres) en "
       "fait une tout de suite. Gardez-en une copie sur une clé USB.",
       "parametres"},
  };
  return steps;
}

Json HelpGuide::render() const {
  ui::Children steps;
  int n = 0;
  for (const auto& step : guideSteps()) {
    // findModule can return null; the button then shows the raw id instead of a label.
    const Module* m = findModule(step.module);
    const std::string label = m ? std::string(m->label) : std::string(step.module);
    // The step's number comes from its place in the list, so inserting or moving a step renumbers
    // the others. The button carries the module id as its "id" argument, which handle() reads
    // back.
    steps.push_back(ui::row(
        {ui::badge(std::to_string(++n)),
         ui::stack({ui::heading(step.title, 3), ui::text(step.text, "muted"),
                    ui::button("Ouvrir " + label, "aide.open", Json::object({{"id", step.module}}),
                               {.style = "secondary", .label = "Ouvrir le module " + label})},
                   "xs")},
        "s"));
  }
  ui::Children children{ui::text("Les étapes d’une première journée, dans l’ordre, avec le module de chacune.", "muted"),
                        ui::stack(std::move(steps), "m"),
                        ui::text("Raccourcis : F1 ce guide · Ctrl+N nouvel enregistrement de la page · Ctrl+F recherche "
                                 "· Ctrl+P imprimer · Ctrl+? tous les raccourcis.",
                                 "small")};
  return ui::dialog("AIDE", "Guide de prise en main", std::move(children),
                    {ui::button("Fermer", "aide.close", Json(), {.style = "primary"})}, "aide.close", "l");
}

// Both verbs close the guide. Other verbs change nothing.
void HelpGuide::handle(std::string_view verb, const Event& event, AppContext& app) {
  if (verb == "close") {
    open_ = false;
  } else if (verb == "open") {
    // Cleared before the module opens, so that the guide does not stay over the page the user
    // asked for.
    open_ = false;
    app.openModule(event.arg("id"));
  }
}

}  // namespace norvel::shell
