// Treasury totals and protection, the shared "add operation", the tax
// breakdown of sales, fiscal settings as stored, payment rules and the
// payment journal's replay.
#include <gtest/gtest.h>

#include "commerce/finances.h"
#include "commerce/fiscal.h"
#include "commerce/payments.h"
#include "commerce/sales.h"
#include "core/data_dir.h"
#include "core/record_store.h"
#include "core/store_keys.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// Builds a stored treasury operation. An empty id or origine leaves the field out altogether, so
// tests can cover records that lack it, and montant is a Json so that text amounts can be passed
// as well as numbers.
Json op(std::string_view type, Json montant, std::string_view id = "", std::string_view origine = "") {
  Json o = Json::object({{"type", type}, {"montant", std::move(montant)}});
  if (!id.empty()) o.set("id", id);
  if (!origine.empty()) o.set("origine", origine);
  return o;
}

TEST(FinanceTotals, IncomeExpensesAndASignedBalance) {
  // The two identical expenses both count, 1500 + 1500 = 3000; equal records are not merged.
  auto t = finances::totalsOf(Json::array({op("Recette", 5000), op("Dépense", 1500), op("Dépense", 1500)}));
  EXPECT_EQ(t.income, 5000);
  EXPECT_EQ(t.expenses, 3000);
  EXPECT_EQ(t.balance, 2000);
  // Stored text amounts are read as numbers; what is no number counts 0; other types count nowhere.
  t = finances::totalsOf(Json::array({op("Recette", "1000"), op("Dépense", 2500), op("Dépense", "beaucoup"),
                                      op("Autre", 900), Json(), Json(3)}));
  // Only "1000" is income. "beaucoup" adds 0 to the 2500 of expenses, and the null and the bare 3
  // are passed over, so the balance is 1000 - 2500 = -1500, below zero and not clamped.
  EXPECT_EQ(t.income, 1000);
  EXPECT_EQ(t.expenses, 2500);
  EXPECT_EQ(t.balance, -1500);
}

TEST(FinanceTotals, AnOperationIsProtectedByItsOriginOrByAPayment) {
  const Json payments = Json::array({Json::object({{"id", "p1"}, {"financeId", "f2"}})});
  // Collects the financeId of the payments once, here just f2, so that each isProtected call looks
  // up a set of ids instead of going through the payments again.
  const auto ids = finances::paymentFinanceIds(payments);
  // No payment names f1; its origin alone protects it.
  EXPECT_TRUE(finances::isProtected(op("Dépense", 1, "f1", "Achat ACH-0001"), ids));
  EXPECT_TRUE(finances::isProtected(op("Recette", 1, "f2"), ids));  // empty origin, named by a payment
  EXPECT_FALSE(finances::isProtected(op("Recette", 1, "f3"), ids));
}

TEST(FinanceTotals, ManualAmountsAreWholeFrancsAboveZero) {
  auto form = [](std::string_view libelle, std::string_view montant) {
    return Json::object({{"libelle", libelle}, {"montant", montant}});
  };
  EXPECT_EQ(finances::checkedAmount(form("Carburant", "1500")), 1500);
  // Each row breaks one rule: zero, a fraction with a comma or a point, a negative, no number, a
  // blank label beside a good amount, and 2^53, one above the largest whole number accepted.
  // Fractions are refused here, not rounded.
  for (auto [libelle, montant] : {std::pair{"Carburant", "0"}, {"Carburant", "2,5"}, {"Carburant", "12.4"},
                                  {"Carburant", "-5"}, {"Carburant", "abc"}, {"   ", "1500"},
                                  {"Carburant", "9007199254740992"}})
    EXPECT_FALSE(finances::checkedAmount(form(libelle, montant))) << libelle << " " << montant;
}

