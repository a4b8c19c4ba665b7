// Tables as CSV text for spreadsheets: every field quoted, ';' between
// fields, CR LF between lines, a byte order mark first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::csv {

// A cell as text: empty when missing, a number in its shortest decimal form,
// a text unchanged.
std::string cellText(const Json& value);

// One field: a text that a spreadsheet would read as a formula (=, +, - or @
// after leading blanks and control characters) gets an apostrophe in front;
// numbers never do. Quotes doubled, the whole enclosed in quotes.
std::string field(const Json& value);

// The heading line, then one line per row (cells beyond the headings are
// kept, missing ones are not added); UTF-8 with its byte order mark. A title
// line, when given, comes first as one field ("Période : mars 2026").
std::string text(const std::vector<std::string>& headings, const std::vector<std::vector<Json>>& rows,
                 std::string_view title = {});
// The same text handed to sink a piece at a time (about a megabyte), for a
// table of any size; false as soon as sink refuses a piece.
bool write(const std::vector<std::string>& headings, const std::vector<std::vector<Json>>& rows,
           const std::function<bool(std::string_view)>& sink, std::string_view title = {});

}  // namespace norvel::csv
