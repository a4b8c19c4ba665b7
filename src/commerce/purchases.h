// Purchases: what the structure buys, paid when recorded. One grouped write
// carries the protected expense, the purchase and, by nature, a stock entry
// (the article found or created) or a new seed lot; it writes only the
// collections the purchase changes.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::purchases {

inline constexpr std::string_view kSemences = "Semences";
inline constexpr std::string_view kEngrais = "Engrais et amendements";
inline constexpr std::string_view kPhyto = "Produits phytosanitaires";
inline constexpr std::string_view kMateriel = "Matériel";
inline constexpr std::string_view kAutre = "Autre";

inline constexpr std::string_view kInvalid = "Achat refusé : fournisseur, date ou montant invalide";
inline constexpr std::string_view kWriteRefused = "Enregistrement impossible : aucun achat validé";

const std::vector<std::string_view>& natures();
// The units of a new article.
const std::vector<std::string_view>& articleUnits();
// "Intrant" for fertilisers, "Phytosanitaire" for crop-protection products, else empty.
std::string_view stockCategory(std::string_view nature);
// The first article of the nature's stock category, or empty.
std::string presetArticle(std::string_view nature, const Json& stocks);

// The form as typed.
struct Input {
  std::string_view nature;
  std::string_view fournisseur;
  std::string_view date;
  std::string_view montant;
  std::string_view modePaiement;
  std::string_view libelle;
  std::string_view observations;
  // Fertilisers and crop-protection products.
  std::string_view stockId;  // empty for a new article
  std::string_view quantite;
  std::string_view nomArticle;
  std::string_view uniteArticle;
  // Seeds.
  std::string_view espece;
  std::string_view variete;
  std::string_view quantiteSemence;
  std::string_view uniteSemence;
  std::string_view numeroLot;
  std::string_view datePeremption;
  std::string_view tauxGermination;
};

struct Request {
  Input input;
  const Json& achats;  // the working copy
  const TimeContext& time;
  std::string now;
  std::function<std::string()> newId;
};

struct Outcome {
  bool done = false;
  std::string notice;
  Json purchase;
  // What was written (null when that collection was not written).
  Json achats, stocks, mouvements, semences, finances;
};

// The checks in their order, then the one grouped write.
Outcome save(RecordStore& store, const Request& request);

}  // namespace norvel::purchases
