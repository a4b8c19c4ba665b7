/*
 * Checks French text and number handling, mostly by asking Node the same questions. Each
 * comparison test gathers its samples, sends them to french.js as one query per line, checks that
 * the number of answers is right, then compares them by position. Texts are passed through hex16,
 * so line ends, tabs and lone surrogates in them cannot upset the line format. The remaining tests
 * fix single results for number formatting and for the search, which relies on trimming and lower
 * case.
 */
#include "core/french.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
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

// Writes a double with the fewest digits that read back to the same value. The special values are
// spelled by hand because to_chars writes nan and inf, which JavaScript does not read as numbers.
std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[32];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string cp(char32_t c) {
  std::string s;
  utf::appendCodePoint(s, c);
  return s;
}

TEST(French, LowerMatchesNodeForEveryBmpCodePoint) {
  std::vector<std::string> texts;
  // Characters newer than the system's Unicode data are left out: Node may
  // carry a later version.
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c != '\n' && c != '\r' && c != '\t' && (u_isdefined(static_cast<UChar32>(c)) || (c >= 0xD800 && c <= 0xDFFF))) {
      texts.push_back(cp(c));
    }
  }
  // Beyond the BMP: two capitals that have a lower case, Deseret and Adlam, and an emoji that has
  // none.
  for (char32_t c : {0x10400, 0x1E900, 0x1F600}) texts.push_back(cp(c));
  // Words, where context matters: final sigma, İ, mixed scripts, lone surrogates.
  for (const char* s : {"ÉLÉPHANT", "Ÿ", "ß", "ẞ", "ΟΔΟΣ ΑΣ.", "ΑΣ\u0301Σ", "Σ", "ΣΑ", "Α'Σ", "İstanbul", "IÌÍ",
                        "Pomme De Terre", "Main-d’Œuvre", "ǅǄǆ", "K", "ΦΙΛΟΣ-ΣΟΦΟΣ", "ÀÂÆÇÈÉÊËÎÏÔŒÙÛÜŸ",
                        "\xED\xA0\x81x", "A\xED\xB0\x80", "\xF0\x90\x90\x80Σ"}) {
    texts.emplace_back(s);
  }
  std::string input;
  for (const auto& t : texts) input += "lower\t" + hex16(t) + "\n";
  const auto expected = lines(testing::runNodeOracle("french.js", input));
  ASSERT_EQ(expected.size(), texts.size());
  std::size_t failures = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string got = hex16(french::lower(texts[i]));
    if (got != expected[i] && ++failures <= 10) ADD_FAILURE() << hex16(texts[i]) << ": " << got << " vs " << expected[i];
  }
  EXPECT_EQ(failures, 0u);
}

TEST(French, TrimMatchesNode) {
  // The last five are not white space to JavaScript and must stay, though some look like it:
  // U+180E, U+200B, U+0085, U+001C and the letter é.
  const char32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                             0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF, 0x180E, 0x200B, 0x85, 0x1C, 0xE9};
  std::vector<std::string> texts = {"", " ", "a", " Tomate ", "\xED\xA0\x80 ", " \xED\xB0\x80"};
  for (char32_t a : spaces) {
    // Two different characters at the start, so trimming has to go on past the first, and some
    // inside the text, which must be kept.
    for (char32_t b : spaces) texts.push_back(cp(a) + cp(b) + "x" + cp(b) + " y" + cp(a));
    texts.push_back(cp(a));
  }
  std::string input;
  for (const auto& t : texts) input += "trim\t" + hex16(t) + "\n";
  const auto expected = lines(testing::runNodeOracle("french.js", input));
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(hex16(french::trim(texts[i])), expected[i]) << hex16(texts[i]);
  }
}

// Values of every magnitude: halves at each decimal, values just around
// them, integers near the grouping boundaries, tiny and huge ones.
std::vector<double> sampleNumbers() {
  std::vector<double> out = {0, -0.0, 1.005, 0.125, 2.5, -2.5, 0.5, -0.5, 1.45, -0.001, 1e21, 1e-7, 123456789.125,
                             999.9999, 999999.995, 0.0005, 0.00049999999999999999, 1234.567, 1234, 12345, 999, 1000,
                             -1000, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1.7976931348623157e308,
                             9007199254740993.0, 1e15 + 0.5, 0.1 + 0.2, 4.35, 1.0000000000000002, 8.345, 1.115,
                             std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
  std::mt19937_64 rng(5);
  std::uniform_int_distribution<int> exponent(-12, 24);
  std::uniform_real_distribution<double> mantissa(1, 10);
  for (int i = 0; i < 600; ++i) {
    // Magnitudes from 1e-12 up to nearly 1e25, with every other value negative.
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    out.push_back(i % 2 ? -v : v);
  }
  std::uniform_int_distribution<long long> cents(-100'000'000, 100'000'000);
  for (int i = 0; i < 400; ++i) {
    const long long c = cents(rng);
    // With c = 1234 this is 1.2345, halfway between two results at three decimals. In the same way
    // c = 1 gives 0.005 and 0.5 on the next two lines. Such ties show any difference in rounding.
    out.push_back(static_cast<double>(c) / 1000 + 0.0005);  // halves at three decimals
    out.push_back(static_cast<double>(c) / 200);           // halves at two decimals
    out.push_back(static_cast<double>(c) / 2);             // halves at units
  }
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 200; ++i) {
    double v;
    const std::uint64_t b = bits(rng);
    // Random bits taken as a double reach values that arithmetic seldom gives, such as subnormals
    // and NaN. Copying the bytes is the defined way to reinterpret them.
    std::memcpy(&v, &b, sizeof v);
    out.push_back(v);
  }
  return out;
}

