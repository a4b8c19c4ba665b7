// What every register page is made of: figure cards, a filter row with
// "Réinitialiser", a windowed table with "Modifier" / "Supprimer" in each row,
// a form dialog that checks its fields, and the deletion confirmation. A page
// derives from RegisterPage and keeps only its own texts and rules.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/period.h"
#include "view/app_context.h"
#include "view/event.h"
#include "view/page.h"
#include "view/table_window.h"
#include "view/ui.h"

namespace norvel::reg {

// The notice of a collection write the store refused.
inline constexpr std::string_view kWriteRefused = "Enregistrement impossible : espace local indisponible";

// A register whose stored value cannot be read (one damaged byte makes the
// whole value unreadable): its data stays untouched, the page says so in
// place of its empty state, and nothing may replace it.
inline constexpr std::string_view kUnreadableRefusal =
    "Registre illisible sur cet ordinateur : création et modification désactivées";
Json unreadableNotice();
// The figures of a register that cannot be read: "—", never a count of nothing.
inline constexpr std::string_view kUnreadableFigure = "—";
inline constexpr std::string_view kUnreadableFigureDetail = "registre illisible";

// Choice options whose values are their labels.
std::vector<ui::Option> options(std::initializer_list<std::string_view> labels);
template <class Range>
std::vector<ui::Option> optionsOf(const Range& labels) {
  std::vector<ui::Option> out;
  for (const auto& l : labels) out.push_back({std::string(l), std::string(l)});
  return out;
}

struct Figure {
  std::string label;
  std::string value;
  std::string detail;
};
// The row of figure cards under a page's header.
Json figures(std::vector<Figure> items);

// A count as figures and texts show it.
std::string count(std::size_t n);

// The places of a grower or a farm (village, commune, region): the words a
// long choice list finds it by beside its label.
std::string placeWords(const Json& record);

// Table cells.
Json strong(std::string_view text);
// A main line and a smaller line below it.
Json twoLines(Json top, std::string_view below);
// Buttons of a row, each sending the record's id to "<module>.<verb>";
// stacked two by two so that wide tables keep every column in view.
struct RowAction {
  std::string_view label;
  std::string_view verb;
  bool disabled = false;
  std::string_view tooltip = {};
};
Json rowActions(std::string_view module, std::string_view id, std::initializer_list<RowAction> actions);
// "Modifier" and "Supprimer".
inline Json rowActions(std::string_view module, std::string_view id) {
  return rowActions(module, id, {{"Modifier", "edit"}, {"Supprimer", "delete"}});
}
// Why the actions of a record are off when its stored id cannot name it.
inline constexpr std::string_view kUnusableId =
    "Action indisponible : cet enregistrement n’a pas d’identifiant lisible (données modifiées hors de l’application).";
// A stored id the actions can name the record by: a text that is not empty.
bool hasUsableId(const Json& record);
// The row's buttons for a record: as rowActions, or all disabled with
// kUnusableId when its id is not usable (never buttons that do nothing).
Json recordActions(std::string_view module, const Json& record, std::initializer_list<RowAction> actions);
inline Json recordActions(std::string_view module, const Json& record) {
  return recordActions(module, record, {{"Modifier", "edit"}, {"Supprimer", "delete"}});
}
// The non-empty parts joined by ", ", or "—".
std::string joinPlace(std::initializer_list<std::string_view> parts);

// The filter row's values by field name, and the defaults "Réinitialiser" restores.
class Filters {
 public:
  Filters(std::initializer_list<std::pair<std::string, std::string>> defaults) : Filters(Defaults(defaults)) {}
  using Defaults = std::vector<std::pair<std::string, std::string>>;
  explicit Filters(Defaults defaults);
  const std::string& operator[](std::string_view name) const;
  // A choice that is not narrowed ("Tous") or equal to the record's value.
  bool accepts(std::string_view name, std::string_view value, std::string_view all = "Tous") const;
  void set(std::string_view name, std::string_view value);
  void reset() { values_ = defaults_; }
  // Back to "Toute la période" alone.
  void resetPeriod();

