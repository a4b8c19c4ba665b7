// Seed lots: the record the seed register and the purchases write, its code,
// its label, its expiry states and its uses by crop cycles and nursery batches.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/clock.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::seeds {

// Days ahead within which an expiry counts as near.
inline constexpr int kExpirySoonDays = 60;

// "g", "kg", "sachets", "graines", "tubercules (kg)".
std::span<const std::string_view> units();

// "SEM-" and one more than the largest number at the end of the lots' codes.
std::string nextCode(const Json& lots);

// "SEM-0001 · Tomate Mongal F1", or "Semence non retrouvée" without a lot.
std::string label(const Json* lot);

// Expired: an expiry date before today. Expiring soon: from today to today + 60 days.
bool expired(const Json& lot, std::string_view today);
bool expiringSoon(const Json& lot, std::string_view today, const TimeContext& time);

// Crop cycles and nursery batches that name each lot, by lot id.
std::unordered_map<std::string, std::size_t> usesByLot(const Json& cycles, const Json& batches);
// The uses of one lot, read fresh from the store.
std::size_t usesInStore(RecordStore& store, std::string_view lotId);

// A lot bought through a purchase, in the fields of the purchase form.
struct Purchase {
  std::string_view purchaseCode;
  std::string_view espece;
  std::string_view variete;
  std::string_view fournisseur;
  std::string_view numeroLot;
  double quantite = 0;
  std::string_view unite;
  std::string_view dateAchat;
  std::string_view datePeremption;
  double tauxGermination = 0;
  std::string_view now;  // ISO date-time of the purchase
};
// The lot a purchase creates, with a new id and the next code over lots;
// texts trimmed, status "Disponible", observations "Acheté ({code})".
Json purchasedLot(const Purchase& p, const Json& lots);

}  // namespace norvel::seeds
