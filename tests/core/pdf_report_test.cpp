/*
 * Checks how report text is cleaned, measured and wrapped, and how rows are laid out on PDF pages.
 * The first tests call the text helpers directly. The fixture tests build a document from
 * headings, summary lines and rows; some only compare the page count, others write the bytes to a
 * temporary directory and read them back with PDF tools. Many row counts and heights sit just on
 * either side of a page limit, so a small change in margins, fonts or padding shows up here.
 */
#include "core/pdf_report.h"

#include <gtest/gtest.h>

#include "reports/pdf_tools.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

using pdf_report::Font;
using Rows = std::vector<std::vector<Json>>;

TEST(PdfText, CleaningMakesTypographyPlainAndTheRestLatin1) {
  // Typographic signs get plain equivalents and other characters outside Latin-1 become "?". The
  // tomato gives two, one for each UTF-16 unit. Line feeds survive, alone or after a carriage
  // return, but a tab or a lone carriage return becomes "?".
  const struct {
    std::string in, out;
  } cases[] = {
      {"Maïs — 2 €", "Maïs - 2 EUR"},
      {"l’été “chaud” – fin…", "l'été \"chaud\" - fin..."},
      {"Œuf cœur", "OEuf coeur"},
      {"5\u202F000\u00A0kg", "5 000 kg"},
      {"Tomate 🍅", "Tomate ??"},
      {"a\tb\rc\r\nd\ne", "a?b?c\r\nd\ne"},
      {"ĉ ¡ÿ ~", "? ¡ÿ ~"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_report::clean(c.in), c.out) << c.in;
  EXPECT_EQ(pdf_report::cellText(Json(2.5)), "2.5");
  EXPECT_EQ(pdf_report::cellText(Json(1500)), "1500");
  EXPECT_EQ(pdf_report::cellText(Json()), "");
}

TEST(PdfText, PublishedMetricsOfTheStandardFonts) {
  // Widths are in thousandths of the font size and indexed by the character's byte, hence 0xE9 for
  // é. Three a's and a space at size 10 measure 1946 / 100, or 19.46 points.
  const auto& regular = pdf_report::widths(Font::Regular);
  const auto& bold = pdf_report::widths(Font::Bold);
  EXPECT_EQ(regular['a'], 556);
  EXPECT_EQ(regular[' '], 278);
  EXPECT_EQ(regular['i'], 222);
  EXPECT_EQ(regular['W'], 944);
  EXPECT_EQ(bold['i'], 278);
  EXPECT_EQ(bold['W'], 944);
  EXPECT_EQ(regular[0xE9], 556);  // é
  EXPECT_DOUBLE_EQ(pdf_report::textWidth("aa a", Font::Regular, 10), (556 * 3 + 278) / 100.0);
}

// In the second case "aa aa" would need 25.02 points, so it splits. The five-letter word then
// breaks into "aaa" and "aa", and "aa a" fits at 19.46.
TEST(PdfText, WrappingByWordsThenByCharacters) {
  using V = std::vector<std::string>;
  // 'a' is 5.56 points at size 10: three fit in 20 points, not four.
  EXPECT_EQ(pdf_report::wrap("aaaaaaaaaa", Font::Regular, 10, 20), (V{"aaa", "aaa", "aaa", "a"}));
  // Words go on while they fit; the last piece of a broken word takes the next word.
  EXPECT_EQ(pdf_report::wrap("aa aa aaaaa a", Font::Regular, 10, 20), (V{"aa", "aa", "aaa", "aa a"}));
  // Runs of spaces shrink to one and those at the ends disappear, whereas the empty line between
  // two breaks in the next case is kept.
  EXPECT_EQ(pdf_report::wrap("  a   a  ", Font::Regular, 10, 100), (V{"a a"}));
  EXPECT_EQ(pdf_report::wrap("un\r\ndeux\n\ntrois", Font::Regular, 10, 100), (V{"un", "deux", "", "trois"}));
  // Empty text still gives one empty line, so a caller counting lines gets 1 and not 0.
  EXPECT_EQ(pdf_report::wrap("", Font::Regular, 10, 100), (V{""}));
  // Bytes are WinAnsi: é is one byte.
  EXPECT_EQ(pdf_report::wrap("été", Font::Regular, 9, 100), (V{"\xE9t\xE9"}));
}

TEST(PdfText, FileNamesOfTheTitles) {
  EXPECT_EQ(pdf_report::fileName("Rapport des récoltes"), "recoltes-maraichage.pdf");
  EXPECT_EQ(pdf_report::fileName("Rapport d'irrigation"), "irrigation-maraichage.pdf");
  EXPECT_EQ(pdf_report::fileName("Rapport général NORVEL Maraîchage"), "rapport-general-maraichage.pdf");
  // A title outside the known ones falls back to the general report's name.
  EXPECT_EQ(pdf_report::fileName("Autre chose"), "rapport-general-maraichage.pdf");
}

class PdfDocument : public ::testing::Test {
 protected:
  testing::TempDir dir;

  // The date is passed in as text, so the expected footer does not depend on the clock.
  pdf_report::Input input(std::vector<std::string> headings, std::vector<std::string> summary = {}) {
    return {"Rapport des récoltes", "Coopérative de Kollo", std::move(headings), std::move(summary),
            "15/12/2026 10:00:00"};
  }
  // Writes the document and answers its pages' texts; checks it is a valid PDF.
  std::vector<std::string> pages(const pdf_report::Result& r) {
    // EXPECT is used because gtest's ASSERT macros return without a value and cannot appear in a
    // function that returns one. Calling this twice in a test overwrites the same r.pdf.
    EXPECT_EQ(r.error, "");
    const std::string path = dir.path() + "/r.pdf";
    testing::writeBytes(path, r.bytes);
    std::string out;
    EXPECT_TRUE(testing::qpdfCheck(path, &out)) << out;
    EXPECT_EQ(testing::pdfInfo(path, "Pages"), std::to_string(r.pages));
    return testing::pdfPages(path);
  }
  static Rows simpleRows(int n) {
    Rows rows;
    for (int i = 1; i <= n; ++i) rows.push_back({Json("R" + std::to_string(i)), Json(i * 10)});
    return rows;
  }
};

TEST_F(PdfDocument, PropertiesHeadBandRowsAndFooter) {
  // The last row has one cell for two columns: a row may be shorter than the headings.
  const auto r = pdf_report::build(input({"Code", "Quantité"}, {"Quantités : 12 kg"}),
                                   {{Json("REC-0001"), Json("Maïs — 2 €")}, {Json("REC-0002"), Json("Tomate 🍅")}, {Json(2.5)}});
  const auto p = pages(r);
  ASSERT_EQ(p.size(), 1u);
  const std::string path = dir.path() + "/r.pdf";
  EXPECT_EQ(testing::pdfInfo(path, "Title"), "Rapport des récoltes");
  EXPECT_EQ(testing::pdfInfo(path, "Author"), "NORVEL Maraîchage Pro");
  EXPECT_EQ(testing::pdfInfo(path, "Subject"), "Rapport de maraîchage généré hors connexion");
  EXPECT_EQ(testing::pdfInfo(path, "Page size"), "841.89 x 595.28 pts (A4)");
  // Texts in their order down the page.
  std::size_t at = 0;
  for (const char* t : {"NORVEL", "Rapport des récoltes", "MARAÎCHAGE PRO", "Coopérative de Kollo", "Quantités : 12 kg",
                        "Code", "Quantité", "REC-0001", "Maïs - 2 EUR", "REC-0002", "Tomate ??", "2.5",
                        "NORVEL Maraîchage Pro v1.0.4 - Rapport hors connexion - 15/12/2026 10:00:00"}) {
    // Searching from the previous match checks the order as well as the presence, and lets
    // "Quantité" be found in the band rather than in the summary line above it.
    const std::size_t found = p[0].find(t, at);
    ASSERT_NE(found, std::string::npos) << t << "\n" << p[0];
    at = found;
  }
  EXPECT_TRUE(p[0].ends_with(" 1/1\n")) << "the page number closes the footer line (pdftotext drops its small spaces)";
}

TEST_F(PdfDocument, NoRowsPrintsOneRowAucuneDonnee) {
  // An empty report still makes a full page, with a message in place of the rows.
  const auto p = pages(pdf_report::build(input({"Code", "Nom"}), {}));
  ASSERT_EQ(p.size(), 1u);
  EXPECT_NE(p[0].find("Aucune donnée enregistrée"), std::string::npos);
}

TEST_F(PdfDocument, PaginationRepeatsHeadAndBandAndNumbersPages) {
  // One summary box leaves room for 15 rows of 25 points on the first page,
  // then 16 on each following one.
  EXPECT_EQ(pdf_report::build(input({"Code", "Valeur"}, {"Total : 15"}), simpleRows(15)).pages, 1u);
  EXPECT_EQ(pdf_report::build(input({"Code", "Valeur"}, {"Total : 16"}), simpleRows(16)).pages, 2u);
  // Without the summary box the first page holds 16 rows, like the later ones.
  EXPECT_EQ(pdf_report::build(input({"Code", "Valeur"}), simpleRows(16)).pages, 1u);

  // 32 rows split as 15, 16 and 1, so the last page exists for a single row.
  const auto p = pages(pdf_report::build(input({"Code", "Valeur"}, {"Total : 32"}), simpleRows(32)));
  ASSERT_EQ(p.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(p[i].find("Rapport des récoltes"), std::string::npos);
    EXPECT_NE(p[i].find("Code"), std::string::npos) << "band on page " << i + 1;
    EXPECT_NE(p[i].find("15/12/2026 10:00:00"), std::string::npos);
    EXPECT_TRUE(p[i].ends_with(" " + std::to_string(i + 1) + "/3\n")) << p[i];
  }
  EXPECT_EQ(p[1].find("Total : 32"), std::string::npos) << "summary on the first page only";
  EXPECT_NE(p[0].find("R15 "), std::string::npos);
  EXPECT_EQ(p[0].find("R16 "), std::string::npos);
  EXPECT_NE(p[1].find("R16 "), std::string::npos);
  EXPECT_NE(p[1].find("R31 "), std::string::npos);
  EXPECT_NE(p[2].find("R32 "), std::string::npos);
}

TEST_F(PdfDocument, TwelveColumnsUseSizeEight) {
  // Three-line rows: 45 points at size 8 (nine fit on a page), 48 at size 9 (eight fit).
  auto rows = [](std::size_t columns) {
    // One three-line cell sets the height of its whole row. Nine rows need 405 points at size 8
    // but 432 at size 9, and a page holds 416.28 under its band.
    Rows out;
    for (int i = 0; i < 9; ++i) {
      std::vector<Json> row(columns, Json("x"));
      row[0] = Json("a\nb\nc");
      out.push_back(row);
    }
    return out;
  };
  // Seven columns overflow and eight do not, which places the switch to the smaller size at eight
  // columns.
  std::vector<std::string> twelve(12, "C"), seven(7, "C");
  EXPECT_EQ(pdf_report::build(input(twelve), rows(12)).pages, 1u);
  EXPECT_EQ(pdf_report::build(input(seven), rows(7)).pages, 2u);
  std::vector<std::string> eight(8, "C");
  EXPECT_EQ(pdf_report::build(input(eight), rows(8)).pages, 1u);
}

TEST_F(PdfDocument, SummaryBreakRepeatsOnlyTheHead) {
  std::vector<std::string> summary;
  // The first page has room for 17 of these boxes. The eighteenth moves on, and the column band is
  // drawn only after the summary ends, so page one has none.
  for (int i = 1; i <= 18; ++i) summary.push_back("Ligne " + std::to_string(i));
  const auto p = pages(pdf_report::build(input({"Entête"}, summary), simpleRows(1)));
  ASSERT_EQ(p.size(), 2u);
  EXPECT_NE(p[0].find("Ligne 17"), std::string::npos);
  EXPECT_EQ(p[0].find("Entête"), std::string::npos);
  EXPECT_NE(p[1].find("Rapport des récoltes"), std::string::npos);
  EXPECT_NE(p[1].find("Ligne 18"), std::string::npos);
  EXPECT_NE(p[1].find("Entête"), std::string::npos);
}

TEST_F(PdfDocument, RowsTallerThanAFreshPageAreRefused) {
  // At size 9 a row takes 12 points a line plus 12 of padding: 33 lines make 33 * 12 + 12 = 408.
  auto lines = [](int n) {
    std::string t = "l1";
    for (int i = 2; i <= n; ++i) t += "\nl" + std::to_string(i);
    return t;
  };
  // 33 lines make 408 points: the first page holds it exactly.
  EXPECT_EQ(pdf_report::build(input({"Code", "Note"}), {{Json("A"), Json(lines(33))}}).pages, 1u);
  // 34 lines make 420 points: below the absolute limit of 440.28 but taller
  // than the 416.28 a page holds under its band.
  for (int n : {34, 37, 80}) {
    const auto r = pdf_report::build(input({"Code", "Note"}), {{Json("A"), Json(lines(n))}});
    // 34 lines exceed only the space under the band, while 37 lines (456 points) and 80 exceed the
    // absolute limit too. Both cases give the same error and no bytes, never a partial document.
    EXPECT_EQ(r.error, pdf_report::kRowTooLong) << n;
    EXPECT_TRUE(r.bytes.empty());
  }
  // A two-line band leaves 12 points less.
  const auto r = pdf_report::build(input({"Code", "Note\nlongue"}), {{Json("A"), Json(lines(33))}});
  // The room falls to 404.28 points, so the 408-point row that fitted above is now refused.
  EXPECT_EQ(r.error, pdf_report::kRowTooLong);
}

TEST_F(PdfDocument, AWordWiderThanItsColumnBreaksBetweenCharacters) {
  std::vector<std::string> headings(12, "C");
  // With no space to break at, the 60 letters must be cut by width. Six take 45.3 points and a
  // seventh would reach 52.9, over the 51.7 available.
  const std::string word(60, 'W');
  const auto p = pages(pdf_report::build(input(headings), {{Json(word)}}));
  ASSERT_EQ(p.size(), 1u);
  // 12 columns are 61.7 points wide, 51.7 inside: six W of 7.552 points a line.
  EXPECT_NE(p[0].find("WWWWWW\n"), std::string::npos);
  EXPECT_EQ(p[0].find("WWWWWWW"), std::string::npos);
}

}  // namespace
}  // namespace norvel
