/*
 * Checks and carries out the changes a nursery batch can go through: emergence, failure and
 * transplant. Each of these reads the collection from the store, finds the batch through
 * growingBatch(), validates what was typed, changes a copy and writes the resulting list. The
 * Outcome carries the message and, on success, the lists as written, so the caller can replace its
 * own without reading again. transplant() also checks the plot and creates the crop cycle that the
 * batch becomes.
 */
#include "crops/nursery.h"

#include <algorithm>
#include <cmath>

#include "core/catalogs.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"
#include "crops/crop_cycles.h"
#include "crops/plots.h"

namespace norvel::nursery {

namespace {

// The new sowing form preselects the first entry, so the order matters.
constexpr std::string_view kContainers[] = {"Plaques alvéolées", "Planche de pépinière", "Sachets / pots"};

// The batch as stored, when it is still in the nursery; else the refusal.
struct Found {
  // Has a value exactly when refusal is empty. It is a position in the list given to
  // growingBatch() and means nothing for a list read at another time.
  std::optional<std::size_t> index;
  std::string refusal;
};
// The last argument ends the refusal with the action concerned: a failed batch X asked for an
// emergence gives "X n’est plus en pépinière : levée refusée."
Found growingBatch(const Json& batches, std::string_view id, std::string_view what) {
  const auto index = records::indexById(batches, id);
  if (!index) return {std::nullopt, "Semis introuvable : il a été supprimé entre-temps."};
  const Json& b = batches[*index];
  if (b.str("statut") != kGrowing)
    return {std::nullopt, std::string(b.str("code")) + " n’est plus en pépinière : " + std::string(what) + "."};
  return {index, {}};
}

// A date given, of the form, not after today and not before the sowing.
bool dateWithin(std::string_view date, const Json& batch, std::string_view today) {
  // The form is tested first because the comparisons that follow are on text and need dates
  // written alike. Both bounds are included: the day of sowing and today are accepted.
  return dates::hasDateForm(date) && date <= today && date >= batch.str("dateSemis");
}

std::string whole(long long n) { return std::to_string(n); }

// With done left false the caller keeps its dialog open for a correction. True is passed when the
// batch is gone or has left the nursery, and when the write of an emergence or a failure is
// refused; a refused transplant write leaves it false.
Outcome refused(std::string message, bool done = false) {
  Outcome out;
  out.message = std::move(message);
  out.done = done;
  return out;
}

}  // namespace

std::span<const std::string_view> containers() { return kContainers; }

int nurseryDays(std::string_view species) {
  const int days = catalogs::cropProfile(species).nurseryDays;
  return days > 0 ? days : 25;
}

std::string nextCode(const Json& batches) { return codes::nextCode(batches, "PEP", codes::CodeNumber::EndDigits); }

long long plantsAvailable(const Json& batch) {
  // The date decides, not the count. With 500 seeds and no emergence date the result is 500; with
  // a date and 0 seedlings it is 0. Negative values become 0 and fractions are dropped.
  const double n = batch.str("dateLevee").empty() ? numbers::numberOrZero(batch["grainesSemees"])
                                                   : numbers::numberOrZero(batch["plantsLeves"]);
  return static_cast<long long>(std::floor(std::max(0.0, n)));
}

std::optional<long long> wholeNumber(std::string_view typed) {
  const auto v = numbers::parseTypedNumber(typed);
  // 12.5 is refused by the comparison with its floor. The bound is 2^53 - 1, up to which a double
  // holds each whole number exactly, and it is tested before the cast, which would be undefined
  // for a value too large for the integer type.
  if (!v || *v != std::floor(*v) || std::fabs(*v) > 9007199254740991.0) return std::nullopt;
  return static_cast<long long>(*v);
}

Outcome recordEmergence(RecordStore& store, std::string_view batchId, const Emergence& e, std::string_view today) {
  Outcome out;
  const Json batches = store.readCollection(keys::pepiniere);
  const Found found = growingBatch(batches, batchId, "levée refusée");
  if (!found.index) return refused(found.refusal, true);
  const Json& batch = batches[*found.index];
  if (!dateWithin(e.date, batch, today)) return refused("Date de levée invalide.");
  const double seeds = numbers::numberOrZero(batch["grainesSemees"]);
  const auto plants = wholeNumber(e.plants);
  // With 500 seeds, 0 to 500 seedlings pass. A missing seed count is read as 0, and then 0 is the
  // one number accepted.
  if (!plants || *plants < 0 || static_cast<double>(*plants) > seeds)
    return refused("Nombre de plants levés invalide (au plus le nombre de graines).");
  Json changed = batch;
  changed.set("dateLevee", e.date);
  changed.set("plantsLeves", static_cast<double>(*plants));
  const std::string code(batch.str("code"));
  Json next = records::withReplaced(batches, *found.index, std::move(changed));
  if (!store.writeCollection(keys::pepiniere, next)) return refused(std::string(kSaveFailed), true);
  // The floor of 1 avoids a division by zero; 425 seedlings from 500 seeds give 85.
  const double rate = static_cast<double>(*plants) / std::max(1.0, seeds) * 100;
  out.ok = out.done = true;
  out.batches = std::move(next);
  out.message = code + " : " + french::number(static_cast<double>(*plants), 0) + " plants levés (" +
                french::number(rate, 0) + " %).";
  return out;
}

Outcome declareFailure(RecordStore& store, std::string_view batchId) {
  Outcome out;
  const Json batches = store.readCollection(keys::pepiniere);
  const Found found = growingBatch(batches, batchId, "échec refusé");
  if (!found.index) return refused(found.refusal, true);
  Json changed = batches[*found.index];
  const std::string code(changed.str("code"));
  // The status is the one field changed: the sowing and any emergence stay on record.
  changed.set("statut", kFailed);
  Json next = records::withReplaced(batches, *found.index, std::move(changed));
  if (!store.writeCollection(keys::pepiniere, next)) return refused(std::string(kSaveFailed), true);
  out.ok = out.done = true;
  out.batches = std::move(next);
  out.message = code + " déclaré en échec.";
  return out;
}

Outcome transplant(RecordStore& store, std::string_view batchId, const Transplant& t, std::string_view today,
                   const TimeContext& time, std::string_view now) {
  // The checks run from the batch to the plot, the date, the plants, the surface and the yield,
  // and the first that fails gives the message. Both records are built and written after the last
  // check.
  Outcome out;
  const Json batches = store.readCollection(keys::pepiniere);
  const Found found = growingBatch(batches, batchId, "repiquage refusé");
  if (!found.index) return refused(found.refusal, true);
  const Json& batch = batches[*found.index];

  const Json plotList = plots::readPlots(store);
  // An empty choice skips the lookup and ends in the same refusal as an unknown or inactive plot.
  const Json* plot = t.plotId.empty() ? nullptr : records::findById(plotList, t.plotId);
  if (!plot || plot->str("statut") != "Actif") return refused("Choisissez une parcelle active.");
  if (!dateWithin(t.date, batch, today)) return refused("Date de repiquage invalide.");
  const long long available = plantsAvailable(batch);
  const auto plants = wholeNumber(t.plants);
  if (!plants || *plants < 1 || *plants > available)
    return refused("Nombre de plants repiqués invalide (au plus " + french::number(static_cast<double>(available), 0) +
                   ").");
  // Availability, free surface and the new cycle's code all come from this one reading.
  const Json cycles = store.readCollection(keys::cultures);
  const plots::Availability avail = plots::availability(*plot, cycles, today, time);
  // Among the availability labels this one alone blocks; a plot that is partly occupied is judged
  // on its free surface below.
  if (avail.libelle == "En repos") return refused("Parcelle en repos : " + avail.detail + ".");
  const double free = plots::freeSurface(*plot, cycles);
  const auto surface = numbers::parseTypedNumber(t.surface);
  // The margin absorbs rounding: with 120 m² free, 120.0005 passes and 120.01 does not.
  if (!surface || *surface <= 0 || *surface > free + 0.001)
    return refused("Surface invalide : " + french::number(free, 0) + " m² libres sur " + std::string(plot->str("nom")) +
                   ".");
  const std::string_view typedYield = french::trim(t.yield);
  // An empty field means no target and is stored as 0, while a text that is not a number gives no
  // value and is refused.
  const auto yield = typedYield.empty() ? std::optional<double>(0) : numbers::parseTypedNumber(typedYield);
  if (!yield || *yield < 0) return refused("Rendement objectif invalide.");

  const std::string_view species = batch.str("espece");
  const std::string code(batch.str("code"));
  // Made before either record because the link goes both ways: the cycle stores the batch's id and
  // the batch stores this one.
  const std::string cycleId = codes::newId();
  const std::string cycleCode = crops::nextCode(cycles);
  const std::string_view typedName = french::trim(t.name);
  // The plot's farm comes first; the batch's is used when the plot names none.
  const std::string_view farm = plot->str("exploitationId").empty() ? batch.str("exploitationId") : plot->str("exploitationId");
  Json cycle = Json::object({
      {"id", cycleId},
      {"code", cycleCode},
      {"nom", typedName.empty() ? std::string(species) + " (" + code + ")" : std::string(typedName)},
      {"espece", species},
      {"variete", batch.str("variete")},
      {"mode", "Repiquage"},
      {"exploitationId", farm},
      {"parcelleId", plot->str("id")},
      {"dateMiseEnPlace", t.date},
      {"surface", *surface},
      {"nombrePlants", static_cast<double>(*plants)},
      {"rendementObjectif", *yield},
      {"dateRecoltePrevue", dates::addDays(time, t.date, catalogs::cropProfile(species).cycleDays)},
      {"statut", "En cours"},
      {"dateFin", ""},
      {"pepiniereId", batch.str("id")},
      {"semenceId", batch.str("semenceId")},
      {"responsable", ""},
      {"observations", "Repiquée depuis la pépinière " + code},
      {"createdAt", now},
      {"updatedAt", now},
  });
  // The batch keeps its sowing and emergence data and gains the status, the number planted and the
  // link to the cycle.
  Json changed = batch;
  changed.set("statut", kTransplanted);
  changed.set("plantsRepiques", static_cast<double>(*plants));
  changed.set("cultureId", cycleId);
  Json nextCycles = records::withFirst(cycles, std::move(cycle));
  Json nextBatches = records::withReplaced(batches, *found.index, std::move(changed));
  // The cycle and the batch that names it are written together or not at all.
  if (!store.groupedWrite({KeyWrite{std::string(keys::cultures), nextCycles, false},
                           KeyWrite{std::string(keys::pepiniere), nextBatches, false}}))
    return refused("Enregistrement impossible : aucune culture créée.");
  out.ok = out.done = true;
  out.batches = std::move(nextBatches);
  out.cycles = std::move(nextCycles);
  out.message = code + " : culture " + cycleCode + " créée sur " + std::string(plot->str("nom")) + " avec " +
                whole(*plants) + " plants.";
  return out;
}

}  // namespace norvel::nursery