 private:
  std::vector<std::pair<std::string, std::string>> defaults_;
  std::vector<std::pair<std::string, std::string>> values_;
};

struct FilterChoice {
  std::string name;
  std::string label;
  std::vector<ui::Option> options;
};
// Search field named "search", the choices, and "Réinitialiser".
// Without withReset, the row has no "Réinitialiser" (registers whose filters are only typed over).
// With periodToday (today's date), the row also offers the period choice (view/period_filter.h).
Json filterBar(std::string_view module, const Filters& filters, std::string_view searchPlaceholder,
               std::vector<FilterChoice> choices, std::string_view searchLabel = "Rechercher", bool withReset = true,
               std::string_view periodToday = {});
// A search field and "Réinitialiser" alone (and the period choice with periodToday).
inline Json searchBar(std::string_view module, const Filters& filters, std::string_view label,
                      std::string_view placeholder, std::string_view periodToday = {}) {
  return filterBar(module, filters, placeholder, {}, label, true, periodToday);
}

// The period choice alone, for a dated list without a search field.
Json periodBar(std::string_view module, const Filters& filters, std::string_view today);

// Registers whose records carry no id: a row is named by its position in the
// whole stored list (hidden elements counted), and found again by it.
std::string positionId(std::size_t index);
std::optional<std::size_t> positionOf(std::string_view id, const Json& list);

// A page's status line: its last message, until another replaces it (or,
// with a dismiss action, until it is clicked).
// A refusal is drawn with its own mark and colour.
Json statusLine(std::string_view text, std::string_view dismissAction = {}, bool refused = false);

// The message line of a page that speaks under its heading rather than in
// the shell's notice: what was said last, and whether it tells a refusal.
class StatusMessage {
 public:
  void say(std::string_view text, bool refused) {
    text_ = std::string(text);
    refused_ = refused;
    ++said_;
  }
  void clear() { text_.clear(); }
  bool empty() const { return text_.empty(); }
  // A form opens: it shows only what is said from now on.
  void formOpened() { saidAtOpen_ = said_; }
  // The line, with its "×" when a dismiss action is given; nothing when silent.
  void addLine(ui::Children& page, std::string_view dismissAction = {}) const {
    if (!empty()) page.push_back(statusLine(text_, dismissAction, refused_));
  }
  // The line sits behind an open form: what was said since it opened shows in it too.
  void addToForm(ui::Children& notes) const {
    if (!empty() && said_ != saidAtOpen_) notes.push_back(ui::banner(text_, "error"));
  }

 private:
  std::string text_;
  bool refused_ = false;
  std::size_t said_ = 0, saidAtOpen_ = 0;
};

// What the form dialog of a register shows.
struct FormLayout {
  std::string caption;
  std::string newTitle;
  std::string editTitle;
  std::string createLabel;
  std::string saveLabel = "Enregistrer les modifications";
  // Beside the save button of a form drawn in the page while it edits.
  std::string cancelLabel = "Annuler";
  // In display order; value, action and error are filled by the dialog (a
  // field the form holds no value for keeps its own: a read-only figure).
  std::vector<ui::FieldSpec> fields;
  // When false, minimums and steps are hints: the page's own checks decide.
  bool constraintsBlock = true;
  std::string size = "l";
};

// The deletion dialog of a record.
struct DeletionTexts {
  std::string question;
  Json body;  // a text, or components (a name in bold)
  std::string caption = "CONFIRMATION";
  std::string confirm = "Supprimer définitivement";
  bool backdropCloses = true;
};

// A record's form: open for a new record or for the record with an id, its
// values as typed (text, in the record's field order), errors by field.
class FormDialog {
 public:
  void openNew(Json values);
  void openEdit(std::string id, Json values);
  void close();
  bool isOpen() const { return open_; }
  bool editing() const { return !id_.empty(); }
  const std::string& id() const { return id_; }
  const Json& values() const { return values_; }
  std::string_view value(std::string_view name) const { return values_.str(name); }

  // A field changed: its value is kept as typed and its error goes.
  void input(const Event& e);
  // Required, number, minimum and step checks; the errors are shown on the fields.
  bool validate(const FormLayout& layout);
  const std::string& firstError() const { return firstError_; }
  void set(std::string_view name, Json value) { values_.set(name, std::move(value)); }
  // before / after: components above and under the fields (warnings, hints).
  Json render(std::string_view module, const FormLayout& layout, ui::Children before = {}, ui::Children after = {},
              bool saveDisabled = false) const;
  // The same form drawn in the page, as a panel: its title, before, the fields, the
  // create button (or save and cancel while editing), then after (a status line).
  // prefix names its actions: "<prefix>.input", "<prefix>.save", "<prefix>.cancel",
  // so one page may hold two forms ("equipements" and "equipements.maintenance").
  // saveDisabled: its register cannot be read, nothing may be saved.
  Json renderInline(std::string_view prefix, const FormLayout& layout, ui::Children before = {},
                    ui::Children after = {}, bool saveDisabled = false) const;

