/*
 * Records money received for a sale as two linked records, a payment in encaissements and a
 * protected income in finances. confirm() checks the request, then hands the store a journal
 * holding both records together with the two new lists. If the run stops between them,
 * replayJournal() adds whichever record is missing and removes the journal. read() replays before
 * listing the payments, and a hook registered at start-up does the same before the finances are
 * read. While a journal remains, confirm() refuses further payments.
 */
#include "commerce/payments.h"

#include "view/working_copies.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "commerce/finances.h"
#include "core/codes.h"
#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::payments {

namespace {

// This test is what makes a replay repeatable: a record already in its list is not inserted twice.
// An element whose id is not text never matches.
bool hasId(const Json& list, std::string_view id) {
  for (const Json& r : list.items())
    if (r["id"].isString() && r.str("id") == id) return true;
  return false;
}

// Three states: not present, present with an error, or present with an empty error. Only in the
// last may payment and operation be used.
struct Journal {
  bool present = false;
  std::string error;
  Json payment, operation;
};

Journal readJournal(RecordStore& store) {
  Journal j;
  j.present = store.has(keys::journalEncaissement);
  if (!j.present) return j;
  const auto value = store.readValue(keys::journalEncaissement);
  if (!value) {
    // readValue() gives no reason for its failure, so the raw text is parsed a second time just to
    // obtain the message.
    std::string why;
    Json::parse(store.readText(keys::journalEncaissement).value_or(""), &why);
    j.error = "Journal d'encaissement illisible : " + why;
    return j;
  }
  j.payment = (*value)["paiement"];
  j.operation = (*value)["operation"];
  // Both records need an id, and the payment must point at this very operation: financeId "F1"
  // with an operation whose id is "F1" passes, with "F2" it is refused. Replaying an unmatched
  // pair would leave a payment without its income.
  if (!j.payment.isObject() || !j.operation.isObject() || j.payment.str("id").empty() ||
      j.operation.str("id").empty() || !j.payment["financeId"].isString() ||
      j.payment.str("financeId") != j.operation.str("id"))
    j.error = "Journal d'encaissement invalide : intervention requise";
  return j;
}

// A stored list read as text: empty when missing; else the array, or the error.
std::optional<Json> storedList(RecordStore& store, std::string_view key, std::string& error) {
  // Missing and damaged are kept apart. A missing list can start empty, but treating a damaged one
  // as empty would make the replay write a single record over everything stored.
  if (!store.has(key)) return Json::array();
  const auto value = store.readValue(key);
  if (!value) {
    error = "Registre illisible : reprise interrompue";
    return std::nullopt;
  }
  if (!value->isArray()) {
    error = "Registre invalide : reprise interrompue";
    return std::nullopt;
  }
  return *value;
}

// Only the needle is lowered here, so the haystack must already be lowered by the caller. That is
// why a word such as "Transformé" can be given with its capital.
bool containsFolded(const std::string& haystack, std::string_view needle) {
  return haystack.find(french::lower(needle)) != std::string::npos;
}

// Stops here for good when a test asked for it (see kPauseAfterJournalVariable).
void pauseForTests(RecordStore& store) {
  const char* marker = std::getenv(kPauseAfterJournalVariable);
  if (!marker || !*marker) return;
  // The marker name is copied into the hook because the hook runs later, after this function has
  // returned.
  store.setJournalWrittenHook([file = std::string(marker)](std::string_view key) {
    if (key != keys::journalEncaissement) return;
    if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
    // pause() returns whenever a signal handler has run, so the loop is needed to keep the program
    // stopped until it is killed.
    for (;;) pause();
  });
}

}  // namespace

const std::vector<std::string_view>& modes() {
  static const std::vector<std::string_view> list = {"Espèces", "Mobile Money", "Virement", "Autre"};
  return list;
}

bool journalPresent(RecordStore& store) { return store.has(keys::journalEncaissement); }

Json pendingOperation(RecordStore& store) {
  if (!store.has(keys::journalEncaissement)) return Json();
  const auto value = store.readValue(keys::journalEncaissement);
  if (!value || !(*value)["operation"].isObject()) return Json();
  return (*value)["operation"];
}

