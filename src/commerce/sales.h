// Sales and clients. A sale records what a client owes, with its frozen tax
// breakdown; it moves no money. A product sale takes its quantity out of
// stock in the same grouped write; a standing-crop sale hands the whole cycle
// over and ends it in the same grouped write.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commerce/fiscal.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::sales {

inline constexpr std::string_view kProduit = "Produit";
inline constexpr std::string_view kSurPied = "Vente sur pied";

const std::vector<std::string_view>& paymentModes();

// A sale without `nature` is a product sale.
std::string_view natureOf(const Json& sale);
// "VTE-NNNN" over the sales' codes (last segment).
std::string nextCode(const Json& sales);

// "À confirmer", "Partiellement payée" or "Soldée".
std::string_view statusOf(double paid, double total);
// The amount received per sale id.
std::unordered_map<std::string_view, double> paidBySale(const Json& payments);

// "Culture {code} · {nom} · {surface} m² · {plot}" when the sale's cycle exists; else empty.
std::string standingDescription(const Json& sale, const Json& cycles, const Json& plots);
// The same from the sale's cycle and its plot, already found (either may be null).
std::string standingDescription(const Json* cycle, const Json* plot);

// What saving a sale needs besides the store.
struct SaleInput {
  std::string_view nature;  // kProduit or kSurPied
  std::string_view client;  // as typed
  std::string_view articleId;
  std::string_view cycleId;
  std::string_view quantity;  // as typed
  std::string_view price;     // as typed
  std::string_view paiement;
  std::vector<std::string> taxIds;
  const fiscal::Settings& settings;
  const Json& sales;       // the working copy
  const Json& stocks;      // the working copies (whole stored lists)
  const Json& mouvements;
  const Json& protection;  // for the pre-harvest interval
  const TimeContext& time;
  std::string now;
  std::function<std::string()> newId;
};

struct SaleResult {
  bool done = false;
  std::string notice;
  // When done: every list as written.
  Json sales, stocks, mouvements, cultures;
  Json sale;
};

// The checks in their order, then one grouped write: the sale with its stock
// exit, or the sale with its ended crop cycle.
SaleResult save(RecordStore& store, const SaleInput& input);

inline constexpr std::string_view kSaleWriteRefused = "Enregistrement impossible : aucune vente validée";

// ------------------------------------------------------------ clients

struct ClientInput {
  std::string_view nom, telephone, adresse, observations;
};
// The refusal of a new client, or empty: the name empty after trimming, longer
// than its limit, or already used under French lower-casing.
std::string clientRefusal(const ClientInput& input, const Json& clients);
Json clientRecord(const ClientInput& input, const Json& clients, std::string id, std::string_view now);
// The lower-cased client names of the sales, counted.
std::unordered_map<std::string, std::size_t> salesByClient(const Json& sales);

}  // namespace norvel::sales