 private:
  // The layout's fields with the values as typed, their errors and "<prefix>.input".
  ui::Children fieldsOf(std::string_view prefix, const FormLayout& layout) const;

  bool open_ = false;
  std::string id_;
  Json values_ = Json::object();
  Json errors_ = Json::object();
  std::string firstError_;
};

// The sort a user chose on each table of a page (by its label): a column and
// its direction, or the stored order. The rows in that order are kept until
// the store, the day, the rows listed or the choice change, so a draw costs
// no sort.
class TableSorts {
 public:
  // A header pressed: ascending, then descending, then the stored order again.
  void press(std::string_view table, int column);
  int column(std::string_view table) const;
  bool descending(std::string_view table) const;
  // The listed rows in the chosen order (listed itself when none is chosen);
  // cellText(row, column) is the text a row shows in a column.
  const std::vector<std::size_t>& order(std::string_view table, const std::vector<std::size_t>& listed,
                                        std::uint64_t generation, std::string_view day,
                                        const std::function<std::string(std::size_t, std::size_t)>& cellText);
  // The columns offered for sorting (all but the row actions'), the chosen one marked.
  std::vector<ui::Column> columns(std::string_view table, std::vector<ui::Column> columns) const;
  // A small table whose rows are all made at each draw, put in the chosen
  // order (sorted at each draw: they are few, and may come from elsewhere
  // than the store, as forecasts do).
  void sort(std::string_view table, ui::Children& rows) const;

 private:
  // How a cell's text sorts: dates by day, figures by value ("12 500 FCFA",
  // "1,5 kg"), other texts folded (accents and case aside); empty cells last.
  struct Key {
    int kind = 2;  // 0 a date or a figure, 1 a text, 2 empty ("—")
    double number = 0;
    std::string text;
  };
  static Key keyOf(std::string_view text);
  struct Table {
    std::string label;
    int column = -1;
    bool descending = false;
    // What the kept order was made from.
    bool valid = false;
    int keptColumn = -1;
    bool keptDescending = false;
    std::uint64_t generation = 0;
    std::string day;
    std::vector<std::size_t> listed;
    // The column's keys, kept when only the direction changes.
    std::vector<Key> keys;
    std::vector<std::size_t> order;
  };
  Table& of(std::string_view table);
  const Table* find(std::string_view table) const;
  std::vector<Table> tables_;
};

// The text a table cell shows first (a stacked cell's top line, a badge left out).
std::string cellText(const Json& cell);

// A windowed table over the listed rows, sortable from its headings
// (sortAction), the order kept by sorts until generation, day or the
// listed rows change.
struct TableShape {
  std::string_view id;
  std::string_view label;
  std::vector<ui::Column> columns;
  std::string_view windowAction;
  std::string_view sortAction;
  std::string_view hint = {};
};
Json sortedTable(TableSorts& sorts, const TableWindow& window, std::uint64_t generation, std::string_view day,
                 const TableShape& shape, const std::vector<std::size_t>& listed,
                 const std::function<Json(std::size_t)>& rowOf);
// A small table of rows all made, sortable from its headings.
Json sortedTable(const TableSorts& sorts, const TableShape& shape, ui::Children rows);
// A heading pressed ({label, column} of a "<module>.sort"): the next order of that table.
void pressHeading(TableSorts& sorts, const Event& e);

class RegisterPage : public Page {
 public:
  Json dialog() override;
  // An intent {"form":"new"} opens the creation form, as the page's "new" does.
  void start(const Json& intent) override;

 protected:
  RegisterPage(AppContext& app, std::string module, Filters filters);

  // The form's texts and fields, the deletion question and sentence of a record.
  virtual const FormLayout& formLayout() const = 0;
  virtual DeletionTexts deletionTexts(const Json& record) const = 0;
  // Above and under the form's fields (warnings, hints), and whether saving is possible.
  virtual ui::Children formNotes() const { return {}; }
  virtual ui::Children formFooter() const { return {}; }
  virtual bool canSave() const { return true; }
  // After a field of the form changed (fields that follow others).
  virtual void formChanged(std::string_view name) {}

