/*
 * Flattens a screen's JSON tree into text lines, depth first. screenLines reads the shell's parts
 * in order and hands the banner, page and dialog to componentLines, which picks a branch by the
 * "t" tag and recurses into nested components. inlineText runs the same walk into a temporary list
 * and joins the result, so a table cell or a button face stays on one line. Lines are appended to
 * the caller's vector, so the order of the calls is the reading order.
 */
#include "view/screen_text.h"

namespace norvel {

namespace {

// Empty text adds no line, so the branches below can pass optional parts without testing them
// first.
void add(std::vector<std::string>& out, std::string_view text) {
  if (!text.empty()) out.emplace_back(text);
}

// Relies on the declaration of componentLines in the header, as the two functions call each other.
void children(const Json& c, std::string_view key, std::vector<std::string>& out) {
  for (const Json& child : c[key].items()) componentLines(child, out);
}

// A component squeezed onto one line (table cells, rich buttons).
std::string inlineText(const Json& c) {
  if (c.isString()) return std::string(c.asString());
  std::vector<std::string> parts;
  componentLines(c, parts);
  std::string s;
  // A stack holding the texts "A" and "B" becomes "A · B".
  for (const auto& p : parts) {
    if (!s.empty()) s += " · ";
    s += p;
  }
  return s;
}

std::string fieldValue(const Json& f) {
  const std::string_view value = f.str("value");
  const std::string_view kind = f.str("kind");
  // Anything but the exact string "true" reads as "non", an empty value included.
  if (kind == "checkbox") return value == "true" ? "oui" : "non";
  // The stored value is swapped for the label of the matching option; a value that matches none
  // falls through and is printed as it is.
  if (kind == "select")
    for (const Json& o : f["options"].items())
      if (o.str("value") == value) return std::string(o.str("label"));
  return std::string(value);
}

}  // namespace

void componentLines(const Json& c, std::vector<std::string>& out) {
  if (c.isString()) {
    add(out, c.asString());
    return;
  }
  const std::string_view t = c.str("t");
  if (t == "stack" || t == "row" || t == "grid" || t == "form") {
    children(c, "children", out);
  } else if (t == "section") {
    add(out, c.str("eyebrow"));
    add(out, c.str("title"));
    add(out, c.str("text"));
    children(c, "actions", out);
    children(c, "children", out);
  } else if (t == "header") {
    add(out, c.str("eyebrow"));
    add(out, c.str("title"));
    add(out, c.str("text"));
    children(c, "actions", out);
  } else if (t == "figure") {
    add(out, c.str("label"));
    add(out, c.str("value"));
    add(out, c.str("detail"));
  } else if (t == "button") {
    // The children are wrapped in a stack so that inlineText can join them in one call. A face
    // that comes out empty is replaced by the label: empty text with the label "Fermer" gives
    // "[Fermer]".
    std::string face = c.has("children") ? inlineText(Json::object({{"t", "stack"}, {"children", c["children"]}}))
                                         : std::string(c.str("text"));
    if (face.empty()) face = std::string(c.str("label"));
    std::string line = "[" + face + "]";
    if (c["disabled"].asBool()) line += " (désactivé)";
    out.push_back(std::move(line));
  } else if (t == "empty") {
    add(out, c.str("icon"));
    add(out, c.str("title"));
    add(out, c.str("text"));
    children(c, "actions", out);
  } else if (t == "field") {
    // Pushed directly, not through add: a field with no value still shows its label and colon.
    out.push_back(std::string(c.str("label")) + ": " + fieldValue(c));
    add(out, c.str("error"));
    add(out, c.str("hint"));
  } else if (t == "table") {
    std::string head;
    for (const Json& col : c["columns"].items()) {
      if (!head.empty()) head += " | ";
      head += col.str("title");
      if (col.str("sort") == "ascending") head += " ▲";
      if (col.str("sort") == "descending") head += " ▼";
    }
    add(out, head);
    for (const Json& r : c["rows"].items()) {
      std::string line;
      // A flag rather than a test on line, so that an empty first cell keeps its separator: the
      // cells "" and "5" give " | 5".
      bool first = true;
      for (const Json& cell : r["cells"].items()) {
        if (!first) line += " | ";
        first = false;
        line += inlineText(cell);
      }
      out.push_back(std::move(line));
    }
    // The total may exceed the rows carried: 80 rows with a total of 1000 add "(80 lignes
    // affichées sur 1000)".
    const double total = c.num("total");
    if (total > static_cast<double>(c["rows"].size()))
      out.push_back("(" + std::to_string(c["rows"].size()) + " lignes affichées sur " +
                    std::to_string(static_cast<long long>(total)) + ")");
    add(out, c.str("hint"));
  } else if (t == "dialog") {
    add(out, c.str("caption"));
    add(out, c.str("title"));
    children(c, "children", out);
    children(c, "actions", out);
  } else if (t == "image") {
    // decorative here; its alt text is read by assistive technology only
  } else {
    // heading, text, pill, badge, banner, icon
    const std::size_t first = out.size();
    add(out, c.str("text"));
    children(c, "children", out);
    // A page's own line telling a refusal carries the mark the page draws before it.
    if (t == "banner" && c.str("style") == "refusal" && out.size() > first) out[first].insert(0, "✕ ");
  }
}

std::vector<std::string> screenLines(const Json& screen) {
  std::vector<std::string> out;
  const Json& shell = screen["shell"];
  add(out, shell["brand"].str("name"));
  add(out, shell["brand"].str("subtitle"));
  add(out, shell["workspace"].str("caption"));
  add(out, shell["workspace"].str("name"));
  for (const Json& item : shell["nav"]["items"].items()) {
    std::string line = std::string(item.str("icon")) + " " + std::string(item.str("label")) + " — " +
                       std::string(item.str("description"));
    if (item["current"].asBool()) line += " (actif)";
    out.push_back(std::move(line));
    // The badge is read by its label here; componentLines would print its text instead.
    if (item["badge"].isObject()) add(out, item["badge"].str("label"));
  }
  add(out, shell.str("footer"));
  if (shell["banner"].isObject()) componentLines(shell["banner"], out);
  const Json& top = shell["topbar"];
  add(out, top.str("eyebrow"));
  add(out, top.str("title"));
  add(out, top.str("line"));
  if (screen["page"].isObject()) componentLines(screen["page"], out);
  if (screen["dialog"].isObject()) componentLines(screen["dialog"], out);
  if (screen["notice"].isObject()) add(out, screen["notice"].str("text"));
  return out;
}

}  // namespace norvel
