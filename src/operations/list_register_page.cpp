/*
 * Runs the shared cycle of a register page: a verb edits, saves or deletes, and the outcome goes
 * into message_ and failed_ for the derived page to render. The derived class supplies the form
 * and the record through emptyForm, formOf, check and record. Records are looked up by id at the
 * moment of each action, not by a remembered position. A change is built as a new list and handed
 * to write in one piece.
 */
#include "operations/list_register_page.h"

#include "core/codes.h"
#include "core/records.h"

namespace norvel::operations {

ListRegisterPage::ListRegisterPage(AppContext& app, std::string module, std::string_view key,
                                   bool (*shown)(const Json&), ListTexts texts)
    : RegisterPage(app, std::move(module), reg::Filters(reg::Filters::Defaults{})),
      list_(key),
      shown_(shown),
      texts_(std::move(texts)) {
  // The form is not opened here: reset calls emptyForm, which is still pure virtual while this
  // constructor runs, so a derived page calls reset in its own.
  list_.load(app_.store());
}

std::vector<std::size_t> ListRegisterPage::shownPositions() const {
  const period::Period period = listedPeriod();
  if (period.whole) return list_.positions(shown_);
  return list_.positions([&](const Json& r) { return shown_(r) && period.contains(r.str("date")); });
}

void ListRegisterPage::addPeriodChoice(ui::Children& children) const {
  // When a period hides every record the bar stays, otherwise the user could not widen the period
  // again.
  if (listedPeriod().whole && list_.positions(shown_).empty()) return;
  children.push_back(reg::periodBar(module_, filters_, periodToday()));
}

const Json* ListRegisterPage::find(std::string_view id) const {
  const auto at = list_.indexOfId(id, shown_);
  return at ? &list_.all()[*at] : nullptr;
}

void ListRegisterPage::handle(std::string_view verb, const Event& e) {
  if (verb == "cancel") {
    reset();
    message_.clear();
  } else if (verb == "save") {
    save();
  } else if (verb == "edit") {
    edit(e.arg("id"));
  } else if (verb == "confirmDelete") {
    confirmDelete(e.arg("id"));
  } else {
    handleShared(verb, e);
    if (verb == "input" && typingClearsMessage()) message_.clear();
  }
}

void ListRegisterPage::edit(std::string_view id) {
  const Json* r = find(id);
  if (!r) return;
  form_.openEdit(std::string(id), formOf(*r));
  deleting_.clear();
  message_ = texts_.editing;
  failed_ = false;
  if (!formLayout().fields.empty())
    app_.effect(Json::object({{"type", "focus"}, {"name", formLayout().fields.front().name}}));
}

void ListRegisterPage::save() {
  if (!formChecked()) return;
  if (auto refusal = check(form_.values())) {
    message_ = *refusal;
    failed_ = true;
    return;
  }
  // Kept because reset ends the editing state before the message is chosen.
  const bool editing = form_.editing();
  Json next = list_.all();
  if (editing) {
    const auto at = list_.indexOfId(form_.id(), shown_);
    if (!at) {  // removed meanwhile: nothing left to edit
      reset();
      return;
    }
    next.setItem(*at, record(form_.values(), form_.id()));
  } else if (newFirst()) {
    next.insert(0, record(form_.values(), codes::newId()));
  } else {
    next.push_back(record(form_.values(), codes::newId()));
  }
  failed_ = !list_.write(app_.store(), std::move(next));
  if (failed_) {
    message_ = texts_.writeFailed;
    return;
  }
  reset();
  message_ = editing ? texts_.edited : texts_.created;
}

void ListRegisterPage::confirmDelete(std::string_view id) {
  // Deletes only the record whose row is asking the question; a failed write leaves deleting_ set,
  // so the question stays open.
  if (id != deleting_) return;
  const auto at = list_.indexOfId(id, shown_);
  if (!at) {
    deleting_.clear();
    return;
  }
  failed_ = !list_.write(app_.store(), records::without(list_.all(), *at));
  if (failed_) {
    message_ = texts_.deleteFailed;
    return;
  }
  deleting_.clear();
  // A form still editing the deleted record would have nothing to save into.
  if (form_.editing() && form_.id() == id) reset();
  message_ = texts_.deleted;
}

ui::Children ListRegisterPage::messageLine() const {
  if (message_.empty()) return {};
  return {ui::banner(message_, messageStyle(message_, failed_))};
}

Json ListRegisterPage::formPanel(const reg::FormLayout& layout, ui::Children before) {
  return form_.renderInline(module_, layout, std::move(before), messageLine(), list_.damaged());
}

}  // namespace norvel::operations
