/*
 * Checks table sorting, first on reg::TableSorts alone with a cell reader that counts its calls,
 * then on pages driven through a scenario. One press on a heading sorts ascending, a second
 * descending, and a third returns to the stored order. The page tests write records to the store,
 * restart, press headings through sort actions and compare the rows sent. Fixtures are chosen so
 * that sorting by value differs from sorting by raw text in several columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/store_keys.h"
#include "support/scenario.h"
#include "support/temp_dir.h"
#include "view/register_page.h"

namespace norvel {
namespace {

using testing::Scenario;

// The kept order is made again only when the choice, the store, the day or
// the listed rows change: a draw in between reads no cell.
TEST(TableSorts, SortsOnlyWhenItsInputsChange) {
  // The samples hold a tie (rows 1 and 4), a number grouped with a narrow no-break space, and a
  // dash that counts as empty.
  const std::vector<std::string> texts = {"12 kg", "9 kg", "1\u202f234 kg", "—", "9 kg"};
  int reads = 0;
  // Each call is counted, which makes a needless sort visible even when its result is right.
  auto cell = [&](std::size_t row, std::size_t) {
    ++reads;
    return texts[row];
  };
  reg::TableSorts sorts;
  const std::vector<std::size_t> listed = {0, 1, 2, 3, 4};
  // Addresses are compared: with no column chosen, order() hands back the caller's own vector, not
  // a copy.
  EXPECT_EQ(&sorts.order("t", listed, 1, "2026-03-10", cell), &listed) << "no choice: the stored order";
  EXPECT_EQ(reads, 0);

  // By value the order is 9, 9, 12, 1234, then the dash. As plain text, "12 kg" would come before
  // "9 kg". The tied rows 1 and 4 keep their stored order.
  sorts.press("t", 0);
  EXPECT_EQ(sorts.order("t", listed, 1, "2026-03-10", cell), (std::vector<std::size_t>{1, 4, 0, 2, 3}));
  EXPECT_EQ(reads, 5);
  sorts.order("t", listed, 1, "2026-03-10", cell);
  EXPECT_EQ(reads, 5) << "a second draw sorts nothing";

  // Each entry differs from the state before it in one input: the generation goes from 1 to 2,
  // then the day moves on, then the listed rows shrink to three.
  struct Change {
    std::uint64_t generation;
    const char* day;
    std::vector<std::size_t> listed;
  } changes[] = {{2, "2026-03-10", listed}, {2, "2026-03-11", listed}, {2, "2026-03-11", {0, 1, 2}}};
  for (const Change& c : changes) {
    const int before = reads;
    sorts.order("t", c.listed, c.generation, c.day, cell);
    // One read for each listed row, so 5, 5 and 3: the keys are read once, not at each comparison.
    EXPECT_EQ(reads - before, static_cast<int>(c.listed.size()));
  }

  // Descending keeps equal rows in stored order and empty cells last, from the
  // keys already read; a third press restores the stored order.
  sorts.order("t", listed, 2, "2026-03-11", cell);
  // The order() call just above brought back the keys of all five rows, as the last change had
  // left three. From here on the count must not move.
  const int before = reads;
  sorts.press("t", 0);
  // Not the ascending order reversed, which would be 3, 2, 0, 4, 1: the dash stays last and the
  // tied rows 1 and 4 stay in stored order.
  EXPECT_EQ(sorts.order("t", listed, 2, "2026-03-11", cell), (std::vector<std::size_t>{2, 0, 1, 4, 3}));
  EXPECT_EQ(reads, before) << "a new direction reads no cell again";
  sorts.press("t", 0);
  EXPECT_EQ(sorts.order("t", listed, 2, "2026-03-11", cell), listed);
  // -1 means that no column is chosen.
  EXPECT_EQ(sorts.column("t"), -1);
}

class TableSortScenario : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  // The first column (the code) of the rows sent, in order.
  std::vector<std::string> codes() {
    // The order is kept as sent, since order is what these tests check. Without a table the list
    // is empty.
    const Json* table = testing::findComponent(app.lastReply()["screen"], "t", "table");
    std::vector<std::string> out;
    if (!table) return out;
    for (const Json& r : (*table)["rows"].items()) out.push_back(reg::cellText(r["cells"][0]));
    return out;
  }
  // Stands for one press on a heading, so calling it again with the same column moves on to the
  // next state. The label names the table the press is meant for.
  void sortBy(int column) {
    app.run({R"({"action":"production.sort","args":{"label":"Liste des récoltes","column":)" +
             std::to_string(column) + "}}"});
  }
};

// Dates by day, quantities by value, names with accents aside: what a sort of
// the shown texts would get wrong.
TEST_F(TableSortScenario, HarvestsSortByDateQuantityAndNameThenBackToTheStoredOrder) {
  // By bytes the names would sort as Tomate, oignon, Échalote, because capitals come before small
  // letters and accented letters after both. The quantities 12, 1234 and 9 would also go wrong if
  // compared as text.
  ASSERT_TRUE(app.store().writeValue(
      keys::production,
      *Json::parse(R"([{"id":"a","code":"REC-A","produit":"Tomate","dateProduction":"2026-01-02","quantite":12,"unite":"kg"},)"
                   R"({"id":"b","code":"REC-B","produit":"Échalote","dateProduction":"2025-06-15","quantite":1234,"unite":"kg"},)"
                   R"({"id":"c","code":"REC-C","produit":"oignon","dateProduction":"2026-03-01","quantite":9,"unite":"kg"}])")));
  app.restart();
  app.run({R"({"open":"Récoltes"})"});
  const std::vector<std::string> stored = {"REC-A", "REC-B", "REC-C"};
  ASSERT_EQ(codes(), stored);
  // Column 4 is the date, 5 the quantity and 1 the name. For quantities, 9, 12 and 1234 give
  // REC-C, REC-A, REC-B.
  struct Case {
    int column;
    std::vector<std::string> ascending;
  } cases[] = {{4, {"REC-B", "REC-A", "REC-C"}}, {5, {"REC-C", "REC-A", "REC-B"}}, {1, {"REC-B", "REC-C", "REC-A"}}};
  // Indexed by column number, so the list must follow the table's columns even where a title is
  // not used.
  const char* titles[] = {"Code", "Légume", "Maraîcher", "Exploitation / culture", "Date", "Quantité"};
  for (const Case& c : cases) {
    sortBy(c.column);
    EXPECT_EQ(codes(), c.ascending) << titles[c.column];
    // The arrow shows that the heading itself announces the direction, not just that the rows
    // moved.
    EXPECT_NE(app.text().find(std::string(titles[c.column]) + " ▲"), std::string::npos);
    sortBy(c.column);
    // A plain reversal is right here because no two records share a key and none is empty; a tie
    // would keep its stored order instead.
    EXPECT_EQ(codes(), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend())) << titles[c.column];
    // This press also leaves the table unsorted, so the next case starts from its first state.
    sortBy(c.column);
    EXPECT_EQ(codes(), stored) << "the third press restores the stored order";
  }
  // The actions' column is not offered for sorting.
  const Json* table = testing::findComponent(app.lastReply()["screen"], "t", "table");
  ASSERT_NE(table, nullptr);
  const Json& columns = (*table)["columns"];
  EXPECT_TRUE(columns[0]["sortable"].asBool());
  EXPECT_FALSE(columns[columns.size() - 1]["sortable"].asBool());
}

// A sorted register of more rows than the window still sends only the window,
// the first rows of the chosen order.
TEST_F(TableSortScenario, ASortedRegisterSendsOnlyTheRowsInView) {
  // Quantities fall from 300 to 1 while codes rise from REC-1000 to REC-1299, so the ascending
  // order is the stored order reversed.
  std::string list = "[";
  for (int i = 0; i < 300; ++i)
    list += std::string(i ? "," : "") + R"({"id":"h)" + std::to_string(i) + R"(","code":"REC-)" +
            std::to_string(1000 + i) + R"(","produit":"Tomate","dateProduction":"2026-01-01","quantite":)" +
            std::to_string(300 - i) + R"(,"unite":"kg"})";
  ASSERT_TRUE(app.store().writeValue(keys::production, *Json::parse(list + "]")));
  app.restart();
  app.run({R"({"open":"Récoltes"})"});
  sortBy(5);
  const std::vector<std::string> rows = codes();
  ASSERT_EQ(rows.size(), TableWindow::kRows);
  // REC-1299 is stored last, with quantity 1. It can come first only if all 300 rows are sorted
  // before the window is cut; sorting just the first stored rows would miss it.
  EXPECT_EQ(rows.front(), "REC-1299");
  // The codes go down by one a row, so the last of kRows rows is kRows - 1 below REC-1299.
  EXPECT_EQ(rows.back(), "REC-" + std::to_string(1299 - TableWindow::kRows + 1));
}

// The tables that are not a register's own list sort from their headings as
// the registers do: ascending, descending, then the stored order again.
class PageTablesSort : public TableSortScenario {
 protected:
  // Matches on the label as well as the type, because a page can hold several tables. The search
  // is depth first, and null means no such table.
  static const Json* tableIn(const Json& node, std::string_view label) {
    if (node.isObject() && node.str("t") == "table" && node.str("label") == label) return &node;
    if (node.isObject())
      for (const auto& m : node.members())
        if (const Json* found = tableIn(m.value, label)) return found;
    if (node.isArray())
      for (const Json& v : node.items())
        if (const Json* found = tableIn(v, label)) return found;
    return nullptr;
  }
  // The pointer leads into the last reply, which the next accepted step replaces, so look the
  // table up again after each press.
  const Json* tableLabelled(std::string_view label) { return tableIn(app.lastReply()["screen"], label); }
  // The text of one column of the rows sent, in order.
  std::vector<std::string> column(std::string_view label, std::size_t c) {
    std::vector<std::string> out;
    if (const Json* t = tableLabelled(label))
      for (const Json& r : (*t)["rows"].items()) out.push_back(reg::cellText(r["cells"][c]));
    return out;
  }
  // The action's name is read from the table itself, so the press goes where the page says. A
  // failed ASSERT here ends this helper but not the test that called it.
  void press(std::string_view label, int c) {
    const Json* t = tableLabelled(label);
    ASSERT_NE(t, nullptr) << label << "\n" << app.text();
    ASSERT_TRUE((*t)["columns"][c]["sortable"].asBool()) << label << " column " << c;
    app.run({R"({"action":")" + std::string(t->str("sortAction")) + R"(","args":{"label":")" + std::string(label) +
             R"(","column":)" + std::to_string(c) + "}}"});
  }
};

TEST_F(PageTablesSort, FertilisationStockSalesAndPurchasesTables) {
  // The stored order differs from the ascending one in each column pressed below, so a press that
  // did nothing would be noticed.
  const std::pair<std::string_view, const char*> fixture[] = {
      {keys::fertilisations,
       R"([{"id":"f1","code":"FER-1","date":"2026-03-01","quantite":20,"unite":"kg","intrant":"Fumier"},
           {"id":"f2","code":"FER-2","date":"2026-01-05","quantite":1250,"unite":"kg","intrant":"Compost"},
           {"id":"f3","code":"FER-3","date":"2026-02-10","quantite":3.5,"unite":"kg","intrant":"Urée"}])"},
      {keys::mouvements,
       R"([{"id":"m1","createdAt":"2026-03-01T10:00:00.000Z","stockCode":"STK-2","produit":"Oignon","type":"Entrée","quantite":5},
           {"id":"m2","createdAt":"2026-01-01T10:00:00.000Z","stockCode":"STK-1","produit":"Tomate","type":"Sortie","quantite":2},
           {"id":"m3","createdAt":"2026-02-01T10:00:00.000Z","stockCode":"STK-3","produit":"Chou","type":"Entrée","quantite":9}])"},
      {keys::clients,
       R"([{"id":"c1","code":"CLI-1","nom":"Zeinab"},{"id":"c2","code":"CLI-2","nom":"Élodie"},
           {"id":"c3","code":"CLI-3","nom":"amadou"}])"},
      {keys::encaissements,
       R"([{"id":"e1","code":"RCU-1","venteId":"v1","financeId":"fe1","venteCode":"VTE-1","date":"2026-03-01","montant":15000,"mode":"Espèces"},
           {"id":"e2","code":"RCU-2","venteId":"v2","financeId":"fe2","venteCode":"VTE-2","date":"2026-03-02","montant":900,"mode":"Espèces"},
           {"id":"e3","code":"RCU-3","venteId":"v3","financeId":"fe3","venteCode":"VTE-3","date":"2026-03-03","montant":120000,"mode":"Espèces"}])"},
      {keys::achats,
       R"([{"id":"a1","code":"ACH-1","date":"2026-03-01","fournisseur":"Beta","montant":4500},
           {"id":"a2","code":"ACH-2","date":"2026-02-01","fournisseur":"alpha","montant":45000},
           {"id":"a3","code":"ACH-3","date":"2026-01-01","fournisseur":"Gamma","montant":450}])"},
  };
  for (const auto& [key, text] : fixture) ASSERT_TRUE(app.store().writeValue(key, *Json::parse(text))) << key;
  // The records were written directly to the store; a new session starts from them.
  app.restart();
  // column is the heading pressed and shown the column read back to identify the rows.
  // Fertilisation's column 4 holds quantities 20, 1250 and 3.5, so ascending gives FER-3, FER-1,
  // FER-2; its column 1 holds dates and gives FER-2, FER-3, FER-1. Names ignore case and accents:
  // amadou, Élodie, Zeinab.
  const struct {
    std::string module, table;
    int column;
    std::size_t shown;  // the column read back
    std::vector<std::string> stored, ascending;
  } cases[] = {
      {"Fertilisation", "Apports enregistrés", 4, 0, {"FER-1", "FER-2", "FER-3"}, {"FER-3", "FER-1", "FER-2"}},
      {"Fertilisation", "Apports enregistrés", 1, 0, {"FER-1", "FER-2", "FER-3"}, {"FER-2", "FER-3", "FER-1"}},
      {"Stocks", "Historique des mouvements", 0, 1, {"STK-2 · Oignon", "STK-1 · Tomate", "STK-3 · Chou"},
       {"STK-1 · Tomate", "STK-3 · Chou", "STK-2 · Oignon"}},
      {"Ventes & achats", "Registre des clients", 1, 1, {"Zeinab", "Élodie", "amadou"}, {"amadou", "Élodie", "Zeinab"}},
      {"Ventes & achats", "Reçus des encaissements confirmés", 3, 0, {"RCU-1", "RCU-2", "RCU-3"},
       {"RCU-2", "RCU-1", "RCU-3"}},
      {"Ventes & achats", "Achats", 5, 0, {"ACH-1", "ACH-2", "ACH-3"}, {"ACH-3", "ACH-1", "ACH-2"}},
      {"Ventes & achats", "Achats", 2, 0, {"ACH-1", "ACH-2", "ACH-3"}, {"ACH-2", "ACH-1", "ACH-3"}},
  };
  for (const auto& c : cases) {
    app.run({R"({"open":")" + c.module + "\"}"});
    // Checked before any press; several cases use the same page, so this also shows that the case
    // before left no sort behind.
    ASSERT_EQ(column(c.table, c.shown), c.stored) << c.table;
    press(c.table, c.column);
    EXPECT_EQ(column(c.table, c.shown), c.ascending) << c.table << " column " << c.column;
    EXPECT_EQ((*tableLabelled(c.table))["columns"][c.column].str("sort"), "ascending");
    press(c.table, c.column);
    // The reversal holds because no case has equal or empty keys.
    EXPECT_EQ(column(c.table, c.shown), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend()))
        << c.table << " column " << c.column;
    press(c.table, c.column);
    EXPECT_EQ(column(c.table, c.shown), c.stored) << c.table << ": the stored order again";
  }
  // A row's own buttons are not a column to sort by.
  app.run({R"({"open":"Ventes & achats"})"});
  const Json* receipts = tableLabelled("Reçus des encaissements confirmés");
  ASSERT_NE(receipts, nullptr);
  EXPECT_FALSE((*receipts)["columns"][5]["sortable"].asBool());
}

// The decision pages' tables of figures sort by value.
TEST_F(PageTablesSort, DecisionTablesSortByTheirFigures) {
  // Two growers in Tillabéri and one in Niamey give the regions different figures to sort.
  ASSERT_TRUE(app.store().writeValue(
      keys::maraichers, *Json::parse(R"([{"id":"g1","code":"MAR-1","nom":"A","region":"Tillabéri"},
        {"id":"g2","code":"MAR-2","nom":"B","region":"Tillabéri"},{"id":"g3","code":"MAR-3","nom":"C","region":"Niamey"}])")));
  ASSERT_TRUE(app.store().writeValue(
      keys::production, *Json::parse(R"([{"id":"h1","code":"REC-1","produit":"Tomate","dateProduction":"2026-01-01",
        "quantite":1,"unite":"kg"},{"id":"h2","code":"REC-2","produit":"Oignon","dateProduction":"2026-01-02","quantite":1,"unite":"kg"}])")));
  app.restart();
  // Keeps the digits alone, so a grouped "1 234" reads as 1234 and a unit is ignored; text without
  // digits gives -1. A sign or a decimal comma would be dropped too, so it suits whole, positive
  // figures.
  auto number = [](const std::string& t) {
    std::string digits;
    for (char ch : t)
      if (ch >= '0' && ch <= '9') digits += ch;
    return digits.empty() ? -1 : std::stol(digits);
  };
  const struct {
    std::string module, table;
    int column;
  } cases[] = {{"Business Intelligence", "État des sources de données", 2}, {"Tableau national", "Synthèse par région", 1}};
  for (const auto& c : cases) {
    app.run({R"({"open":")" + c.module + "\"}"});
    // Column 0 identifies the rows, to compare with the order after the third press.
    const std::vector<std::string> stored = column(c.table, 0);
    ASSERT_GT(stored.size(), 2u) << c.table << "\n" << app.text();
    press(c.table, c.column);
    std::vector<long> values;
    for (const auto& v : column(c.table, c.column)) values.push_back(number(v));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << c.table;
    // A column of equal figures would count as sorted in both directions, so the first and last
    // must differ for the checks to prove anything.
    EXPECT_LT(values.front(), values.back()) << c.table << ": the figures differ";
    press(c.table, c.column);
    values.clear();
    for (const auto& v : column(c.table, c.column)) values.push_back(number(v));
    // Read backwards, the values must rise, which means they fall down the column.
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend())) << c.table;
    press(c.table, c.column);
    EXPECT_EQ(column(c.table, 0), stored) << c.table;
  }
}

}  // namespace
}  // namespace norvel
