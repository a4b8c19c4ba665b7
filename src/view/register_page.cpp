/*
 * Gives register pages their common behaviour: a filter row, sortable windowed tables, a form, a
 * deletion question, and refusals while a stored register cannot be read. handleShared turns
 * events into changes of the filters, window, sorts, form or pending deletion, and the next draw
 * reads that state back. Saving and removing build a new list from the working copy and hand it to
 * commit, which reports a refused write. Drawing matters to event handling in one place:
 * createButton records the verbs that are refused while the register is unreadable.
 */
#include "view/register_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <vector>

#include "core/dates.h"
#include "core/french.h"
#include "core/numbers.h"
#include "core/records.h"
#include "core/typed_text.h"
#include "view/period_filter.h"
#include "view/working_copies.h"

namespace norvel::reg {

std::vector<ui::Option> options(std::initializer_list<std::string_view> labels) { return optionsOf(labels); }

Json figures(std::vector<Figure> items) {
  ui::Children cards;
  for (auto& f : items) cards.push_back(ui::figure(f.label, f.value, f.detail));
  return ui::grid(std::move(cards), "Indicateurs", static_cast<int>(cards.size()));
}

Json unreadableNotice() {
  Json n = ui::empty("⚠️", "Registre illisible sur cet ordinateur",
                     "Les données enregistrées de ce registre ne peuvent pas être lues. Elles sont conservées telles "
                     "quelles sur cet ordinateur : restaurez une sauvegarde (Paramètres) pour les retrouver. En "
                     "attendant, la création et la modification sont désactivées pour ne rien écraser.");
  n.set("style", "warning");
  return n;
}

std::string count(std::size_t n) { return french::number(static_cast<double>(n), 0); }

std::string placeWords(const Json& record) {
  std::string words;
  // Empty parts are skipped together with their space, so a record with a village and a region
  // gives two words separated by one space.
  for (auto key : {"village", "commune", "region"})
    if (const std::string_view v = record.str(key); !v.empty()) words += (words.empty() ? "" : " ") + std::string(v);
  return words;
}

Json strong(std::string_view text) { return ui::text(text, "strong"); }

Json twoLines(Json top, std::string_view below) {
  if (below.empty()) return ui::stack({std::move(top)});
  return ui::stack({std::move(top), ui::text(below, "small")});
}

namespace {

Json actionButtons(std::string_view module, std::string_view id, std::span<const RowAction> actions) {
  const Json args = Json::object({{"id", id}});
  const std::string m(module);
  std::vector<Json> buttons;
  for (const auto& a : actions)
    buttons.push_back(ui::button(a.label, m + "." + std::string(a.verb), args,
                                 {.style = "link", .disabled = a.disabled, .tooltip = a.tooltip}));
  // One or two buttons are stacked; from three on they go in pairs, so five actions give rows of
  // two, two and one.
  if (buttons.size() <= 2) return ui::stack(std::move(buttons));
  ui::Children rows;
  for (std::size_t i = 0; i < buttons.size(); i += 2) {
    ui::Children pair{buttons[i]};
    if (i + 1 < buttons.size()) pair.push_back(buttons[i + 1]);
    rows.push_back(ui::row(std::move(pair), "s"));
  }
  return ui::stack(std::move(rows));
}

}  // namespace

Json rowActions(std::string_view module, std::string_view id, std::initializer_list<RowAction> actions) {
  return actionButtons(module, id, std::span<const RowAction>(actions.begin(), actions.size()));
}

bool hasUsableId(const Json& record) { return record["id"].isString() && !record.str("id").empty(); }

Json recordActions(std::string_view module, const Json& record, std::initializer_list<RowAction> actions) {
  if (hasUsableId(record)) return rowActions(module, record.str("id"), actions);
  // Without a usable id no event could name the record, so the same buttons are drawn disabled,
  // with an empty id and a tooltip giving the reason.
  std::vector<RowAction> off(actions);
  for (auto& a : off) {
    a.disabled = true;
    a.tooltip = kUnusableId;
  }
  return actionButtons(module, {}, off);
}

std::string joinPlace(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out.empty() ? "—" : out;
}

// A period field the page already lists keeps the page's own default; the missing ones are added.
Filters::Filters(Defaults defaults) : defaults_(std::move(defaults)) {
  // Every filter row may offer the period choice: "Toute la période" until one is made.
  for (std::string_view name : kPeriodFields)
    if (std::none_of(defaults_.begin(), defaults_.end(), [&](const auto& d) { return d.first == name; }))
      defaults_.emplace_back(std::string(name), name == "periode" ? std::string(kWholePeriod) : std::string());
  // Copied after the period names are in, because set() changes existing names and adds none: a
  // field missing here could not be chosen later.
  values_ = defaults_;
}

// Goes back to the fixed starting values, not to defaults_, so a period default given by the page
// is not restored here.
void Filters::resetPeriod() {
  for (std::string_view name : kPeriodFields) set(name, name == "periode" ? kWholePeriod : std::string_view());
}

// An unknown name gives a reference to a shared empty string, which stays valid after the call and
// reads as a choice not made.
const std::string& Filters::operator[](std::string_view name) const {
  static const std::string none;
  for (const auto& [k, v] : values_)
    if (k == name) return v;
  return none;
}

// all is the label that stands for no filtering: when it is the chosen one, any value passes.
bool Filters::accepts(std::string_view name, std::string_view value, std::string_view all) const {
  const std::string& chosen = (*this)[name];
  return chosen == all || chosen == value;
}

// A name the row does not have is ignored, so an event cannot add fields to the filters.
void Filters::set(std::string_view name, std::string_view value) {
  for (auto& [k, v] : values_)
    if (k == name) v = std::string(value);
}

Json filterBar(std::string_view module, const Filters& filters, std::string_view searchPlaceholder,
               std::vector<FilterChoice> choices, std::string_view searchLabel, bool withReset,
               std::string_view periodToday) {
  const std::string input = std::string(module) + ".filter";
  ui::FieldSpec search{.name = "search", .label = std::string(searchLabel), .kind = "search", .value = filters["search"],
                       .action = input, .labelHidden = true, .placeholder = std::string(searchPlaceholder)};
  ui::Children row{ui::field(search)};
  for (auto& c : choices) {
    ui::FieldSpec f{.name = c.name, .label = c.label, .kind = "select", .value = filters[c.name], .action = input,
                    .labelHidden = true};
    f.options = std::move(c.options);
    row.push_back(ui::field(f));
  }
  // A period of a month, a year, a season or two dates brings more fields:
  // the row may then go on two lines (the default one stays as it was).
  bool more = false;
  // An empty periodToday means that this row offers no period choice.
  if (!periodToday.empty()) {
    ui::Children period = periodFields(input, filters, periodToday);
    more = period.size() > 1;
    for (Json& f : period) row.push_back(std::move(f));
  }
  if (withReset)
    row.push_back(
        ui::button("Réinitialiser", std::string(module) + ".resetFilters", Json(), {.style = "secondary"}));
  Json fields = ui::row(std::move(row), "s", "end");
  if (more) fields.set("wrap", true);
  return ui::section({}, {}, {std::move(fields)}, "Filtres", "panel");
}

Json periodBar(std::string_view module, const Filters& filters, std::string_view today) {
  ui::Children period = periodFields(std::string(module) + ".filter", filters, today);
  const bool more = period.size() > 1;
  Json fields = ui::row(std::move(period), "s", "start");
  if (more) fields.set("wrap", true);
  return ui::section({}, {}, {std::move(fields)}, "Période", "panel");
}

std::string positionId(std::size_t index) { return std::to_string(index); }

// The whole id must be a number below the list's size: with three records "2" gives 2, while "3",
// "2x", "-1" and an empty id give nothing. A position names a place and not a record, so it holds
// only while the list keeps its order.
std::optional<std::size_t> positionOf(std::string_view id, const Json& list) {
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), index);
  if (ec != std::errc() || end != id.data() + id.size() || id.empty() || index >= list.size()) return std::nullopt;
  return index;
}

