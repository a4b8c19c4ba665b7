// What a person can type into one field. Beyond it a text is refused with a
// French message, so that no page stores (and sends again with every
// screen) a text no one typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvel::typed {

inline constexpr std::size_t kLineMaxLength = 200;   // a one-line field: a name, a reference, an address
inline constexpr std::size_t kTextMaxLength = 5000;  // notes and observations: a page of text

// The browser's message when the text is longer than max (counted in UTF-16
// units, as a page's maxlength counts), else an empty text.
std::string lengthError(std::string_view text, std::size_t max);

}  // namespace norvel::typed
