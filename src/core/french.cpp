/*
 * Formats, compares, trims and searches text by French rules, leaving most of the language work to
 * ICU. Lower-casing tries a short path for common Latin text first and hands the whole text to ICU
 * when one code point falls outside it; search and folding both take this route. Number formatting
 * works without ICU, on the shortest decimal digits of the value. The reused buffers and the
 * collator belong to one thread each, so they need no lock. An ICU failure is not signalled: the
 * work goes on with the text as it was, or with byte order.
 */
#include "core/french.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/numbers.h"
#include "core/utf.h"

namespace norvel::french {

namespace {

// WhiteSpace and LineTerminator of the web's String.prototype.trim.
bool isJsSpace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Lower case of the code points whose mapping is simple and free of context
// (most Latin text); -1 sends the whole text to ICU. Greek capital sigma in
// particular depends on its neighbours and is never handled here.
std::int32_t simpleLower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<std::int32_t>(c + 0x20) : static_cast<std::int32_t>(c);
  if (c < 0xC0) return static_cast<std::int32_t>(c);
  if (c <= 0xDE) return static_cast<std::int32_t>(c == 0xD7 ? c : c + 0x20);
  if (c <= 0xFF) return static_cast<std::int32_t>(c);
  if (c < 0x180) {
    if (c == 0x130) return -1;  // İ becomes i and a combining dot
    if (c == 0x178) return 0xFF;  // Ÿ
    // In these ranges the capital is the even code point and its small letter the next one: U+0152
    // Œ gives U+0153 œ.
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
      return static_cast<std::int32_t>((c & 1) != 0 ? c : c + 1);
    }
    // Here the parity is the other way round: U+017D Ž is odd and gives U+017E ž.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      return static_cast<std::int32_t>((c & 1) != 0 ? c + 1 : c);
    }
    return static_cast<std::int32_t>(c);  // ı ĸ ŉ ſ
  }
  // Combining marks, general punctuation, super- and subscripts, currency signs.
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x2000 && c <= 0x20CF)) return static_cast<std::int32_t>(c);
  return -1;
}

// Returns false with out cut back to its first length as soon as one code point needs ICU, so the
// caller can redo the whole text without leaving a half-written copy in front.
bool appendLowerSimple(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b));
      ++i;
      continue;
    }
    std::size_t j = i;
    const char32_t c = utf::next(text, j);
    const std::int32_t l = c == utf::kReplacement ? -1 : simpleLower(c);
    if (l < 0) {
      out.resize(start);
      return false;
    }
    if (static_cast<char32_t>(l) == c) {
      out.append(text.substr(i, j - i));
    } else {
      utf::appendCodePoint(out, static_cast<char32_t>(l));
    }
    i = j;
  }
  return true;
}

void appendLowerIcu(std::string& out, std::string_view text) {
  const std::u16string src = utf::toUtf16(text);
  thread_local std::u16string dest;
  dest.resize(src.size() + 8);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToLower(dest.data(), static_cast<int32_t>(dest.size()), src.data(),
                           static_cast<int32_t>(src.size()), "fr", &status);
  // On overflow ICU returns the full length it needs, so a second call with exactly that size
  // suffices. The missing room for a terminator is only a warning, which U_FAILURE does not count.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dest.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = u_strToLower(dest.data(), static_cast<int32_t>(dest.size()), src.data(), static_cast<int32_t>(src.size()),
                     "fr", &status);
  }
  if (U_FAILURE(status)) {
    out.append(text);
    return;
  }
  out += utf::fromUtf16(std::u16string_view(dest.data(), static_cast<std::size_t>(n)));
}

void appendLower(std::string& out, std::string_view text) {
  if (!appendLowerSimple(out, text)) appendLowerIcu(out, text);
}

