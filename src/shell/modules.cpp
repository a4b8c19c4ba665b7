/*
 * Holds the navigation table as constant data and gives two ways to read it: modules() hands out
 * the whole table in display order, and findModule() looks one row up by id. makePage uses the
 * lookup for modules that no subsystem builds a page for. The table has static storage, so spans,
 * pointers and string views taken from it stay valid for the whole run.
 */
#include "shell/modules.h"

#include <array>

namespace norvel::shell {

namespace {

// Row order is display order. Each row fills id, label, description, route and icon by position;
// all five are string views, so two swapped values still compile. The size is fixed: adding a row
// without raising 31 fails to compile, but removing one without lowering it leaves an empty Module
// at the end that modules() still hands out. Each route is "/" plus the id, except the dashboard,
// which sits at "/".
constexpr std::array<Module, 31> kModules = {{
    {"dashboard", "Tableau de bord", "Vue générale des parcelles et des cultures", "/", "⌂"},
    {"alertes", "Alertes", "Récoltes, ravageurs, arrosages, échéances", "/alertes", "🔔"},
    {"maraichers", "Maraîchers", "Registre des maraîchers", "/maraichers", "🧑🏾"},
    {"exploitations", "Exploitations", "Jardins, périmètres et sites maraîchers", "/exploitations", "🏡"},
    {"parcelles", "Parcelles & planches", "Planches, parcelles, serres et pépinières", "/parcelles", "🟫"},
    {"carte", "Carte SIG", "Localisation cartographique", "/carte", "🗺️"},
    {"cultures", "Cultures", "Cycles de culture, plants et récolte attendue", "/cultures", "🥬"},
    {"semences", "Semences", "Lots de semences, variétés et péremption", "/semences", "🌰"},
    {"protection", "Protection des cultures", "Ravageurs, maladies, traitements, pertes", "/protection", "🐛"},
    {"pepiniere", "Pépinière", "Semis, levée et repiquage des plants", "/pepiniere", "🌱"},
    {"observations", "Suivi des cultures", "Stades, vigueur et rendement estimé", "/observations", "🔎"},
    {"production", "Récoltes", "Récoltes successives, qualité, mise en stock", "/production", "🧺"},
    {"fertilisation", "Fertilisation", "Fumure, compost, engrais et apports", "/fertilisation", "🧪"},
    {"irrigation", "Irrigation", "Arrosages, volumes et besoins en eau", "/irrigation", "💧"},
    {"stocks", "Stocks", "Stocks et magasins", "/stocks", "📦"},
    {"ventes-achats", "Ventes & achats", "Ventes, achats et facturation", "/ventes-achats", "🛒"},
    {"finances", "Finances", "Trésorerie et dépenses", "/finances", "💰"},
    {"rapports", "Rapports", "Rapports et exports PDF", "/rapports", "📄"},
    {"equipements", "Équipements", "Motopompes, goutte-à-goutte, outils", "/equipements", "🛠️"},
    {"ressources-humaines", "Ressources humaines", "Ouvriers agricoles et présences", "/ressources-humaines", "👥"},
    {"logistique", "Logistique", "Transport des légumes et livraisons", "/logistique", "🚚"},
    {"formations", "Formations", "Formations en maraîchage", "/formations", "🎓"},
    {"qualite-tracabilite", "Qualité", "Qualité et traçabilité", "/qualite-tracabilite", "✓"},
    {"meteo-alertes", "Météo", "Météo et risques pour les cultures", "/meteo-alertes", "☀️"},
    {"transformation", "Transformation", "Séchage, conserves, purées", "/transformation", "🏭"},
    {"decision", "Business Intelligence", "Analyse décisionnelle", "/decision", "📊"},
    {"conseiller-intelligent", "Conseiller Intelligent", "Conseils calculés à partir des données",
     "/conseiller-intelligent", "✨"},
    {"previsions", "Prévisions", "Récoltes et scénarios", "/previsions", "📈"},
    {"national", "Tableau national", "Pilotage consolidé", "/national", "🇳🇪"},
    {"utilisateurs", "Utilisateurs", "Utilisateurs et permissions", "/utilisateurs", "🔐"},
    {"parametres", "Paramètres", "Configuration de la plateforme", "/parametres", "⚙️"},
}};

}  // namespace

std::span<const Module> modules() { return kModules; }

// Scans the table for an exact, case-sensitive id: "stocks" finds its row, while the route
// "/stocks" gives nullptr.
const Module* findModule(std::string_view id) {
  // The loop must bind by reference: the address returned has to be that of the table row, not of
  // a loop copy.
  for (const auto& m : kModules)
    if (m.id == id) return &m;
  return nullptr;
}

}  // namespace norvel::shell
