// The shape the quality, logistics and processing registers share: an inline
// form over a list of records with an id, a message line under its buttons,
// and a deletion confirmed in its row. The whole stored list is the working
// copy: elements the page does not show keep their places through every save.
#pragma once

#include <optional>
#include <string>

#include "operations/stored_list.h"
#include "view/register_page.h"

namespace norvel::operations {

struct ListTexts {
  std::string created;
  std::string edited;
  std::string writeFailed;
  std::string deleted;
  std::string deleteFailed;
  std::string editing;  // shown when "Modifier" loads a record; empty clears the line
};

class ListRegisterPage : public reg::RegisterPage {
 public:
  Json dialog() override { return Json(); }
  void handle(std::string_view verb, const Event& event) override;

 protected:
  ListRegisterPage(AppContext& app, std::string module, std::string_view key, bool (*shown)(const Json&),
                   ListTexts texts);

  virtual Json emptyForm() const = 0;
  virtual Json formOf(const Json& record) const = 0;
  virtual std::optional<std::string> check(const Json& form) const = 0;
  virtual Json record(const Json& form, std::string id) const = 0;
  // New records first rather than last.
  virtual bool newFirst() const { return false; }
  // The message line's style for a message (errors told apart by the page).
  virtual std::string_view messageStyle(std::string_view message, bool failed) const = 0;

  const Json* find(std::string_view id) const override;
  reg::DeletionTexts deletionTexts(const Json&) const override { return {}; }
  // Any change to a field clears the message (pages that ask for it).
  virtual bool typingClearsMessage() const { return false; }

  void reset() { form_.openNew(emptyForm()); }
  // The records shown, those of the chosen period (by their "date").
  std::vector<std::size_t> shownPositions() const;
  // The period choice above the register (none while it holds nothing), and
  // what its empty list says when a period hides every record.
  void addPeriodChoice(ui::Children& children) const;
  static constexpr std::string_view kNoneInPeriod = "Aucun enregistrement sur la période choisie.";
  // The message line, or nothing.
  ui::Children messageLine() const;
  // The panel of the form, titled by the layout, with the message line under its buttons.
  Json formPanel(const reg::FormLayout& layout, ui::Children before = {});
  // A row's actions: "Modifier" / "Supprimer", or the deletion question.
  Json actionsOf(std::string_view id) const { return rowActionsAsking(module_, id, deleting_); }

  StoredList list_;
  bool (*shown_)(const Json&);
  ListTexts texts_;
  std::string message_;
  bool failed_ = false;

 private:
  void edit(std::string_view id);
  void save();
  void confirmDelete(std::string_view id);
};

}  // namespace norvel::operations