// Gives each test its own store in a temporary directory. The members' order matters: store is
// opened from dir's path, and since members are destroyed in reverse, the store goes before the
// directory. newId counts n1, n2, n3 and so on, which lets tests compare whole records as text.
class Stored : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::unique_ptr<RecordStore> store = RecordStore::open(dir.path() + "/" + kStoreFileName);
  int ids = 0;
  std::function<std::string()> newId = [this] { return "n" + std::to_string(++ids); };

  // A valid operation by default; the refusal tests change only the amount, so the amount is what
  // gets refused.
  finances::NewOperation expense(double montant = 12000) {
    return {.type = "Dépense", .dateOperation = "2026-03-10", .libelle = "Traitement TRT-0003",
            .categorie = "Produits phytosanitaires", .montant = montant, .modePaiement = "Espèces",
            .observations = "Écriture créée par la protection", .origine = "Protection TRT-0003"};
  }
};

TEST_F(Stored, AddOperationKeepsEveryStoredElementAndNumbersByEndDigits) {
  // Elements that the id-based reading leaves out, a null and a record without id, sit beside two
  // codes, one of them with a letter after its digits.
  ASSERT_TRUE(store->writeText(keys::finances,
                               R"([null,{"libelle":"sans id"},{"id":"a","code":"FIN-0007B"},{"id":"b","code":"FIN-0003"}])"));
  const auto added = finances::addOperation(*store, expense(), "2026-03-10T11:00:00.000Z", newId);
  ASSERT_TRUE(added.ok());
  // FIN-0007B does not end in a digit, so it is ignored and the highest number is 3, which gives
  // FIN-0004. The full text also fixes the order of the keys: the caller's fields first, then id,
  // code and createdAt.
  EXPECT_EQ(added.record.stringify(),
            R"({"type":"Dépense","dateOperation":"2026-03-10","libelle":"Traitement TRT-0003",)"
            R"("categorie":"Produits phytosanitaires","montant":12000,"modePaiement":"Espèces",)"
            R"("observations":"Écriture créée par la protection","origine":"Protection TRT-0003","id":"n1",)"
            R"("code":"FIN-0004","createdAt":"2026-03-10T11:00:00.000Z"})");
  const Json stored = store->readList(keys::finances);
  // Four stored elements plus the new one, which goes to the front and moves the null from place 0
  // to place 1.
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[0].str("id"), "n1");
  EXPECT_TRUE(stored[1].isNull());
  EXPECT_EQ(stored[2].str("libelle"), "sans id");
  // The all-digits variant, used by manual operations, reads FIN-0007B as 7.
  EXPECT_EQ(finances::nextCode(*store, store->readCollection(keys::finances), codes::CodeNumber::AllDigits), "FIN-0008");
}

TEST_F(Stored, AddOperationRefusesWhatItCannotWriteSafely) {
  // A cut-off text, a number and an object: none is a list that could be extended. Each is refused
  // and its text must stay exactly as stored, since writing a new list over it would lose what
  // could still be recovered.
  for (const char* damaged : {"[{\"id\":", "42", "{}"}) {
    ASSERT_TRUE(store->writeText(keys::finances, damaged));
    const auto added = finances::addOperation(*store, expense(), "2026-03-10T11:00:00.000Z", newId);
    EXPECT_EQ(added.refusal, finances::AddRefusal::Unreadable) << damaged;
    EXPECT_EQ(store->readText(keys::finances), damaged);
  }
  // With the key gone, the refusals below come from the amount or the store and not from a damaged
  // text. An absent key counts as an empty list, not as unreadable.
  ASSERT_TRUE(store->remove(keys::finances));
  EXPECT_EQ(finances::addOperation(*store, expense(2500.5), "t", newId).refusal, finances::AddRefusal::InvalidOperation);
  EXPECT_EQ(finances::addOperation(*store, expense(0), "t", newId).refusal, finances::AddRefusal::InvalidOperation);
  // The operation itself is valid here, so StoreRefused can only come from the write.
  store->faults().full = true;
  EXPECT_EQ(finances::addOperation(*store, expense(), "t", newId).refusal, finances::AddRefusal::StoreRefused);
  store->faults().full = false;
  EXPECT_FALSE(store->has(keys::finances));

  // Prepared for a caller's own grouped write: nothing is written until it writes.
  const auto prepared = finances::prepareOperation(*store, expense(), "t", newId);
  ASSERT_TRUE(prepared.ok());
  EXPECT_FALSE(store->has(keys::finances));
  // The caller passes the prepared write to the store itself and can put its own collections in
  // the same group, so the operation and what it belongs to succeed or fail together.
  ASSERT_TRUE(store->groupedWrite({finances::writeOf(prepared)}));
  EXPECT_EQ(store->readList(keys::finances).size(), 1u);
}

