#include "core/numbers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/french.h"

namespace norvel::numbers {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// 0x…, 0o…, 0b… literals: the exact integer, rounded half to even to 53 bits.
double parsePowerOfTwoRadix(std::string_view digits, int bitsPerDigit) {
  if (digits.empty()) return kNaN;
  const int radix = 1 << bitsPerDigit;
  std::uint64_t mantissa = 0;
  int mantissaBits = 0;
  long long droppedBits = 0;
  bool sticky = false;
  for (char c : digits) {
    const int v = digitValue(c);
    if (v >= radix) return kNaN;
    for (int bit = bitsPerDigit - 1; bit >= 0; --bit) {
      const unsigned b = (static_cast<unsigned>(v) >> bit) & 1U;
      if (mantissaBits == 0 && b == 0) continue;  // leading zeros
      if (mantissaBits < 54) {
        mantissa = (mantissa << 1) | b;
        ++mantissaBits;
      } else {
        ++droppedBits;
        sticky = sticky || b != 0;
      }
    }
  }
  if (mantissaBits == 0) return 0;
  if (mantissaBits == 54) {  // one bit too many: round it away
    const bool half = (mantissa & 1U) != 0;
    mantissa >>= 1;
    ++droppedBits;
    if (half && (sticky || (mantissa & 1U) != 0)) ++mantissa;
  }
  return std::ldexp(static_cast<double>(mantissa), static_cast<int>(std::min(droppedBits, 4096LL)));
}

// StrUnsignedDecimalLiteral without "Infinity": digits, an optional point and
// fraction, an optional exponent; at least one digit before the exponent.
double parseDecimal(std::string_view s) {
  std::size_t i = 0;
  std::size_t mantissaDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissaDigits;
  const std::size_t intEnd = i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mantissaDigits;
  }
  const std::size_t mantissaEnd = i;
  if (mantissaDigits == 0) return kNaN;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
    const std::size_t expStart = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000LL);
      ++i;
    }
    if (i == expStart) return kNaN;
    if (negExp) exponent = -exponent;
  }
  if (i != s.size()) return kNaN;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc() && ptr == s.data() + s.size()) return value;
  if (ec != std::errc::result_out_of_range) return kNaN;
  // Out of range: infinity when the first significant digit stands above the
  // units, zero when it stands far below.
  long long lead = 0;
  bool found = false;
  for (std::size_t k = 0; k < mantissaEnd && !found; ++k) {
    if (s[k] == '.' || s[k] == '0') continue;
    found = true;
    lead = k < intEnd ? static_cast<long long>(intEnd - k) : -static_cast<long long>(k - intEnd);
  }
  if (!found) return 0;
  return lead + exponent > 0 ? kInf : 0.0;
}

// The web's StringToNumber.
double stringToNumber(std::string_view text) {
  const std::string_view s = french::trim(text);
  if (s.empty()) return 0;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        return parsePowerOfTwoRadix(s.substr(2), 4);
      case 'o':
      case 'O': {
        // Octal digits carry three bits each; parsePowerOfTwoRadix checks the radix.
        return parsePowerOfTwoRadix(s.substr(2), 3);
      }
      case 'b':
      case 'B':
        return parsePowerOfTwoRadix(s.substr(2), 1);
      default:
        break;
    }
  }
  std::string_view body = s;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const double v = body == "Infinity" ? kInf : parseDecimal(body);
  return negative ? -v : v;
}

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Number(array): the array's text (its items joined by ",") read as a number;
// only an array of one item can give something other than NaN or 0.
double arrayToNumber(const Json& array) {
  if (array.size() == 0) return 0;
  if (array.size() > 1) return kNaN;
  const Json& item = array[0];
  switch (item.kind()) {
    case Json::Kind::Null:
      return 0;
    case Json::Kind::Number:
      return item.asNumber();
    case Json::Kind::String:
      return stringToNumber(item.asString());
    case Json::Kind::Array:
      return arrayToNumber(item);
    default:  // "true", "false", "[object Object]"
      return kNaN;
  }
}

