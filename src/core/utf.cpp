/*
 * Converts text between UTF-16 and a UTF-8 form that can also carry lone surrogates, and repairs
 * or checks raw bytes. Reading goes through decode, which moves the caller's index past what it
 * consumed and gives kReplacement for a bad sequence; writing goes through appendCodePoint. The
 * index must be below the text's size on each call, since the first byte is read without a check.
 */
#include "core/utf.h"

namespace norvel::utf {

void appendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Surrogates are not filtered here: D800 becomes ED A0 80, which is how a lone one survives
    // fromUtf16.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    appendCodePoint(out, kReplacement);
  }
}

namespace {

// Decodes with the web's rules for the bounds of each continuation byte; when
// allowSurrogates is false an encoded surrogate is invalid (strict UTF-8).
char32_t decode(std::string_view s, std::size_t& i, bool allowSurrogates) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int need;
  char32_t cp;
  // These bounds apply to the first continuation byte only; the loop resets them to 80..BF after
  // it.
  unsigned char lower = 0x80, upper = 0xBF;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // Below A0 the value would fit in two bytes, an overlong form.
    if (b0 == 0xE0) lower = 0xA0;
    // ED A0 and above would encode D800..DFFF.
    if (b0 == 0xED && !allowSurrogates) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lower = 0x90;
    // Past 8F the value would exceed 10FFFF.
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      i = j;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lower || b > upper) {
      // E2 82 41 therefore gives one replacement for E2 82, and the 41 is then read as "A".
      i = j;  // the offending byte starts the next sequence
      return kReplacement;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  i = j;
  return cp;
}

}  // namespace

char32_t next(std::string_view text, std::size_t& i) { return decode(text, i, true); }

std::string sanitize(std::string_view bytes, bool allowSurrogates) {
  std::string out;
  // Only a first estimate: a single bad byte grows to the replacement's three bytes.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    appendCodePoint(out, decode(bytes, i, allowSurrogates));
  }
  return out;
}

bool isValid(std::string_view bytes, bool allowSurrogates) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = decode(bytes, i, allowSurrogates);
    // A replacement character really present in the text is valid. The length alone cannot tell,
    // since a cut-off F0 9F 98 also consumes three bytes, so the bytes are compared as well.
    if (cp == kReplacement && !(i - start == 3 && bytes.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::u16string toUtf16(std::string_view wtf8) {
  std::u16string out;
  out.reserve(wtf8.size());
  std::size_t i = 0;
  while (i < wtf8.size()) {
    const char32_t cp = next(wtf8, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves v = F600, giving D83D and DE00.
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string fromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    // Only a high unit directly followed by a low one is joined; any other surrogate is encoded
    // alone. D83D DE00 gives 10000 + F400 + 200 = 1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    appendCodePoint(out, u);
  }
  return out;
}

std::size_t utf16Length(std::string_view wtf8) {
  std::size_t n = 0, i = 0;
  while (i < wtf8.size()) {
    const auto b = static_cast<unsigned char>(wtf8[i]);
    if (b < 0x80) {
      ++i;
      ++n;
      continue;
    }
    // Counts as toUtf16 would write, without building the string: a bad sequence counts as one
    // unit.
    n += next(wtf8, i) >= 0x10000 ? 2 : 1;
  }
  return n;
}

}  // namespace norvel::utf
