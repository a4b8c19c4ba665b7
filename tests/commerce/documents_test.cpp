#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "commerce/documents.h"
#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::hasLine;
using testing::Scenario;

// Sets an environment variable for one scope. Guards on the same variable nest: the inner one,
// destroyed first, puts back the outer one's value. The name is kept as a pointer, so pass a
// literal.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied into a string at once, because the setenv that follows may invalidate the pointer
    // getenv returned.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set, which the destructor restores with unsetenv; a variable
  // set to an empty text is restored as such.
  std::optional<std::string> old_;
};

// Three kinds of sale. v1 has two taxes on 8000: 19 % is 1520 and 6 % is 480, which makes 10000.
// v2 has no "fiscal" part, like a sale recorded before taxes were kept. v3 is a standing crop
// linked to cycle c1, with a tax part but no tax and an empty identifier.
constexpr const char* kSales = R"j([
  {"id":"v1","code":"VTE-0001","createdAt":"2026-03-09T10:15:30.000Z","client":"<b>\"O'Neil\" & Cie</b>","nature":"Produit","produit":"Tomate","quantite":20,"unite":"kg","prixUnitaire":500,"total":10000,"paiement":"Espèces",
   "fiscal":{"pays":"Niger","identifiantFiscal":"NIF-77","ht":8000,"taxes":[{"nom":"TVA","taux":19,"montant":1520},{"nom":"Taxe locale","taux":6,"montant":480}],"ttc":10000}},
  {"id":"v2","code":"VTE-0002","createdAt":"2025-11-02T08:00:00.000Z","client":"Awa","produit":"Oignon","quantite":3.5,"unite":"sacs","prixUnitaire":12000,"total":42000,"paiement":"Mobile Money"},
  {"id":"v3","code":"VTE-0003","createdAt":"2026-03-09T09:00:00.000Z","client":"Moussa","nature":"Vente sur pied","cultureId":"c1","produit":"Chou","quantite":1,"unite":"culture","prixUnitaire":60000,"total":60000,"paiement":"Virement",
   "fiscal":{"pays":"Niger","identifiantFiscal":"","ht":60000,"taxes":[],"ttc":60000}}])j";
// Three payments of one sale stored out of order; the second and third share their time.
constexpr const char* kPayments = R"j([
  {"id":"p3","code":"REC-0003","venteId":"v1","venteCode":"VTE-0001","montant":3000,"mode":"Espèces","date":"2026-03-10","createdAt":"2026-03-10T09:00:00.000Z","financeId":"f3"},
  {"id":"p1","code":"REC-0001","venteId":"v1","venteCode":"VTE-0001","montant":3000,"mode":"Espèces","date":"2026-03-09","createdAt":"2026-03-09T11:00:00.000Z","financeId":"f1"},
  {"id":"p2","code":"REC-0002","venteId":"v1","venteCode":"VTE-0001","montant":4000,"mode":"Mobile Money","date":"2026-03-10","createdAt":"2026-03-10T09:00:00.000Z","financeId":"f2"}])j";
// The cycle v3 refers to; its code and name appear on that sale's invoice.
constexpr const char* kCycles = R"j([{"id":"c1","code":"CUL-0004","nom":"Chou de saison","espece":"Chou","surface":300,"parcelleId":"pa","statut":"Terminée"}])j";
constexpr const char* kPlots = R"j([{"id":"pa","code":"PAR-0002","nom":"Bas-fond"}])j";

bool has(const std::string& html, std::string_view part) { return html.find(part) != std::string::npos; }

