// Payments actually received against a sale, each with its numbered receipt
// and its protected income in the finances, written exactly once through the
// payment journal. The journal is finished whenever payments or finances are
// read; while it cannot be finished, new payments are refused.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel::payments {

const std::vector<std::string_view>& modes();

// Finishes an unfinished payment: the payment and its income each inserted
// first when missing, then the journal removed, in one write. Empty text when
// done or when there was nothing to do; else why, and nothing was written.
std::string replayJournal(RecordStore& store);
bool journalPresent(RecordStore& store);
// The income operation of the journal when it can be read, else null.
Json pendingOperation(RecordStore& store);

// The payments after the replay: those with a text id, a text venteId, a
// whole montant above 0 (at most 2^53 − 1) and a text financeId. Empty when the
// replay or the reading fails.
Json read(RecordStore& store);

// What a sale has received, and what it still owes (never below 0 when shown).
double paidOf(const Json& payments, std::string_view saleId);

// "REC-NNNN" over every stored payment, the ones a reading leaves out included.
std::string nextReceipt(const Json& storedPayments);

// The category of the income a sale brings.
std::string_view incomeCategory(const Json& sale);

struct Request {
  const Json& sale;
  std::string_view amount;  // as typed
  std::string_view date;
  std::string_view mode;
  std::string now;
  std::function<std::string()> newId;
};

struct Outcome {
  bool done = false;
  std::string notice;
  std::string receipt;  // the receipt's code when done
};

// The checks in their order, then the journalled write of the payment and its income.
Outcome confirm(RecordStore& store, const Request& request);

inline constexpr std::string_view kJournalPending = "Reprise en attente : redémarrez avant un autre paiement";
inline constexpr std::string_view kAmountRefused = "Montant refusé : vérifiez le solde restant";
inline constexpr std::string_view kIncomplete =
    "Enregistrement incomplet : fermez puis rouvrez NORVEL Maraîchage pour reprise, sans revalider";

// A test run may ask the program to stop for good once a payment's journal is
// durable (this variable names a file it then creates), so that a kill lands
// between the journal and its targets.
inline constexpr const char* kPauseAfterJournalVariable = "NORVEL_TEST_PAUSE_AFTER_PAYMENT_JOURNAL";

}  // namespace norvel::payments