Json statusLine(std::string_view text, std::string_view dismissAction, bool refused) {
  const std::string_view style = refused ? "refusal" : "status";
  if (dismissAction.empty()) return ui::banner(text, style);
  // The banner is made without text, then given a row as its children, so that the closing button
  // can sit on the same line as the message.
  Json line = ui::banner({}, style);
  line.remove("text");
  line.set("children", Json::array({ui::row({ui::text(text), ui::button("×", dismissAction, Json(),
                                                                          {.style = "ghost", .label = "Fermer le message"})},
                                            "s", "between")}));
  return line;
}

void FormDialog::openNew(Json values) {
  open_ = true;
  id_.clear();
  values_ = std::move(values);
  errors_ = Json::object();
}

void FormDialog::openEdit(std::string id, Json values) {
  // openNew clears the id, so the id has to be set after it; the other way round, the edit would
  // be saved as a new record.
  openNew(std::move(values));
  id_ = std::move(id);
}

// values_ is left as it is: input() ignores events while the form is closed, and the next opening
// replaces the values whole.
void FormDialog::close() {
  open_ = false;
  id_.clear();
  errors_ = Json::object();
}

void FormDialog::input(const Event& e) {
  // The values given at opening decide which fields can be typed in: any other name is dropped, as
  // is an event that arrives after the form closed.
  if (!open_ || !values_.has(e.name())) return;
  values_.set(e.name(), e.value());
  // The message goes as soon as the field changes; the new value is judged at the next validate().
  errors_.remove(e.name());
}