// The journal holds an income that is not yet in finances but has already taken FIN-0002. Counting
// finances alone would give FIN-0002 again, and the replay would later add a second operation with
// that code; counting the journal too gives FIN-0003.
TEST_F(Stored, TheNextFinanceCodeSeesTheIncomeOfAnUnfinishedPayment) {
  ASSERT_TRUE(store->writeText(keys::finances, R"([{"id":"a","code":"FIN-0001"}])"));
  ASSERT_TRUE(store->writeText(keys::journalEncaissement,
                               R"({"paiement":{"id":"p1","financeId":"f9"},"operation":{"id":"f9","code":"FIN-0002"}})"));
  EXPECT_EQ(finances::nextCode(*store, store->readCollection(keys::finances), codes::CodeNumber::AllDigits), "FIN-0003");
}

// ---------------------------------------------------------------- tax breakdown

TEST(TaxBreakdown, HtThenEachChosenTaxOnHtRoundedHalvesUp) {
  // The order of this list is the order of the taxes in a breakdown, whatever the order in which
  // they were chosen.
  const fiscal::Settings settings{.pays = "Niger",
                                  .identifiantFiscal = "NIF-42",
                                  .taxes = {{"tva", "TVA", 18}, {"loc", "Taxe locale", 2.5}, {"isb", "ISB", 9.2},
                                            {"cinq", "Cinq", 5}}};
  struct Case {
    double amount;
    std::vector<std::string> chosen;
    double ht;
    std::vector<double> taxes;
    double ttc;
  };
  // The amount is rounded first and the taxes are taken on the rounded ht: 99.5 becomes 100, 2.5 %
  // of it is 2.5, rounded to 3, so ttc is 103. Likewise 9.2 % of 375 is 34.5, rounded to 35. In
  // binary floating point 0.145 * 100 falls just under 14.5, yet it must still give 15.
  const Case cases[] = {
      {1000, {"tva"}, 1000, {180}, 1180},
      {99.5, {"loc"}, 100, {3}, 103},
      {375, {"isb"}, 375, {35}, 410},
      {1000, {"cinq", "tva"}, 1000, {180, 50}, 1230},  // settings' order, each on ht
      {1000, {}, 1000, {}, 1000},
      {0.145 * 100, {}, 15, {}, 15},
  };
  for (const Case& c : cases) {
    const auto b = fiscal::breakdown(c.amount, settings, c.chosen);
    EXPECT_EQ(b.ht, c.ht) << c.amount;
    EXPECT_EQ(b.ttc, c.ttc) << c.amount;
    // An ASSERT, so that the loop below does not index taxes that the record lacks.
    ASSERT_EQ(b.record["taxes"].size(), c.taxes.size());
    for (std::size_t i = 0; i < c.taxes.size(); ++i) EXPECT_EQ(b.record["taxes"][i].num("montant"), c.taxes[i]);
  }
  // The record carries each tax's name and rate but not its id, so it can be read without the
  // settings it was computed from.
  EXPECT_EQ(fiscal::breakdown(1000, settings, {"tva"}).record.stringify(),
            R"({"pays":"Niger","identifiantFiscal":"NIF-42","ht":1000,"taxes":[{"nom":"TVA","taux":18,"montant":180}],"ttc":1180})");
  // 2^53 - 1 is the last whole number before doubles start to merge neighbours: 2^53 + 1 is stored
  // as 2^53. That is why 2^53 itself is already refused.
  EXPECT_TRUE(fiscal::safeWhole(9007199254740991.0));
  EXPECT_FALSE(fiscal::safeWhole(9007199254740992.0));
  EXPECT_FALSE(fiscal::safeWhole(0.5));
}

