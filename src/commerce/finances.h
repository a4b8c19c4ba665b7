// The treasury: incomes and expenses, typed by hand or added by the modules
// that move money (payments received, purchases, crop protection). An
// operation another module added is protected: it is corrected where it came
// from, never here.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/codes.h"
#include "core/json.h"
#include "core/record_store.h"

namespace norvel::finances {

inline constexpr std::string_view kRecette = "Recette";
inline constexpr std::string_view kDepense = "Dépense";

const std::vector<std::string_view>& types();
const std::vector<std::string_view>& paymentModes();

// Largest whole amount a stored number carries exactly (2^53 − 1).
inline constexpr double kMaxAmount = 9007199254740991.0;
// A whole number of FCFA above 0 and at most kMaxAmount.
bool positiveWholeAmount(double amount);

// The `financeId` of every payment: those operations are protected even without an `origine`.
std::unordered_set<std::string_view> paymentFinanceIds(const Json& payments);
// An `origine`, or named by a payment (financeIds from paymentFinanceIds).
bool isProtected(const Json& operation, const std::unordered_set<std::string_view>& financeIds);

// What the page and the dashboard show, over every operation, with no period.
struct Totals {
  double income = 0;    // "Recette" amounts (a stored amount that is no number counts 0)
  double expenses = 0;  // "Dépense" amounts
  double balance = 0;   // income − expenses, sign kept
};
Totals totalsOf(const Json& operations);

// The finances as every page reads them: an unfinished payment is finished
// first (a replay that cannot finish is ignored here), then the operations
// with a text id.
Json read(RecordStore& store);

// The next "FIN" code over the operations and over the income an unfinished
// payment already numbered, so that a code is never given twice.
std::string nextCode(RecordStore& store, const Json& operations, codes::CodeNumber variant);

// Search over code, type, date, label, category, payment mode, notes and origin.
bool matches(const Json& operation, std::string_view query);
// Those fields joined and lower-cased once, for a register searched key by key:
// a lower-cased, trimmed query without lone surrogates matches where it is found in it.
std::string searchText(const Json& operation);

// ------------------------------------------------------------ add operation

// The fields another module gives for a protected operation.
struct NewOperation {
  std::string type;  // "Recette" or "Dépense"
  std::string dateOperation;
  std::string libelle;
  std::string categorie;
  double montant = 0;
  std::string modePaiement;
  std::string observations;
  std::string origine;
};

enum class AddRefusal {
  None,
  InvalidOperation,  // unknown type, empty label, or an amount that is not whole FCFA above 0
  Unreadable,        // the stored finances cannot be read: nothing may be written over them
  StoreRefused,      // the store refused the write (only from addOperation)
};

struct Added {
  AddRefusal refusal = AddRefusal::None;
  Json finances;  // the whole stored list with the new operation first
  Json record;    // the new operation
  bool ok() const { return refusal == AddRefusal::None; }
};

// The new operation (the given fields, then `id`, the next code and
// `createdAt`) first in the whole stored list, for the caller's own grouped
// write (with writes[i].whole set). Nothing is written here, except the
// finishing of an unfinished payment.
Added prepareOperation(RecordStore& store, const NewOperation& fields, std::string_view now,
                       const std::function<std::string()>& newId,
                       codes::CodeNumber variant = codes::CodeNumber::EndDigits);
// The write a grouped write carries for a prepared operation.
KeyWrite writeOf(const Added& added);
// prepareOperation, then the write of the finances alone.
Added addOperation(RecordStore& store, const NewOperation& fields, std::string_view now,
                   const std::function<std::string()>& newId,
                   codes::CodeNumber variant = codes::CodeNumber::EndDigits);

// ------------------------------------------------------------ manual operations

inline constexpr std::string_view kInvalidManual = "Libellé et montant positif obligatoires";

// A new form: "Dépense" on the date, category "Engrais et amendements", "Espèces".
Json newForm(std::string_view date);
// The form of a stored operation: its fields without id, code, createdAt and origine.
Json formOf(const Json& operation);
// The amount typed (0 when it is not a number); nothing when the form cannot be
// saved (label empty after trimming, amount not whole FCFA above 0).
std::optional<double> checkedAmount(const Json& form);
// A new manual operation: the form's fields, then id, code and createdAt.
Json manualRecord(const Json& form, double amount, std::string id, std::string code, std::string_view now);
// The stored operation with the form merged over it.
Json editedRecord(const Json& stored, const Json& form, double amount);

}  // namespace norvel::finances
