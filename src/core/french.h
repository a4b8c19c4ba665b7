// French text and numbers as the web platform's "fr" locale writes them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::french {

// Narrow no-break space, the French thousands separator.
inline constexpr std::string_view kGroupSeparator = "\u202F";

// String.prototype.trim: the web's white space and line terminators removed
// from both ends.
std::string_view trim(std::string_view text);

// toLocaleLowerCase("fr").
std::string lower(std::string_view text);

// toLocaleUpperCase("fr").
std::string upper(std::string_view text);

// localeCompare(other, "fr"): below 0, 0 or above 0 as a sorts before, with or
// after b under French collation (ICU's "fr" collator, tertiary strength).
int compare(std::string_view a, std::string_view b);

// Search rule of the registers: the trimmed, lower-cased query is empty or is
// contained in the fields joined by single spaces (empty fields left out
// unless keepEmpty) and lower-cased. Some registers search with the query as typed (trimQuery false).
bool searchMatch(std::string_view query, std::initializer_list<std::string_view> fields, bool keepEmpty = false,
                 bool trimQuery = true);
bool searchMatch(std::string_view query, const std::string* fields, std::size_t count, bool keepEmpty = false,
                 bool trimQuery = true);

// The form under which names of places and species are matched: trimmed,
// accents dropped, apostrophes (' and ’) read as spaces, runs of white space
// collapsed to one space, lower-cased. "Tillabéri", " TILLABERI " and
// "tillaberi" fold to the same text.
std::string fold(std::string_view text);

// Intl.NumberFormat("fr-FR", {maximumFractionDigits: d}).format(value):
// U+202F grouping, decimal comma, halves away from zero, no trailing zeros.
std::string number(double value, int maxDecimals = 2);
// A stored value that may be missing, empty or text: read with numberOrZero first.
std::string number(const Json& value, int maxDecimals = 2);
// Whole FCFA amount: number(value, 3) followed by " FCFA".
std::string fcfa(double value);

}  // namespace norvel::french
