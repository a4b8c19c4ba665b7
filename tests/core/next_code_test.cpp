// The next code, kept from what changed in a register, is the one a pass over
// the whole register gives, whatever the changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/codes.h"

namespace norvel::codes {
namespace {

std::string plainNext(const Json& records, std::string_view prefix, CodeNumber variant) {
  double highest = 0;
  for (const Json& r : records.items())
    if (r["code"].isString()) highest = std::max(highest, codeNumber(r.str("code"), variant));
  std::string n = std::to_string(static_cast<long long>(highest + 1));
  if (n.size() < 4) n.insert(0, 4 - n.size(), '0');
  return std::string(prefix) + "-" + n;
}

TEST(NextCode, EqualsAPassOverTheRegisterAfterRandomChanges) {
  std::mt19937 random(3);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  auto record = [&](std::size_t n) {
    return pick(10) == 0 ? Json::object({{"nom", "sans code"}})
                         : Json::object({{"code", "TRT-" + std::to_string(n)}});
  };
  Json a = Json::array(), b = Json::array();
  for (std::size_t i = 0; i < 300; ++i) a.push_back(record(pick(400)));
  for (int step = 0; step < 1500; ++step) {
    Json& list = step % 5 == 0 ? b : a;  // two registers interleaved
    const std::size_t n = list.size(), op = pick(4);
    if (op == 0 && n > 0) {
      // The record with the largest number is removed at times.
      std::size_t at = pick(n);
      if (pick(3) == 0)
        for (std::size_t i = 0; i < n; ++i)
          if (codeNumber(list[i].str("code"), CodeNumber::EndDigits) >
              codeNumber(list[at].str("code"), CodeNumber::EndDigits))
            at = i;
      list.erase(at);
    } else if (op == 1 && n > 0) {
      list.setItem(pick(n), record(pick(600)));
    } else {
      list.insert(pick(n + 1), record(pick(600)));
    }
    const std::string_view prefix = &list == &b ? "FIN" : "TRT";
    ASSERT_EQ(nextCode(list, prefix, CodeNumber::EndDigits), plainNext(list, prefix, CodeNumber::EndDigits))
        << "step " << step;
    if (step % 50 == 0) {
      // Another view of the same register (a filtered list) is answered as well.
      Json half = Json::array();
      for (std::size_t i = 0; i < list.size(); i += 2) half.push_back(list[i]);
      ASSERT_EQ(nextCode(half, prefix, CodeNumber::EndDigits), plainNext(half, prefix, CodeNumber::EndDigits));
    }
  }
}

}  // namespace
}  // namespace norvel::codes
