/*
 * Tests Json by comparing it with Node on thousands of texts and by fixed expectations for things
 * a text cannot show, such as which nodes two copies share. The differential tests collect texts
 * in a vector and pass it to expectSameAsWeb, which sends them as one batch, one base64 line per
 * text, and walks the answer lines in step with the texts. A line's position is the sole link
 * between a text and its answer, so order must be kept on both sides. TextGenerator appends to one
 * string through mutually recursive methods that draw from a single seeded engine, so an added or
 * moved draw changes the texts after it.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>

#include "support/node_oracle.h"

namespace norvel {
namespace {

// Puts a text on one line whatever it holds, since generated texts contain raw newlines and bytes
// that are not UTF-8. The single byte 'A' (0x41) becomes v = 0x410000, whose two top groups of six
// bits are both 16, hence "QQ==".
std::string base64(std::string_view in) {
  static constexpr char t[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size, because size() - 2 would wrap around for texts of zero or one byte.
  // The loop leaves zero, one or two bytes for the padded branches; an empty text gives an empty
  // line.
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter where char is signed: a byte from 0x80 up would otherwise extend its sign
    // over the higher bits of v.
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// Gathers six bits per character and emits a byte once eight are there. For "QQ==", two sixes make
// 12 bits with v = 1040; 1040 >> 4 is 65, 'A', and the four bits left over are dropped. Padding
// and other characters outside the alphabet are skipped.
std::string unbase64(std::string_view in) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : in) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else continue;
    // Bits already emitted stay in v and are shifted out at the top, which is well defined for
    // unsigned; the 0xFF mask below keeps them out of the output.
    v = (v << 6) | static_cast<unsigned>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return out;
}

// Random JSON-ish texts: mostly valid, with the corners where parsers and
// writers differ (number forms, escapes, surrogates, key order, bad bytes).
class TextGenerator {
 public:
  explicit TextGenerator(unsigned seed) : rng_(seed) {}

  std::string document() {
    std::string s;
    space(s);
    value(s, 0);
    space(s);
    if (chance(0.04)) corrupt(s);
    return s;
  }

 private:
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  // Draws from 0 to n - 1, so n must be at least 1. The tables below are indexed with literal
  // counts: an entry added without raising its count is not drawn, and one removed without
  // lowering it lets the index run past the end.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  void space(std::string& s) {
    // The empty string is listed three times to give it three chances in seven, so many tokens
    // touch.
    static const char* ws[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    s += ws[pick(7)];
  }

  void corrupt(std::string& s) {
    // Junk does not always spoil the text: "01" appended to the number 5 reads 501, and "1." put
    // before it reads 1.5. Node's answer decides, so nothing here records whether the text should
    // be valid.
    static const char* bad[] = {",", "]", "'", "NaN", "\x01", "01", "\xEF\xBB\xBF", "}", "1."};
    const std::string junk = bad[pick(9)];
    if (chance(0.5))
      s.insert(0, junk);
    else
      s += junk;
  }

  void value(std::string& s, int depth) {
    // Beyond depth 4 just the scalar cases 0 to 3 can be drawn, which ends the recursion:
    // containers open at depths 0 to 4, so at most five are nested.
    const int k = depth > 4 ? pick(4) : pick(7);
    switch (k) {
      case 0: number(s); break;
      case 1: string(s); break;
      case 2: s += chance(0.5) ? "true" : (chance(0.5) ? "false" : "null"); break;
      case 3: number(s); break;
      case 4:
      case 5: object(s, depth); break;
      default: array(s, depth);
    }
  }

  void number(std::string& s) {
    char buf[64];
    switch (pick(9)) {
      case 0: {  // any finite double, shortest form
        std::uint64_t bits = rng_();
        // The engine yields 32 bits a draw, so two draws fill the 64 bits of a double's pattern.
        bits = (bits << 32) ^ rng_();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Infinities and NaNs are among the patterns, and printf would spell them as words that
        // are not JSON.
        if (!std::isfinite(d)) d = 1.5;
        std::snprintf(buf, sizeof buf, "%.17g", d);
        break;
      }
      case 1: std::snprintf(buf, sizeof buf, "%d", static_cast<int>(rng_() % 2000001) - 1000000); break;
      // From -1000.00 to 1000.00 with zero to four decimals. Rounding can leave a bare sign: -0.40
      // with no decimals prints "-0", which JSON allows.
      case 2: std::snprintf(buf, sizeof buf, "%.*f", pick(5), (static_cast<int>(rng_() % 200001) - 100000) / 100.0); break;
      case 3: {  // around the thresholds where the web switches to exponents
        // Some entries change value when read: 9007199254740993 is 2^53 + 1 and rounds to
        // 9007199254740992, 1e400 overflows to infinity, and 1e-400 becomes 0.
        static const char* edges[] = {"1e21", "1e20", "999999999999999999999", "1e-7", "1e-6", "0.000001",
                                      "0.0000001", "123456789012345680000", "1.5e-7", "-1e21", "5e-324",
                                      "1.7976931348623157e308", "2.2250738585072014e-308", "9007199254740993",
                                      "-0", "0.0", "-0.0e5", "1E+2", "1e400", "-1e400", "1e-400", "0.1e1",
                                      "4.35", "0.145", "1234567.890", "100000000000000000000000"};
        std::snprintf(buf, sizeof buf, "%s", edges[pick(26)]);
        break;
      }
      case 4: std::snprintf(buf, sizeof buf, "%de%d", pick(1000), pick(60) - 30); break;
      case 5: std::snprintf(buf, sizeof buf, "%.3e", std::ldexp(static_cast<double>(rng_()), pick(200) - 100)); break;
      case 6: {  // beyond 2^53, either sign; the product is formed unsigned so it cannot overflow
        // Factors below 2^32 and 2^31 keep the product under 2^63.
        const std::uint64_t magnitude = static_cast<std::uint64_t>(rng_()) * (rng_() >> 1);
        std::snprintf(buf, sizeof buf, "%s%llu", pick(2) ? "-" : "", static_cast<unsigned long long>(magnitude));
        break;
      }
      // One to 17 significant digits of a value between 2^-80 and 2^80. Few digits force the
      // exponent form: 2^79 with one digit prints "6e+23".
      case 7: std::snprintf(buf, sizeof buf, "%.*g", 1 + pick(17), std::ldexp(1.0 + pick(1000) / 1000.0, pick(160) - 80)); break;
      default: std::snprintf(buf, sizeof buf, "%d.%d", pick(100), pick(1000)); break;
    }
    s += buf;
  }

  void string(std::string& s) {
    s.push_back('"');
    const int n = pick(12);
    for (int i = 0; i < n; ++i) {
      // Cases 0 to 8 are the special pieces; the other seven of sixteen draws add a plain letter.
      switch (pick(16)) {
        case 0: s += "\\\""; break;
        case 1: s += "\\\\"; break;
        case 2: s += "\\/"; break;
        case 3: {
          static const char* e[] = {"\\b", "\\f", "\\n", "\\r", "\\t"};
          s += e[pick(5)];
          break;
        }
        case 4: {  // any code unit, surrogates included
          char buf[8];
          // Six characters and the terminator fit in the eight bytes. Both hex cases are drawn
          // because a reader accepts either, while a lone surrogate is written back in lower case.
          std::snprintf(buf, sizeof buf, chance(0.5) ? "\\u%04x" : "\\u%04X", static_cast<unsigned>(rng_() % 0x10000));
          s += buf;
          break;
        }
        case 5: {  // surrogate pairs, in order or not
          char buf[16];
          const unsigned hi = 0xD800 + rng_() % 0x400, lo = 0xDC00 + rng_() % 0x400;
          // The two draws are independent: about 64% give a high then a low surrogate, which join
          // into one character, 32% repeat the same half, and 4% are reversed.
          std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", chance(0.8) ? hi : lo, chance(0.8) ? lo : hi);
          s += buf;
          break;
        }
        case 6: {
          static const char* u[] = {"é", "É", "œ", "ß", "😀", "\u2028", "\u2029", "\u202F", "ñ", "中", "\u007F"};
          s += u[pick(11)];
          break;
        }
        case 7:
          // Four times in five this case adds nothing. 0xC3 opens a two-byte sequence, so a
          // decoder must replace it alone and not swallow the letter or closing quote that
          // follows.
          if (chance(0.2)) s += chance(0.5) ? "\xFF" : "\xC3";  // bytes a decoder replaces
          break;
        case 8: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u00%02x", static_cast<unsigned>(pick(0x20)));
          s += buf;
          break;
        }
        default: s.push_back(static_cast<char>('a' + pick(26))); break;
      }
    }
    s.push_back('"');
  }

  void key(std::string& s) {
    // Integer keys from "0" to "4294967294" in plain decimal form are sorted first by JavaScript,
    // while "4294967295", "01", "-1" and "1.5" stay in insertion order. With so few names,
    // repeated keys in one object are common too.
    static const char* keys[] = {"\"id\"", "\"code\"", "\"0\"", "\"1\"", "\"10\"", "\"2\"", "\"01\"",
                                 "\"4294967294\"", "\"4294967295\"", "\"-1\"", "\"__proto__\"", "\"nom\"",
                                 "\"\"", "\"1.5\"", "\"quantité\""};
    if (chance(0.7))
      s += keys[pick(15)];
    else
      string(s);
  }

  void object(std::string& s, int depth) {
    s.push_back('{');
    space(s);
    const int n = pick(6);
    for (int i = 0; i < n; ++i) {
      if (i) s.push_back(',');
      space(s);
      key(s);
      space(s);
      s.push_back(':');
      space(s);
      value(s, depth + 1);
      space(s);
    }
    s.push_back('}');
  }

  void array(std::string& s, int depth) {
    s.push_back('[');
    space(s);
    const int n = pick(6);
    for (int i = 0; i < n; ++i) {
      if (i) s.push_back(',');
      space(s);
      value(s, depth + 1);
      space(s);
    }
    s.push_back(']');
  }

  std::mt19937 rng_;
};

// Shortens texts for failure messages only; the comparisons use the full strings.
std::string shown(std::string_view s) {
  return s.size() <= 160 ? std::string(s) : std::string(s.substr(0, 160)) + "… (" + std::to_string(s.size()) + " octets)";
}

// Parses every text with us and with Node and compares what each writes back.
void expectSameAsWeb(const std::vector<std::string>& texts) {
  std::string input;
  for (const auto& t : texts) input += base64(t) + "\n";
  const std::string answer = testing::runNodeOracle("json.js", input);
  std::istringstream lines(answer);
  std::string line;
  std::size_t i = 0, mismatches = 0;
  // Fewer answers than texts end the loop early, and the count check after it then fails. Without
  // that check, an oracle that printed nothing would look like full agreement.
  for (; std::getline(lines, line) && i < texts.size(); ++i) {
    std::string error;
    const auto ours = Json::parse(texts[i], &error);
    // A refusal on both sides counts as agreement; the wording of our error is not compared.
    if (line == "ERR") {
      if (ours) {
        ++mismatches;
        ADD_FAILURE() << "accepted what the web refuses: " << shown(texts[i]);
      }
      continue;
    }
    // Skips the three characters ahead of the base64 part of an accepted answer.
    const std::string expected = unbase64(line.substr(3));
    if (!ours) {
      ++mismatches;
      ADD_FAILURE() << "refused what the web reads (" << error << "): " << shown(texts[i]);
    } else if (ours->stringify() != expected) {
      ++mismatches;
      ADD_FAILURE() << "text: " << shown(texts[i]) << "\nours: " << shown(ours->stringify()) << "\nweb:  " << shown(expected);
    }
    // One broken rule can fail thousands of texts, so the report stops once more than ten are
    // counted. Leaving here skips ++i, so the count check below fails as well.
    if (mismatches > 10) break;
  }
  EXPECT_EQ(i, texts.size());
}

TEST(JsonDifferential, RandomDocumentsReadAndWrittenAsTheWebDoes) {
  // The fixed seed makes a failing run repeatable.
  TextGenerator gen(20261215);
  std::vector<std::string> texts;
  for (int i = 0; i < 6000; ++i) texts.push_back(gen.document());
  expectSameAsWeb(texts);
}

TEST(JsonDifferential, NumbersOfEveryMagnitude) {
  std::mt19937_64 rng(7);
  std::vector<std::string> texts;
  char buf[64];
  // The exponents pass both ends of the double range, roughly 4.9e-324 to 1.8e308, so the first
  // texts read as zero and the last as infinity. They are only pasted in as text: snprintf formats
  // m alone, which lies between 1 and 10 and so prints without an exponent of its own.
  for (int e = -330; e <= 310; ++e) {
    for (double m : {1.0, 1.5, 9.999999999999999, 2.5, 1.2345678901234567}) {
      std::snprintf(buf, sizeof buf, "%.17ge%d", m, e);
      texts.push_back(buf);
      std::snprintf(buf, sizeof buf, "-%.16ge%d", m, e);
      texts.push_back(buf);
    }
  }
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::snprintf(buf, sizeof buf, "%.17g", d);
    texts.push_back(buf);
    // Fifteen digits often name a neighbouring double, so this is a different reading test from
    // the line before; close to the largest double they can even round up past the range.
    std::snprintf(buf, sizeof buf, "[%.15g]", d);
    texts.push_back(buf);
  }
  expectSameAsWeb(texts);
}

TEST(JsonDifferential, DeepNesting) {
  // The web writes no deeper than about 4,000 levels (its writer runs out of stack).
  const int depth = 3000;
  std::string arrays(depth, '[');
  arrays += std::string(depth, ']');
  std::string objects;
  // Two levels would give {"a":{"a":1}}.
  for (int i = 0; i < depth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(depth, '}');
  expectSameAsWeb({arrays, objects});

  // Deeper than that is refused cleanly instead of exhausting the stack.
  std::string tooDeep(Json::kMaxDepth + 10, '[');
  tooDeep += std::string(Json::kMaxDepth + 10, ']');
  std::string error;
  // The brackets are balanced, so depth is the only ground for refusal.
  EXPECT_FALSE(Json::parse(tooDeep, &error));
  // Looks for a word of the French message, so rewording that message affects this test.
  EXPECT_NE(error.find("imbrication"), std::string::npos);
}

TEST(Json, MemberOrderFollowsWebObjectRules) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {R"({"b":1,"a":2})", R"({"b":1,"a":2})"},
      {R"({"b":1,"2":2,"1":3,"01":4})", R"({"1":3,"2":2,"b":1,"01":4})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"4294967295":1,"4294967294":2})", R"({"4294967294":2,"4294967295":1})"},
  };
  // In the second case "1" and "2" are index keys and move to the front, while "01" keeps its
  // place after "b". A repeated key keeps its first position but takes the last value.
  for (const auto& c : cases) EXPECT_EQ(Json::parse(c.text)->stringify(), c.written) << c.text;

  // The same order holds for objects built in code, and setting an existing name changes its value
  // in place.
  Json o = Json::object({{"nom", "Issa"}, {"10", 1}, {"2", 2}});
  o.set("nom", "Awa");
  EXPECT_EQ(o.stringify(), R"({"2":2,"10":1,"nom":"Awa"})");
}

TEST(Json, LoneSurrogatesSurviveARoundTrip) {
  const auto v = Json::parse(R"(["\ud800","\udc00x","\ud83d\ude00","\ude00\ud83d"])");
  ASSERT_TRUE(v);
  // Only the third string holds a proper pair, written as the character itself. The other halves
  // have no UTF-8 form, so they must come back as escapes.
  EXPECT_EQ(v->stringify(), "[\"\\ud800\",\"\\udc00x\",\"😀\",\"\\ude00\\ud83d\"]");
}

TEST(Json, CopiesShareUnchangedNodes) {
  Json list = *Json::parse(R"([{"id":"a","n":1},{"id":"b","n":2}])");
  Json copy = list;
  EXPECT_EQ(copy.identity(), list.identity());

  // A handle on the record inside list: set must give it a node of its own, or the change would
  // show through both lists.
  Json edited = list[1];
  edited.set("n", 3);
  copy.setItem(1, edited);
  EXPECT_NE(copy.identity(), list.identity());
  EXPECT_EQ(copy[0].identity(), list[0].identity()) << "the untouched record is shared";
  EXPECT_NE(copy[1].identity(), list[1].identity());
  EXPECT_EQ(list[1].num("n"), 2) << "the original is unchanged";
  EXPECT_EQ(copy[1].num("n"), 3);
}

// Records with the same keys in the same order share their names: a change
// to one record's keys must leave its neighbours as they were.
TEST(Json, RecordsSharingKeyNamesChangeAlone) {
  Json list = *Json::parse(R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3},{"id":"d","n":4}])");
  Json added = list[0];
  added.set("note", "x");
  Json removed = list[1];
  EXPECT_TRUE(removed.remove("id"));
  EXPECT_FALSE(removed.remove("absent"));
  // An index key added last goes first, so this record's names shift while its neighbours keep
  // theirs.
  Json indexed = list[2];
  indexed.set("7", true);
  // Removing the last key and adding it again arrives back at the names the neighbours have.
  Json renamed = list[3];
  renamed.remove("n");
  renamed.set("n", 5);
  EXPECT_EQ(added.stringify(), R"({"id":"a","n":1,"note":"x"})");
  EXPECT_EQ(removed.stringify(), R"({"n":2})");
  EXPECT_EQ(indexed.stringify(), R"({"7":true,"id":"c","n":3})");
  EXPECT_EQ(renamed.stringify(), R"({"id":"d","n":5})");
  EXPECT_EQ(list.stringify(), R"([{"id":"a","n":1},{"id":"b","n":2},{"id":"c","n":3},{"id":"d","n":4}])");
  // A missing member reads as an empty string, not as an error.
  EXPECT_EQ(removed.str("id"), "");
  EXPECT_EQ(indexed.num("n"), 3);

  // Equal whether the names are shared or not; unequal when a name differs.
  EXPECT_EQ(list[3], Json::object({{"id", "d"}, {"n", 4}}));
  EXPECT_FALSE(list[3] == Json::object({{"id", "d"}, {"m", 4}}));
  EXPECT_FALSE(list[3] == Json::object({{"n", 4}, {"id", "d"}})) << "the order of members counts, as in a text";

  std::string walked;
  for (const auto& m : added.members()) walked += std::string(m.name()) + "=" + m.value.stringify() + " ";
  EXPECT_EQ(walked, R"(id="a" n=1 note="x" )");
  EXPECT_EQ(added.members().size(), 3u);
  EXPECT_EQ(added.members()[2].name(), "note");
  // A value that is not an object has an empty member range, so callers may loop without checking
  // the kind.
  EXPECT_TRUE(Json(1).members().empty());
  EXPECT_TRUE(Json::object().members().empty());
}

// Neighbours of other shapes: the names of the previous record must not leak
// into one whose keys differ in order, number, repetition or kind.
TEST(Json, NeighboursOfOtherShapesKeepTheirOwnKeys) {
  // Each pair is a text and its expected writing. They differ where a key repeats, the last value
  // winning, or where the index key "1" moves ahead of "x".
  const char* cases[][2] = {
      {R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":6}])", R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"b":6}])"},
      {R"([{"a":1,"b":2},{"a":3,"a":4},{"a":5,"b":6}])", R"([{"a":1,"b":2},{"a":4},{"a":5,"b":6}])"},
      {R"([{"a":1,"b":2},{"a":3,"b":4,"c":5},{"a":6}])", R"([{"a":1,"b":2},{"a":3,"b":4,"c":5},{"a":6}])"},
      {R"([{"x":1,"y":2},{"x":1,"1":2},{"x":1,"y":2}])", R"([{"x":1,"y":2},{"1":2,"x":1},{"x":1,"y":2}])"},
      {R"([{"":1,"b":2},{"":3,"b":4},{"b":5,"":6}])", R"([{"":1,"b":2},{"":3,"b":4},{"b":5,"":6}])"},
      {R"([{"a":{"b":1}},{"a":{"c":2}},{"a":{"b":3,"b":4}}])", R"([{"a":{"b":1}},{"a":{"c":2}},{"a":{"b":4}}])"},
  };
  for (const auto& c : cases) {
    const auto v = Json::parse(c[0]);
    ASSERT_TRUE(v) << c[0];
    EXPECT_EQ(v->stringify(), c[1]) << c[0];
    EXPECT_EQ(*v, *Json::parse(c[1])) << c[0];
  }
  // Alternating shapes over more records than a depth keeps.
  std::string text = "[", written = "[";
  for (int i = 0; i < 40; ++i) {
    // Eleven names in rotation: record 11 has the shape of record 0, with ten other shapes in
    // between.
    const std::string k = "k" + std::to_string(i % 11);
    const std::string rec = "{\"id\":" + std::to_string(i) + ",\"" + k + "\":true}";
    text += (i ? "," : "") + rec;
  }
  text += "]";
  const auto v = Json::parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->stringify(), text);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE((*v)[static_cast<std::size_t>(i)]["k" + std::to_string(i % 11)].asBool()) << i;
}

// An object built member by member outgrows its node several times; a copy
// taken on the way keeps what it had.
TEST(Json, ObjectsBuiltMemberByMemberKeepEveryValue) {
  Json o = Json::object();
  Json early;
  std::string expectIndex, expectNames;
  for (int i = 0; i < 40; ++i) {
    if (i == 5) early = o;
    if (i % 3 == 0) {
      // Multiples of three give the keys "39", "36" down to "0", so each new index key lands
      // before all the earlier ones: the insertion that moves the most.
      o.set(std::to_string(39 - i), i);  // index keys go first, in ascending order
    } else {
      o.set("k" + std::to_string(i), "v" + std::to_string(i));
    }
  }
  // Counting i down lists the index keys upwards, as they are written.
  for (int i = 39; i >= 0; --i)
    if (i % 3 == 0) expectIndex += "\"" + std::to_string(39 - i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < 40; ++i)
    if (i % 3 != 0) expectNames += "\"k" + std::to_string(i) + "\":\"v" + std::to_string(i) + "\",";
  std::string all = "{" + expectIndex + expectNames;
  // Turns the trailing comma into the closing brace.
  all.back() = '}';
  EXPECT_EQ(o.stringify(), all);
  EXPECT_EQ(o.size(), 40u);
  EXPECT_EQ(early.stringify(), R"({"36":3,"39":0,"k1":"v1","k2":"v2","k4":"v4"})");
  EXPECT_EQ(*Json::parse(all), o);

  // Removes the even i, both index keys and names, leaving the twenty odd ones.
  for (int i = 0; i < 40; i += 2) o.remove(i % 3 == 0 ? std::to_string(39 - i) : "k" + std::to_string(i));
  EXPECT_EQ(o.size(), 20u);
  for (int i = 1; i < 40; i += 2) {
    const Json& v = o[i % 3 == 0 ? std::to_string(39 - i) : "k" + std::to_string(i)];
    EXPECT_TRUE(i % 3 == 0 ? v == Json(i) : v.asString() == "v" + std::to_string(i)) << i;
  }
  EXPECT_EQ(*Json::parse(o.stringify()), o);
}

TEST(Json, WritesNonFiniteNumbersAsNull) {
  // Negative zero loses its sign, and 1e21 is the first power of ten written with an exponent.
  Json a = Json::array({Json(std::nan("")), Json(INFINITY), Json(-0.0), Json(1e21), Json(1.5e-7)});
  EXPECT_EQ(a.stringify(), "[null,null,0,1e+21,1.5e-7]");
}

}  // namespace
}  // namespace norvel
