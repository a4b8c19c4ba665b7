/*
 * Keeps a page's copy of a stored array in step with the store and gathers small text and display
 * helpers for the registers. load fills the copy, positions and indexOfId find elements in it
 * without removing the unshown ones, and write replaces store and copy together. The other
 * functions hold no state.
 */
#include "operations/stored_list.h"

#include <algorithm>

#include "core/french.h"
#include "core/numbers.h"
#include "core/utf.h"
#include "view/register_page.h"

namespace norvel::operations {

void StoredList::load(RecordStore& store) {
  all_ = store.readList(key_);
  damaged_ = store.readRows(key_).error;
}

void addDamageWarning(std::vector<Json>& page, std::initializer_list<const StoredList*> lists) {
  // Stops at the first damaged list, so a page gets at most one notice however many of its lists
  // are unreadable.
  for (const StoredList* l : lists)
    if (l->damaged()) {
      // Right under the heading, so that a refused save is never a surprise.
      page.insert(page.begin() + (page.empty() ? 0 : 1), reg::unreadableNotice());
      return;
    }
}

bool StoredList::write(RecordStore& store, Json next) {
  // The store refuses such writes too; checking here keeps the page's copy honest either way.
  if (store.readRows(key_).error) {
    // all_ is left alone here; only the flag changes, so the next render can warn about damage
    // that appeared after load.
    damaged_ = true;
    return false;
  }
  // The copy is replaced only once the store has accepted the array. Changing it earlier would
  // show records that were not saved.
  if (!store.writeList(key_, next)) return false;
  all_ = std::move(next);
  damaged_ = false;
  return true;
}

std::vector<std::size_t> StoredList::positions(const std::function<bool(const Json&)>& shown) const {
  std::vector<std::size_t> out;
  const auto items = all_.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (shown(items[i])) out.push_back(i);
  return out;
}

// Returns the first match when ids are duplicated. The result is a position in all_ and goes stale
// once write replaces the array.
std::optional<std::size_t> StoredList::indexOfId(std::string_view id,
                                                 const std::function<bool(const Json&)>& shown) const {
  const auto items = all_.items();
  for (std::size_t i = 0; i < items.size(); ++i)
    if (shown(items[i]) && items[i]["id"].isString() && items[i].str("id") == id) return i;
  return std::nullopt;
}

std::string cutTo(std::string_view text, std::size_t max) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    const char32_t cp = utf::next(text, next);
    // A code point from 0x10000 up takes two UTF-16 units. With max 3, "ab🎓" reaches 1, 2, then 4
    // units, so the cut falls before the emoji and gives "ab"; a character is never split.
    units += cp >= 0x10000 ? 2 : 1;
    if (units > max) return std::string(text.substr(0, i));
    i = next;
  }
  return std::string(text);
}

Json rowActionsAsking(std::string_view module, std::string_view id, std::string_view deleting) {
  // Without the empty test, a row with an empty id would ask for confirmation while no deletion is
  // pending.
  if (deleting.empty() || id != deleting) return reg::rowActions(module, id);
  const std::string m(module);
  return ui::stack({ui::text("Confirmer la suppression ?", "small"),
                    ui::row({ui::button("Confirmer", m + ".confirmDelete", Json::object({{"id", id}}), {.style = "danger"}),
                             ui::button("Annuler", m + ".cancelDelete", Json(), {.style = "secondary"})},
                            "s")});
}

std::string nextCode(const Json& records, std::string_view prefix) {
  // Starting at 0 makes the first code end in 0001 when no record has a usable number; negative
  // numbers cannot lower it.
  double highest = 0;
  for (const Json& r : records.items()) {
    if (!r.isObject() || !r["code"].isString()) continue;
    std::string rest(r.str("code"));
    const auto at = rest.find(prefix);
    if (at != std::string::npos) rest.erase(at, prefix.size());
    const auto n = numbers::finiteNumber(Json(rest));
    if (n) highest = std::max(highest, *n);
  }
  std::string number = jsNumber(highest + 1);
  // Pads only up to four digits: 8 becomes "0008", while 10000 is kept whole.
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return std::string(prefix) + number;
}

Json textFieldsOf(const Json& record, std::span<const std::string_view> fields) {
  Json form = Json::object();
  for (std::string_view f : fields) form.set(f, record.str(f));
  return form;
}

std::string trimmed(std::string_view text) { return std::string(french::trim(text)); }

std::string orDash(std::string_view text) { return text.empty() ? std::string("—") : std::string(text); }

std::string reversedDate(std::string_view date) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dash = date.find('-', start);
    parts.push_back(date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  std::string out;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    // Testing the position as well as out keeps the separator when the last part is empty: "2026-"
    // gives "/2026". A text without dashes comes back unchanged.
    if (!out.empty() || it != parts.rbegin()) out += '/';
    out += *it;
  }
  return out;
}

}  // namespace norvel::operations
