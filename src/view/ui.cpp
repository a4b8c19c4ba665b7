/*
 * Builds the screen's component tree as JSON values, one function per kind of component. Each
 * builder starts from an object carrying its "t" tag, adds its keys and returns it, so a caller
 * nests the results by passing them as children of another builder. The functions keep no state
 * between calls. The tags and key names are a contract with the readers of the tree:
 * componentLines in screen_text.cpp chooses its branch by the tag and looks the keys up by name,
 * so a rename must be made on both sides.
 */
#include "view/ui.h"

#include <algorithm>
#include <cmath>

namespace norvel::ui {

namespace {

Json node(std::string_view type) { return Json::object({{"t", type}}); }

// Leaves the key out when the value is empty, so "not given" and "given as empty" are the same to
// a reader. Keys written with a plain set are present even when their value is empty.
void setIf(Json& n, std::string_view key, std::string_view value) {
  if (!value.empty()) n.set(key, value);
}

// Takes the vector by value and moves it on, so a caller that moves its children in avoids copying
// whole subtrees.
Json list(Children children) { return Json::array(std::move(children)); }

}  // namespace

Json stack(Children children, std::string_view gap) {
  Json n = node("stack");
  n.set("children", list(std::move(children)));
  setIf(n, "gap", gap);
  return n;
}

Json row(Children children, std::string_view gap, std::string_view align) {
  Json n = node("row");
  n.set("children", list(std::move(children)));
  setIf(n, "gap", gap);
  setIf(n, "align", align);
  return n;
}

Json grid(Children children, std::string_view label, int columns) {
  Json n = node("grid");
  n.set("children", list(std::move(children)));
  setIf(n, "label", label);
  // Zero, the default, means no column count was asked for, and the key is left out; a negative
  // count is treated the same way.
  if (columns > 0) n.set("columns", columns);
  return n;
}

Json section(std::string_view eyebrow, std::string_view title, Children children, std::string_view label,
             std::string_view style) {
  Json n = node("section");
  setIf(n, "eyebrow", eyebrow);
  setIf(n, "title", title);
  setIf(n, "label", label);
  setIf(n, "style", style);
  n.set("children", list(std::move(children)));
  return n;
}

Json header(std::string_view eyebrow, std::string_view title, std::string_view text, Children actions) {
  Json n = node("header");
  setIf(n, "eyebrow", eyebrow);
  n.set("title", title);
  setIf(n, "text", text);
  // The key appears only when there is at least one action.
  if (!actions.empty()) n.set("actions", list(std::move(actions)));
  return n;
}

Json heading(std::string_view text, int level) {
  Json n = node("heading");
  n.set("text", text);
  n.set("level", level);
  return n;
}

Json text(std::string_view text, std::string_view style) {
  Json n = node("text");
  n.set("text", text);
  setIf(n, "style", style);
  return n;
}

Json figure(std::string_view label, std::string_view value, std::string_view detail, std::string_view style) {
  Json n = node("figure");
  n.set("label", label);
  n.set("value", value);
  setIf(n, "detail", detail);
  setIf(n, "style", style);
  return n;
}

Json pill(std::string_view text, std::string_view style) {
  Json n = node("pill");
  n.set("text", text);
  n.set("style", style);
  return n;
}

Json badge(std::string_view text, std::string_view label, std::string_view style) {
  Json n = node("badge");
  n.set("text", text);
  setIf(n, "label", label);
  setIf(n, "style", style);
  return n;
}

Json banner(std::string_view text, std::string_view style) {
  Json n = node("banner");
  n.set("text", text);
  n.set("style", style);
  return n;
}

Json image(std::string_view src, std::string_view alt, std::string_view size) {
  Json n = node("image");
  n.set("src", src);
  n.set("alt", alt);
  setIf(n, "size", size);
  return n;
}

Json icon(std::string_view emoji) {
  Json n = node("icon");
  // The emoji goes under "text", the key that the last branch of componentLines prints.
  n.set("text", emoji);
  return n;
}

Json meter(double fraction, std::string_view label) {
  Json n = node("meter");
  // The finite test must come first, because clamp would let NaN through. So 1.3 becomes 1, -0.2
  // becomes 0, and NaN or either infinity becomes 0.
  n.set("fraction", std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0);
  setIf(n, "label", label);
  return n;
}

Json button(std::string_view text, std::string_view action, Json args, ButtonOptions o) {
  Json n = node("button");
  n.set("text", text);
  n.set("action", action);
  // A null args, the default, means the action takes no arguments, and the key is left out.
  if (!args.isNull()) n.set("args", std::move(args));
  setIf(n, "style", o.style);
  if (o.disabled) n.set("disabled", true);
  setIf(n, "label", o.label);
  setIf(n, "tooltip", o.tooltip);
  setIf(n, "icon", o.icon);
  return n;
}

// Shares the "button" tag with button but carries "children" in place of "text"; componentLines
// tests for that key to decide how to read the face. The "card" style is fixed here, so a caller
// cannot choose another.
Json richButton(Children children, std::string_view action, Json args, std::string_view label) {
  Json n = node("button");
  n.set("children", list(std::move(children)));
  n.set("action", action);
  if (!args.isNull()) n.set("args", std::move(args));
  n.set("style", "card");
  setIf(n, "label", label);
  return n;
}

Json empty(std::string_view icon, std::string_view title, std::string_view text, Children actions) {
  Json n = node("empty");
  n.set("icon", icon);
  n.set("title", title);
  setIf(n, "text", text);
  if (!actions.empty()) n.set("actions", list(std::move(actions)));
  return n;
}

// Name, label, kind, value and action are always written, even when empty. Flags are written only
// when true, and the other parts only when the FieldSpec fills them. The FieldSpec is only read,
// so args is copied and the caller can reuse it.
Json field(const FieldSpec& s) {
  Json n = node("field");
  n.set("name", s.name);
  n.set("label", s.label);
  n.set("kind", s.kind);
  n.set("value", s.value);
  n.set("action", s.action);
  if (!s.args.isNull()) n.set("args", s.args);
  if (s.required) n.set("required", true);
  if (s.wide) n.set("wide", true);
  if (s.disabled) n.set("disabled", true);
  if (s.labelHidden) n.set("labelHidden", true);
  // A date is typed day first, whatever the browser's locale.
  setIf(n, "placeholder", s.placeholder.empty() && s.kind == "date" ? std::string("JJ/MM/AAAA") : s.placeholder);
  // A date field carries its own French texts: the message for an invalid entry and the labels of
  // the calendar. A placeholder set by the caller wins over the default above.
  if (s.kind == "date") {
    n.set("invalid", "Date invalide (JJ/MM/AAAA).");
    n.set("calendar", Json::object({{"label", "Choisir dans le calendrier"},
                                    {"previous", "Mois précédent"},
                                    {"next", "Mois suivant"}}));
  }
  // Written for whatever kind has options, in their given order. For a select, fieldValue in
  // screen_text.cpp looks the current value up in this list to find its label.
  if (!s.options.empty()) {
    Json options = Json::array();
    for (const auto& o : s.options) {
      Json option = Json::object({{"value", o.value}, {"label", o.label}});
      if (o.disabled) option.set("disabled", true);
      setIf(option, "reason", o.reason);
      setIf(option, "search", o.search);
      options.push_back(std::move(option));
    }
    n.set("options", std::move(options));
  }
  if (!s.suggestions.empty()) {
    Json sug = Json::array();
    for (const auto& v : s.suggestions) sug.push_back(Json(v));
    n.set("suggestions", std::move(sug));
  }
  // These test whether a bound was given, not its value, so a minimum of 0 is still written.
  if (s.min) n.set("min", *s.min);
  if (s.max) n.set("max", *s.max);
  if (s.step) n.set("step", *s.step);
  setIf(n, "hint", s.hint);
  setIf(n, "error", s.error);
  return n;
}

Json form(Children children, std::string_view submit) {
  Json n = node("form");
  n.set("children", list(std::move(children)));
  setIf(n, "submit", submit);
  return n;
}

// Cells carry no column name and are matched by position, so they must follow the order of the
// columns given to table.
Json tableRow(std::string_view key, Children cells) {
  return Json::object({{"key", key}, {"cells", list(std::move(cells))}});
}

// rows holds only the rows to send, while offset and total place them in the full table. With
// TableWindow, a scroll to 950 in a table of 1000 rows begins at 920, so 80 rows go out with
// offset 920 and total 1000. componentLines adds its count line when total exceeds the rows sent.
Json table(std::string_view id, std::string_view label, const std::vector<Column>& columns, Children rows,
           std::size_t offset, std::size_t total, std::string_view action, std::string_view hint) {
  Json n = node("table");
  n.set("id", id);
  setIf(n, "label", label);
  Json cols = Json::array();
  for (const auto& c : columns) {
    Json col = Json::object({{"title", c.title}});
    setIf(col, "align", c.align);
    if (c.sortable) col.set("sortable", true);
    setIf(col, "sort", c.sort);
    cols.push_back(std::move(col));
  }
  n.set("columns", std::move(cols));
  n.set("rows", list(std::move(rows)));
  n.set("offset", offset);
  n.set("total", total);
  n.set("action", action);
  // The table's id travels with its action, so a handler can tell which table an event came from.
  n.set("args", Json::object({{"table", id}}));
  setIf(n, "hint", hint);
  return n;
}

// The tag is "chart", with "curve" as its kind. Coordinates go out exactly as given, without
// scaling or bounds checks, and the points keep the order of marks.
Json curve(std::string_view label, const CurveGeometry& g, const std::vector<CurveMark>& marks) {
  Json n = node("chart");
  n.set("kind", "curve");
  setIf(n, "label", label);
  n.set("width", g.width);
  n.set("height", g.height);
  // One y for both ends makes the base line horizontal.
  n.set("base", Json::object({{"x1", g.baseX1}, {"x2", g.baseX2}, {"y", g.baseY}}));
  n.set("dateY", g.dateY);
  Json points = Json::array();
  for (const auto& m : marks)
    points.push_back(
        Json::object({{"key", m.key}, {"x", m.x}, {"y", m.y}, {"value", m.value}, {"date", m.date}}));
  n.set("points", std::move(points));
  return n;
}

Json dialog(std::string_view caption, std::string_view title, Children children, Children actions,
            std::string_view close, std::string_view size, std::string_view label) {
  Json n = node("dialog");
  n.set("caption", caption);
  n.set("title", title);
  // Both lists are written even when empty, unlike the actions of header and empty.
  n.set("children", list(std::move(children)));
  n.set("actions", list(std::move(actions)));
  n.set("close", close);
  n.set("closeLabel", "Fermer");
  setIf(n, "size", size);
  setIf(n, "label", label);
  return n;
}

// cancelAction serves both the "Annuler" button and the dialog's own close, so either way out
// triggers the same action. args goes to the confirming button alone; the cancel button gets a
// null Json and so carries no "args" key.
Json deletionDialog(std::string_view question, std::string_view sentence, std::string_view confirmAction,
                    std::string_view cancelAction, Json args) {
  return dialog("CONFIRMATION", question, {text(sentence)},
                {button("Annuler", cancelAction, Json(), {.style = "secondary"}),
                 button("Supprimer définitivement", confirmAction, std::move(args), {.style = "danger"})},
                cancelAction, "s");
}

}  // namespace norvel::ui
