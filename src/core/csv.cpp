/*
 * Builds a table as CSV text in a buffer and passes it to a callback in pieces, so a large table
 * is never held whole. Title, headings and cells go through the same quoting and formula check.
 * The in-memory variant is the same writer with a callback that appends and never refuses.
 */
#include "core/csv.h"

#include "core/utf.h"

namespace norvel::csv {

namespace {

// The characters a web page's trimming treats as blank, and the C0 controls.
bool isBlankOrControl(char32_t c) {
  if (c <= 0x20) return true;
  switch (c) {
    case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Judges by the first character that is neither blank nor control: " \t=1" is a formula, "a=1" is
// not. Empty or all-blank text is not.
bool looksLikeFormula(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = utf::next(text, i);
    if (isBlankOrControl(c)) continue;
    return c == '=' || c == '+' || c == '-' || c == '@';
  }
  return false;
}

}  // namespace

std::string cellText(const Json& value) {
  if (value.isString()) return std::string(value.asString());
  if (value.isNumber()) return value.stringify();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  return {};
}

std::string field(const Json& value) {
  std::string raw = cellText(value);
  std::string out = "\"";
  // The type decides, not the look: the number -5 is written "-5", the text -5 becomes "'-5".
  if (value.isString() && looksLikeFormula(raw)) out += '\'';
  for (char c : raw) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool write(const std::vector<std::string>& headings, const std::vector<std::vector<Json>>& rows,
           const std::function<bool(std::string_view)>& sink, std::string_view title) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string out = "\xEF\xBB\xBF";
  // What leaves the program is plain UTF-8: a lone surrogate becomes U+FFFD.
  // A line never cuts a character, so each piece is made plain on its own.
  auto hand = [&] {
    const bool ok = sink(utf::isValid(out) ? out : utf::sanitize(out));
    out.clear();
    return ok;
  };
  auto line = [&](const auto& cells) {
    bool first = true;
    for (const auto& c : cells) {
      if (!first) out += ';';
      first = false;
      out += field(Json(c));
    }
  };
  if (!title.empty()) out += field(Json(title)) + "\r\n";
  line(headings);
  for (const auto& row : rows) {
    // The break precedes each row, so the output has no trailing CR LF and an empty table ends
    // after its headings.
    out += "\r\n";
    line(row);
    // Tested only between rows, so a piece may exceed kPiece by up to a row.
    if (out.size() >= kPiece && !hand()) return false;
  }
  return hand();
}

std::string text(const std::vector<std::string>& headings, const std::vector<std::vector<Json>>& rows,
                 std::string_view title) {
  std::string out;
  write(
      headings, rows,
      [&](std::string_view piece) {
        out.append(piece);
        return true;
      },
      title);
  return out;
}

}  // namespace norvel::csv
