#include <gtest/gtest.h>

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
  const std::vector<std::string> texts = {"12 kg", "9 kg", "1\u202f234 kg", "—", "9 kg"};
  int reads = 0;
  auto cell = [&](std::size_t row, std::size_t) {
    ++reads;
    return texts[row];
  };
  reg::TableSorts sorts;
  const std::vector<std::size_t> listed = {0, 1, 2, 3, 4};
  EXPECT_EQ(&sorts.order("t", listed, 1, "2026-03-10", cell), &listed) << "no choice: the stored order";
  EXPECT_EQ(reads, 0);

  sorts.press("t", 0);
  EXPECT_EQ(sorts.order("t", listed, 1, "2026-03-10", cell), (std::vector<std::size_t>{1, 4, 0, 2, 3}));
  EXPECT_EQ(reads, 5);
  sorts.order("t", listed, 1, "2026-03-10", cell);
  EXPECT_EQ(reads, 5) << "a second draw sorts nothing";

  struct Change {
    std::uint64_t generation;
    const char* day;
    std::vector<std::size_t> listed;
  } changes[] = {{2, "2026-03-10", listed}, {2, "2026-03-11", listed}, {2, "2026-03-11", {0, 1, 2}}};
  for (const Change& c : changes) {
    const int before = reads;
    sorts.order("t", c.listed, c.generation, c.day, cell);
    EXPECT_EQ(reads - before, static_cast<int>(c.listed.size()));
  }

  // Descending keeps equal rows in stored order and empty cells last, from the
  // keys already read; a third press restores the stored order.
  sorts.order("t", listed, 2, "2026-03-11", cell);
  const int before = reads;
  sorts.press("t", 0);
  EXPECT_EQ(sorts.order("t", listed, 2, "2026-03-11", cell), (std::vector<std::size_t>{2, 0, 1, 4, 3}));
  EXPECT_EQ(reads, before) << "a new direction reads no cell again";
  sorts.press("t", 0);
  EXPECT_EQ(sorts.order("t", listed, 2, "2026-03-11", cell), listed);
  EXPECT_EQ(sorts.column("t"), -1);
}

class TableSortScenario : public ::testing::Test {
 protected:
  testing::TempDir dir;
  Scenario app{dir.path()};

  // The first column (the code) of the rows sent, in order.
  std::vector<std::string> codes() {
    const Json* table = testing::findComponent(app.lastReply()["screen"], "t", "table");
    std::vector<std::string> out;
    if (!table) return out;
    for (const Json& r : (*table)["rows"].items()) out.push_back(reg::cellText(r["cells"][0]));
    return out;
  }
  void sortBy(int column) {
    app.run({R"({"action":"production.sort","args":{"label":"Liste des récoltes","column":)" +
             std::to_string(column) + "}}"});
  }
};

// Dates by day, quantities by value, names with accents aside: what a sort of
// the shown texts would get wrong.
TEST_F(TableSortScenario, HarvestsSortByDateQuantityAndNameThenBackToTheStoredOrder) {
  ASSERT_TRUE(app.store().writeValue(
      keys::production,
      *Json::parse(R"([{"id":"a","code":"REC-A","produit":"Tomate","dateProduction":"2026-01-02","quantite":12,"unite":"kg"},)"
                   R"({"id":"b","code":"REC-B","produit":"Échalote","dateProduction":"2025-06-15","quantite":1234,"unite":"kg"},)"
                   R"({"id":"c","code":"REC-C","produit":"oignon","dateProduction":"2026-03-01","quantite":9,"unite":"kg"}])")));
  app.restart();
  app.run({R"({"open":"Récoltes"})"});
  const std::vector<std::string> stored = {"REC-A", "REC-B", "REC-C"};
  ASSERT_EQ(codes(), stored);
  struct Case {
    int column;
    std::vector<std::string> ascending;
  } cases[] = {{4, {"REC-B", "REC-A", "REC-C"}}, {5, {"REC-C", "REC-A", "REC-B"}}, {1, {"REC-B", "REC-C", "REC-A"}}};
  const char* titles[] = {"Code", "Légume", "Maraîcher", "Exploitation / culture", "Date", "Quantité"};
  for (const Case& c : cases) {
    sortBy(c.column);
    EXPECT_EQ(codes(), c.ascending) << titles[c.column];
    EXPECT_NE(app.text().find(std::string(titles[c.column]) + " ▲"), std::string::npos);
    sortBy(c.column);
    EXPECT_EQ(codes(), std::vector<std::string>(c.ascending.rbegin(), c.ascending.rend())) << titles[c.column];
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
  EXPECT_EQ(rows.front(), "REC-1299");
  EXPECT_EQ(rows.back(), "REC-" + std::to_string(1299 - TableWindow::kRows + 1));
}

}  // namespace
}  // namespace norvel