TEST(FiscalSettings, StoredValuesAreCheckedWhenRead) {
  // Two of the six taxes survive: a at 18 and e at 100, the upper limit included. The others fall
  // to a rate of 100.01, a rate stored as text, a name that is a number and a negative rate.
  // Unlike treasury amounts, a text rate is not converted.
  auto s = fiscal::fromJson(Json::parse(R"({"pays":7,"identifiantFiscal":"NIF","taxes":[
    {"id":"a","nom":"TVA","taux":18},{"id":"b","nom":"Haute","taux":100.01},{"id":"c","nom":"Texte","taux":"5"},
    {"id":"d","nom":5,"taux":5},{"id":"e","nom":"Pleine","taux":100},{"id":"f","nom":"Négative","taux":-1}]})"));
  // A country that is not text falls back to the default, while the valid tax number beside it is
  // kept: one bad field does not discard the rest.
  EXPECT_EQ(s.pays, "Niger");
  EXPECT_EQ(s.identifiantFiscal, "NIF");
  ASSERT_EQ(s.taxes.size(), 2u);
  EXPECT_EQ(s.taxes[0].nom, "TVA");
  EXPECT_EQ(s.taxes[1].taux, 100);
  // An array where an object is expected, or no stored value at all, reads as default settings and
  // not as an error.
  EXPECT_TRUE(fiscal::fromJson(Json::parse("[1]")).taxes.empty());
  EXPECT_EQ(fiscal::fromJson(std::nullopt).pays, "Niger");
  // The name is judged after trimming, so " TVA " passes and two spaces do not. A missing rate is
  // refused and is not taken as 0.
  EXPECT_TRUE(fiscal::validTax(" TVA ", 100));
  EXPECT_FALSE(fiscal::validTax("TVA", 100.01));
  EXPECT_FALSE(fiscal::validTax("  ", 18));
  EXPECT_FALSE(fiscal::validTax("TVA", std::nullopt));
}

// ---------------------------------------------------------------- sales and payments rules

TEST(SaleRules, StatusCategoryClientsAndCodes) {
  // Nothing paid, part paid and fully paid; a payment equal to the total is enough for "Soldée".
  EXPECT_EQ(sales::statusOf(0, 10000), "À confirmer");
  EXPECT_EQ(sales::statusOf(4000, 10000), "Partiellement payée");
  EXPECT_EQ(sales::statusOf(10000, 10000), "Soldée");

  auto sale = [](std::string_view nature, std::string_view produit) {
    return Json::object({{"nature", nature}, {"produit", produit}});
  };
  // The product's name decides the category, matched without regard to case, accented capitals
  // included. Only the nature "Vente sur pied" comes before it: the last product below contains
  // "séchée" and is still not a processed product.
  EXPECT_EQ(payments::incomeCategory(sale("Produit", "Tomate séchée")), "Vente de produits transformés");
  EXPECT_EQ(payments::incomeCategory(sale("Produit", "OIGNON SÉCHÉ")), "Vente de produits transformés");
  EXPECT_EQ(payments::incomeCategory(sale("Produit", "Tomate (transformé)")), "Vente de produits transformés");
  EXPECT_EQ(payments::incomeCategory(sale("Produit", "Purée de piment")), "Vente de produits transformés");
  EXPECT_EQ(payments::incomeCategory(sale("Produit", "Plants de tomate")), "Vente de plants");
  EXPECT_EQ(payments::incomeCategory(sale("Produit", "Oignon violet")), "Vente de légumes");
  EXPECT_EQ(payments::incomeCategory(sale("Vente sur pied", "Tomate séchée sur pied")), "Vente sur pied");

  const Json clients = Json::array({Json::object({{"id", "c1"}, {"code", "CLI-0001"}, {"nom", "Élodie"}})});
  // Names are compared whole and without regard to case, É and é included, so "Élodie Kané" below
  // is another client. An empty answer means the client is accepted.
  EXPECT_EQ(sales::clientRefusal({.nom = "ÉLODIE"}, clients), "Ce nom de client existe déjà");
  EXPECT_EQ(sales::clientRefusal({.nom = "   "}, clients), "Nom du client obligatoire");
  // Only the first 27 characters of the notice are compared, which leaves its ending open.
  EXPECT_EQ(sales::clientRefusal({.nom = std::string(161, 'a')}, clients).substr(0, 27), "Fiche client trop longue : ");
  EXPECT_EQ(sales::clientRefusal({.nom = "Élodie Kané"}, clients), "");
  // The name is trimmed, the code follows CLI-0001, and fields left blank are stored as empty text
  // and not left out.
  EXPECT_EQ(sales::clientRecord({.nom = " Awa "}, clients, "c2", "t").stringify(),
            R"({"id":"c2","code":"CLI-0002","nom":"Awa","telephone":"","adresse":"","observations":"","createdAt":"t"})");

  // Receipts are numbered over every stored payment, those a reading leaves out included.
  const Json stored = Json::parse(R"([{"id":"p","code":"REC-0004","montant":2.5},{"code":"REC-0002"}])").value();
  EXPECT_EQ(payments::nextReceipt(stored), "REC-0005");
  // The highest number wins whatever its padding: 12 from VTE-12 beats 9, the null is skipped, and
  // the result is padded to four digits.
  EXPECT_EQ(sales::nextCode(Json::parse(R"([{"code":"VTE-0009"},null,{"code":"VTE-12"}])").value()), "VTE-0013");
}