namespace {

// Checks that hold whatever the form: a text a person could type, a date
// that exists.
std::string typedError(const ui::FieldSpec& f, std::string_view value) {
  // An empty value passes here whatever the kind; whether the field may be left empty is for
  // fieldError to say.
  if (value.empty()) return {};
  if (f.kind == "date")
    return dates::isCalendarDate(value) ? std::string()
                                        : "Veuillez saisir une date valide (année entre " +
                                              std::to_string(dates::kFirstYear) + " et " +
                                              std::to_string(dates::kLastYear) + ").";
  if (f.kind == "text" || f.kind == "search") return typed::lengthError(value, typed::kLineMaxLength);
  if (f.kind == "textarea") return typed::lengthError(value, typed::kTextMaxLength);
  return {};
}

std::string fieldError(const ui::FieldSpec& f, std::string_view value) {
  if (value.empty()) {
    if (!f.required) return {};
    return f.kind == "select" ? "Veuillez sélectionner un élément dans la liste." : "Veuillez renseigner ce champ.";
  }
  // The remaining checks concern numbers; a filled field of another kind has nothing more to meet
  // here.
  if (f.kind != "number") return {};
  const auto v = numbers::parseTypedNumber(value);
  if (!v) return "Veuillez saisir un nombre.";
  if (f.min && *v < *f.min) return "La valeur doit être supérieure ou égale à " + french::number(*f.min, 6) + ".";
  if (f.step && *f.step > 0) {
    // Valid values are counted in steps from the minimum, or from zero without one. With a minimum
    // of 1 and a step of 2, typing 4 gives 1.5 steps, so the message offers 3 and 5.
    const double base = f.min.value_or(0);
    const double steps = (*v - base) / *f.step;
    // Decimal steps are rarely exact in binary: 0.3 / 0.1 comes out just under 3. The small
    // tolerance keeps such values from being refused.
    if (std::fabs(steps - std::round(steps)) > 1e-7) {
      const double below = base + std::floor(steps) * *f.step;
      return "Veuillez saisir une valeur valide. Les deux valeurs valides les plus proches sont " +
             french::number(below, 6) + " et " + french::number(below + *f.step, 6) + ".";
    }
  }
  return {};
}

}  // namespace

// Starts from no errors and goes through the fields in layout order, so firstError_ is the topmost
// faulty field, the one formChecked puts the focus on. Disabled fields and those without a value
// in the form are not judged.
bool FormDialog::validate(const FormLayout& layout) {
  errors_ = Json::object();
  firstError_.clear();
  for (const auto& f : layout.fields) {
    if (f.disabled || !values_.has(f.name)) continue;
    std::string error = typedError(f, value(f.name));
    // typedError applies to every form, fieldError to layouts that ask for blocking constraints.
    // It runs only when the first check passed, so a field shows one message at a time.
    if (error.empty() && layout.constraintsBlock) error = fieldError(f, value(f.name));
    if (error.empty()) continue;
    errors_.set(f.name, error);
    if (firstError_.empty()) firstError_ = f.name;
  }
  return errors_.empty();
}

ui::Children FormDialog::fieldsOf(std::string_view prefix, const FormLayout& layout) const {
  const std::string input = std::string(prefix) + ".input";
  ui::Children fields;
  // Works on a copy of each field description, because the value, the action and the error come
  // from the form's state and change from draw to draw.
  for (ui::FieldSpec f : layout.fields) {
    if (values_.has(f.name)) f.value = numbers::fieldText(values_[f.name]);
    // A disabled field gets no action, and so sends no input events.
    if (!f.disabled) f.action = input;
    f.error = std::string(errors_.str(f.name));
    fields.push_back(ui::field(f));
  }
  return fields;
}

