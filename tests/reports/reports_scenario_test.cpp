/*
 * Drives the app with scripted JSON steps and checks the reports it exports as CSV and PDF, from
 * the figures on the page to the bytes of the file. A test puts registers in the store, restarts
 * the app, clicks an export button and reads the effects of the last reply: the message shown and,
 * in the browser, the file as base64. The desktop tests look in a Downloads folder under a
 * temporary home instead. Expected values are literals worked out from the fixture, or rows picked
 * from the unfiltered export. PDFs are read back with command-line tools, which must be on the
 * PATH.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/store_keys.h"
#include "host/base64.h"
#include "reports/pdf_tools.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;
using testing::hasLine;
using testing::Scenario;

// Sets an environment variable for as long as the object lives, then puts the earlier state back,
// so that a test's home folder does not leak into the next test of the same process. A variable
// that was unset before is kept apart from one that was set but empty: the first is removed again,
// the second gets its empty value back.
class ScopedEnv {
 public:
  // The name is kept as a bare pointer and used again by the destructor, so it must outlive the
  // object; string literals do.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv refers to the
    // environment itself and may no longer be valid once the variable is changed.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable did not exist, which tells the destructor to unset it rather than set
  // it to "".
  std::optional<std::string> old_;
};

// "~" stands for the narrow no-break space of French numbers.
std::string nb(std::string s) {
  // Working byte by byte is correct for UTF-8: the bytes of an accented letter are all above 0x7F,
  // so none of them can be taken for "~". Thus "-9~499,5" gets one U+202F, three bytes long, and
  // the rest is copied as it is. A text passed through here cannot hold a real tilde.
  std::string out;
  for (char c : s) out += c == '~' ? std::string("\u202F") : std::string(1, c);
  return out;
}

// A small world whose figures were computed by hand (today is 2026-03-10).
const char* const kFixture[][2] = {
    {"norvel-mar-structure", R"j({"nom":"Coopérative de Kollo","responsable":"Awa"})j"},
    {"norvel-mar-maraichers-v1", R"j([
      {"id":"g1","code":"MAR-0002","prenom":"Awa","nom":"Diallo","telephone":"+227 90 12 34 56","region":"Tillabéri",
       "commune":"Kollo","village":"Koné","especePrincipale":"Tomate","statut":"Actif"},
      {"id":"g2","code":"MAR-0001","prenom":"Issa","nom":"Moussa \"Le Grand\"","telephone":"96 00 00 00",
       "region":"Niamey","commune":"","village":"","especePrincipale":"Oignon","statut":"Inactif"}])j"},
    {"norvel-mar-exploitations-v1", R"j([
      {"id":"f1","code":"EXP-0002","nom":"Jardin de Kollo","maraicherId":"g1","type":"Familiale","systeme":"Planches",
       "sourceEau":"Puits","commune":"Kollo","region":"Tillabéri","superficie":1.5,"orientation":"Marché"},
      {"id":"f2","code":"EXP-0001","nom":"Ferme du fleuve","maraicherId":"gone","type":"Individuelle","systeme":"",
       "sourceEau":"Fleuve","commune":"","region":"Niamey","superficie":"0.25","orientation":"Autoconsommation"}])j"},
    {"norvel-mar-parcelles-v1", R"j([
      {"id":"p1","code":"PAR-0001","nom":"Planches A","type":"Planche","exploitationId":"f1","surface":100,
       "nbPlanches":4,"irrigation":"Goutte-à-goutte","statut":"Actif"},
      {"id":"p2","code":"PAR-0002","nom":"Bas-fond","type":"Plein champ","exploitationId":"zz","surface":250,
       "statut":"Actif"},
      {"id":"p3","code":"PAR-0003","nom":"Verger","type":"Verger","exploitationId":"f1","surface":500,"nbPlanches":0,
       "irrigation":"Manuelle","statut":"Hors service"}])j"},
    {"norvel-mar-cultures-v1", R"j([
      {"id":"c1","code":"CUL-0002","nom":"Tomate saison sèche","espece":"Tomate","variete":"Mongal","parcelleId":"p1",
       "dateMiseEnPlace":"2026-01-15","surface":60,"nombrePlants":1000,"rendementObjectif":4,"statut":"En cours"},
      {"id":"c2","code":"CUL-0001","nom":"Oignon violet","espece":"Oignon","variete":"","parcelleId":"p2",
       "dateMiseEnPlace":"2026-02-01","surface":200,"nombrePlants":0,"rendementObjectif":2.5,"statut":"En cours"},
      {"id":"c3","code":"CUL-0003","nom":"Tomate hivernage","espece":"Tomate","parcelleId":"gone",
       "dateMiseEnPlace":"2025-08-01","surface":40,"nombrePlants":300,"rendementObjectif":3,"statut":"Terminée"}])j"},
    {"norvel-mar-protection-v1", R"j([
      {"id":"x1","code":"PRO-0002","date":"2026-02-10","type":"Traitement","cultureId":"c1","plantsPerdus":150,
       "motif":"Chenilles","produit":"Neem","darJours":3,"cout":2500,"statut":"Réalisé"},
      {"id":"x2","code":"PRO-0001","date":"2025-12-20","type":"Perte","cultureId":"zz","plantsPerdus":40,
       "motif":"Vent","statut":"Réalisé"},
      {"id":"x3","code":"PRO-0003","date":"2026-03-01","type":"Traitement","cultureId":"c2","plantsPerdus":10,
       "motif":"Thrips","produit":"Spinosad","darJours":7,"cout":4000,"statut":"Planifié"}])j"},
    {"norvel-mar-observations-v1", R"j([
      {"id":"o1","code":"SUI-0001","cultureId":"c1","date":"2026-03-05","stade":"Floraison","vigueur":4,
       "rendementEstime":0},
      {"id":"o2","code":"SUI-0002","cultureId":"gone","date":"2026-03-06","stade":"Levée / reprise","vigueur":3,
       "rendementEstime":1.25}])j"},
    {"norvel-mar-recoltes-v1", R"j([
      {"id":"h1","code":"REC-0003","produit":"Tomate","typeRecolte":"Récolte","qualite":"Premier choix",
       "cultureId":"c1","exploitationId":"f1","dateProduction":"2026-03-02","quantite":120,"unite":"kg",
       "prixUnitaire":350},
      {"id":"h2","code":"REC-0002","produit":"Oignon","typeRecolte":"Récolte","qualite":"Standard","cultureId":"c2",
       "exploitationId":"zz","dateProduction":"2026-02-15","quantite":0.5,"unite":"tonnes","prixUnitaire":200000},
      {"id":"h3","code":"REC-0001","produit":"Tomate","typeRecolte":"Récolte","qualite":"Standard","cultureId":"zz",
       "exploitationId":"f2","dateProduction":"2025-11-30","quantite":30,"unite":"kg","prixUnitaire":300},
      {"id":"h4","code":"REC-0004","produit":"Laitue","typeRecolte":"Hors culture","qualite":"Standard",
       "dateProduction":"2026-03-08","quantite":12,"unite":"caisses","prixUnitaire":"1500"}])j"},
    {"norvel-mar-stocks-v1", R"j([
      {"id":"s1","code":"STK-0002","produit":"Tomate","categorie":"Production","quantite":5,"unite":"kg",
       "emplacement":"Magasin principal","seuilAlerte":10},
      {"id":"s2","code":"STK-0001","produit":"Tomate","categorie":"Production","quantite":50,"unite":"kg",
       "emplacement":"Chambre froide","seuilAlerte":0},
      {"id":"s3","code":"STK-0003","produit":"NPK 15-15-15","categorie":"Engrais","quantite":2,"unite":"sacs",
       "emplacement":"Magasin principal","seuilAlerte":2},
      {"id":"s4","code":"STK-0004","produit":"","categorie":"Fournitures","quantite":0,"unite":"unités",
       "emplacement":"","seuilAlerte":0}])j"},
    {"norvel-mar-finances-v1", R"j([
      {"id":"m1","code":"FIN-0003","dateOperation":"2026-03-04","type":"Dépense","libelle":"Achat ACH-0001",
       "categorie":"Intrants","montant":45000,"modePaiement":"Espèces"},
      {"id":"m2","code":"FIN-0002","dateOperation":"2026-03-03","type":"Recette","libelle":"Vente VTE-0002",
       "categorie":"Ventes","montant":42000.5,"modePaiement":"Mobile Money"},
      {"id":"m3","code":"FIN-0001","dateOperation":"2026-02-28","type":"Dépense","libelle":"=HYPERLINK(\"x\")",
       "categorie":"Main-d’œuvre","montant":"6500","modePaiement":"Espèces"}])j"},
    {"norvel-mar-ventes-v1", R"j([
      {"id":"v1","code":"VTE-0002","date":"2026-03-03","client":"Marché de Kollo","produit":"Tomate","quantite":100,
       "unite":"kg","total":35000},
      {"id":"v2","code":"VTE-0001","date":"2026-02-20","client":"Hôtel Gaweye","produit":"Oignon","quantite":2,
       "unite":"sacs","total":10000}])j"},
    {"norvel-mar-encaissements-v1", R"j([
      {"id":"e1","venteId":"v1","financeId":"fe1","montant":20000},{"id":"e2","venteId":"v1","financeId":"fe2","montant":15000},
      {"id":"e3","venteId":"zz","financeId":"fe3","montant":999}])j"},
    {"norvel-mar-achats-v1", R"j([
      {"id":"a1","code":"ACH-0001","date":"2026-03-04","fournisseur":"Agri Niger","nature":"Intrants",
       "libelle":"Engrais NPK","montant":45000,"financeCode":"FIN-0003"}])j"},
    {"norvel-mar-semences-v1", R"j([
      {"id":"l1","code":"SEM-0001","espece":"Tomate","variete":"Mongal","fournisseur":"Agri Niger","numeroLot":"L-77",
       "quantite":250,"unite":"g","datePeremption":"2027-01-31","tauxGermination":92,"statut":"Disponible"},
      {"id":"l2","code":"SEM-0002","espece":"Oignon","variete":"Violet de Galmi","fournisseur":"","numeroLot":"",
       "quantite":"1.5","unite":"kg","datePeremption":"2026-06-30","tauxGermination":0,"statut":"Épuisé"}])j"},
    {"norvel-mar-pepiniere-v1", R"j([
      {"id":"n1","code":"PEP-0001","espece":"Piment","variete":"","contenant":"Plaque 104","dateSemis":"2026-02-01",
       "grainesSemees":200,"plantsLeves":180,"plantsRepiques":150,"statut":"Repiqué","cultureId":"c1"},
      {"id":"n2","code":"PEP-0002","espece":"Chou","variete":"KK Cross","contenant":"Godets","dateSemis":"2026-02-20",
       "grainesSemees":100,"plantsLeves":90,"plantsRepiques":0,"statut":"En cours","cultureId":""},
      {"id":"n3","code":"PEP-0003","espece":"Laitue","variete":"","contenant":"Planche","dateSemis":"2026-01-05",
       "grainesSemees":300,"plantsLeves":250,"plantsRepiques":200,"statut":"Repiqué","cultureId":"gone"}])j"},
    {"norvel-mar-irrigation-v1", R"j([
      {"id":"w1","code":"IRR-0001","parcelleId":"p1","date":"2026-03-09","heure":"07:30","volume":1200,"duree":45,
       "mode":"Goutte-à-goutte"},
      {"id":"w2","code":"IRR-0002","parcelleId":"zz","date":"2026-03-08","heure":"18:00","volume":800,"duree":30,
       "mode":"Arrosoir"}])j"},
};

// Fixture with an app on an empty temporary store, plus helpers to fill it, click an export and
// take the reply apart. The data of load() is uneven on purpose of coverage: ids such as "gone"
// and "zz" match no record, some numbers are strings, some fields are empty or absent. The
// expected rows show what becomes of them, for example "Non rattaché" for a farm that is not found
// and "—" for a crop.
class Reports : public ::testing::Test {
 protected:
  // Declared before app, which takes its path: members are built in this order and destroyed in
  // reverse, so the folder is there for the app's whole life.
  testing::TempDir dir;
  Scenario app{dir.path()};

  // Writes each register under its key and only then restarts, so the app under test starts with
  // the data in place. A failed ASSERT leaves this function alone, not the test that called it;
  // the key in the message tells which register was at fault.
  void load() {
    for (const auto& [key, text] : kFixture) {
      auto value = Json::parse(text);
      ASSERT_TRUE(value) << key;
      ASSERT_TRUE(app.store().writeValue(key, *value)) << key;
    }
    app.restart();
  }
  // Clicks a card's button and waits for the export.
  void exportReport(const std::string& button) {
    // Goes through the menu first, so the button is found whatever page the test was on.
    app.run({R"j({"open":"Rapports"})j"});
    exportHere(button);
  }
  // The same on the reports page as it stands (its period kept).
  void exportHere(const std::string& button) {
    // The label is pasted into the JSON without escaping, so it must hold no quote or backslash.
    // The wait step matters because a PDF may still be in preparation after the click; without it
    // the last reply could come before the file and its message.
    app.run({R"j({"click":")j" + button + "\"}", R"j({"wait":true})j"});
  }
  // Collects the texts in the order of the effects. Tests compare the whole vector, so a second,
  // unexpected message fails them as surely as a wrong one. It reads the last reply only: call it
  // before the next step is run.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const Json& e : app.lastReply()["effects"].items())
      if (e.str("type") == "message") out.emplace_back(e.str("text"));
    return out;
  }
  // The file the browser was asked to download: its name, type and bytes.
  struct Download {
    std::string name, mime, bytes;
  };
  // Returns the first download effect of the last reply, with its base64 decoded. A decoding error
  // is recorded as a failure and the function still returns what it has.
  Download download() const {
    for (const Json& e : app.lastReply()["effects"].items())
      if (e.str("type") == "download") {
        Download d{std::string(e.str("name")), std::string(e.str("mime")), {}};
        std::string fault;
        EXPECT_TRUE(host::decodeBase64(e.str("base64"), d.bytes, fault)) << fault;
        return d;
      }
    // ADD_FAILURE rather than FAIL, since the fatal macros of GoogleTest return without a value
    // and so do not compile in a function that returns one. The caller goes on with an empty
    // Download.
    ADD_FAILURE() << "no download";
    return {};
  }
  // A CSV's lines without the byte order mark (which is checked once).
  static std::vector<std::string> csvLines(const std::string& bytes) {
    // Not fatal: the test goes on and the first three bytes are skipped whatever they are. With
    // fewer than three bytes the last substr throws std::out_of_range, which ends the test.
    EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF"));
    std::vector<std::string> lines;
    // The byte order mark is three bytes long in UTF-8; starting after it keeps it out of the
    // first heading.
    std::size_t start = 3;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(bytes.substr(start, end - start));
    // The text after the last CRLF is a line too, as the exports do not end with one. A file that
    // did would give an extra empty line here, and the comparisons would fail. A CRLF inside a
    // quoted field would also be split, so the helper suits data without one.
    lines.push_back(bytes.substr(start));
    return lines;
  }
};

// Checks the tiles and card texts against sums from the fixture. Land in use is 60 + 200 = 260 m²,
// the finished crop being left out; active plots are 100 + 250 = 350 m², without the one out of
// service; farms are 1.5 + "0.25" = 1.75 ha, the string counting as a number. The balance is 42
// 000.5 - 45 000 - 6 500 = -9 499.5. Stock alerts are two: 5 under a threshold of 10, and 2 equal
// to its threshold of 2. A line with 0 in stock and a threshold of 0 raises none.
TEST_F(Reports, FiguresAndCardsFromTheRegisters) {
  load();
  const std::string screen = app.run({R"j({"open":"Rapports"})j"});
  const std::string expected[] = {
      "En culture", "260 m²", "2 culture(s)", "Récoltes", "4", "enregistrées", "Stocks", "lignes disponibles",
      "Solde", nb("-9~499,5"), "FCFA",
      "2 fiche(s) enregistrée(s).", "2 exploitation(s), 1,75 ha.", nb("3 parcelle(s), 350 m² actifs."),
      "2 culture(s) en cours sur 3.", "3 intervention(s).", "2 lot(s) de semences.", "3 semis enregistré(s).",
      "2 observation(s).", "2 arrosage(s).", "4 récolte(s).", "4 ligne(s), 2 alerte(s).", "2 vente(s).",
      "1 achat(s).", nb("Solde : -9~499,5 FCFA."),
      "PDF : enregistre un rapport A4 dans Téléchargements et l’ouvre (navigateur : téléchargement direct). CSV : "
      "enregistre une copie pour tableur, sans modifier les registres."};
  // The whole screen is added to the failure message, so a missing line can be compared with what
  // was really shown.
  for (const auto& line : expected) EXPECT_TRUE(hasLine(screen, line)) << line << "\n" << screen;
}

// Exports each report of the table through the browser and compares message, file name, type and
// all lines. Text starting with "+", "-" or "=" is expected behind an apostrophe, as in "'+227 90
// 12 34 56", while plain quantities are not prefixed. A quote inside a field is doubled.
TEST_F(Reports, EveryReportAsCsvInTheBrowser) {
  load();
  // Some cells are worked out across registers. The first crop has 1000 plants less 150 lost, so
  // 850 alive and 85 %; its 120 kg on 60 m² give 2 kg/m². The expected harvest is 60 × 4 × 0.85 +
  // 200 × 2.5 = 204 + 500 = 704 kg: a crop without a plant count is not reduced. Plants lost in
  // 2026 are 150, as the 10 of a planned treatment do not count. Free land on the first plot is
  // 100 - 60 = 40 m².
  const struct {
    std::string button, file;
    // Headings first, then the rows in the order of the register, not of their codes: MAR-0002
    // stands before MAR-0001. Stored quantities keep their point ("1.5 kg"), computed ones and
    // estimates take the French comma ("2,5 kg/m²", "1,25"). A germination rate or an estimated
    // yield of 0 gives an empty cell, whereas 0 plants or a threshold of 0 is printed.
    std::vector<std::string> lines;
  } cases[] = {
      {"CSV · Rapport général", "rapport-general-maraichage.csv",
       {R"j("Indicateur";"Valeur")j", R"j("Maraîchers";"2")j", R"j("Exploitations maraîchères";"2")j",
        R"j("Parcelles actives";"2 (350 m²)")j", R"j("Cultures en cours";"2")j", R"j("Surface en culture";"260 m²")j",
        R"j("Répartition par légume";"Tomate : 60 m² · Oignon : 200 m²")j",
        R"j("Récolte attendue (cultures en cours)";"704 kg")j",
        // The harvest of 2025 and the crates are left out: 120 kg + 0.5 t.
        R"j("Légumes récoltés 2026";"620 kg")j", R"j("Plants perdus 2026";"150")j",
        R"j("Interventions de protection";"3")j",
        // 120 × 350 + 0.5 × 200 000 + 30 × 300 + 12 × 1 500
        nb(R"j("Valeur estimée des récoltes";"169~000 FCFA")j"), R"j("Produits en stock";"2")j",
        nb(R"j("Recettes";"42~000,5 FCFA")j"), nb(R"j("Dépenses";"51~500 FCFA")j"),
        nb(R"j("Solde";"'-9~499,5 FCFA")j")}},
      {"CSV · Maraîchers", "maraichers-maraichage.csv",
       {R"j("Code";"Nom";"Téléphone";"Région";"Commune";"Village";"Légume principal";"Statut")j",
        R"j("MAR-0002";"Awa Diallo";"'+227 90 12 34 56";"Tillabéri";"Kollo";"Koné";"Tomate";"Actif")j",
        R"j("MAR-0001";"Issa Moussa ""Le Grand""";"96 00 00 00";"Niamey";"";"";"Oignon";"Inactif")j"}},
      {"CSV · Exploitations maraîchères", "exploitations-maraichage.csv",
       {R"j("Code";"Exploitation";"Maraîcher";"Type / système";"Source d'eau";"Localisation";"Surface (ha)";"Orientation";"Parcelles")j",
        R"j("EXP-0002";"Jardin de Kollo";"Awa Diallo";"Familiale · Planches";"Puits";"Kollo";"1.5";"Marché";"2")j",
        R"j("EXP-0001";"Ferme du fleuve";"Non rattaché";"Individuelle · ";"Fleuve";"Niamey";"0.25";"Autoconsommation";"0")j"}},
      {"CSV · Parcelles & planches", "parcelles-maraichage.csv",
       {R"j("Code";"Parcelle";"Type";"Exploitation";"Surface (m²)";"Planches";"Irrigation";"Surface libre (m²)";"État")j",
        R"j("PAR-0001";"Planches A";"Planche";"Jardin de Kollo";"100";"4";"Goutte-à-goutte";"40";"En culture")j",
        R"j("PAR-0002";"Bas-fond";"Plein champ";"Non rattaché";"250";"";"";"50";"En culture")j",
        R"j("PAR-0003";"Verger";"Verger";"Jardin de Kollo";"500";"0";"Manuelle";"500";"Hors service")j"}},
      {"CSV · Cultures", "cultures-maraichage.csv",
       {R"j("Code";"Culture";"Espèce / variété";"Parcelle";"Mise en place";"Surface (m²)";"Plants mis en place";"Plants vivants";"Reprise";"Récolté";"Rendement";"Statut")j",
        R"j("CUL-0002";"Tomate saison sèche";"Tomate · Mongal";"Planches A";"2026-01-15";"60";"1000";"850";"85 %";"120 kg";"2 kg/m²";"En cours")j",
        R"j("CUL-0001";"Oignon violet";"Oignon";"Bas-fond";"2026-02-01";"200";"0";"0";"";"500 kg";"2,5 kg/m²";"En cours")j",
        R"j("CUL-0003";"Tomate hivernage";"Tomate";"—";"2025-08-01";"40";"300";"300";"100 %";"0 kg";"0 kg/m²";"Terminée")j"}},
      {"CSV · Protection des cultures", "protection-maraichage.csv",
       {R"j("Code";"Date";"Type";"Culture";"Plants perdus";"Cause / motif";"Produit";"DAR (j)";"Coût")j",
        R"j("PRO-0002";"2026-02-10";"Traitement";"CUL-0002";"150";"Chenilles";"Neem";"3";"2500")j",
        R"j("PRO-0001";"2025-12-20";"Perte";"—";"40";"Vent";"";"";"")j",
        R"j("PRO-0003";"2026-03-01";"Traitement";"CUL-0001";"10";"Thrips";"Spinosad";"7";"4000")j"}},
      {"CSV · Semences", "semences-maraichage.csv",
       {R"j("Code";"Espèce";"Variété";"Fournisseur";"N° de lot";"Quantité";"Péremption";"Germination";"Statut")j",
        R"j("SEM-0001";"Tomate";"Mongal";"Agri Niger";"L-77";"250 g";"2027-01-31";"92 %";"Disponible")j",
        R"j("SEM-0002";"Oignon";"Violet de Galmi";"";"";"1.5 kg";"2026-06-30";"";"Épuisé")j"}},
      {"CSV · Pépinière", "pepiniere-maraichage.csv",
       {R"j("Code";"Espèce / variété";"Contenant";"Semis";"Graines";"Plants levés";"Plants repiqués";"Statut";"Culture créée")j",
        R"j("PEP-0001";"Piment";"Plaque 104";"2026-02-01";"200";"180";"150";"Repiqué";"CUL-0002")j",
        R"j("PEP-0002";"Chou · KK Cross";"Godets";"2026-02-20";"100";"90";"0";"En cours";"")j",
        R"j("PEP-0003";"Laitue";"Planche";"2026-01-05";"300";"250";"200";"Repiqué";"—")j"}},
      {"CSV · Suivi des cultures", "suivi-maraichage.csv",
       {R"j("Code";"Culture";"Date";"Stade";"Vigueur";"Rendement estimé (kg/m²)")j",
        R"j("SUI-0001";"CUL-0002";"2026-03-05";"Floraison";"4/5";"")j",
        R"j("SUI-0002";"—";"2026-03-06";"Levée / reprise";"3/5";"1,25")j"}},
      {"CSV · Irrigation", "irrigation-maraichage.csv",
       {R"j("Code";"Parcelle";"Date";"Volume (L)";"Durée (min)";"Mode")j",
        R"j("IRR-0001";"Planches A";"2026-03-09 07:30";"1200";"45";"Goutte-à-goutte")j",
        R"j("IRR-0002";"—";"2026-03-08 18:00";"800";"30";"Arrosoir")j"}},
      {"CSV · Récoltes", "recoltes-maraichage.csv",
       {R"j("Code";"Légume";"Type";"Qualité";"Culture";"Exploitation";"Date";"Quantité";"Prix unitaire")j",
        R"j("REC-0003";"Tomate";"Récolte";"Premier choix";"CUL-0002";"Jardin de Kollo";"2026-03-02";"120 kg";"350 FCFA")j",
        nb(R"j("REC-0002";"Oignon";"Récolte";"Standard";"CUL-0001";"Non rattaché";"2026-02-15";"0.5 tonnes";"200~000 FCFA")j"),
        R"j("REC-0001";"Tomate";"Récolte";"Standard";"—";"Ferme du fleuve";"2025-11-30";"30 kg";"300 FCFA")j",
        nb(R"j("REC-0004";"Laitue";"Hors culture";"Standard";"—";"Non rattaché";"2026-03-08";"12 caisses";"1~500 FCFA")j")}},
      {"CSV · Stocks", "stocks-maraichage.csv",
       {R"j("Code";"Produit";"Catégorie";"Quantité";"Unité";"Emplacement";"Seuil")j",
        R"j("STK-0002";"Tomate";"Production";"5";"kg";"Magasin principal";"10")j",
        R"j("STK-0001";"Tomate";"Production";"50";"kg";"Chambre froide";"0")j",
        R"j("STK-0003";"NPK 15-15-15";"Engrais";"2";"sacs";"Magasin principal";"2")j",
        R"j("STK-0004";"";"Fournitures";"0";"unités";"";"0")j"}},
      {"CSV · Ventes", "ventes-maraichage.csv",
       {R"j("Facture";"Date";"Client";"Objet";"Quantité";"Total TTC (FCFA)";"Encaissé (FCFA)")j",
        R"j("VTE-0002";"2026-03-03";"Marché de Kollo";"Tomate";"100 kg";"35000";"35000")j",
        R"j("VTE-0001";"2026-02-20";"Hôtel Gaweye";"Oignon";"2 sacs";"10000";"0")j"}},
      {"CSV · Achats", "achats-maraichage.csv",
       {R"j("Code";"Date";"Fournisseur";"Nature";"Objet";"Montant (FCFA)";"Écriture")j",
        R"j("ACH-0001";"2026-03-04";"Agri Niger";"Intrants";"Engrais NPK";"45000";"FIN-0003")j"}},
      {"CSV · Finances", "finances-maraichage.csv",
       {R"j("Code";"Date";"Type";"Libellé";"Catégorie";"Montant";"Paiement")j",
        nb(R"j("FIN-0003";"2026-03-04";"Dépense";"Achat ACH-0001";"Intrants";"45~000 FCFA";"Espèces")j"),
        nb(R"j("FIN-0002";"2026-03-03";"Recette";"Vente VTE-0002";"Ventes";"42~000,5 FCFA";"Mobile Money")j"),
        nb(R"j("FIN-0001";"2026-02-28";"Dépense";"'=HYPERLINK(""x"")";"Main-d’œuvre";"6~500 FCFA";"Espèces")j")}},
  };
  for (const auto& c : cases) {
    exportReport(c.button);
    // Each export must give exactly this one message. The file name in it is the fixed name of the
    // report, without the suffix that desktop files carry.
    EXPECT_EQ(messages(), std::vector<std::string>{"CSV enregistré : Téléchargements du navigateur / " + c.file})
        << c.button;
    // Kept in a variable because the call decodes the file anew each time and reports its own
    // failures.
    const Download d = download();
    EXPECT_EQ(d.name, c.file);
    EXPECT_EQ(d.mime, "text/csv;charset=utf-8");
    // csvLines would show a trailing line break only as an extra empty line; this check names the
    // cause.
    EXPECT_FALSE(d.bytes.ends_with("\r\n"));
    EXPECT_EQ(csvLines(d.bytes), c.lines) << c.button;
  }
  // After the last export the page title is still on screen, so a download does not lead the user
  // away.
  EXPECT_TRUE(hasLine(app.text(), "RAPPORTS")) << "the page stays";
}

// Runs without load(), so the registers hold nothing. The CSV is then the heading line alone, with
// its byte order mark and no line break; the PDF is still made, with a notice in the table and
// totals of zero instead of an error.
TEST_F(Reports, EmptyRegistersGiveHeadingsOnlyAndAucuneDonnee) {
  exportReport("CSV · Récoltes");
  EXPECT_EQ(download().bytes,
            "\xEF\xBB\xBF\"Code\";\"Légume\";\"Type\";\"Qualité\";\"Culture\";\"Exploitation\";\"Date\";\"Quantité\";"
            "\"Prix unitaire\"");
  exportReport("PDF · Récoltes");
  EXPECT_EQ(messages(), std::vector<std::string>{"PDF enregistré : Téléchargements du navigateur / recoltes-maraichage.pdf"});
  const Download d = download();
  EXPECT_EQ(d.name, "recoltes-maraichage.pdf");
  EXPECT_EQ(d.mime, "application/pdf");
  // The PDF tools read a file, not memory, so the downloaded bytes are put in the test's temporary
  // folder first.
  const std::string path = dir.path() + "/r.pdf";
  testing::writeBytes(path, d.bytes);
  const auto pages = testing::pdfPages(path);
  // Fatal, because the lines below index pages[0]. The page list comes from the form feeds in the
  // tool's output; if the tool fails and prints only an error, there is none and the list is
  // empty.
  ASSERT_EQ(pages.size(), 1u);
  // In the first of nine columns the words go on two lines.
  EXPECT_NE(pages[0].find("Aucune donnée"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("enregistrée"), std::string::npos);
  EXPECT_NE(pages[0].find("Quantités : 0"), std::string::npos);
  EXPECT_NE(pages[0].find("Valeur estimée : 0 FCFA"), std::string::npos);
}

// Amounts computed from prices are whole FCFA, halves up, as the harvests page shows them.
TEST_F(Reports, AHarvestValueIsWholeFrancsInTheGeneralAndHarvestReports) {
  // The figures are chosen to land on a half: 2.5 × 101 = 252.5 becomes 253, and with 3 × 100 the
  // total is 553. Rounding halves to the even number would give 552. Rounding each harvest or only
  // the sum both give 553 here, so the test does not tell these two apart.
  ASSERT_TRUE(app.store().writeValue(
      keys::production, *Json::parse(R"j([{"id":"h1","code":"REC-0001","produit":"Tomate","dateProduction":"2026-03-01",
        "quantite":2.5,"unite":"kg","prixUnitaire":101},{"id":"h2","code":"REC-0002","produit":"Oignon",
        "dateProduction":"2026-03-02","quantite":3,"unite":"kg","prixUnitaire":100}])j")));
  app.restart();
  exportReport("CSV · Rapport général");
  // Taken before the PDF export, whose reply replaces this one.
  const auto lines = csvLines(download().bytes);
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"j("Valeur estimée des récoltes";"553 FCFA")j"), lines.end());
  exportReport("PDF · Récoltes");
  const std::string path = dir.path() + "/r.pdf";
  testing::writeBytes(path, download().bytes);
  const auto pages = testing::pdfPages(path);
  ASSERT_FALSE(pages.empty());
  EXPECT_NE(pages.back().find("Valeur estimée : 553 FCFA"), std::string::npos) << pages.back();
}

// The fields of a CSV line of quoted fields.
std::vector<std::string> csvFields(const std::string& line) {
  // Expects every field to be quoted and parted by one character, as the exports write them. For
  // "a""b";"c" the first pass reads a"b and stops on the closing quote at index 5; adding 2 lands
  // on the next opening quote at 7. After the last field the index passes the end of the line,
  // which stops the outer loop. An empty line gives no fields.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    std::string f;
    ++i;  // opening quote
    for (; i < line.size(); ++i) {
      // The doubled quote has to be tested before the closing one, or a quote within the text
      // would end the field early. The increment inside the index skips the second quote of the
      // pair.
      if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') f += line[++i];
      else if (line[i] == '"') break;
      else f += line[i];
    }
    out.push_back(f);
    i += 2;  // closing quote and ';'
  }
  return out;
}

// A report for a period holds the rows of the whole report whose date lies in it,
// and names the period first; undated reports stay whole and say nothing of it.
TEST_F(Reports, AReportForAPeriodHoldsTheRowsOfThatPeriodAndNamesIt) {
  // Takes the unfiltered exports first, then repeats them for each kind of period and compares.
  // Since expected rows are copied from the whole report, the test also demands that filtering
  // leaves the order and the cells of a row unchanged.
  load();
  const struct {
    std::string button;
    // Counted from 0 in the headings: in the harvest report "Code" is 0 and "Date" is 6. A new
    // column in front of the date means changing the number here.
    std::size_t dateColumn;  // npos: an undated report
  } reports[] = {{"CSV · Récoltes", 6},   {"CSV · Protection des cultures", 1}, {"CSV · Ventes", 1},
                 {"CSV · Achats", 1},     {"CSV · Finances", 1},                {"CSV · Irrigation", 2},
                 {"CSV · Suivi des cultures", 2}, {"CSV · Pépinière", 3},      {"CSV · Cultures", 4},
                 {"CSV · Maraîchers", std::string::npos}, {"CSV · Stocks", std::string::npos}};
  // Runs parallel to reports: whole[i] holds the lines of reports[i], headings at index 0. It must
  // be filled before a period is chosen.
  std::vector<std::vector<std::string>> whole;
  for (const auto& r : reports) {
    exportReport(r.button);
    whole.push_back(csvLines(download().bytes));
  }
  // The steps that choose the period on the page, the first and last day it should cover, and the
  // wording used both on the page and in the file. The days are written year first so that they
  // can be compared as strings.
  const struct {
    std::vector<std::string> steps;
    std::string from, to, label;
  } periods[] = {
      {{R"j({"select":{"Période":"Mois"}})j", R"j({"select":{"Mois":"Février"}})j"}, "2026-02-01", "2026-02-28",
       "février 2026"},
      {{R"j({"select":{"Période":"Saison"}})j", R"j({"select":{"Saison":"Hivernage 2025"}})j"}, "2025-06-01",
       "2025-10-31", "hivernage 2025 (juin – octobre 2025)"},
      {{R"j({"select":{"Période":"Saison"}})j", R"j({"select":{"Saison":"Saison sèche 2025-2026"}})j"}, "2025-11-01",
       "2026-05-31", "saison sèche 2025-2026 (novembre 2025 – mai 2026)"},
      {{R"j({"select":{"Période":"Année"}})j", R"j({"select":{"Année":"2025"}})j"}, "2025-01-01", "2025-12-31",
       "année 2025"},
      // Both ends belong to the period.
      {{R"j({"select":{"Période":"Entre deux dates"}})j", R"j({"fill":{"Du":"2026-02-28","Au":"2026-03-03"}})j"},
       "2026-02-28", "2026-03-03", "du 28/02/2026 au 03/03/2026"},
  };
  // Each round opens the page again and sets its own period, so the kinds of period follow one
  // another in the same running app.
  for (const auto& p : periods) {
    app.run({R"j({"open":"Rapports"})j"});
    app.run(p.steps);
    EXPECT_TRUE(hasLine(app.text(), "Récoltes, interventions, ventes, achats, opérations et autres enregistrements "
                                    "datés : " + p.label + ". Les registres sans date (maraîchers, parcelles, stocks…) "
                                    "restent complets."))
        << app.text();
    for (std::size_t i = 0; i < std::size(reports); ++i) {
      // exportHere and not exportReport: the click must act on the page with the period just
      // chosen, without opening it anew.
      exportHere(reports[i].button);
      const auto lines = csvLines(download().bytes);
      if (reports[i].dateColumn == std::string::npos) {
        // Equality with the whole export also proves that no period line was put on top.
        EXPECT_EQ(lines, whole[i]) << reports[i].button;
        continue;
      }
      // The period line stands before the headings, and both are there even if no row falls in the
      // period.
      std::vector<std::string> expected{"\"Période : " + p.label + "\"", whole[i][0]};
      for (std::size_t l = 1; l < whole[i].size(); ++l) {
        // An irrigation cell also holds the hour. Compared in full, "2026-03-08 18:00" would sort
        // after "2026-03-08", and a row on the last day of a period would be lost; the first ten
        // characters are the day alone. at() throws if the column number is beyond the row.
        const std::string date = csvFields(whole[i][l]).at(reports[i].dateColumn).substr(0, 10);
        // Both bounds are included. In the period between two dates, the operations FIN-0001 and
        // FIN-0002 lie exactly on the first and last day and are kept; FIN-0003, a day later, is
        // not.
        if (date >= p.from && date <= p.to) expected.push_back(whole[i][l]);
      }
      EXPECT_EQ(lines, expected) << reports[i].button << " · " << p.label;
    }
  }

  // The general report sums the period's harvests, losses and operations.
  app.run({R"j({"select":{"Période":"Mois"}})j", R"j({"select":{"Mois":"Février"}})j"});
  // For February the harvest is one lot of 0.5 t, so 500 kg and 0.5 × 200 000 = 100 000 FCFA. The
  // only operation is an expense of 6 500, hence receipts of 0. Crops under way stay at 2: that
  // line tells the present state and is not cut to the period. The harvest and loss labels change
  // from the year to "sur la période".
  exportHere("CSV · Rapport général");
  const auto general = csvLines(download().bytes);
  // nb returns a std::string, so the plain literals are wrapped as well: a braced list in a
  // range-for needs one type throughout.
  for (const std::string line : {std::string(R"j("Période : février 2026")j"),
                                 std::string(R"j("Légumes récoltés sur la période";"500 kg")j"),
                                 std::string(R"j("Plants perdus sur la période";"150")j"),
                                 std::string(R"j("Interventions de protection";"1")j"),
                                 nb(R"j("Valeur estimée des récoltes";"100~000 FCFA")j"),
                                 std::string(R"j("Recettes";"0 FCFA")j"), nb(R"j("Dépenses";"6~500 FCFA")j"),
                                 std::string(R"j("Cultures en cours";"2")j")})
    EXPECT_NE(std::find(general.begin(), general.end(), line), general.end()) << line;

  // The PDF's head names it too.
  exportHere("PDF · Récoltes");
  const std::string path = dir.path() + "/periode.pdf";
  testing::writeBytes(path, download().bytes);
  const auto pages = testing::pdfPages(path);
  ASSERT_FALSE(pages.empty());
  EXPECT_NE(pages[0].find("Période : février 2026"), std::string::npos) << pages[0];
  // REC-0002 is the February harvest; REC-0003 is of March and must be absent, which shows that
  // the PDF filters its rows and does not merely print the period.
  EXPECT_NE(pages[0].find("REC-0002"), std::string::npos);
  EXPECT_EQ(pages[0].find("REC-0003"), std::string::npos);

  // Back to the whole history: the reports as they always were.
  app.run({R"j({"select":{"Période":"Toute la période"}})j"});
  exportHere("CSV · Récoltes");
  // whole[0] is the harvest report, first in the table above. Exact equality shows that the period
  // line is gone too.
  EXPECT_EQ(csvLines(download().bytes), whole[0]);
}

// The same helpers with the app on its desktop host, where an export is a file on disk. The
// variables are set while the members are built, thus after the base class has made app and before
// SetUp changes the host. They are restored before app and its folder are destroyed, as derived
// members go first.
class ReportsOnTheDesktop : public Reports {
 protected:
  // Only a path at this point; nothing creates the folder. Tests that expect a file must make
  // home/Downloads themselves. It has to come before the variables below, which are built from it.
  std::string home = dir.path() + "/home";
  ScopedEnv homeVar{"HOME", home};
  // Set as well as HOME, because by the XDG convention this variable takes precedence over
  // ~/.config; a value from the developer's session would otherwise still apply.
  ScopedEnv config{"XDG_CONFIG_HOME", home + "/.config"};
  // "true" is the Unix command that does nothing and reports success.
  ScopedEnv opener{"NORVEL_OPENER", "true"};

  void SetUp() override { app.useDesktopHost(); }
  // A missing folder gives an empty list, where directory_iterator would throw. The order of the
  // entries is not specified, so once there are several files the tests pick them by name or
  // extension and not by position.
  std::vector<fs::path> downloads() const {
    std::vector<fs::path> out;
    if (fs::exists(home + "/Downloads"))
      for (const auto& e : fs::directory_iterator(home + "/Downloads")) out.push_back(e.path());
    return out;
  }
};

// Exports two PDFs and one CSV into the same folder and follows the count of files from 1 to 3, so
// each export must add a file and leave the earlier ones alone. The user is told the full path,
// with "et ouvert" for the PDF only.
TEST_F(ReportsOnTheDesktop, PdfAndCsvSavedInDownloadsAndOpened) {
  load();
  fs::create_directories(home + "/Downloads");
  exportReport("Exporter le rapport général");
  auto files = downloads();
  ASSERT_EQ(files.size(), 1u);
  const std::string pdf = files[0].string();
  EXPECT_EQ(messages(), std::vector<std::string>{"PDF enregistré et ouvert : " + pdf});
  // Only the start of the name is fixed: on the desktop a dash and a further part follow the
  // report's name.
  EXPECT_TRUE(files[0].filename().string().starts_with("rapport-general-maraichage-"));
  EXPECT_TRUE(testing::qpdfCheck(pdf));
  EXPECT_EQ(testing::pdfInfo(pdf, "Title"), "Rapport général NORVEL Maraîchage");
  const auto pages = testing::pdfPages(pdf);
  ASSERT_EQ(pages.size(), 1u);
  // The table as the CSV has it, French spaces made plain, "œ" spelt out.
  for (const char* t : {"Coopérative de Kollo", "Structure : Coopérative de Kollo", "Indicateur", "Valeur",
                        "Répartition par légume", "Tomate : 60 m² · Oignon : 200 m²", "Légumes récoltés 2026",
                        "620 kg", "169 000 FCFA", "-9 499,5 FCFA", "10/03/2026 12:00:00"})
    EXPECT_NE(pages[0].find(t), std::string::npos) << t << "\n" << pages[0];

  exportReport("PDF · Cultures");
  files = downloads();
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) {
    // The folder also holds the general report from above; its name starts otherwise and it is
    // passed over.
    if (!f.filename().string().starts_with("cultures-maraichage-")) continue;
    const auto p = testing::pdfPages(f.string());
    ASSERT_EQ(p.size(), 1u);
    for (const char* t : {"Rapport des cultures", "Surface en culture : 260 m²", "Récolte attendue : 704 kg",
                          "Par légume : Tomate : 60 m² · Oignon : 200 m²", "CUL-0002", "Tomate ·", "Mongal",
                          "-                2025-08-01"})
      EXPECT_NE(p[0].find(t), std::string::npos) << t << "\n" << p[0];
  }

  exportReport("CSV · Maraîchers");
  files = downloads();
  ASSERT_EQ(files.size(), 3u);
  // Growers, clients and amounts: the user's alone.
  for (const auto& f : files) EXPECT_EQ(fs::status(f).permissions(), fs::perms::owner_read | fs::perms::owner_write) << f;
  for (const auto& f : files)
    if (f.extension() == ".csv") {
      // The last reply is that of the CSV export, the latest of the three, so this message can
      // only concern the .csv file.
      EXPECT_EQ(messages(), std::vector<std::string>{"CSV enregistré : " + f.string()});
      // Binary mode and a copy of the raw buffer leave the byte order mark and line ends as they
      // are on disk.
      std::ifstream in(f, std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      // The mark must be followed at once by the first heading: the desktop file has the same
      // start as the browser's.
      EXPECT_TRUE(bytes.str().starts_with("\xEF\xBB\xBF\"Code\";\"Nom\";"));
      EXPECT_NE(bytes.str().find("\"'+227 90 12 34 56\""), std::string::npos);
    }
}

// Goes through two kinds of failure, a missing folder and a row that cannot be laid out, and
// checks the text told to the user each time. It does not call load(), so the first two exports
// work on empty registers.
TEST_F(ReportsOnTheDesktop, FailuresAreToldAndNoFileIsWritten) {
  // No Downloads folder: the host's own texts (with and without accents).
  exportReport("PDF · Stocks");
  EXPECT_EQ(messages(), std::vector<std::string>{"Impossible d'exporter le PDF : Dossier Téléchargements introuvable"});
  exportReport("CSV · Stocks");
  EXPECT_EQ(messages(), std::vector<std::string>{"Impossible d'enregistrer le CSV : Dossier Telechargements introuvable"});

  // A row taller than a page holds under its band.
  fs::create_directories(home + "/Downloads");
  // One cell of 41 lines, the name and then 40 districts each after a line break. A row is not
  // split over pages, so this one cannot be placed anywhere.
  std::string village = "Koné";
  for (int i = 0; i < 40; ++i) village += "\nquartier " + std::to_string(i);
  ASSERT_TRUE(app.store().writeValue(
      keys::maraichers,
      Json::array({Json::object({{"id", "g1"}, {"code", "MAR-0001"}, {"nom", "Diallo"}, {"village", village}})})));
  app.restart();
  exportReport("PDF · Maraîchers");
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Impossible d'exporter le PDF : Error: Une ligne du rapport est trop longue pour une page PDF."});
  // The folder exists by now, so an empty list means that the failed PDF left nothing behind, not
  // even a partial file.
  EXPECT_TRUE(downloads().empty());
  // The CSV of the same register is fine.
  exportReport("CSV · Maraîchers");
  // A CSV has no page height to respect, so the same row is exported; the count of 1 is that file
  // alone.
  EXPECT_EQ(downloads().size(), 1u);
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// Uses enough rows that the PDF cannot be finished within the reply to the click, which makes the
// progress text visible. It then checks that the finished file is whole, by its page count and
// validity.
TEST_F(ReportsOnTheDesktop, ALongReportIsLaidOutInStepsWithItsProgressShown) {
  fs::create_directories(home + "/Downloads");
  Json growers = Json::array();
  for (int i = 1; i <= 2500; ++i)
    growers.push_back(Json::object({{"id", "g" + std::to_string(i)},
                                    {"code", "MAR-" + std::to_string(10000 + i)},
                                    {"prenom", "Awa"},
                                    {"nom", "Diallo " + std::to_string(i)},
                                    {"statut", "Actif"}}));
  ASSERT_TRUE(app.store().writeValue(keys::maraichers, growers));
  app.restart();
  // Sent as two steps without a wait, which is why exportReport is not used: it would return only
  // after the end, when the progress text has gone.
  const std::string screen = app.run({R"({"open":"Rapports"})", R"({"click":"PDF · Maraîchers"})"});
  EXPECT_NE(screen.find("Préparation du PDF « Maraîchers »"), std::string::npos) << screen;
  // Lets the layout run to its end; only after this step are the file and the final message there
  // to be checked.
  app.run({R"({"wait":true})"});
  EXPECT_EQ(app.text().find("Préparation du PDF"), std::string::npos);
  const auto files = downloads();
  ASSERT_EQ(files.size(), 1u);
  // One message for the whole export: the progress is shown on the page and not sent as messages.
  EXPECT_EQ(messages(), std::vector<std::string>{"PDF enregistré et ouvert : " + files[0].string()});
  // 15 rows under the summary box, then 16 a page.
  EXPECT_EQ(testing::pdfInfo(files[0].string(), "Pages"), "157");
  // With 2500 growers, 15 go on the first page and 2485 remain; at 16 a page they fill 155 pages
  // and leave 5 rows for one more, so 1 + 155 + 1 = 157. The validity check then covers a file of
  // many pages, where the earlier one had a single page.
  EXPECT_TRUE(testing::qpdfCheck(files[0].string()));
}

}  // namespace
}  // namespace norvel