// ---------------------------------------------------------------- payment journal

class Journal : public Stored {
 protected:
  // kPayment and kIncome form a matching pair: financeId and financeCode name the income, the
  // amounts agree, and the income's origin names REC-0001. The replay depends on that agreement,
  // so change them together.
  static constexpr const char* kPayment =
      R"({"id":"p1","code":"REC-0001","venteId":"s1","venteCode":"VTE-0001","montant":4000,"mode":"Espèces","date":"2026-03-10","createdAt":"t","financeId":"f1","financeCode":"FIN-0001"})";
  static constexpr const char* kIncome =
      R"({"id":"f1","code":"FIN-0001","type":"Recette","dateOperation":"2026-03-10","libelle":"Encaissement REC-0001 · VTE-0001 · Awa","categorie":"Vente de légumes","montant":4000,"modePaiement":"Espèces","observations":"","createdAt":"t","origine":"Encaissement REC-0001"})";
  // Writes the pair as the journal of an unfinished payment; a test passes its own text for one
  // half to make them disagree.
  void journal(const std::string& payment = kPayment, const std::string& income = kIncome) {
    ASSERT_TRUE(store->writeText(keys::journalEncaissement, R"({"paiement":)" + payment + R"(,"operation":)" + income + "}"));
  }
};

// The state left when work stopped between the two records: the payment is stored, its income is
// not. The replay compares each half with its collection and adds only what is absent.
TEST_F(Journal, APaymentStoredWithoutItsIncomeGetsOnlyTheIncome) {
  ASSERT_TRUE(store->writeText(keys::encaissements, std::string("[") + kPayment + "]"));
  ASSERT_TRUE(store->writeText(keys::finances, R"([{"id":"m1","code":"FIN-0000","type":"Dépense","montant":5}])"));
  journal();
  // Kept as text, so the comparison after the replay shows that the payments were not altered at
  // all.
  const std::string payments = *store->readText(keys::encaissements);
  EXPECT_EQ(payments::replayJournal(*store), "");
  EXPECT_FALSE(store->has(keys::journalEncaissement));
  EXPECT_EQ(store->readText(keys::encaissements), payments);
  const Json ops = store->readList(keys::finances);
  ASSERT_EQ(ops.size(), 2u);
  // The recovered income goes in front of the older m1, like an operation added in the normal way.
  EXPECT_EQ(ops[0].str("id"), "f1");
  // A journal whose records are all present removes itself and adds nothing.
  journal();
  EXPECT_EQ(payments::replayJournal(*store), "");
  EXPECT_EQ(store->readList(keys::finances).size(), 2u);
  EXPECT_EQ(store->readList(keys::encaissements).size(), 1u);
}

