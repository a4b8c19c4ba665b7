// The history of one plot or crop cycle in a dialog: a chart above a
// windowed table whose rows each end with "Supprimer". The page keeps the
// records; this keeps whose history is open, its rows and the table window.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "view/app_context.h"
#include "view/event.h"
#include "view/table_window.h"
#include "view/ui.h"

namespace norvel::reg {

class HistoryDialog {
 public:
  // module names the events: "<module>.closeHistory", "<module>.historyWindow",
  // "<module>.remove" and "<module>.removeAnswer".
  explicit HistoryDialog(std::string module) : module_(std::move(module)) {}

  void open(std::string owner, std::vector<const Json*> rows);
  void close() { owner_.clear(); }
  bool isOpen() const { return !owner_.empty(); }
  const std::string& owner() const { return owner_; }
  const std::vector<const Json*>& rows() const { return rows_; }
  // The rows again after the records changed (the window stays where it is).
  void refresh(std::vector<const Json*> rows) { rows_ = std::move(rows); }

  // "closeHistory" and "historyWindow"; true when handled.
  bool handle(std::string_view verb, const Event& e);

  // "Supprimer {what} {code} du {date} ?", answered with "<module>.removeAnswer".
  void askRemoval(AppContext& app, std::string_view what, const Json& record) const;

  struct Look {
    std::string caption, title;
    ui::Children above;  // the chart and its heading
    std::string tableId, tableLabel;
    std::vector<ui::Column> columns;  // "Actions" is added
  };
  // cellsOf gives a row's cells, the "Supprimer" button excepted.
  Json render(Look look, const std::function<ui::Children(const Json&)>& cellsOf) const;

 private:
  std::string action(std::string_view verb) const { return module_ + "." + std::string(verb); }

  std::string module_;
  std::string owner_;
  std::vector<const Json*> rows_;
  TableWindow window_;
};

}  // namespace norvel::reg
