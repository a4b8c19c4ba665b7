// Text inside the program is WTF-8: UTF-8 that may also carry lone UTF-16
// surrogates (encoded as three bytes ED A0..BF xx). Web strings are UTF-16 and
// can hold lone surrogates, and stored data must survive a round trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvel::utf {

inline constexpr char32_t kReplacement = 0xFFFD;

// Appends a code point (a lone surrogate included) as WTF-8.
void appendCodePoint(std::string& out, char32_t cp);

// Decodes one code point of WTF-8 starting at text[i] and advances i.
// Invalid bytes decode as U+FFFD, one maximal invalid subpart at a time.
char32_t next(std::string_view text, std::size_t& i);

// Replaces every invalid byte sequence by U+FFFD, as a web text decoder does.
// Encoded surrogates are kept only when allowSurrogates is set.
std::string sanitize(std::string_view bytes, bool allowSurrogates = false);
bool isValid(std::string_view bytes, bool allowSurrogates = false);

std::u16string toUtf16(std::string_view wtf8);
std::string fromUtf16(std::u16string_view units);

// Length in UTF-16 code units, the "length" a web page would see.
std::size_t utf16Length(std::string_view wtf8);

}  // namespace norvel::utf