// When the two halves disagree, the replay cannot tell which one is right, so it keeps the journal
// and adds neither.
TEST_F(Journal, AnInconsistentJournalBlocksPaymentsAndWritesNothing) {
  ASSERT_TRUE(store->writeText(keys::encaissements, std::string("[") + kPayment + "]"));
  std::string other = kIncome;
  // Replaces the first "f1" of the income, its id, so the payment's financeId names an operation
  // that the journal does not hold.
  other.replace(other.find("\"f1\""), 4, "\"f2\"");
  journal(kPayment, other);
  EXPECT_EQ(payments::replayJournal(*store), "Journal d'encaissement invalide : intervention requise");
  EXPECT_TRUE(store->has(keys::journalEncaissement));
  EXPECT_EQ(payments::read(*store).size(), 0u);  // every sale shows nothing paid
  EXPECT_FALSE(store->has(keys::finances));
  const Json sale = Json::object({{"id", "s1"}, {"code", "VTE-0001"}, {"total", 10000}, {"client", "Awa"}});
  // The request is valid in itself, 1000 of 10000 on a real date; the journal left in place is
  // what stops it.
  const auto r = payments::confirm(*store, {.sale = sale, .amount = "1000", .date = "2026-03-10", .mode = "Espèces",
                                            .now = "t", .newId = newId});
  EXPECT_FALSE(r.done);
  EXPECT_EQ(r.notice, payments::kJournalPending);
}

// Both collections are examined before either is written. If the payment were stored first, the
// unreadable finances would leave it without its income; here nothing is added and the journal
// waits for another attempt.
TEST_F(Journal, UnreadableFinancesStopTheReplayAndAreReadAsStored) {
  ASSERT_TRUE(store->writeText(keys::finances, "[{\"id\":"));
  journal();
  EXPECT_EQ(payments::replayJournal(*store), "Registre illisible : reprise interrompue");
  EXPECT_TRUE(store->has(keys::journalEncaissement));
  EXPECT_FALSE(store->has(keys::encaissements));
  // Reading a damaged text gives an empty list and leaves the text itself untouched.
  EXPECT_EQ(finances::read(*store).size(), 0u);
  EXPECT_EQ(store->readText(keys::finances), "[{\"id\":");
  ASSERT_TRUE(store->writeText(keys::finances, "{}"));
  // Valid JSON of the wrong shape has its own notice, apart from text that cannot be parsed.
  EXPECT_EQ(payments::replayJournal(*store), "Registre invalide : reprise interrompue");
}

