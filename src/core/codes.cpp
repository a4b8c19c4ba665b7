#include "core/codes.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/tracked_list.h"

namespace norvel::codes {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits read as one decimal number, as a web page would with Number().
double digitsValue(std::string_view digits) {
  // An empty run of digits gives 0. A double cannot overflow like an integer, but whole numbers
  // are exact only up to 2^53.
  double v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

double codeNumber(std::string_view code, CodeNumber variant) {
  switch (variant) {
    case CodeNumber::EndDigits: {
      std::size_t start = code.size();
      while (start > 0 && isDigit(code[start - 1])) --start;
      return digitsValue(code.substr(start));
    }
    case CodeNumber::AllDigits: {
      std::string digits;
      for (char c : code)
        if (isDigit(c)) digits.push_back(c);
      return digitsValue(digits);
    }
    case CodeNumber::LastSegment: {
      const auto dash = code.rfind('-');
      const std::string_view seg = dash == std::string_view::npos ? code : code.substr(dash + 1);
      // One non-digit voids the whole segment, so "LOT-12B" gives 0 and "LOT-12" gives 12. A code
      // without a dash is read as a single segment.
      if (seg.empty() || !std::all_of(seg.begin(), seg.end(), isDigit)) return 0;
      return digitsValue(seg);
    }
  }
  return 0;
}

namespace {

double numberOf(const Json& record, CodeNumber variant) {
  const Json& code = record["code"];
  return code.isString() ? codeNumber(code.asString(), variant) : 0;
}

// The largest number of each register's codes, kept from what changed since
// the register's last list: a save adds or replaces one record, so the next
// code costs that record, not a pass over the register.
struct KeptHighest {
  TrackedList list;
  double highest = 0;
};

double highestOf(const Json& records, std::string_view prefix, CodeNumber variant) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, CodeNumber>, KeptHighest, std::less<>> kept;
  std::lock_guard lock(mutex);
  KeptHighest& k = kept[{std::string(prefix), variant}];
  const ListChange change = k.list.update(records);
  bool again = change.wholesale;
  // The largest may be gone with a removed or replaced record.
  for (const auto& [key, r] : change.removed) again = again || numberOf(r, variant) >= k.highest;
  if (again) {
    k.highest = 0;
    for (const Json& r : k.list.list().items()) k.highest = std::max(k.highest, numberOf(r, variant));
  } else {
    for (const auto& [key, r] : change.added) k.highest = std::max(k.highest, numberOf(r, variant));
  }
  return k.highest;
}

}  // namespace

std::string nextCode(const Json& records, std::string_view prefix, CodeNumber variant) {
  const double highest = highestOf(records, prefix, variant);
  std::string number = jsNumber(highest + 1);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  std::string out(prefix);
  out.push_back('-');
  out += number;
  return out;
}

std::string newId() {
  std::uint8_t b[16];
  std::size_t got = 0;
  // `getrandom` may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues until the buffer is full.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("source aléatoire du système indisponible");
    }
    got += static_cast<std::size_t>(n);
  }
  return uuidV4FromBytes(b);
}

std::string uuidV4FromBytes(std::uint8_t b[16]) {
  // Keeps the low four bits and forces the high ones: 0xFF becomes 0x4F here, and 0xBF on the next
  // line. The caller's buffer is modified.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0xF]);
  }
  return out;
}

}  // namespace norvel::codes