std::string replayJournal(RecordStore& store) {
  const Journal j = readJournal(store);
  if (!j.present) return {};
  // A journal that cannot be used is left in place, so it goes on blocking new payments instead of
  // being lost.
  if (!j.error.empty()) return j.error;
  std::string error;
  const auto stored = storedList(store, keys::encaissements, error);
  if (!stored) return error;
  const auto operations = storedList(store, keys::finances, error);
  if (!operations) return error;
  // Holds only what is missing. If the run stopped after the payment was stored but before the
  // income, one write remains; if both are there, the list is empty and only the journal is left
  // to clear.
  std::vector<KeyWrite> writes;
  if (!hasId(*stored, j.payment.str("id")))
    writes.push_back({std::string(keys::encaissements), records::withFirst(*stored, j.payment), true});
  if (!hasId(*operations, j.operation.str("id")))
    writes.push_back({std::string(keys::finances), records::withFirst(*operations, j.operation), true});
  if (!store.completeJournal(keys::journalEncaissement, writes))
    return "Enregistrement impossible : espace local indisponible";
  return {};
}

Json read(RecordStore& store) {
  // Callers see no payments rather than a list that may lack the unfinished one. confirm() tells
  // this case from a truly empty register by testing for the journal again.
  if (!replayJournal(store).empty()) return Json::array();
  const Json stored = store.readList(keys::encaissements);
  // The last stored list and what was kept of it: pages read the payments at
  // each visit, and an unchanged list gives the same list (same identity).
  static std::mutex mutex;
  // Shared by all callers and guarded by the mutex. The two are replaced together under one lock,
  // so lastKept always belongs to lastStored; the filtering itself runs unlocked.
  static Json lastStored, lastKept;
  {
    std::lock_guard lock(mutex);
    if (!lastStored.isNull() && lastStored.identity() == stored.identity()) return lastKept;
  }
  const auto valid = [](const Json& p) {
    return p.isObject() && p["id"].isString() && p["venteId"].isString() && p["financeId"].isString() &&
           p["montant"].isNumber() && finances::positiveWholeAmount(p["montant"].asNumber());
  };
  Json kept = Json::array();
  for (const Json& p : stored.items())
    if (valid(p)) kept.push_back(p);
  std::lock_guard lock(mutex);
  lastStored = stored;
  lastKept = kept;
  return kept;
}

// Expects the list from read(), where each montant is a positive whole number. Payments of 10000
// and 5000 for one sale give 15000.
double paidOf(const Json& payments, std::string_view saleId) {
  double paid = 0;
  for (const Json& p : payments.items())
    if (p.str("venteId") == saleId) paid += p["montant"].asNumber();
  return paid;
}

std::string nextReceipt(const Json& storedPayments) {
  return codes::nextCode(storedPayments, "REC", codes::CodeNumber::LastSegment);
}

// The order decides. The nature of the sale comes before the product, and the processed words come
// before "plant", so "Plants séchés" counts as processed. Anything unmatched is sold as
// vegetables.
std::string_view incomeCategory(const Json& sale) {
  if (sale.str("nature") == "Vente sur pied") return "Vente sur pied";
  const std::string produit = french::lower(sale.str("produit"));
  for (std::string_view word : {"séché", "Transformé", "purée", "conserve"})
    if (containsFolded(produit, word)) return "Vente de produits transformés";
  if (containsFolded(produit, "plant")) return "Vente de plants";
  return "Vente de légumes";
}