TEST_F(Stored, PaymentsUpToTheBalanceAndNothingBeyond) {
  const Json sale = Json::object({{"id", "s1"}, {"code", "VTE-0001"}, {"client", "Awa"}, {"nature", "Produit"},
                                  {"produit", "Tomate"}, {"total", 10000}});
  auto pay = [&](std::string_view amount, std::string_view date = "2026-03-10") {
    return payments::confirm(*store, {.sale = sale, .amount = amount, .date = date, .mode = "Mobile Money",
                                      .now = "2026-03-10T11:00:00.000Z", .newId = newId});
  };
  // 10001 is one franc over the total with nothing paid yet; the other amounts are zero,
  // fractional, negative or no number.
  for (const char* refused : {"0", "2500.5", "10001", "-5", "abc"}) EXPECT_EQ(pay(refused).notice, payments::kAmountRefused);
  // 30 February is not in the calendar, and the years 0000, 0026 and 9999 are refused although
  // their month and day are valid.
  for (const char* impossible : {"2026-02-30", "0000-03-10", "0026-03-10", "9999-03-10"})
    EXPECT_EQ(pay("1000", impossible).notice, "Date de paiement invalide") << impossible;
  EXPECT_FALSE(store->has(keys::encaissements));

  auto r = pay("4000", "2027-01-01");  // any real date, future ones included
  ASSERT_TRUE(r.done) << r.notice;
  // Thousands are grouped with the narrow no-break space U+202F, so an ordinary space would not
  // match.
  EXPECT_EQ(r.notice, "REC-0001 confirmé · 4\u202F000 FCFA");
  // The limit is what remains, not the total: 10000 - 4000 leaves 6000, so 6001 is refused and
  // 6000 closes the sale. After that even 1 is too much.
  EXPECT_EQ(pay("6001").notice, payments::kAmountRefused);
  r = pay("6000");
  ASSERT_TRUE(r.done);
  EXPECT_EQ(pay("1").notice, payments::kAmountRefused);

  const Json paid = payments::read(*store);
  ASSERT_EQ(paid.size(), 2u);
  EXPECT_EQ(payments::paidOf(paid, "s1"), 10000);
  // The newest payment comes first, as in finances, so place 0 of both lists belongs to the 6000
  // payment.
  EXPECT_EQ(paid[0].str("code"), "REC-0002");
  const Json ops = store->readList(keys::finances);
  ASSERT_EQ(ops.size(), 2u);
  // The id is taken from the payment's financeId, which also checks the link between the two
  // records. The income takes the payment's own date, while createdAt is the moment of
  // confirmation.
  EXPECT_EQ(ops[0].stringify(),
            R"({"id":")" + std::string(paid[0].str("financeId")) +
                R"(","code":"FIN-0002","type":"Recette","dateOperation":"2026-03-10",)"
                R"("libelle":"Encaissement REC-0002 · VTE-0001 · Awa","categorie":"Vente de légumes","montant":6000,)"
                R"("modePaiement":"Mobile Money","observations":"Versement confirmé REC-0002 pour VTE-0001 — écriture protégée",)"
                R"("createdAt":"2026-03-10T11:00:00.000Z","origine":"Encaissement REC-0002"})");
  // A completed payment removes its journal; one left behind would be replayed or would hold up
  // later payments.
  EXPECT_FALSE(store->has(keys::journalEncaissement));
}

// Three ways in which the income cannot be stored. Each must refuse the whole payment, as a
// payment without its income would put sales and treasury at odds.
TEST_F(Stored, APaymentNeverWritesOverFinancesItCannotReadNorReusesACode) {
  const Json sale = Json::object({{"id", "s1"}, {"code", "VTE-0001"}, {"client", "Awa"}, {"total", 10000}});
  auto pay = [&] {
    return payments::confirm(*store, {.sale = sale, .amount = "1000", .date = "2026-03-10", .mode = "Espèces",
                                      .now = "t", .newId = newId});
  };
  ASSERT_TRUE(store->writeText(keys::finances, "{\"oops\""));
  EXPECT_EQ(pay().notice, payments::kIncomplete);
  EXPECT_EQ(store->readText(keys::finances), "{\"oops\"");
  // An operation without id holds FIN-0001: the filtered reading does not see it, the check does.
  ASSERT_TRUE(store->writeText(keys::finances, R"([{"code":"FIN-0001","type":"Recette","montant":5}])"));
  // The filtered reading finds no operation, so the code computed is FIN-0001; the check on the
  // full list finds it taken.
  EXPECT_EQ(pay().notice, "Référence financière déjà utilisée : opération refusée");
  ASSERT_TRUE(store->writeText(keys::finances, "[]"));
  // Finances are readable again, but the store now fails on this key, so the payment has to be
  // given up as a whole.
  store->faults().keys.insert(std::string(keys::finances));
  EXPECT_EQ(pay().notice, payments::kIncomplete);
  store->faults().keys.clear();
  // Checked after all three attempts: none left a payment behind.
  EXPECT_FALSE(store->has(keys::encaissements));
}

}  // namespace
}  // namespace norvel