TEST(Documents, TheInvoiceEscapesEveryValueAndFollowsTheSale) {
  // Niamey is one hour ahead of UTC all year, so the sale stored at 10:15:30Z must print as
  // 11:15:30.
  const TimeContext time{nullptr, *TimeZone::named("Africa/Niamey")};
  const Json sales = *Json::parse(kSales);
  const std::string html = documents::invoiceHtml(sales[0], "<Coop> & \"Fils\"", "", time);
  EXPECT_TRUE(html.starts_with("<!doctype html>"));
  EXPECT_TRUE(has(html, "<title>Facture VTE-0001</title>"));
  EXPECT_TRUE(has(html, "&lt;b&gt;&quot;O&#039;Neil&quot; &amp; Cie&lt;/b&gt;"));
  // The escaped form alone is not enough: the raw name must not appear anywhere else in the page.
  EXPECT_FALSE(has(html, "<b>\"O'Neil\""));
  EXPECT_TRUE(has(html, "&lt;Coop&gt; &amp; &quot;Fils&quot;"));
  // Thousands are separated by U+202F, the narrow no-break space, so a plain space in an expected
  // amount would not match.
  for (const char* part : {"09/03/2026", "09/03/2026 11:15:30", "Montant hors taxes", "TVA (19 %)", "Taxe locale (6 %)",
                           "1\u202F520 FCFA", "TOTAL TTC", "10\u202F000 FCFA", "NIF-77", ">Produit<", "20 kg",
                           "Identifiant fiscal déclaré lors de la vente :", "Ne remplace pas une facture fiscale certifiée."})
    EXPECT_TRUE(has(html, part)) << part;
  // The taxes keep the order in which the sale stores them.
  EXPECT_LT(html.find("TVA (19 %)"), html.find("Taxe locale (6 %)"));
  EXPECT_FALSE(has(html, "http")) << "self-contained";

  // With an empty structure name the product's name heads the invoice, and 3.5 is printed with a
  // decimal comma.
  const std::string old = documents::invoiceHtml(sales[1], "", "", time);
  for (const char* part : {"NORVEL Maraîchage Pro", "Montant HT / initial", "TOTAL HISTORIQUE", "3,5 sacs",
                           "Vente historique : aucune ventilation fiscale enregistrée. Montant d’origine conservé."})
    EXPECT_TRUE(has(old, part)) << part;
  EXPECT_FALSE(has(old, "Pays :"));

  // The crop label is passed in ready made, as the builder receives the sale but not the cycles.
  // An empty tax list gets its own sentence, distinct from that of a sale without a tax part.
  const std::string standing = documents::invoiceHtml(sales[2], "Coop", "Culture CUL-0004 · Chou", time);
  for (const char* part : {"Récolte sur pied", "Culture CUL-0004 · Chou", "Aucune taxe appliquée à cette vente."})
    EXPECT_TRUE(has(standing, part)) << part;
  EXPECT_FALSE(has(standing, "Identifiant fiscal déclaré"));
}

// From 10000, the payments of 3000, 4000 and 3000 leave 7000, 3000 and 0. REC-0002 and REC-0003
// share their time, so REC-0002 must count first even when it is stored after the other.
TEST(Documents, TheBalanceAfterAPaymentCountsOnlyThoseBeforeIt) {
  const Json sale = (*Json::parse(kSales))[0];
  Json payments = *Json::parse(kPayments);
  // Searches payments as it stands at the call, so it still finds each record after the list has
  // been rotated. An unknown code gives null.
  auto byCode = [&](std::string_view code) {
    for (const Json& p : payments.items())
      if (p.str("code") == code) return p;
    return Json();
  };
  for (int turn = 0; turn < 3; ++turn) {  // whatever the stored order
    EXPECT_EQ(documents::balanceAfter(byCode("REC-0001"), sale, payments), 7000);
    EXPECT_EQ(documents::balanceAfter(byCode("REC-0002"), sale, payments), 3000);
    EXPECT_EQ(documents::balanceAfter(byCode("REC-0003"), sale, payments), 0);
    // Moves the first payment to the end: p3 p1 p2, then p1 p2 p3, then p2 p3 p1. After the third
    // turn the list is back in its first order.
    Json first = payments[0];
    payments.erase(0);
    payments.push_back(first);
  }
  const std::string html = documents::receiptHtml(byCode("REC-0002"), sale, payments, "");
  for (const char* part : {"<title>REC-0002</title>", "REÇU D’ENCAISSEMENT", "Tomate · 20 kg", "2026-03-10",
                           "Mobile Money", "4\u202F000 FCFA"})
    EXPECT_TRUE(has(html, part)) << part;
  EXPECT_TRUE(has(html, "Solde après ce versement</th><td>3\u202F000 FCFA"));
  // Never below 0, even when the stored payments exceed the sale.
  Json over = byCode("REC-0003");
  // Changes a copy only; the list still holds 3000. With 9000 the sum would be 10000 - 3000 - 4000
  // - 9000 = -6000, which must come out as 0.
  over.set("montant", 9000);
  EXPECT_EQ(documents::balanceAfter(over, sale, payments), 0);
}

class PrintedDocuments : public ::testing::Test {
 protected:
  // Declared before app, which is built from its path and must be destroyed before the directory
  // goes.
  testing::TempDir dir;
  Scenario app{dir.path(), "2026-03-10"};