// toUpper is never context-free enough for a fast path worth having here:
// texts that go through it are short labels.
std::string upperIcu(std::string_view text) {
  const std::u16string src = utf::toUtf16(text);
  std::u16string dest(src.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strToUpper(dest.data(), static_cast<int32_t>(dest.size()), src.data(),
                           static_cast<int32_t>(src.size()), "fr", &status);
  // Capitals can be longer: nine ß need 18 units for nine times SS while dest holds 9 + 8 = 17, so
  // the call overflows, n is 18 and the second call fits.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dest.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = u_strToUpper(dest.data(), static_cast<int32_t>(dest.size()), src.data(), static_cast<int32_t>(src.size()),
                     "fr", &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  return utf::fromUtf16(std::u16string_view(dest.data(), static_cast<std::size_t>(n)));
}

// A lone surrogate (ED A0..BF ..) in WTF-8.
bool hasSurrogate(std::string_view s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) return true;
  }
  return false;
}

// Joins the lower-cased fields into one text and looks for the query in it, so a query may run
// across the end of one field and the start of the next. Both buffers keep their capacity between
// calls on the same thread.
template <typename It>
bool searchMatchImpl(std::string_view query, It first, It last, bool keepEmpty, bool trimQuery) {
  thread_local std::string needle;
  thread_local std::string haystack;
  needle.clear();
  appendLower(needle, trimQuery ? trim(query) : query);
  if (needle.empty()) return true;
  haystack.clear();
  bool any = false;
  for (It it = first; it != last; ++it) {
    const std::string_view field(*it);
    if (field.empty() && !keepEmpty) continue;
    // The flag, and not an empty haystack, decides on the separator, because a kept empty field
    // still counts: with keepEmpty, "a", "" and "b" give two spaces between a and b, without it
    // one.
    if (any) haystack.push_back(' ');
    any = true;
    appendLower(haystack, field);
  }
  if (hasSurrogate(needle)) {
    // A lone surrogate may match half of a pair, which WTF-8 keeps whole.
    return utf::toUtf16(haystack).find(utf::toUtf16(needle)) != std::u16string::npos;
  }
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t j = begin;
    if (!isJsSpace(utf::next(text, j))) break;
    begin = j;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;  // back to the first byte of the last code point
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    const char32_t c = utf::next(text, j);
    // When the sequence found by stepping back does not end exactly at end, the tail is not one
    // whole code point, and trimming stops there.
    if (j != end || !isJsSpace(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendLower(out, text);
  return out;
}

std::string upper(std::string_view text) { return upperIcu(text); }

int compare(std::string_view a, std::string_view b) {
  // One collator per thread: ICU collators are cheap to use, costly to make.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("fr"), status));
    return U_FAILURE(status) ? nullptr : std::move(c);
  }();
  if (!collator) return a < b ? -1 : a > b ? 1 : 0;
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a < b ? -1 : a > b ? 1 : 0;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

bool searchMatch(std::string_view query, std::initializer_list<std::string_view> fields, bool keepEmpty,
                 bool trimQuery) {
  return searchMatchImpl(query, fields.begin(), fields.end(), keepEmpty, trimQuery);
}

bool searchMatch(std::string_view query, const std::string* fields, std::size_t count, bool keepEmpty,
                 bool trimQuery) {
  return searchMatchImpl(query, fields, fields + count, keepEmpty, trimQuery);
}

// 1234.5 with two decimals goes through as digits 12345, exponent 3 and N = 123450, and comes out
// as 1 234,5 with U+202F after the 1.
std::string number(double value, int maxDecimals) {
  if (std::isnan(value)) return "NaN";
  const bool negative = std::signbit(value);
  if (std::isinf(value)) return negative ? "-∞" : "∞";
  // The limit of 100 also bounds the buffer n below: a double has an exponent of at most 308, so
  // keep reaches 308 + 1 + 100 = 409 digits at most, plus one for the carry.
  const int decimals = std::clamp(maxDecimals, 0, 100);

  // The shortest decimal form of the value, as digits D and exponent E
  // (value = 0.D × 10^(E+1)); rounding is done on these digits.
  char sci[32];
  const char* sciEnd = std::to_chars(sci, sci + sizeof sci, std::fabs(value), std::chars_format::scientific).ptr;
  char digits[24];
  int count = 0;
  const char* p = sci;
  for (; p < sciEnd && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + (p[1] == '+' ? 2 : 1), sciEnd, exponent);

  // N = round(|value| × 10^decimals), halves away from zero.
  char n[512];
  int nLen = 0;
  const int keep = exponent + 1 + decimals;
  if (value == 0 || keep < 0) {
    n[nLen++] = '0';
  } else if (keep == 0) {
    // No digit is kept and the first one alone decides: 0.006 with two decimals has keep 0 and
    // rounds to N = 1, written 0,01; 0.004 gives 0.
    n[nLen++] = digits[0] >= '5' ? '1' : '0';
  } else if (keep >= count) {
    std::copy(digits, digits + count, n);
    nLen = count;
    while (nLen < keep) n[nLen++] = '0';
  } else {
    std::copy(digits, digits + keep, n + 1);  // n[0] is room for a carry
    nLen = keep + 1;
    n[0] = '0';
    // Rounding on the shortest digits makes 2.675 give 2,68 although the stored double lies just
    // below it. A carry runs left through the nines: 9.999 is laid out as 0999 and becomes 1000,
    // written 10.
    if (digits[keep] >= '5') {
      int k = nLen - 1;
      while (n[k] == '9') n[k--] = '0';
      ++n[k];
    }
    if (n[0] == '0') {
      std::copy(n + 1, n + nLen, n);
      --nLen;
    }
  }

  // Integer part and fraction of N / 10^decimals.
  std::string out;
  out.reserve(static_cast<std::size_t>(nLen) + static_cast<std::size_t>(nLen) / 3 * 2 + 4);
  // The sign follows the value and not the rounded digits, so -0.001 with two decimals is written
  // -0.
  if (negative) out.push_back('-');
  const int intLen = std::max(nLen - decimals, 0);
  if (intLen == 0) {
    out.push_back('0');
  } else {
    for (int i = 0; i < intLen; ++i) {
      if (i > 0 && (intLen - i) % 3 == 0) out.append(kGroupSeparator);
      out.push_back(n[i]);
    }
  }
  // Fraction digits: leading zeros when N is shorter than the decimals, then
  // N's last digits, without trailing zeros.
  int fracEnd = nLen;
  while (fracEnd > intLen && n[fracEnd - 1] == '0') --fracEnd;
  if (fracEnd > intLen) {
    out.push_back(',');
    for (int i = nLen; i < decimals; ++i) out.push_back('0');
    out.append(n + intLen, n + fracEnd);
  }
  return out;
}

std::string number(const Json& value, int maxDecimals) { return number(numbers::numberOrZero(value), maxDecimals); }

std::string fcfa(double value) {
  std::string out = number(value, 3);
  out += " FCFA";
  return out;
}

// Decomposing first splits é into e and a combining accent, which the loop then drops; letters
// without a decomposition, such as œ, stay. "L'Été " becomes "L Ete" and then "l ete".
std::string fold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
  if (U_FAILURE(status)) decomposed = source;
  std::string bare;
  bare.reserve(text.size());
  bool pendingSpace = false;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    if (c == 0x2019 || c == '\'' || isJsSpace(static_cast<char32_t>(c))) {
      pendingSpace = true;
      continue;
    }
    // A space is written only once a further character follows, which drops leading and trailing
    // white space and collapses runs in one step.
    if (pendingSpace && !bare.empty()) bare.push_back(' ');
    pendingSpace = false;
    utf::appendCodePoint(bare, static_cast<char32_t>(c));
  }
  return lower(bare);
}

}  // namespace norvel::french