// Decimal exponent of a positive finite double, as its shortest form writes it.
int decimalExponent(double a) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const char* e = std::find(buf, res.ptr, 'e');
  int exp = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp);
  return exp;
}

// x rounded to a multiple of 10^-places, halves away from zero, judged on
// the exact binary value of x (not on a printed approximation).
double roundToPlaces(double x, int places) {
  if (x == 0 || !std::isfinite(x)) return x;
  const double a = std::fabs(x);
  // 309 integer digits at most, and 1100 decimals write any double exactly.
  char buf[1500];
  bool exact = false;
  int precision = std::max(places, 0) + 9;  // nine guard digits past the position
  for (;;) {
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, precision);
    // All digits in a row, remembering where the point was.
    char* end = res.ptr;
    char* dot = std::find(buf, end, '.');
    const long long intDigits = dot - buf;
    if (dot != end) {
      std::copy(dot + 1, end, dot);
      --end;
    }
    const long long digitCount = end - buf;
    const long long keep = intDigits + places;
    bool up;
    if (keep < 0) {
      up = false;
    } else {
      const char* rest = buf + keep;
      const char* restEnd = end;
      if (rest >= restEnd || *rest < '5') {
        up = false;
      } else if (*rest > '5') {
        up = true;
      } else if (std::any_of(rest + 1, restEnd, [](char c) { return c != '0'; }) || exact) {
        up = true;
      } else {
        // A five followed by zeros may be a printed rounding: look at every digit.
        precision = 1100;
        exact = true;
        continue;
      }
    }
    // The kept digits, plus one at the last place when rounding up; written
    // back in place as "digits" "e" "-places" and read as a double.
    long long kept = std::clamp(keep, 0LL, digitCount);
    if (up) {
      long long k = kept - 1;
      while (k >= 0 && buf[k] == '9') buf[k--] = '0';
      if (k >= 0) {
        ++buf[k];
      } else {
        buf[0] = '1';  // 99…9 becomes 100…0: one more digit
        std::fill(buf + 1, buf + kept + 1, '0');
        ++kept;
      }
    }
    if (kept == 0) return x < 0 ? -0.0 : 0.0;
    char* out = buf + kept;
    *out++ = 'e';
    out = std::to_chars(out, buf + sizeof buf, -places).ptr;
    double value = 0;
    std::from_chars(buf, out, value, std::chars_format::general);
    return x < 0 ? -value : value;
  }
}

// value rounded to 12 significant digits of the largest magnitude at hand.
double roundRelative(double value, double magnitude) {
  if (!std::isfinite(value)) return value;
  if (magnitude == 0 || !std::isfinite(magnitude)) return value == 0 ? 0.0 : value;
  const double r = roundToPlaces(value, 11 - decimalExponent(magnitude));
  return r == 0 ? 0.0 : r;
}

double jsRound(double x) {
  const double r = std::floor(x);
  return (x - r >= 0.5) ? r + 1 : r;
}

}  // namespace

double numberOrZero(std::string_view text) { return finiteOrZero(stringToNumber(text)); }