Json FormDialog::render(std::string_view module, const FormLayout& layout, ui::Children before, ui::Children after,
                        bool saveDisabled) const {
  const std::string m(module);
  ui::Children fields = fieldsOf(m, layout);
  ui::Children children = std::move(before);
  const std::string save = m + ".save";
  // Disabling the button alone would leave the form with an action to submit, so that action is
  // emptied as well.
  children.push_back(ui::form(std::move(fields), saveDisabled ? std::string_view() : std::string_view(save)));
  for (auto& c : after) children.push_back(std::move(c));
  return ui::dialog(layout.caption, editing() ? layout.editTitle : layout.newTitle, std::move(children),
                    {ui::button("Annuler", m + ".cancel", Json(), {.style = "secondary"}),
                     ui::button(editing() ? layout.saveLabel : layout.createLabel, save, Json(),
                                {.style = "primary", .disabled = saveDisabled})},
                    m + ".cancel", layout.size);
}

Json FormDialog::renderInline(std::string_view prefix, const FormLayout& layout, ui::Children before,
                              ui::Children after, bool saveDisabled) const {
  const std::string p(prefix);
  ui::Children fields = fieldsOf(p, layout);
  ui::Children children = std::move(before);
  const std::string save = p + ".save";
  children.push_back(ui::form(std::move(fields), save));
  ui::Children buttons;
  // An edit gets a second button to leave it. A new entry has the creation button alone, whose
  // tooltip says why when it is disabled.
  if (editing()) {
    buttons.push_back(ui::button(layout.saveLabel, save, Json(), {.style = "primary", .disabled = saveDisabled}));
    buttons.push_back(ui::button(layout.cancelLabel, p + ".cancel", Json(), {.style = "secondary"}));
  } else {
    buttons.push_back(ui::button(layout.createLabel, save, Json(),
                                 {.style = "primary",
                                  .disabled = saveDisabled,
                                  .tooltip = saveDisabled ? kUnreadableRefusal : std::string_view()}));
  }
  children.push_back(ui::row(std::move(buttons), "s"));
  for (auto& c : after) children.push_back(std::move(c));
  return ui::section(layout.caption, editing() ? layout.editTitle : layout.newTitle, std::move(children), {}, "panel");
}

RegisterPage::RegisterPage(AppContext& app, std::string module, Filters filters)
    : app_(app), module_(std::move(module)), filters_(std::move(filters)) {}

void RegisterPage::start(const Json& intent) {
  // Goes through handle as a pressed button would, so the page prepares its new form in one place.
  if (intent.str("form") == "new") handle("new", Event::make(action("new")));
}

Json RegisterPage::dialog() {
  // An open form comes before a pending deletion, so one dialog at most is drawn.
  if (form_.isOpen()) return form_.render(module_, formLayout(), formNotes(), formFooter(), !canSave());
  if (deleting_.empty()) return Json();
  // Looked up again at each draw: if the record has gone since the question was asked, no dialog
  // appears.
  const Json* record = find(deleting_);
  if (!record) return Json();
  const DeletionTexts t = deletionTexts(*record);
  const std::string cancel = action("cancelDelete");
  // The body may be plain text, wrapped here, or a view the page has already built.
  Json d = ui::dialog(t.caption, t.question, {t.body.isString() ? ui::text(t.body.asString()) : t.body},
                      {ui::button("Annuler", cancel, Json(), {.style = "secondary"}),
                       ui::button(t.confirm, action("confirmDelete"), Json::object({{"id", deleting_}}),
                                  {.style = "danger"})},
                      cancel, "s");
  if (!t.backdropCloses) d.set("backdrop", false);
  return d;
}

// One unreadable key is enough to block the whole page. The store is asked each time, so the block
// ends as soon as its answer changes.
bool RegisterPage::unreadable() const {
  for (std::string_view key : storedKeys())
    if (app_.store().unreadableList(key)) return true;
  return false;
}

Json RegisterPage::createButton(std::string_view label, std::string_view verb, Json args, std::string_view style) {
  // Drawing the button is what marks its verb as a creation for refusedWhileUnreadable. The page
  // is drawn many times, hence the search before adding.
  if (std::find(creationVerbs_.begin(), creationVerbs_.end(), verb) == creationVerbs_.end())
    creationVerbs_.emplace_back(verb);
  const bool blocked = unreadable();
  return ui::button(label, action(verb), std::move(args),
                    {.style = style, .disabled = blocked, .tooltip = blocked ? kUnreadableRefusal : std::string_view()});
}

// An unreadable register lists no rows and would pass for an empty one, so the notice takes the
// place of the usual empty text.
Json RegisterPage::emptyOr(Json empty) const { return unreadable() ? unreadableNotice() : empty; }

void RegisterPage::warnIfUnreadable(ui::Children& page) const {
  // Right under the heading, so that the figures below are read with it.
  if (unreadable()) page.insert(page.begin() + (page.empty() ? 0 : 1), unreadableNotice());
}