Outcome confirm(RecordStore& store, const Request& r) {
  auto refused = [](std::string_view text) { return Outcome{.notice = std::string(text)}; };
  // Tested before read(), which would itself try to finish the journal: a payment found pending is
  // reported first instead of being followed at once by another.
  if (journalPresent(store)) return refused(kJournalPending);

  const Json payments = read(store);
  if (journalPresent(store)) return refused(kJournalPending);  // the replay could not finish it
  const std::string_view saleId = r.sale.str("id");
  // A missing or non-numeric total counts as 0, which leaves nothing to pay, so the request is
  // refused below.
  const double total = numbers::numberOrZero(r.sale["total"]);
  const double remaining = total - paidOf(payments, saleId);
  const auto amount = numbers::parseTypedNumber(r.amount);
  // With a total of 20000 and 15000 paid, 5000 remains: 5000 is accepted and 6000 refused. The
  // remainder must be a positive whole number too, so a settled sale takes no more payments.
  if (!amount || !finances::positiveWholeAmount(*amount) || *amount > remaining ||
      !finances::positiveWholeAmount(remaining))
    return refused(kAmountRefused);
  if (!dates::isCalendarDate(r.date)) return refused("Date de paiement invalide");

  // A damaged register reads as empty: writing over it would lose its payments.
  if (store.readRows(keys::encaissements).error)
    return refused("Enregistrement impossible : registre des encaissements illisible, rien n’a été écrit");
  const Json operations = finances::read(store);
  const std::string receipt = nextReceipt(store.readList(keys::encaissements));
  // Made before either record because both carry it, as the payment's financeId and as the
  // income's id. readJournal() rejects a pair where they differ.
  const std::string financeId = r.newId();
  const std::string financeCode = finances::nextCode(store, operations, codes::CodeNumber::AllDigits);
  const std::string saleCode(r.sale.str("code"));
  const Json payment = Json::object({{"id", r.newId()},
                                     {"code", receipt},
                                     {"venteId", saleId},
                                     {"venteCode", saleCode},
                                     {"montant", *amount + 0.0},
                                     {"mode", r.mode},
                                     {"date", r.date},
                                     {"createdAt", r.now},
                                     {"financeId", financeId},
                                     {"financeCode", financeCode}});
  const Json income = Json::object(
      {{"id", financeId},
       {"code", financeCode},
       {"type", finances::kRecette},
       {"dateOperation", r.date},
       {"libelle", "Encaissement " + receipt + " · " + saleCode + " · " + std::string(r.sale.str("client"))},
       {"categorie", incomeCategory(r.sale)},
       {"montant", *amount + 0.0},
       {"modePaiement", r.mode},
       {"observations", "Versement confirmé " + receipt + " pour " + saleCode + " — écriture protégée"},
       {"createdAt", r.now},
       {"origine", "Encaissement " + receipt}});

  // The new list is built from the raw stored value, not from what finances::read() returned, so
  // an unreadable or non-array value must stop here before a journal exists.
  const auto stored = store.readValue(keys::finances);
  if (store.has(keys::finances) && (!stored || !stored->isArray())) return refused(kIncomplete);
  const Json storedOperations = stored ? *stored : Json::array();
  for (const Json& op : storedOperations.items())
    if (op["code"].isString() && op.str("code") == financeCode)
      return refused("Référence financière déjà utilisée : opération refusée");

  // Has to precede the journalled write, since the hook can act only on a journal written after it
  // is set.
  pauseForTests(store);
  // The keys "paiement" and "operation" are the ones readJournal() looks up; renaming them on one
  // side would make the journal invalid on replay.
  const JournalOutcome outcome = store.journalledWrite(
      keys::journalEncaissement, Json::object({{"paiement", payment}, {"operation", income}}),
      {{std::string(keys::encaissements), records::withFirst(store.readList(keys::encaissements), payment), true},
       {std::string(keys::finances), records::withFirst(storedOperations, income), true}});
  if (outcome == JournalOutcome::Busy) return refused(kJournalPending);
  // The journal may already be stored at this point, so the text asks for a restart without
  // confirming again: a replay then completes this payment, while a second confirmation would be a
  // new one.
  if (outcome != JournalOutcome::Done) return refused(kIncomplete);
  return {.done = true,
          .notice = receipt + " confirmé · " + french::number(*amount, 0) + " FCFA",
          .receipt = receipt};
}

namespace {

// An unfinished payment is finished before the finances are read; its failure
// leaves the finances as stored (the payments then read as none and new ones
// are refused).
[[maybe_unused]] const bool kReplayBeforeFinances = [] {
  // The constant exists only so that this runs during start-up. The replay's error text is dropped
  // here; the journal that stays behind is what blocks new payments.
  journalReplays().beforeFinances.push_back([](RecordStore& store) { replayJournal(store); });
  return true;
}();

}  // namespace

}  // namespace norvel::payments
