/*
 * Checks number reading, amount rounding and quantity arithmetic against Node and against fixed
 * tables. The oracle tests write one tab-separated request per case, run the script once and match
 * answers to cases by position, so they assert the answer count before indexing. Doubles go out
 * through shortest and come back through readJs, which keeps every bit of a finite value.
 * Comparisons go through sameNumber wherever the sign of zero or NaN matters.
 */
#include "core/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf.h"
#include "support/node_oracle.h"

namespace norvel {
namespace {

using testing::fromHex16;
using testing::hex16;
using testing::lines;

constexpr double kInf = std::numeric_limits<double>::infinity();

// to_chars without a precision writes the fewest digits that read back as the same double, so Node
// receives exactly the tested value. NaN and infinities are spelled the JavaScript way. The
// longest finite result has 24 characters, so the buffer suffices.
std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Reads the oracle's Number#toString form back to a double.
double readJs(const std::string& s) {
  if (s == "NaN") return std::nan("");
  if (s == "Infinity") return kInf;
  if (s == "-Infinity") return -kInf;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole answer must be consumed; otherwise a malformed one such as "12abc" would pass as 12.
  EXPECT_TRUE(ec == std::errc() && ptr == s.data() + s.size()) << s;
  return v;
}

// Plain == would call 0 and -0 equal and NaN different from itself; the tests need the opposite in
// both cases.
bool sameNumber(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

TEST(Numbers, NumberOrZeroReadsTextLikeNode) {
  // Includes rounding ties above 2^53: 0x20000000000001 lies halfway between two doubles and goes
  // to the even one, 2^53. The 1100 binary ones overflow to infinity. "\xC2\x85" is kept apart
  // from "1" because a hex escape would otherwise swallow that digit.
  std::vector<std::string> texts = {
      "", " ", "12", " 1e3 ", "0x10", "0X1f", "0o17", "0O8", "0b101", "0B2", "0x", "-0x10", "+0x10", "00x1",
      "Infinity", "-Infinity", "+Infinity", "infinity", "inf", "NaN", ".5", "5.", "-.5", "+.5e1", ".", "-", "+",
      "1e", "e5", "1e+", "1E-2", "1_000", "1,5", "12abc", "-0", "+0", "-0.0", "0.1e-400", "-1e-400", "1e400",
      "123456789012345678901234567890", "0.000000000000000000000000001", "9007199254740993", "0x20000000000001",
      "0x20000000000003", "0x1fffffffffffff1", "0b" + std::string(1100, '1'), "00012", "1.7976931348623157e308",
      "1.7976931348623159e308", "4.9e-324", "2e-324", "3e-324", "\u00A012\u2028", "\uFEFF7\u3000",
      "\u180E1", "\u200B1", "\xC2\x85" "1", "١٢", "１２", "12 34", "\t\n\v\f\r 42 \r\n"};
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  for (int i = 0; i < 200; ++i) {
    std::ostringstream s;
    // Precision cycles from 1 to 17. It counts decimals on every third value, where fixed notation
    // is set, and significant digits on the others.
    s.precision(1 + i % 17);
    if (i % 3 == 0) s << std::fixed;
    s << mantissa(rng) * std::pow(10.0, exponent(rng));
    texts.push_back(s.str());
  }
  std::string input;
  // Several texts contain tabs and newlines, which also separate fields and requests, so the text
  // is passed through hex16.
  for (const auto& t : texts) input += "number\t" + hex16(t) + "\n";
  const auto expected = lines(testing::runNodeOracle("numbers.js", input));
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    double want = readJs(expected[i]);
    // The oracle answers with the plain conversion, so the rule that NaN and infinities become 0
    // is applied here. A negative zero is finite and keeps its sign.
    if (!std::isfinite(want)) want = 0;
    const double got = numbers::numberOrZero(texts[i]);
    EXPECT_TRUE(sameNumber(got, want)) << "'" << texts[i] << "': " << shortest(got) << " vs " << shortest(want);
    EXPECT_TRUE(sameNumber(numbers::numberOrZero(Json(texts[i])), want)) << texts[i];
  }
}

TEST(Numbers, NumberOrZeroOfOtherValues) {
  struct Case {
    Json value;
    double expected;
  };
  // Arrays are read through their joined text, as in JavaScript: ["12"] gives 12, [1,2] becomes
  // "1,2" and gives 0. So [true] reads "true" and gives 0, although a bare true gives 1.
  const Case cases[] = {
      {Json(), 0},
      {Json(true), 1},
      {Json(false), 0},
      {Json(12.5), 12.5},
      {Json(std::nan("")), 0},
      {Json(kInf), 0},
      {Json(-kInf), 0},
      {Json("Infinity"), 0},
      {Json::array(), 0},
      {Json::array({Json("12")}), 12},
      {Json::array({Json(7)}), 7},
      {Json::array({Json::array({Json(" 3 ")})}), 3},
      {Json::array({Json()}), 0},
      {Json::array({Json(true)}), 0},
      {Json::array({Json(1), Json(2)}), 0},
      {Json::object(), 0},
      {Json::object({{"a", Json(1)}}), 0},
  };
  for (const auto& c : cases) EXPECT_TRUE(sameNumber(numbers::numberOrZero(c.value), c.expected)) << c.value.stringify();
  EXPECT_TRUE(std::signbit(numbers::numberOrZero(Json(-0.0))));  // Number(-0) is -0
}

// Units match exactly, case included: "Kg" counts for nothing. Only kg and tonnes among those
// tried carry a weight; the rest give 0 whatever the quantity.
TEST(Numbers, KgEquivalent) {
  EXPECT_EQ(numbers::kgEquivalent(Json(2), "tonnes"), 2000);
  EXPECT_EQ(numbers::kgEquivalent(Json(10), "caisses"), 0);
  EXPECT_EQ(numbers::kgEquivalent(Json("12"), "kg"), 12);
  EXPECT_EQ(numbers::kgEquivalent(Json("0.25"), "tonnes"), 250);
  EXPECT_EQ(numbers::kgEquivalent(Json(), "kg"), 0);
  EXPECT_EQ(numbers::kgEquivalent(Json(5), "Kg"), 0);
  for (const char* unit : {"sacs", "bottes", "unités", "litres", ""}) EXPECT_EQ(numbers::kgEquivalent(Json(3), unit), 0);
}

TEST(Numbers, FiniteNumberIsNumberWithoutNaNOrInfinity) {
  struct Case {
    Json value;
    std::optional<double> expected;
  };
  // An empty result means unreadable or infinite, which stays distinct from a real zero: "" and
  // null give 0, while "abc" and "1e999" give nothing.
  const Case cases[] = {
      {Json(12.5), 12.5}, {Json(" 0x10 "), 16}, {Json(""), 0},       {Json(), 0},
      {Json(true), 1},    {Json("0"), 0},       {Json("1,5"), {}},   {Json("abc"), {}},
      {Json("1e999"), {}}, {Json::object(), {}}, {Json::array({Json("7")}), 7}, {Json::array({Json(1), Json(2)}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers::finiteNumber(c.value), c.expected) << c.value.stringify();
}

TEST(Numbers, TypedNumbersAcceptAFrenchCommaAndGroupsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<double> expected;
  };
  // Stricter than the Node-style reading: blank text and hexadecimal give nothing. A comma or a
  // point may mark decimals, once. When groups are used, the first has one to three digits and
  // each later one exactly three, so "1 234,5" is 1234.5 while "12 34" and "1234 567" are refused.
  const Case cases[] = {
      {"1,5", 1.5},  {"1.25", 1.25}, {" 12 ", 12}, {"-0,5", -0.5}, {"2e3", 2000}, {",5", 0.5}, {"5.", 5},
      {"", {}},      {"  ", {}},     {"abc", {}}, {"12 kg", {}}, {"0x10", {}}, {"1,2,3", {}},
      {"1e", {}},    {"-", {}},      {"1e999", {}},
      // Groups of three: a space, a no-break space, a narrow no-break space.
      {"1 200", 1200}, {"1 234,5", 1234.5}, {"-12 345 678.25", -12345678.25},
      {"1\u00a0234,5", 1234.5}, {"1\u202f234,5", 1234.5}, {"\u202f1\u202f234\u00a0", 1234},
      {"12 34", {}}, {"1 2345", {}}, {"1234 567", {}}, {"1  234", {}}, {"1 234 ", 1234}, {"1 ,5", {}},
      {"1,234 5", {}}, {" 1 234e2", 123400}, {"\u00a0", {}}, {"1\u2009234", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(numbers::parseTypedNumber(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(numbers::typedNumberOrZero("pas un nombre"), 0);
  EXPECT_EQ(numbers::fieldText(Json(0.1)), "0.1");
  EXPECT_EQ(numbers::fieldText(Json("7")), "7");
}

TEST(Numbers, RoundAmountEdgeCases) {
  struct Case {
    double amount, expected;
  };
  // Halves go up, towards positive infinity: 2.5 gives 3 but -2.5 gives -2. Doubles near 2.9e12
  // are 2^-11 apart, so the literal ending in .4998 is stored as exactly .5 and also goes up. The
  // result for -0.4 must be a positive zero, which sameNumber checks.
  const Case cases[] = {
      {0.145 * 100, 15},  // 14.499999999999998 in binary
      {375 * 0.092, 35},  // 34.5
      {2.5, 3},
      {-2.5, -2},
      {-2.6, -3},
      {0.49999999999999994, 1},  // a residue below one half still counts as one half
      {1e15, 1e15},
      {123456789012345.0, 123456789012345.0},  // whole amounts keep every digit
      {1234567890123.7, 1234567890124},
      {2900000000000.4998, 2900000000001},
      {-0.4, 0},
  };
  for (const auto& c : cases) EXPECT_TRUE(sameNumber(numbers::roundAmount(c.amount), c.expected)) << shortest(c.amount);
  EXPECT_TRUE(std::isnan(numbers::roundAmount(std::nan(""))));
}

TEST(Numbers, RoundAmountMatchesTwelveDigitReference) {
  // Prices times rates and quantities, below 10^11 FCFA.
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> price(1, 2'000'000), permille(0, 1000), quantity(1, 5000), sign(0, 5);
  std::vector<double> amounts;
  for (int i = 0; i < 3000; ++i) {
    // Odd turns use whole prices and even turns hundredths. The factor is then a rate from 0 to 1
    // or a quantity from 0.1 to 500, so the generated amounts stay within 10^9.
    const double base = price(rng) / (i % 2 ? 1.0 : 100.0);
    double a = i % 3 == 0 ? base * (permille(rng) / 1000.0) : base * (quantity(rng) / 10.0);
    if (sign(rng) == 0) a = -a;
    amounts.push_back(a);
  }
  // 99999999999.5 uses exactly twelve significant digits. From 10^11 on, a half needs a
  // thirteenth, so a twelve-digit reference could no longer see it.
  for (double a : {0.145 * 100, 1.005 * 1000, 4.35 * 100, 8.345 * 100, 99999999999.5, 0.5, 1.5, 2.675 * 100}) {
    amounts.push_back(a);
  }
  std::string input;
  for (double a : amounts) input += "amount\t" + shortest(a) + "\n";
  const auto expected = lines(testing::runNodeOracle("numbers.js", input));
  ASSERT_EQ(expected.size(), amounts.size());
  std::size_t failures = 0;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    // Adding 0.0 turns -0 into +0 and changes no other value.
    const double want = readJs(expected[i]) + 0.0;  // amounts are never -0
    const double got = numbers::roundAmount(amounts[i]);
    // failures rises only on a mismatch, thanks to the short circuit. The first ten are printed
    // and the total is checked after the loop.
    if (!sameNumber(got, want) && ++failures <= 10) {
      ADD_FAILURE() << shortest(amounts[i]) << ": " << shortest(got) << " vs " << shortest(want);
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(Numbers, QuantityArithmeticEdgeCases) {
  // In binary 1 - 0.9 is 0.09999999999999998, so taking 0.1 away would leave a tiny negative
  // stock. Each step must round its result for the chain to end at exactly 0.
  EXPECT_TRUE(sameNumber(numbers::subtractQuantity(numbers::subtractQuantity(1, 0.9), 0.1), 0));
  EXPECT_TRUE(sameNumber(numbers::addQuantity(0.1, 0.2), 0.3));
  EXPECT_TRUE(sameNumber(numbers::subtractQuantity(0.3, 0.3), 0));
  EXPECT_TRUE(sameNumber(numbers::addQuantity(-0.0, -0.0), 0));
  EXPECT_TRUE(sameNumber(numbers::subtractQuantity(-0.1, -0.1), 0));
  EXPECT_TRUE(sameNumber(numbers::addQuantity(1e20, 1), 1e20));  // 12 digits of the larger operand
  // Precision follows the size of the operands; rounding to a fixed number of decimals would turn
  // this sum into 0.
  EXPECT_TRUE(sameNumber(numbers::addQuantity(1e-20, 2e-20), 3e-20));
  EXPECT_TRUE(sameNumber(numbers::addQuantity(2.5, 0), 2.5));
  EXPECT_TRUE(sameNumber(numbers::subtractQuantity(1.7976931348623157e308, -1.7976931348623157e308), kInf));
  EXPECT_TRUE(std::isnan(numbers::addQuantity(std::nan(""), 1)));
}

TEST(Numbers, QuantityArithmeticMatchesReference) {
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> exponent(-6, 9), digits(0, 9999);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::vector<std::pair<double, double>> pairs;
  for (int i = 0; i < 2000; ++i) {
    // Short decimals like stock quantities, and arbitrary doubles.
    const int scale = i % 4;
    const double a = digits(rng) / std::pow(10.0, scale) * (i % 5 == 0 ? -1 : 1);
    const double b = digits(rng) / std::pow(10.0, 3 - scale);
    pairs.emplace_back(a, b);
    pairs.emplace_back(mantissa(rng) * std::pow(10.0, exponent(rng)), mantissa(rng) * std::pow(10.0, exponent(rng)));
  }
  std::string input;
  for (auto [a, b] : pairs) {
    input += "quantity\t" + shortest(a) + "\t" + shortest(b) + "\n";
    // The oracle only adds, so a subtraction is sent as the addition of -b. Each pair takes two
    // lines, sum first, and the loop that reads the answers must keep that order.
    input += "quantity\t" + shortest(a) + "\t" + shortest(-b) + "\n";
  }
  const auto expected = lines(testing::runNodeOracle("numbers.js", input));
  ASSERT_EQ(expected.size(), 2 * pairs.size());
  std::size_t k = 0, failures = 0;
  for (auto [a, b] : pairs) {
    for (double got : {numbers::addQuantity(a, b), numbers::subtractQuantity(a, b)}) {
      if (!sameNumber(got, readJs(expected[k])) && ++failures <= 10) {
        ADD_FAILURE() << shortest(a) << " and " << shortest(b) << ": " << shortest(got) << " vs " << expected[k];
      }
      ++k;
    }
  }
  EXPECT_EQ(failures, 0u);
}

}  // namespace
}  // namespace norvel
