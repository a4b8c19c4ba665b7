// Fertiliser applications: each takes its quantity out of an "Intrant" stock
// article through a "Sortie" movement written with it. The page derives the
// dose per m² of each cycle and how long each input lasts at the pace of the
// last 30 days.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commerce/stock.h"
#include "core/clock.h"
#include "core/json.h"

namespace norvel::fertilisation {

inline constexpr std::string_view kInput = "Intrant";
// The days of the recent pace of use.
inline constexpr int kRecentDays = 30;

inline constexpr std::string_view kRefused = "Apport refusé : culture, intrant ou quantité invalide (stock insuffisant ?)";
inline constexpr std::string_view kBadDate = "Date d’apport invalide";
inline constexpr std::string_view kWriteRefused = "Enregistrement impossible : aucun apport validé";

bool isInput(const Json& article);
// An input that can still be applied: its quantity is above 0.
bool isAvailable(const Json& article);

// The first day of the recent applications: R − 30 days.
std::string recentSince(const TimeContext& time);

struct CycleTotals {
  std::size_t count = 0;
  double kg = 0;
  std::string latest;  // latest date
};

// What the applications say, gathered in one pass.
struct Overview {
  std::unordered_map<std::string, double> recentUse;  // by article id, in its unit
  std::unordered_map<std::string, CycleTotals> byCycle;
  double recentKg = 0;
  std::size_t recentCount = 0;

  // Days the article lasts at the recent pace; none without recent use.
  std::optional<long long> autonomy(const Json& article) const;
  const CycleTotals& of(std::string_view cycleId) const;
};
Overview overview(const Json& applications, std::string_view recentSince);

// kg / surface when the surface is above 0.
std::optional<double> dose(double kg, const Json& cycle);

// The hint of the form, or empty: only kilograms make a dose.
std::string doseHint(const Json* cycle, const Json* article, std::string_view typedQuantity);

// An application to save, as typed.
struct Request {
  std::string_view cultureId;
  std::string_view stockId;
  std::string_view quantite;
  std::string_view date;
  std::string_view observations;
};

struct Applied {
  std::string refusal;  // empty when done
  stock::Change change;  // the article and its movement
  Json application;
  Json fertilisations;   // the whole list, the application first
};
// The checks in their order, then the movement and the application, all
// stamped with the same time; R is the UTC date.
Applied apply(const Request& request, const Json& cycles, const Json& stocks, const Json& mouvements,
              const Json& fertilisations, std::string_view utcDate, const stock::Stamp& stamp);

std::string nextCode(const Json& applications);

}  // namespace norvel::fertilisation