TEST(French, NumberMatchesNode) {
  const auto values = sampleNumbers();
  const int decimals[] = {0, 1, 2, 3, 7, 20};
  std::string input;
  for (double v : values) {
    for (int d : decimals) input += "num\t" + shortest(v) + "\t" + std::to_string(d) + "\n";
  }
  const auto expected = lines(testing::runNodeOracle("french.js", input));
  ASSERT_EQ(expected.size(), values.size() * std::size(decimals));
  std::size_t k = 0, failures = 0;
  for (double v : values) {
    for (int d : decimals) {
      const std::string got = french::number(v, d);
      // Answers to num queries come back in hex, so they are decoded both for the comparison and
      // for a readable message.
      if (got != fromHex16(expected[k]) && ++failures <= 10) {
        ADD_FAILURE() << shortest(v) << " with " << d << ": " << got << " vs " << fromHex16(expected[k]);
      }
      ++k;
    }
  }
  EXPECT_EQ(failures, 0u);
}

TEST(French, NumberEdgeCases) {
  const std::string nnbsp = "\u202F";
  EXPECT_EQ(french::number(1234.567), "1" + nnbsp + "234,57");
  EXPECT_EQ(french::number(1234.567, 0), "1" + nnbsp + "235");
  // The double nearest to 1.005 lies slightly below it, so rounding its exact value would give
  // 1,00.
  EXPECT_EQ(french::number(1.005), "1,01");  // rounded on its shortest decimal form
  // The sign survives even when the digits round to zero.
  EXPECT_EQ(french::number(-0.001), "-0");
  // Halves go away from zero for negative numbers too.
  EXPECT_EQ(french::number(-1234.5, 0), "-1" + nnbsp + "235");
  // Empty, null and unreadable values all count as 0, while blanks around a number are ignored.
  EXPECT_EQ(french::number(Json("")), "0");
  EXPECT_EQ(french::number(Json()), "0");
  EXPECT_EQ(french::number(Json(" 12.5 ")), "12,5");
  EXPECT_EQ(french::number(Json("douze")), "0");
  EXPECT_EQ(french::number(Json(2.345), 2), "2,35");
  EXPECT_EQ(french::fcfa(1500), "1" + nnbsp + "500 FCFA");
  // Amounts keep up to three decimals, where number() alone defaults to two.
  EXPECT_EQ(french::fcfa(0.1234), "0,123 FCFA");
}

TEST(French, SearchMatch) {
  struct Case {
    const char* query;
    std::initializer_list<std::string_view> fields;
    bool keepEmpty, expected;
  };
  // The query is trimmed and lowered, then looked for in the lowered fields joined by single
  // spaces. Dropping the empty field of a, nothing, b gives one space between the letters, and
  // keeping it gives two, which decides the cases below. An empty query matches anything, even no
  // fields.
  const Case cases[] = {
      {"", {"Tomate"}, false, true},
      {" \u00A0\t", {}, false, true},
      {"  TOM  ", {"CUL-0001", "Tomate"}, false, true},
      {"tomate mongal", {"Tomate", "Mongal F1"}, false, true},   // across two fields
      {"éléphant", {"ÉLÉPHANT"}, false, true},
      {"elephant", {"ÉLÉPHANT"}, false, false},                  // accents count
      {"a  b", {"a", "", "b"}, false, false},                     // empty fields left out…
      {"a  b", {"a", "", "b"}, true, true},                       // …unless kept
      {"a b", {"a", "", "b"}, false, true},
      {"\u03BF\u03B4\u03BF\u03C2 \u03B1\u03C2", {"ΟΔΟΣ", "ΑΣ"}, false, true},  // final sigmas, field by field
      {"\u03BF\u03B4\u03BF\u03C3", {"ΟΔΟΣ"}, false, false},                      // a medial sigma is another letter
      {"\u03BF\u03B4\u03BF", {"ΟΔΟΣ"}, false, true},
      {"oignon", {"Oignon violet", "Pépinière"}, false, true},
      {"pépinière", {"Oignon", "PÉPINIÈRE"}, false, true},
      {"poivron", {"Oignon", "Pépinière"}, false, false},
      {"i\u0307stanbul", {"İSTANBUL"}, false, true},
      {"\xED\xA0\x81", {"\xF0\x90\x90\x80"}, false, true},         // half of a pair, as the web sees it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(french::searchMatch(c.query, c.fields, c.keepEmpty), c.expected) << c.query;
  }
  const std::string fields[] = {"VTE-0012", "", "Marché de Niamey"};
  EXPECT_TRUE(french::searchMatch("vte-0012 marché", fields, 3));
  // With the empty field kept, two spaces separate the code from the market, so a query with one
  // space no longer matches.
  EXPECT_FALSE(french::searchMatch("vte-0012 marché", fields, 3, true));
  EXPECT_TRUE(french::searchMatch("MARCHÉ DE NIAMEY", fields, 3));
  // The count limits the search to the first two fields, and the market is the third.
  EXPECT_FALSE(french::searchMatch("niamey", fields, 2));
}

}  // namespace
}  // namespace norvel