std::optional<double> finiteNumber(const Json& value) {
  double v = kNaN;
  switch (value.kind()) {
    case Json::Kind::Number: v = value.asNumber(); break;
    case Json::Kind::String: v = stringToNumber(value.asString()); break;
    case Json::Kind::Bool: v = value.asBool() ? 1.0 : 0.0; break;
    case Json::Kind::Null: v = 0; break;
    case Json::Kind::Array: v = arrayToNumber(value); break;
    default: break;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

double numberOrZero(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::Number:
      return finiteOrZero(value.asNumber());
    case Json::Kind::String:
      return numberOrZero(value.asString());
    case Json::Kind::Bool:
      return value.asBool() ? 1.0 : 0.0;
    case Json::Kind::Array:
      return finiteOrZero(arrayToNumber(value));
    default:  // null, objects
      return 0;
  }
}

namespace {

// Length of the digit-group separator at t[i]: a space, a no-break space or a
// narrow no-break space (what French formatting and pasted figures carry).
std::size_t groupSeparatorAt(std::string_view t, std::size_t i) {
  if (t.substr(i, 1) == " ") return 1;
  if (t.substr(i, 2) == "\xC2\xA0") return 2;
  if (t.substr(i, 3) == "\xE2\x80\xAF") return 3;
  return 0;
}

std::string_view trimSpaces(std::string_view t) {
  for (;;) {
    if (!t.empty() && (t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) t.remove_prefix(1);
    else if (const std::size_t n = groupSeparatorAt(t, 0)) t.remove_prefix(n);
    else break;
  }
  for (;;) {
    if (!t.empty() && (t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    else if (t.size() >= 1 && t.back() == ' ') t.remove_suffix(1);
    else if (t.size() >= 2 && t.substr(t.size() - 2) == "\xC2\xA0") t.remove_suffix(2);
    else if (t.size() >= 3 && t.substr(t.size() - 3) == "\xE2\x80\xAF") t.remove_suffix(3);
    else break;
  }
  return t;
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::optional<double> parseTypedNumber(std::string_view text) {
  const std::string_view in = trimSpaces(text);
  if (in.empty()) return std::nullopt;
  // Rebuilt without group separators, with a decimal point.
  std::string t;
  std::size_t i = 0, digits = 0;
  if (in[i] == '+' || in[i] == '-') t += in[i++];
  // Whole part: digits, or groups of three after a first group of one to three.
  std::size_t run = 0;
  bool grouped = false;
  for (; i < in.size();) {
    if (isDigit(in[i])) {
      t += in[i++];
      ++digits;
      ++run;
      continue;
    }
    const std::size_t sep = groupSeparatorAt(in, i);
    if (sep == 0) break;
    if (run == 0 || (grouped ? run != 3 : run > 3)) return std::nullopt;
    grouped = true;
    run = 0;
    i += sep;
    if (i >= in.size() || !isDigit(in[i])) return std::nullopt;
  }
  if (grouped && run != 3) return std::nullopt;
  if (i < in.size() && (in[i] == '.' || in[i] == ',')) {
    t += '.';
    for (++i; i < in.size() && isDigit(in[i]); ++i, ++digits) t += in[i];
  }
  if (digits == 0) return std::nullopt;
  if (i < in.size() && (in[i] == 'e' || in[i] == 'E')) {
    std::size_t j = i + 1, expDigits = 0;
    if (j < in.size() && (in[j] == '+' || in[j] == '-')) ++j;
    for (; j < in.size() && isDigit(in[j]); ++j) ++expDigits;
    if (expDigits == 0) return std::nullopt;
    t += in.substr(i, j - i);
    i = j;
  }
  if (i != in.size()) return std::nullopt;
  const double v = stringToNumber(t);
  if (!std::isfinite(v)) return std::nullopt;
  return v + 0.0;
}

std::string fieldText(const Json& value) {
  if (value.isNumber()) return jsNumber(value.asNumber());
  if (value.isString()) return std::string(value.asString());
  return {};
}

double kgEquivalent(const Json& quantity, std::string_view unit) {
  if (unit == "kg") return numberOrZero(quantity);
  if (unit == "tonnes") return numberOrZero(quantity) * 1000;
  return 0;
}

double roundAmount(double amount) {
  if (!std::isfinite(amount)) return amount;
  if (amount == std::trunc(amount)) return amount + 0.0;  // whole already; -0 becomes 0
  // Twelve significant digits clear the residue of a product; for amounts of
  // a hundred billion and more keep one decimal so the franc itself is never
  // rounded twice.
  const int places = std::max(11 - decimalExponent(std::fabs(amount)), 1);
  const double r = jsRound(roundToPlaces(amount, places));
  return r + 0.0;
}

double addQuantity(double a, double b) {
  const double r = a + b;
  return roundRelative(r, std::max({std::fabs(a), std::fabs(b), std::fabs(r)}));
}

double subtractQuantity(double a, double b) {
  const double r = a - b;
  return roundRelative(r, std::max({std::fabs(a), std::fabs(b), std::fabs(r)}));
}

}  // namespace norvel::numbers
