/*
 * Draws one owner's records as a windowed table in a dialog, and handles closing and scrolling
 * itself. Rows are pointers to records kept by the page, so refresh must follow any change to them
 * before the next render. The removal verbs make handle return false and are left to the caller.
 */
#include "view/history_dialog.h"

#include "core/dates.h"

namespace norvel::reg {

void HistoryDialog::open(std::string owner, std::vector<const Json*> rows) {
  owner_ = std::move(owner);
  rows_ = std::move(rows);
  // Otherwise the scroll position of the previous history would carry over to the new rows.
  window_.reset();
}

bool HistoryDialog::handle(std::string_view verb, const Event& e) {
  if (verb == "closeHistory") close();
  else if (verb == "historyWindow") window_.scrollTo(e);
  else return false;
  return true;
}

void HistoryDialog::askRemoval(AppContext& app, std::string_view what, const Json& record) const {
  app.confirm("Supprimer " + std::string(what) + " " + std::string(record.str("code")) + " du " +
                  dates::displayDate(record.str("date")) + " ?",
              action("removeAnswer"), Json::object({{"id", record.str("id")}}));
}

Json HistoryDialog::render(Look look, const std::function<ui::Children(const Json&)>& cellsOf) const {
  const std::size_t total = rows_.size();
  ui::Children rows;
  // Builds only the rows inside the window; the table also gets the window's start and the total.
  for (std::size_t i = window_.begin(total), end = window_.end(total); i < end; ++i) {
    const Json& r = *rows_[i];
    ui::Children cells = cellsOf(r);
    cells.push_back(ui::button("Supprimer", action("remove"), Json::object({{"id", r.str("id")}}), {.style = "link"}));
    rows.push_back(ui::tableRow(r.str("id"), std::move(cells)));
  }
  look.columns.push_back({"Actions"});
  const std::string close = action("closeHistory");
  ui::Children children = std::move(look.above);
  children.push_back(ui::table(look.tableId, look.tableLabel, look.columns, std::move(rows), window_.begin(total), total,
                               action("historyWindow")));
  return ui::dialog(look.caption, look.title, std::move(children),
                    {ui::button("Fermer", close, Json(), {.style = "secondary"})}, close, "l", "Historique");
}

}  // namespace norvel::reg
