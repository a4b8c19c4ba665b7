// The keys under which every collection and setting is stored. They are part
// of the data format (backups carry them): never rename one.
#pragma once

#include <string_view>

namespace norvel::keys {

// The constants below spell this prefix out in full, so a change here alone would alter none of
// them.
inline constexpr std::string_view kPrefix = "norvel-mar-";

// Outside the backup bookkeeping, this is the one key without a -v1 ending. The ending is part of
// the stored text, not something added at lookup.
inline constexpr std::string_view structure = "norvel-mar-structure";
inline constexpr std::string_view maraichers = "norvel-mar-maraichers-v1";
inline constexpr std::string_view exploitations = "norvel-mar-exploitations-v1";
inline constexpr std::string_view parcelles = "norvel-mar-parcelles-v1";
inline constexpr std::string_view cultures = "norvel-mar-cultures-v1";
inline constexpr std::string_view semences = "norvel-mar-semences-v1";
inline constexpr std::string_view protection = "norvel-mar-protection-v1";
inline constexpr std::string_view pepiniere = "norvel-mar-pepiniere-v1";
inline constexpr std::string_view observations = "norvel-mar-observations-v1";
inline constexpr std::string_view irrigation = "norvel-mar-irrigation-v1";
inline constexpr std::string_view fertilisations = "norvel-mar-fertilisations-v1";
// The constant's name and its stored text differ here, as they do for personnel and maintenances.
// Search the data by the text: the constant can be renamed in code, but a new text would no longer
// reach records already stored.
inline constexpr std::string_view production = "norvel-mar-recoltes-v1";
inline constexpr std::string_view productionEntrees = "norvel-mar-recoltes-entrees-stock-v1";
inline constexpr std::string_view productionJournal = "norvel-mar-recoltes-journal-stock-v1";
inline constexpr std::string_view stocks = "norvel-mar-stocks-v1";
inline constexpr std::string_view mouvements = "norvel-mar-stock-mouvements-v1";
inline constexpr std::string_view finances = "norvel-mar-finances-v1";
inline constexpr std::string_view ventes = "norvel-mar-ventes-v1";
inline constexpr std::string_view clients = "norvel-mar-clients-v1";
inline constexpr std::string_view encaissements = "norvel-mar-encaissements-v1";
// The stored text has encaissement in the singular, while encaissements above has the plural. In
// byte order this key comes first, since "-" sorts before "s".
inline constexpr std::string_view journalEncaissement = "norvel-mar-encaissement-journal-v1";
inline constexpr std::string_view fiscalite = "norvel-mar-fiscalite-v1";
inline constexpr std::string_view achats = "norvel-mar-achats-v1";
inline constexpr std::string_view equipements = "norvel-mar-equipements-v1";
inline constexpr std::string_view maintenances = "norvel-mar-equipements-maintenance-v1";
inline constexpr std::string_view personnel = "norvel-mar-rh-v1";
inline constexpr std::string_view presences = "norvel-mar-rh-presences-v1";
inline constexpr std::string_view formations = "norvel-mar-formations-v1";
inline constexpr std::string_view qualite = "norvel-mar-qualite-v1";
inline constexpr std::string_view logistique = "norvel-mar-logistique-v1";
inline constexpr std::string_view transformation = "norvel-mar-transformation-v1";
// isBookkeepingKey() does not list this key, so savedKeys() includes it when the store holds it,
// cache or not.
inline constexpr std::string_view meteoCache = "norvel-mar-meteo-cache-v1";
inline constexpr std::string_view meteoVille = "norvel-mar-meteo-ville-v1";
inline constexpr std::string_view utilisateurs = "norvel-mar-utilisateurs-v1";
inline constexpr std::string_view contoursSig = "norvel-mar-sig-contours-v1";
// Where the structures' backups are consolidated: {"moteur": "sqlite"|"postgresql", "connexion": libpq text}.
inline constexpr std::string_view consolidation = "norvel-mar-consolidation-v1";

// Backup bookkeeping (plain text values).
inline constexpr std::string_view sauvegardeDerniere = "norvel-mar-sauvegarde-derniere";
// The four bookkeeping keys are left out of backups because isBookkeepingKey() names each one. A
// new key declared in this group would be saved and counted like ordinary data until it is added
// there too.
inline constexpr std::string_view sauvegardeDerniereAuto = "norvel-mar-sauvegarde-derniere-auto";
inline constexpr std::string_view sauvegardeAutoActive = "norvel-mar-sauvegarde-auto-active";
// The last automatic backup that failed: {"le": ISO instant, "raison": text}; removed by the next success.
inline constexpr std::string_view sauvegardeEchecAuto = "norvel-mar-sauvegarde-echec-auto";

}  // namespace norvel::keys