Json RegisterPage::registerFigures(std::vector<Figure> items) const {
  // Totals worked out from records that could not be read would look like real figures, so value
  // and detail are both replaced.
  if (unreadable())
    for (auto& f : items) {
      f.value = std::string(kUnreadableFigure);
      f.detail = std::string(kUnreadableFigureDetail);
    }
  return figures(std::move(items));
}

bool RegisterPage::refusedWhileUnreadable(std::string_view verb) {
  // The second barrier behind the disabled button, for an event that arrives anyway. True means
  // that the refusal has been shown and the verb must go no further.
  if (std::find(creationVerbs_.begin(), creationVerbs_.end(), verb) == creationVerbs_.end() || !unreadable())
    return false;
  sayRefusal(kUnreadableRefusal);
  return true;
}

// ---------------------------------------------------------------- sorting

std::string cellText(const Json& cell) {
  // Gives the text a cell is sorted by. In a stack or a row the first child with text decides, so
  // a cell of two lines sorts by its top line. Kinds not listed here, such as buttons, give an
  // empty text.
  if (cell.isString()) return std::string(cell.asString());
  const std::string_view t = cell.str("t");
  if (t == "text" || t == "pill") return std::string(cell.str("text"));
  if (t == "stack" || t == "row")
    for (const Json& c : cell["children"].items()) {
      // Skipped so that a mark in front of a name does not become the sort key.
      if (c.str("t") == "badge" || c.str("t") == "icon") continue;
      if (std::string text = cellText(c); !text.empty()) return text;
    }
  return {};
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::optional<double> leadingDate(std::string_view t) {
  // DD/MM/YYYY, as the tables write dates.
  if (t.size() < 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
  // All eight positions are checked first because std::stoi throws on a text without digits.
  for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (!digit(t[i])) return std::nullopt;
  auto n = [&](std::size_t at, std::size_t len) { return std::stoi(std::string(t.substr(at, len))); };
  // Year, month and day make one number that grows with the date: 05/03/2026 gives 20260305. A
  // time adds a fraction of a day, 14:30 being 870 / 1440 or about 0.604, which stays below the
  // next day's key.
  double key = n(6, 4) * 10000.0 + n(3, 2) * 100 + n(0, 2);
  // A time after the date ("05/03/2026 14:30") orders the same day.
  if (t.size() >= 16 && t[10] == ' ' && digit(t[11]) && digit(t[12]) && t[13] == ':' && digit(t[14]) && digit(t[15]))
    key += (n(11, 2) * 60 + n(14, 2)) / 1440.0;
  return key;
}

// Reads the number a cell starts with and lets a unit follow it after a space: "−1 234,5 kg"
// builds "-1234.5". end stays just after the last digit taken, while i may look further ahead.
std::optional<double> leadingNumber(std::string_view t) {
  // The longest start made of a sign, digits, group spaces and one decimal mark.
  std::size_t end = 0, i = 0;
  // The typographic minus takes several bytes in UTF-8, so its length is measured instead of
  // counted as one.
  if (t.starts_with("−")) i = std::string_view("−").size();
  else if (t.starts_with("-") || t.starts_with("+")) i = 1;
  const std::size_t signEnd = i;
  // std::from_chars reads neither the typographic minus nor a leading plus, so the first is
  // rewritten as "-" and the second is left out.
  std::string plain = i > 0 && t[0] != '+' ? "-" : "";
  while (i < t.size()) {
    if (digit(t[i])) {
      plain += t[i++];
      end = i;
    } else if ((t[i] == ',' || t[i] == '.') && i + 1 < t.size() && digit(t[i + 1]) && plain.find('.') == std::string::npos) {
      // Both marks become the point that std::from_chars expects. A second mark stops the scan,
      // and "1.2.3" is then turned down below and sorts as text.
      plain += '.';
      ++i;
    } else if (t[i] == ' ' && i + 1 < t.size() && digit(t[i + 1]) && end == i) {
      ++i;
    } else if (t.substr(i).starts_with("\u202f") || t.substr(i).starts_with("\u00a0")) {
      // Byte lengths in UTF-8: three for the narrow no-break space, two for the ordinary one. Like
      // a plain space, it counts as a group separator directly between two digits.
      const std::size_t len = t.substr(i).starts_with("\u202f") ? 3 : 2;
      if (i + len < t.size() && digit(t[i + len]) && end == i) i += len;
      else break;
    } else {
      break;
    }
  }
  // No digit was read, as in "-" or "kg".
  if (end == 0 || end <= signEnd) return std::nullopt;
  // A code that only begins with digits ("12-A") is a text.
  if (end < t.size() && t[end] != ' ' && !t.substr(end).starts_with("\u202f") && !t.substr(end).starts_with("\u00a0") &&
      t[end] != '%')
    return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // A number too large for a double also ends here, and the cell then sorts as text.
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

// Dates and numbers share kind 0 and compare by value; other texts are kind 1 and compare in
// folded form. An empty cell or a lone dash gets the default key.
TableSorts::Key TableSorts::keyOf(std::string_view text) {
  text = french::trim(text);
  if (text.empty() || text == "—") return {};
  if (const auto d = leadingDate(text)) return {0, *d, {}};
  if (const auto n = leadingNumber(text)) return {0, *n, {}};
  return {1, 0, french::fold(text)};
}

// Repeated presses on one heading go from ascending to descending and then back to the stored
// order, marked by column -1. Another heading starts again at ascending.
void TableSorts::press(std::string_view table, int column) {
  Table& t = of(table);
  if (t.column != column) {
    t.column = column;
    t.descending = false;
  } else if (!t.descending) {
    t.descending = true;
  } else {
    t.column = -1;
    t.descending = false;
  }
}

int TableSorts::column(std::string_view table) const {
  const Table* t = find(table);
  return t ? t->column : -1;
}

bool TableSorts::descending(std::string_view table) const {
  const Table* t = find(table);
  return t && t->descending;
}

// A table is known by its label, so two tables with the same label share one sort. The entry is
// made at the first press; reading through find() adds nothing.
TableSorts::Table& TableSorts::of(std::string_view table) {
  for (Table& t : tables_)
    if (t.label == table) return t;
  tables_.push_back({.label = std::string(table)});
  return tables_.back();
}

const TableSorts::Table* TableSorts::find(std::string_view table) const {
  for (const Table& t : tables_)
    if (t.label == table) return &t;
  return nullptr;
}

// Returns the listed rows in the chosen order and keeps both keys and order for the next draw. The
// result refers either to listed itself or to the kept order, so it must not outlive listed nor be
// used after a later call for the same table.
const std::vector<std::size_t>& TableSorts::order(
    std::string_view table, const std::vector<std::size_t>& listed, std::uint64_t generation, std::string_view day,
    const std::function<std::string(std::size_t, std::size_t)>& cellTextOf) {
  Table* t = nullptr;
  for (Table& candidate : tables_)
    if (candidate.label == table) t = &candidate;
  if (!t || t->column < 0) return listed;
  // Cell texts may change with the store's contents or with the day, so both are part of the
  // stamp, along with the column and the exact rows listed.
  const bool sameKeys =
      t->valid && t->keptColumn == t->column && t->generation == generation && t->day == day && t->listed == listed;
  if (sameKeys && t->keptDescending == t->descending) return t->order;
  // When only the direction changed, the keys still hold and the rows are sorted again without
  // building their cells.
  if (!sameKeys) {
    t->keys.clear();
    t->keys.reserve(listed.size());
    for (std::size_t row : listed) t->keys.push_back(keyOf(cellTextOf(row, static_cast<std::size_t>(t->column))));
  }
  const std::vector<Key>& keys = t->keys;
  // Positions in listed are sorted, not the rows themselves, because keys run parallel to listed.
  // With rows 4, 7, 9 and keys 30, 10, 20, the positions become 1, 2, 0 and the order 7, 9, 4.
  std::vector<std::size_t> at(listed.size());
  for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
  const bool desc = t->descending;
  // Equal keys keep the stored order in both directions; empty cells go last.
  std::stable_sort(at.begin(), at.end(), [&](std::size_t x, std::size_t y) {
    const Key& a = keys[x];
    const Key& b = keys[y];
    // Tested before the direction is looked at, which is what keeps empty cells last when
    // descending too.
    if ((a.kind == 2) != (b.kind == 2)) return b.kind == 2;
    // In a mixed column numbers and dates come before texts when ascending, and after them when
    // descending.
    if (a.kind != b.kind) return desc ? a.kind > b.kind : a.kind < b.kind;
    if (a.kind == 0) return desc ? a.number > b.number : a.number < b.number;
    return desc ? a.text > b.text : a.text < b.text;
  });
  t->order.clear();
  t->order.reserve(at.size());
  for (std::size_t i : at) t->order.push_back(listed[i]);
  t->valid = true;
  t->keptColumn = t->column;
  t->keptDescending = t->descending;
  t->generation = generation;
  t->day = std::string(day);
  t->listed = listed;
  return t->order;
}

std::vector<ui::Column> TableSorts::columns(std::string_view table, std::vector<ui::Column> columns) const {
  const int sorted = column(table);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // The actions' column holds only buttons.
    columns[i].sortable = !columns[i].title.empty() && columns[i].title != "Actions" && columns[i].title != "Action";
    // With no sort chosen the column is -1, which matches no index, so no heading is marked.
    if (static_cast<int>(i) == sorted) columns[i].sort = descending(table) ? "descending" : "ascending";
  }
  return columns;
}

// For rows already built in full: the order is worked out from their own cells and the rows are
// then moved into it.
void TableSorts::sort(std::string_view table, ui::Children& rows) const {
  const int c = column(table);
  if (c < 0) return;
  std::vector<std::size_t> listed(rows.size());
  for (std::size_t i = 0; i < listed.size(); ++i) listed[i] = i;
  // A copy made for this draw alone: nothing kept from earlier rows.
  TableSorts once;
  once.tables_.push_back({.label = std::string(table), .column = c, .descending = descending(table)});
  const auto& order = once.order(table, listed, 0, {}, [&](std::size_t row, std::size_t col) {
    return cellText(rows[row]["cells"][col]);
  });
  ui::Children sorted;
  sorted.reserve(rows.size());
  // Rows are moved out after order() has finished, since its callback reads their cells.
  for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

Json sortedTable(TableSorts& sorts, const TableWindow& window, std::uint64_t generation, std::string_view day,
                 const TableShape& shape, const std::vector<std::size_t>& listed,
                 const std::function<Json(std::size_t)>& rowOf) {
  // Sorted only when the choice, the store, the day or the listed rows changed;
  // a draw sends the rows in view either way.
  const std::vector<std::size_t>& shown =
      sorts.order(shape.label, listed, generation, day,
                  [&](std::size_t row, std::size_t column) { return cellText(rowOf(row)["cells"][column]); });
  const std::size_t total = shown.size();
  ui::Children rows;
  // The window counts places in the sorted list, and shown[i] turns a place into a row index.
  // rowOf runs here for the rows in view and earlier for every listed row when the keys are
  // rebuilt, so it must give the same row each time.
  for (std::size_t i = window.begin(total), end = window.end(total); i < end; ++i) rows.push_back(rowOf(shown[i]));
  Json t = ui::table(shape.id, shape.label, sorts.columns(shape.label, shape.columns), std::move(rows), window.begin(total),
                     total, shape.windowAction, shape.hint);
  t.set("sortAction", shape.sortAction);
  return t;
}

Json sortedTable(const TableSorts& sorts, const TableShape& shape, ui::Children rows) {
  sorts.sort(shape.label, rows);
  // All the rows are sent, so the table starts at 0 and its total is their number.
  const std::size_t total = rows.size();
  Json t = ui::table(shape.id, shape.label, sorts.columns(shape.label, shape.columns), std::move(rows), 0, total,
                     shape.windowAction, shape.hint);
  t.set("sortAction", shape.sortAction);
  return t;
}

void pressHeading(TableSorts& sorts, const Event& e) {
  const double column = e.args.num("column");
  // The number comes from the event: the range is checked before the cast, since converting a
  // double outside int's range is undefined. A column outside 0 to 63 leaves the sort as it was.
  if (column >= 0 && column < 64) sorts.press(e.arg("label"), static_cast<int>(column));
}

bool RegisterPage::handleShared(std::string_view verb, const Event& e) {
  // The empty branch is deliberate: a refused verb counts as handled, so the function returns true
  // and the page does not act on it.
  if (refusedWhileUnreadable(verb)) {
  } else if (verb == "filter") {
    filters_.set(e.name(), e.value());
    // The filtered list may be shorter or quite different, so the old scroll position no longer
    // means anything.
    window_.reset();
  } else if (verb == "resetFilters") {
    filters_.reset();
    window_.reset();
  } else if (verb == "window") {
    window_.scrollTo(e);
  } else if (verb == "sort") {
    pressHeading(sorts_, e);
    window_.reset();
    tableSorted(e.arg("label"));
  } else if (verb == "input") {
    form_.input(e);
    // form_.input ignores an event that comes after closing; the page's hook is held back in the
    // same case.
    if (form_.isOpen()) formChanged(e.name());
  } else if (verb == "cancel") {
    form_.close();
  } else if (verb == "delete") {
    // An id that matches no record clears the pending deletion, so no question is asked about it.
    deleting_ = find(e.arg("id")) ? std::string(e.arg("id")) : std::string();
  } else if (verb == "cancelDelete") {
    deleting_.clear();
  } else {
    // Left to the page, "confirmDelete" included: the page knows which register and which notice
    // to give removeAsked.
    return false;
  }
  return true;
}

Json RegisterPage::table(std::string_view label, const std::vector<ui::Column>& columns,
                         const std::vector<std::size_t>& listed, const std::function<Json(std::size_t)>& rowOf,
                         std::string_view hint) {
  const std::string windowAction = action("window"), sortAction = action("sort");
  // The store's generation and today's date let the kept order be reused until either changes. The
  // module's name serves as the table's id.
  return sortedTable(sorts_, window_, app_.store().generation(), dates::today(app_.time()),
                     {module_, label, columns, windowAction, sortAction, hint}, listed, rowOf);
}

// For a table that scrolls in a window of its own. Its headings still send the shared "sort" verb,
// for which handleShared resets window_ and then passes the label to tableSorted, where the page
// can reset this window.
Json RegisterPage::table(std::string_view id, std::string_view label, const std::vector<ui::Column>& columns,
                         const std::vector<std::size_t>& listed, const std::function<Json(std::size_t)>& rowOf,
                         const TableWindow& window, std::string_view windowVerb) {
  const std::string windowAction = action(windowVerb), sortAction = action("sort");
  return sortedTable(sorts_, window, app_.store().generation(), dates::today(app_.time()),
                     {id, label, columns, windowAction, sortAction}, listed, rowOf);
}

// Gives the list 0 to n - 1, kept for each table so that it is not rebuilt at every draw. Growing
// from 3 to 5 fills in just 3 and 4, and shrinking cuts the end off, so each entry still equals
// its index.
const std::vector<std::size_t>& RegisterPage::everyRow(std::string_view table, std::size_t n) {
  auto it = std::find_if(everyRow_.begin(), everyRow_.end(), [&](const auto& e) { return e.first == table; });
  if (it == everyRow_.end()) it = everyRow_.insert(everyRow_.end(), {std::string(table), {}});
  std::vector<std::size_t>& rows = it->second;
  const std::size_t had = rows.size();
  rows.resize(n);
  for (std::size_t i = had; i < n; ++i) rows[i] = i;
  return rows;
}

std::string RegisterPage::periodToday() const { return dates::today(app_.time()); }

period::Period RegisterPage::listedPeriod() const { return periodOf(filters_, periodToday()); }

bool RegisterPage::formChecked() {
  if (form_.validate(formLayout())) return true;
  // The messages are already in the form and appear at the next draw; this moves the focus to the
  // first faulty field.
  app_.effect(Json::object({{"type", "focus"}, {"name", form_.firstError()}}));
  return false;
}

// The way from a changed list to the store. On false the refusal has already been told, so callers
// add no message of their own and must not announce success.
bool RegisterPage::commit(std::string_view key, Json& copy, Json next, bool whole) {
  if (writeCopy(app_.store(), key, copy, std::move(next), whole)) return true;
  sayRefusal(app_.store().unreadableList(key) ? kUnreadableRefusal : writeRefusedText());
  return false;
}

// Saves the open form as a new record or over the stored one, according to whether the form holds
// an id. It does not validate, so formChecked has to come first.
void RegisterPage::saveForm(std::string_view key, Json& copy, const std::function<Json()>& created,
                            const std::function<Json(const Json& stored)>& edited, std::string_view createdNotice,
                            std::string_view editedNotice, bool whole) {
  auto written = [&](Json next, std::string_view notice) {
    if (!commit(key, copy, std::move(next), whole)) {
      // After a refused write the page decides whether the form stays open with what was typed or
      // closes.
      if (!formStaysOnRefusedWrite()) form_.close();
      return;
    }
    form_.close();
    say(notice);
  };
  if (!form_.editing()) return written(records::withFirst(copy, created()), createdNotice);
  const auto index = records::indexById(copy, form_.id());
  if (!index) {  // removed meanwhile: nothing left to edit
    form_.close();
    return;
  }
  // edited receives the record as it stands in the copy now, so it can keep fields that the form
  // does not show.
  written(records::withReplaced(copy, *index, edited(copy[*index])), editedNotice);
}

// False means one thing, a refused write. A record that is already gone counts as removed and
// gives true, but without the notice.
bool RegisterPage::removeRecord(std::string_view key, Json& copy, std::string_view id, std::string_view notice,
                                bool whole) {
  const auto index = records::indexById(copy, id);
  if (index && !commit(key, copy, records::without(copy, *index), whole)) return false;
  if (index) say(notice);
  return true;
}

void RegisterPage::removeAsked(std::string_view key, Json& copy, std::string_view notice, bool whole) {
  // After a refused write the id is kept, so the question stays open and can be answered again.
  if (removeRecord(key, copy, deleting_, notice, whole)) deleting_.clear();
}

}  // namespace norvel::reg
