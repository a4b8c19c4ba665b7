/*
 * Checks how tables become semicolon-separated CSV text: quoting, number forms, the guard on texts
 * a spreadsheet would take for formulas, and writing in pieces. The field and cell functions are
 * tested alone, and the piecewise writer is held to the text built in one go.
 */
#include "core/csv.h"

#include <gtest/gtest.h>

#include "core/utf.h"

namespace norvel {
namespace {

// Inner quotes are doubled, an empty value becomes an empty quoted field, a short row is not
// padded, and no line end follows the last row.
TEST(Csv, BomQuotesSeparatorsAndLineEnds) {
  const std::string text = csv::text({"Code", "Nom"}, {{Json("MAR-0001"), Json("Awa \"la grande\"")},
                                                       {Json(2.5), Json()},
                                                       {Json(1500)}});
  EXPECT_EQ(text,
            "\xEF\xBB\xBF\"Code\";\"Nom\"\r\n"
            "\"MAR-0001\";\"Awa \"\"la grande\"\"\"\r\n"
            "\"2.5\";\"\"\r\n"
            "\"1500\"");
}

TEST(Csv, EmptyRegisterGivesTheHeadingLineOnly) {
  EXPECT_EQ(csv::text({"Code", "Légume"}, {}), "\xEF\xBB\xBF\"Code\";\"Légume\"");
}

// An apostrophe goes in front when =, +, - or @ comes first, even behind blanks or control
// characters. Numbers are exempt: -5 stays -5.
TEST(Csv, FormulaGuardOnTextsOnly) {
  const struct {
    Json value;
    std::string field;
  } cases[] = {
      {Json("+227 90 12 34 56"), "\"'+227 90 12 34 56\""},
      {Json("-5\u202F000 FCFA"), "\"'-5\u202F000 FCFA\""},
      {Json("=SOMME(A1:A2)"), "\"'=SOMME(A1:A2)\""},
      {Json("@cmd"), "\"'@cmd\""},
      {Json(" \t\u00A0=1"), "\"' \t\u00A0=1\""},
      {Json("\x01+1"), "\"'\x01+1\""},
      {Json("Tomate - ronde"), "\"Tomate - ronde\""},
      {Json("5-2"), "\"5-2\""},
      {Json(-5), "\"-5\""},
      {Json(-0.25), "\"-0.25\""},
      {Json(""), "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv::field(c.value), c.field) << c.value.stringify();
}

TEST(Csv, NumbersInTheirShortestForm) {
  EXPECT_EQ(csv::cellText(Json(0.1 + 0.2)), "0.30000000000000004");
  EXPECT_EQ(csv::cellText(Json(1e21)), "1e+21");
  EXPECT_EQ(csv::cellText(Json(120000)), "120000");
}

}  // namespace
}  // namespace norvel

namespace norvel {
namespace {

// A table of any size goes out a piece at a time, each piece whole lines,
// together exactly the text of the whole.
TEST(Csv, WrittenInPiecesAsTheWholeText) {
  std::vector<std::vector<Json>> rows;
  // Enough rows to need several pieces. The bytes ED A0 80 encode a lone surrogate, invalid in
  // UTF-8, and must come out as U+FFFD.
  for (int i = 0; i < 40'000; ++i)
    rows.push_back({Json("MAR-" + std::to_string(i)), Json("Aïssa \"Kollo\"\xED\xA0\x80"), Json(i * 1.5), Json("=1+1")});
  const std::vector<std::string> headings = {"Code", "Nom", "Montant", "Note"};
  std::string joined;
  std::size_t pieces = 0;
  ASSERT_TRUE(csv::write(headings, rows, [&](std::string_view piece) {
    ++pieces;
    EXPECT_TRUE(utf::isValid(piece));
    joined.append(piece);
    return true;
  }));
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(joined, csv::text(headings, rows));
  EXPECT_NE(joined.find("\"Aïssa \"\"Kollo\"\"\xEF\xBF\xBD"), std::string::npos);
  // A refused piece stops the writing.
  std::size_t calls = 0;
  // Accepts the first piece and refuses the second, so exactly two calls are expected.
  EXPECT_FALSE(csv::write(headings, rows, [&](std::string_view) { return ++calls > 1 ? false : true; }));
  EXPECT_EQ(calls, 2u);
}

}  // namespace
}  // namespace norvel
