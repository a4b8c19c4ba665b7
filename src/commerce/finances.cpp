/*
 * Keeps the list of incomes and expenses: totals, search, numbering, and the building of new or
 * edited records. Operations coming from other modules are checked, numbered and placed first in
 * the stored list, then written alone or within the caller's grouped write. Typed operations go
 * through a form of text fields, whose amount is checked before a record is built from it. Reading
 * and adding both replay the payment journal first, so that an unfinished payment is settled
 * before the list is used.
 */
#include "commerce/finances.h"

#include <cmath>

#include "commerce/payments.h"
#include "core/catalogs.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/store_keys.h"

namespace norvel::finances {

namespace {

// Shared by formOf, manualRecord and editedRecord. Since id, code, createdAt and origine are
// absent, an edit cannot change them; newForm lists the same fields itself and must be kept in
// step.
constexpr std::string_view kFormFields[] = {"type",    "dateOperation", "libelle",     "categorie",
                                            "montant", "modePaiement",  "observations"};

}  // namespace

const std::vector<std::string_view>& types() {
  static const std::vector<std::string_view> list = {kRecette, kDepense};
  return list;
}

const std::vector<std::string_view>& paymentModes() {
  static const std::vector<std::string_view> list = {"Espèces", "Mobile Money", "Virement", "Autre"};
  return list;
}

// 1500 passes; 0, −5, 1500.5 and NaN do not.
bool positiveWholeAmount(double amount) {
  return std::isfinite(amount) && amount > 0 && amount <= kMaxAmount && std::floor(amount) == amount;
}

// The set holds views and not copies, so the payments must outlive it unchanged. Empty ids are
// left out, otherwise a payment without an operation would protect operations whose id is empty.
std::unordered_set<std::string_view> paymentFinanceIds(const Json& payments) {
  std::unordered_set<std::string_view> ids;
  for (const Json& p : payments.items())
    if (p["financeId"].isString() && !p.str("financeId").empty()) ids.insert(p.str("financeId"));
  return ids;
}

bool isProtected(const Json& op, const std::unordered_set<std::string_view>& financeIds) {
  if (!op.str("origine").empty()) return true;
  return op["id"].isString() && financeIds.contains(op.str("id"));
}

// An operation of another type counts on neither side. Incomes of 50000 and expenses of 80000 give
// a balance of −30000.
Totals totalsOf(const Json& operations) {
  Totals t;
  for (const Json& op : operations.items()) {
    const std::string_view type = op.str("type");
    if (type == kRecette) t.income += numbers::numberOrZero(op["montant"]);
    else if (type == kDepense) t.expenses += numbers::numberOrZero(op["montant"]);
  }
  t.balance = t.income - t.expenses;
  return t;
}

Json read(RecordStore& store) {
  payments::replayJournal(store);  // a failure leaves the finances as stored
  return store.readCollection(keys::finances);
}

std::string nextCode(RecordStore& store, const Json& operations, codes::CodeNumber variant) {
  const Json pending = payments::pendingOperation(store);
  if (!pending.isObject()) return codes::nextCode(operations, "FIN", variant);
  // The pending operation joins a copy used for numbering alone. If the stored list stops at
  // FIN-12 and the pending one holds FIN-13, that code is still taken into account.
  Json all = operations;
  all.push_back(pending);
  return codes::nextCode(all, "FIN", variant);
}

// Uses the same eight fields as searchText; a field added to one belongs in the other, or the two
// searches will differ.
bool matches(const Json& op, std::string_view query) {
  return french::searchMatch(query, {op.str("code"), op.str("type"), op.str("dateOperation"), op.str("libelle"),
                                     op.str("categorie"), op.str("modePaiement"), op.str("observations"),
                                     op.str("origine")});
}

// Empty fields are skipped so that no double space appears: FIN-3, Dépense and Semences, with no
// date, give "fin-3 dépense semences".
std::string searchText(const Json& op) {
  std::string joined;
  for (const char* f : {"code", "type", "dateOperation", "libelle", "categorie", "modePaiement", "observations", "origine"}) {
    const std::string_view v = op.str(f);
    if (v.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += v;
  }
  return french::lower(joined);
}

// The fields are checked before the store is touched, and newId is called only once no refusal is
// left. The replay comes before the list is read because it may change the finances, and a list
// read earlier would overwrite that change.
Added prepareOperation(RecordStore& store, const NewOperation& f, std::string_view now,
                       const std::function<std::string()>& newId, codes::CodeNumber variant) {
  Added a;
  if ((f.type != kRecette && f.type != kDepense) || french::trim(f.libelle).empty() ||
      !positiveWholeAmount(f.montant)) {
    a.refusal = AddRefusal::InvalidOperation;
    return a;
  }
  payments::replayJournal(store);
  // A value that cannot be read would come back as an empty list: writing the
  // new operation over it would lose every stored one.
  if (store.unreadableList(keys::finances)) {
    a.refusal = AddRefusal::Unreadable;
    return a;
  }
  a.record = Json::object({{"type", f.type},
                           {"dateOperation", f.dateOperation},
                           {"libelle", f.libelle},
                           {"categorie", f.categorie},
                           {"montant", f.montant + 0.0},
                           {"modePaiement", f.modePaiement},
                           {"observations", f.observations},
                           {"origine", f.origine},
                           {"id", newId()},
                           {"code", nextCode(store, store.readCollection(keys::finances), variant)},
                           {"createdAt", now}});
  // The whole stored list: elements the filtered view leaves out keep their places.
  a.finances = records::withFirst(store.readList(keys::finances), a.record);
  return a;
}

// Call it only when ok() is true: after a refusal from prepareOperation the list was never filled,
// and writing it would replace the stored finances.
KeyWrite writeOf(const Added& added) { return {std::string(keys::finances), added.finances, true}; }

Added addOperation(RecordStore& store, const NewOperation& fields, std::string_view now,
                   const std::function<std::string()>& newId, codes::CodeNumber variant) {
  Added a = prepareOperation(store, fields, now, newId, variant);
  // After a refused write the record and list stay filled although nothing was stored, so callers
  // must look at ok() first.
  if (a.ok() && !store.groupedWrite({writeOf(a)})) a.refusal = AddRefusal::StoreRefused;
  return a;
}

// The starting label and amount are refused by checkedAmount, so a form cannot be saved until both
// are filled in.
Json newForm(std::string_view date) {
  return Json::object({{"type", kDepense},
                       {"dateOperation", date},
                       {"libelle", ""},
                       {"categorie", "Engrais et amendements"},
                       {"montant", "0"},
                       {"modePaiement", "Espèces"},
                       {"observations", ""}});
}

Json formOf(const Json& op) {
  Json form = Json::object();
  for (auto f : kFormFields) form.set(f, numbers::fieldText(op[f]));
  return form;
}

// Text that is no number becomes 0 and is then refused like a typed 0. The amount returned is the
// one to pass to manualRecord or editedRecord, which do not check it again.
std::optional<double> checkedAmount(const Json& form) {
  const double amount = numbers::parseTypedNumber(form.str("montant")).value_or(0) + 0.0;
  if (french::trim(form.str("libelle")).empty() || !positiveWholeAmount(amount)) return std::nullopt;
  return amount;
}

// Sets no origine, so the record is protected only if a payment names its id.
Json manualRecord(const Json& form, double amount, std::string id, std::string code, std::string_view now) {
  Json r = Json::object();
  for (auto f : kFormFields) r.set(f, f == "montant" ? Json(amount) : Json(form.str(f)));
  r.set("id", std::move(id));
  r.set("code", std::move(code));
  r.set("createdAt", now);
  return r;
}

// Does not consult isProtected; that test belongs to the caller, before the edit.
Json editedRecord(const Json& stored, const Json& form, double amount) {
  Json changes = Json::object();
  for (auto f : kFormFields) changes.set(f, f == "montant" ? Json(amount) : Json(form.str(f)));
  return records::merged(stored, changes);
}

}  // namespace norvel::finances