  // Writes the records as raw text before the test's first step; a failed write ends the test here
  // rather than in a misleading later check.
  void SetUp() override {
    for (const auto& [key, value] : {std::pair{keys::ventes, kSales}, std::pair{keys::encaissements, kPayments},
                                     std::pair{keys::cultures, kCycles}, std::pair{keys::parcelles, kPlots}})
      ASSERT_TRUE(app.store().writeText(key, value));
  }
  // Sees the last reply only, so a test must read the effects of a step before it runs the next
  // one.
  std::vector<Json> effects(std::string_view type) {
    std::vector<Json> out;
    for (const Json& e : app.lastReply()["effects"].items())
      if (e.str("type") == type) out.push_back(e);
    return out;
  }
  // Stocks and finances are included although nothing is seeded there: a missing key reads as "-",
  // so a record created by printing would show as a difference.
  std::string snapshot() {
    std::string all;
    for (auto key : {keys::ventes, keys::encaissements, keys::cultures, keys::stocks, keys::finances})
      all += app.store().readText(key).value_or("-") + "\n";
    return all;
  }
};

TEST_F(PrintedDocuments, WithoutAHostTheBrowserOpensThemOrDownloadsThemByName) {
  const std::string before = snapshot();
  app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"Imprimer facture","row":"VTE-0003"})j"});
  auto opened = effects("openDocument");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].str("name"), "Facture-VTE-0003.html");
  EXPECT_TRUE(has(std::string(opened[0].str("html")), "Culture CUL-0004 · Chou de saison"));
  // An invoice sends two effects, the document and a message about it; a receipt, further down,
  // sends the document alone.
  ASSERT_EQ(effects("message").size(), 1u);
  EXPECT_TRUE(effects("message")[0].str("text").starts_with("Document ouvert pour impression."));

  app.run({R"j({"click":"Imprimer reçu","row":"REC-0002"})j"});
  opened = effects("openDocument");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].str("name"), "Reçu-REC-0002.html");
  EXPECT_TRUE(has(std::string(opened[0].str("html")), "Solde après ce versement</th><td>3\u202F000 FCFA"));
  EXPECT_TRUE(effects("message").empty()) << "no message after a receipt";
  EXPECT_EQ(snapshot(), before);
}

TEST_F(PrintedDocuments, TheDesktopHostOpensThemAndItsRefusalIsShownWithNothingChanged) {
  const std::string home = dir.path() + "/home";
  fs::create_directories(home);
  // Sends the host's files into the temporary directory instead of the real cache, and names the
  // "true" command as opener, which succeeds without opening anything.
  ScopedEnv h("HOME", home), cache("XDG_CACHE_HOME", home + "/.cache"), opener("NORVEL_OPENER", "true");
  app.useDesktopHost();
  const std::string before = snapshot();
  app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"Imprimer facture","row":"VTE-0001"})j"});
  // The host opens the file itself, so the renderer must not be asked to open it a second time.
  EXPECT_TRUE(effects("openDocument").empty());
  ASSERT_EQ(effects("message").size(), 1u);
  EXPECT_TRUE(effects("message")[0].str("text").starts_with("Document ouvert pour impression.")) << effects("message")[0].stringify();
  std::vector<fs::path> written;
  for (const auto& f : fs::directory_iterator(home + "/.cache/norvel-maraichage/norvel-mar-documents-commerciaux"))
    written.push_back(f.path());
  // Exactly one file is expected, so a second copy or a leftover would fail here.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].filename().string().starts_with("Facture-VTE-0001-"));
  std::stringstream content;
  content << std::ifstream(written[0]).rdbuf();
  EXPECT_TRUE(has(content.str(), "&lt;b&gt;&quot;O&#039;Neil&quot; &amp; Cie&lt;/b&gt;"));

  // The system cannot open it: the host refuses.
  ScopedEnv failing("NORVEL_OPENER", "false");
  app.restart();
  app.run({R"j({"open":"Ventes & achats"})j", R"j({"click":"Imprimer facture","row":"VTE-0001"})j"});
  ASSERT_EQ(effects("message").size(), 1u);
  EXPECT_TRUE(effects("message")[0].str("text").starts_with("Impossible d’ouvrir le document imprimable : Ouverture du "
                                                            "document echouee"))
      << effects("message")[0].stringify();
  // A receipt that opens is silent, but its refusal is shown. Its text has a straight apostrophe
  // where the invoice's has a curly one, and the comparison is exact.
  app.run({R"j({"click":"Imprimer reçu","row":"REC-0001"})j"});
  ASSERT_EQ(effects("message").size(), 1u);
  EXPECT_TRUE(effects("message")[0].str("text").starts_with("Impossible d'ouvrir le reçu : Ouverture du document echouee"));
  // Covers the whole test: neither the successful print nor the two refusals may change a stored
  // record.
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace norvel
