// The alert rules, as pieces: each rule emits its alerts (or the items of its
// summary alert) with the record that drives them, so that the same rules
// serve the whole registers at once and one group of records at a time (the
// engine kept up to date from what changed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "crops/alerts.h"

namespace norvel::alerts::rules {

// Rules in their order; the engine's result is their pieces in this order,
// each rule's pieces in the order of their driving records.
enum Rule : int {
  kSignals = 0,      // untreated signals (driver: the protection record)
  kLosses,           // plant losses of the last seven days (the cycle)
  kPasses,           // next passes still pending (the protection record)
  kPlanned,          // planned treatments (the protection record)
  kPreHarvest,       // summary: cycles in their pre-harvest interval (the cycle)
  kFollowUp,         // harvest due, weak vigour, field visit due (the cycle)
  kNursery,          // batches to transplant (the batch)
  kWatering,         // cultivated plots not watered (the plot)
  kSeeds,            // summary: expired seed lots (the lot)
  kStock,            // stock at its threshold (the article)
  kFertilisation,    // summary: cycles without fertiliser for three weeks (the cycle)
  kUnpaid,           // summary: invoices unpaid after 30 days (the sale)
  kMaintenance,      // summary: planned maintenance past its date (the maintenance)
  kBackup,           // no recent backup (no driver)
  kRuleCount
};

// Which rules read which records, by the key that groups them:
// a cycle's records (cultures by id; protection, observations, harvests and
// fertilisations by cultureId), a plot's (parcelles by id; cultures and
// irrigation by parcelleId), a sale's (ventes by id; encaissements by venteId),
// and the rules of one record each.
using RuleMask = std::uint32_t;
constexpr RuleMask bit(Rule r) { return RuleMask{1} << r; }
constexpr RuleMask kCycleRules = bit(kSignals) | bit(kLosses) | bit(kPasses) | bit(kPlanned) | bit(kPreHarvest) |
                                 bit(kFollowUp) | bit(kFertilisation);
constexpr RuleMask kPlotRules = bit(kWatering);
constexpr RuleMask kSaleRules = bit(kUnpaid);
constexpr RuleMask kAllRules = (RuleMask{1} << kRuleCount) - 1;

// One alert, or one item of a summary alert (its text in alert.titre).
struct Piece {
  Rule rule;
  std::size_t driver = 0;  // index of the driving record in the list the rule walks
  int sub = 0;             // order among the pieces of one record and rule
  bool item = false;
  Alert alert;
};

// The pieces of the rules in mask, in order, over these records.
std::vector<Piece> run(const Sources& sources, std::string_view today, const TimeContext& time, RuleMask mask);

// Pieces in order (rule, then driving record) made into the final list: the
// items of a summary rule become its one alert, then a stable sort by
// priority (Urgent, Attention, Information).
std::vector<Alert> assemble(const std::vector<const Piece*>& pieces);

}  // namespace norvel::alerts::rules