  // How the page speaks: the shell's notice unless the page has its own line.
  void say(std::string_view text) {
    if (ownLine_) line_.say(text, false);
    else app_.notice(text);
  }
  // How it says a refusal (a write the store refused, a rule that forbids).
  void sayRefusal(std::string_view text) {
    if (ownLine_) line_.say(text, true);
    else app_.refusal(text);
  }
  // The page speaks on its own line (line_) from now on.
  void speakOnOwnLine() { ownLine_ = true; }
  // What a refused write says, and whether the form stays open for another try.
  virtual std::string_view writeRefusedText() const { return kWriteRefused; }
  virtual bool formStaysOnRefusedWrite() const { return true; }
  // The record an id names in the page's register, or null.
  virtual const Json* find(std::string_view id) const = 0;

  // Filter row, table scroll, form typing, "Annuler" and closing; true when handled.
  // While the register cannot be read, "new" and "edit" are refused here.
  bool handleShared(std::string_view verb, const Event& e);
  // A creation or edit asked while the register cannot be read: said and
  // refused (true). Pages that dispatch before handleShared call it first.
  bool refusedWhileUnreadable(std::string_view verb);
  // More verbs that create or edit (a row's own "Arroser"), refused likewise.
  void guardWhileUnreadable(std::initializer_list<std::string_view> verbs) {
    for (std::string_view v : verbs) creationVerbs_.emplace_back(v);
  }

  // The stored registers the page writes. While one of them cannot be read,
  // the page warns instead of showing an empty register and offers no creation.
  virtual std::vector<std::string_view> storedKeys() const { return {}; }
  bool unreadable() const;
  // The page's creation button, disabled while its register cannot be read.
  // Its verb is refused like "new" and "edit" while the register cannot be read.
  Json createButton(std::string_view label, std::string_view verb = "new", Json args = Json(),
                    std::string_view style = "primary");
  // The page's empty state, or the warning while its register cannot be read.
  Json emptyOr(Json empty) const;
  // The page's figures, each value "—" while its register cannot be read.
  Json registerFigures(std::vector<Figure> items) const;
  // The warning under the page's heading while its register cannot be read
  // (pages whose table lists another register: plots, crop cycles).
  void warnIfUnreadable(ui::Children& page) const;

  // A windowed table over the listed rows (indices into the register).
  Json table(std::string_view label, const std::vector<ui::Column>& columns, const std::vector<std::size_t>& listed,
             const std::function<Json(std::size_t)>& rowOf, std::string_view hint = {});
  // Another table of the page, with its own window and "<module>.<windowVerb>";
  // it sorts from its headings as the register's does.
  Json table(std::string_view id, std::string_view label, const std::vector<ui::Column>& columns,
             const std::vector<std::size_t>& listed, const std::function<Json(std::size_t)>& rowOf,
             const TableWindow& window, std::string_view windowVerb);
  // Rows 0 to n - 1 of the table with this id, kept between draws (made
  // again only when n changes), for a table listing its whole register.
  const std::vector<std::size_t>& everyRow(std::string_view table, std::size_t n);
  // After a heading of the table so labelled was pressed: a page's own
  // windows go back to their first rows.
  virtual void tableSorted(std::string_view label) {}

  // The period the filter row chose, and today as its choice needs it.
  period::Period listedPeriod() const;
  std::string periodToday() const;

  // The form's checks; the first field in error gets the focus.
  bool formChecked();
  // Writes a collection (the shell's copy or the page's own); a refusal leaves the copy and says so.
  // whole: the copy is readList's whole array rather than readCollection's view.
  bool commit(std::string_view key, Json& copy, Json next, bool whole = false);
  // The form saved: a new record first, or the edited record in its place.
  // The form closes with the message; after a refused write it stays open
  // with the typing kept, unless the page says otherwise.
  void saveForm(std::string_view key, Json& copy, const std::function<Json()>& created,
                const std::function<Json(const Json& stored)>& edited, std::string_view createdNotice,
                std::string_view editedNotice, bool whole = false);
  // The asked record removed from the collection.
  void removeAsked(std::string_view key, Json& copy, std::string_view notice, bool whole = false);
  // The record with this id removed and the notice said; false when the write was refused.
  bool removeRecord(std::string_view key, Json& copy, std::string_view id, std::string_view notice, bool whole = false);

  std::string action(std::string_view verb) const { return module_ + "." + std::string(verb); }

  AppContext& app_;
  std::string module_;
  Filters filters_;
  TableWindow window_;
  TableSorts sorts_;
  FormDialog form_;
  std::string deleting_;  // id of the record asked about
  StatusMessage line_;

 private:
  bool ownLine_ = false;
  std::vector<std::pair<std::string, std::vector<std::size_t>>> everyRow_;
  std::vector<std::string> creationVerbs_{"new", "edit"};
};

}  // namespace norvel::reg
