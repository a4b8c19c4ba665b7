/*
 * Lays a table out on landscape pages and draws it with libharu, wrapping text itself so that
 * heights are known before drawing. The constructor draws the first page, summary boxes and
 * heading band; addRows() then works down the page, save() adds footers and serialises, and
 * copyTo() reads the result, in that order. The cursor y_ ties the steps together: it is the top
 * of the free space, in points from the page's bottom edge, and falls as blocks are drawn. The
 * first failure is kept and stops the later public steps.
 */
#include "core/pdf_report.h"

#include <functional>

#include <hpdf.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/utf.h"

namespace norvel::pdf_report {

namespace {

constexpr double kPageWidth = 841.89;
constexpr double kPageHeight = 595.28;
constexpr double kMargin = 34;
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kColumnGap = 3;
constexpr double kCellMargin = 5;
// Rows stop above this height: the footer lies below it.
constexpr double kRowFloor = 52;
constexpr double kSummaryFloor = 66;
constexpr double kTopAfterHead = kPageHeight - 100;

struct Rgb {
  double r, g, b;
};
constexpr Rgb kGreen{0.03, 0.45, 0.26};
constexpr Rgb kInk{0.07, 0.15, 0.11};
constexpr Rgb kGrey{0.38, 0.46, 0.41};
constexpr Rgb kPale{0.93, 0.97, 0.94};
constexpr Rgb kRule{0.83, 0.89, 0.85};
constexpr Rgb kWhite{1, 1, 1};

const char* fontName(Font f) { return f == Font::Bold ? "Helvetica-Bold" : "Helvetica"; }

// Latin-1 code points to WinAnsi bytes (the two agree on 0x20–0x7E and 0xA1–0xFF).
std::string toBytes(std::string_view cleaned) {
  // One byte comes out per character, so a width is the sum of one table entry per byte.
  std::string out;
  out.reserve(cleaned.size());
  std::size_t i = 0;
  while (i < cleaned.size()) {
    const char32_t c = utf::next(cleaned, i);
    out += c <= 0xFF ? static_cast<char>(c) : '?';
  }
  return out;
}

// The library calls this with the pointer given to HPDF_New. Only the first code is kept, since
// later ones often follow from it; 0 means no error so far, so detail stands in when error is 0.
void errorHandler(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
  auto* first = static_cast<HPDF_STATUS*>(data);
  if (*first == 0) *first = error ? error : detail;
}

}  // namespace

std::string fileName(std::string_view title) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"Rapport général NORVEL Maraîchage", "rapport-general-maraichage.pdf"},
      {"Rapport des maraîchers", "maraichers-maraichage.pdf"},
      {"Rapport des exploitations maraîchères", "exploitations-maraichage.pdf"},
      {"Rapport des parcelles", "parcelles-maraichage.pdf"},
      {"Rapport des cultures", "cultures-maraichage.pdf"},
      {"Rapport de protection des cultures", "protection-maraichage.pdf"},
      {"Rapport des semences", "semences-maraichage.pdf"},
      {"Rapport de pépinière", "pepiniere-maraichage.pdf"},
      {"Rapport du suivi des cultures", "suivi-maraichage.pdf"},
      {"Rapport d'irrigation", "irrigation-maraichage.pdf"},
      {"Rapport des récoltes", "recoltes-maraichage.pdf"},
      {"Rapport des stocks", "stocks-maraichage.pdf"},
      {"Rapport financier", "finances-maraichage.pdf"},
      {"Rapport des ventes", "ventes-maraichage.pdf"},
      {"Rapport des achats", "achats-maraichage.pdf"},
  };
  for (const auto& [t, name] : kNames)
    if (t == title) return std::string(name);
  return "rapport-general-maraichage.pdf";
}

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = utf::next(text, i);
    switch (c) {
      case 0xA0: case 0x202F: out += ' '; continue;
      case 0x2018: case 0x2019: out += '\''; continue;
      case 0x201C: case 0x201D: out += '"'; continue;
      case 0x2013: case 0x2014: out += '-'; continue;
      case 0x2026: out += "..."; continue;
      case 0x20AC: out += "EUR"; continue;
      case 0x153: out += "oe"; continue;
      case 0x152: out += "OE"; continue;
      case '\n': out += '\n'; continue;
      case '\r':
        // A carriage return survives only before a line feed, where wrap() strips it.
        out += i < text.size() && text[i] == '\n' ? "\r" : "?";
        continue;
      default: break;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF))
      out.append(text.substr(start, i - start));
    else
      out += c > 0xFFFF ? "??" : "?";
  }
  return out;
}

std::string cellText(const Json& value) {
  if (value.isString()) return std::string(value.asString());
  if (value.isNumber()) return value.stringify();
  if (value.isBool()) return value.asBool() ? "true" : "false";
  return {};
}

// Measured once per process through a throwaway document; call_once makes concurrent first callers
// wait for full tables. If the library gives no font the entries are 0, and wrap() then splits
// only at line breaks.
const std::array<std::uint16_t, 256>& widths(Font font) {
  static std::array<std::uint16_t, 256> tables[2];
  static std::once_flag once;
  std::call_once(once, [] {
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    for (int f = 0; f < 2; ++f) {
      HPDF_Font hf = pdf ? HPDF_GetFont(pdf, fontName(static_cast<Font>(f)), "WinAnsiEncoding") : nullptr;
      for (int c = 0; c < 256; ++c) {
        const HPDF_BYTE b = static_cast<HPDF_BYTE>(c);
        tables[f][c] = hf ? static_cast<std::uint16_t>(HPDF_Font_TextWidth(hf, &b, 1).width) : 0;
      }
    }
    if (pdf) HPDF_Free(pdf);
  });
  return tables[font == Font::Bold ? 1 : 0];
}

// Sums glyph widths without kerning: 2500 units at size 8 are 2500 × 8 / 1000 = 20 points.
double textWidth(std::string_view bytes, Font font, double size) {
  const auto& w = widths(font);
  unsigned long units = 0;
  for (unsigned char c : bytes) units += w[c];
  return static_cast<double>(units) * size / 1000.0;
}

// Fills lines greedily, word by word, in font units: 84 points at size 8 allow 84 × 1000 / 8 =
// 10500. Words are joined again with one space, so runs of spaces shrink and leading ones vanish.
std::vector<std::string> wrap(std::string_view text, Font font, double size, double width) {
  const auto& w = widths(font);
  // A line fits when its width in thousandths stays at most this.
  const double limit = width * 1000.0 / size;
  const std::string bytes = toBytes(clean(text));
  std::vector<std::string> lines;
  std::size_t partStart = 0;
  while (true) {
    std::size_t partEnd = bytes.find('\n', partStart);
    const bool last = partEnd == std::string::npos;
    std::string_view part(bytes.data() + partStart, (last ? bytes.size() : partEnd) - partStart);
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);

    std::string line;
    unsigned long lineUnits = 0;
    std::size_t i = 0;
    while (i < part.size()) {
      if (part[i] == ' ') {
        ++i;
        continue;
      }
      std::size_t j = i;
      unsigned long wordUnits = 0;
      while (j < part.size() && part[j] != ' ') wordUnits += w[static_cast<unsigned char>(part[j++])];
      const std::string_view word = part.substr(i, j - i);
      i = j;
      const unsigned long withSpace = line.empty() ? wordUnits : lineUnits + w[' '] + wordUnits;
      if (withSpace <= limit) {
        if (!line.empty()) line += ' ';
        line += word;
        lineUnits = withSpace;
        continue;
      }
      if (!line.empty()) {
        lines.push_back(std::move(line));
        line.clear();
        lineUnits = 0;
      }
      // The word now starts a line of its own and is cut between characters only where it
      // overflows. The emptiness test gives a line at least one character even if the column is
      // narrower than a glyph, so no blank lines appear. The last piece stays open for the next
      // word.
      for (char ch : word) {
        const unsigned long cw = w[static_cast<unsigned char>(ch)];
        if (!line.empty() && lineUnits + cw > limit) {
          lines.push_back(std::move(line));
          line.clear();
          lineUnits = 0;
        }
        line += ch;
        lineUnits += cw;
      }
    }
    // Pushed even when empty, so a blank line keeps its height and empty text still gives the one
    // line that drawHead() takes with front().
    lines.push_back(std::move(line));
    if (last) break;
    partStart = partEnd + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------

struct Writer::Doc {
  // Written by errorHandler() through a pointer, so a Doc must not move while its document lives;
  // Writer holds it on the heap.
  HPDF_STATUS firstError = 0;
  HPDF_Doc pdf = nullptr;
  HPDF_Font regular = nullptr;
  HPDF_Font bold = nullptr;
  // In page order, so that save() can return to each one for its footer. The document owns pages
  // and fonts, and HPDF_Free releases them with it.
  std::vector<HPDF_Page> pages;
  HPDF_Page page = nullptr;

  ~Doc() {
    if (pdf) HPDF_Free(pdf);
  }
  HPDF_Font font(Font f) const { return f == Font::Bold ? bold : regular; }
  void fill(const Rgb& c) { HPDF_Page_SetRGBFill(page, c.r, c.g, c.b); }
  void rect(double x, double y, double w, double h, const Rgb& c) {
    fill(c);
    HPDF_Page_Rectangle(page, x, y, w, h);
    HPDF_Page_Fill(page);
  }
  void line(double x1, double y1, double x2, double y2, double thickness, const Rgb& c) {
    HPDF_Page_SetLineWidth(page, thickness);
    HPDF_Page_SetRGBStroke(page, c.r, c.g, c.b);
    HPDF_Page_MoveTo(page, x1, y1);
    HPDF_Page_LineTo(page, x2, y2);
    HPDF_Page_Stroke(page);
  }
  // Lines of one font, size and colour in one text object.
  struct Text {
    double x, y;
    // Borrowed: the string must stay in place until texts() has drawn it.
    const std::string* bytes;
  };
  void texts(const std::vector<Text>& items, Font f, double size, const Rgb& c) {
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font(f), size);
    fill(c);
    // An empty line is skipped but keeps its height, as positions were computed beforehand.
    for (const auto& t : items)
      if (!t.bytes->empty()) HPDF_Page_TextOut(page, t.x, t.y, t.bytes->c_str());
    HPDF_Page_EndText(page);
  }
  void text(double x, double y, const std::string& bytes, Font f, double size, const Rgb& c) {
    texts({{x, y, &bytes}}, f, size, c);
  }
};

Writer::Writer(Input input) : in_(std::move(input)), doc_(std::make_unique<Doc>()) {
  auto& d = *doc_;
  d.pdf = HPDF_New(errorHandler, &d.firstError);
  if (!d.pdf) {
    fail("Le générateur PDF n'a pas pu démarrer");
    return;
  }
  HPDF_SetCompressionMode(d.pdf, HPDF_COMP_ALL);
  d.regular = HPDF_GetFont(d.pdf, "Helvetica", "WinAnsiEncoding");
  d.bold = HPDF_GetFont(d.pdf, "Helvetica-Bold", "WinAnsiEncoding");
  const std::string title = toBytes(clean(in_.title));
  HPDF_SetInfoAttr(d.pdf, HPDF_INFO_TITLE, title.c_str());
  HPDF_SetInfoAttr(d.pdf, HPDF_INFO_AUTHOR, toBytes("NORVEL Maraîchage Pro").c_str());
  HPDF_SetInfoAttr(d.pdf, HPDF_INFO_SUBJECT, toBytes("Rapport de maraîchage généré hors connexion").c_str());
  HPDF_SetInfoAttr(d.pdf, HPDF_INFO_CREATOR, toBytes("NORVEL Maraîchage Pro").c_str());

  // At least one, because columns - 1 is unsigned and would wrap round without headings.
  const std::size_t columns = std::max<std::size_t>(1, in_.headings.size());
  size_ = in_.headings.size() >= 8 ? 8 : 9;
  columnWidth_ = (kContentWidth - kColumnGap * static_cast<double>(columns - 1)) / static_cast<double>(columns);
  std::size_t most = 1;
  for (const auto& h : in_.headings) {
    band_.push_back(wrap(h, Font::Bold, size_, columnWidth_ - 2 * kCellMargin));
    most = std::max(most, band_.back().size());
  }
  // At size 9 a line takes 12 points, plus 12 of padding: two lines give 36, while one gives 24
  // and is raised to 27.
  bandHeight_ = std::max(27.0, static_cast<double>(most) * (size_ + 3) + 12);

  addPage(false);
  for (const auto& s : in_.summary) {
    const auto lines = wrap(s, Font::Bold, 9, kContentWidth - 18);
    const double box = static_cast<double>(lines.size()) * 12 + 8;
    // A box above 429.28 points would not fit even a fresh page, so it is refused before one is
    // added; 35 lines (428) still pass.
    if (box > kTopAfterHead - kSummaryFloor) {
      fail(std::string(kRowTooLong));
      return;
    }
    if (y_ - box < kSummaryFloor) addPage(false);
    d.rect(kMargin, y_ - box, kContentWidth, box, kPale);
    std::vector<Doc::Text> items;
    for (std::size_t i = 0; i < lines.size(); ++i)
      items.push_back({kMargin + 9, y_ - 13 - 12 * static_cast<double>(i), &lines[i]});
    d.texts(items, Font::Bold, 9, kInk);
    y_ -= box + 5;
  }
  y_ -= 8;
  // A band that would reach into the footer starts a fresh page instead.
  if (y_ - bandHeight_ < kRowFloor) addPage(false);
  drawBand();
  if (d.firstError) fail("");
}

Writer::~Writer() = default;

std::size_t Writer::pages() const { return doc_->pages.size(); }

// Keeps the first reason given. An empty text asks for the library's code instead: a firstError of
// 4101 shows as 0x1005.
void Writer::fail(std::string text) {
  if (!error_.empty()) return;
  if (text.empty()) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(doc_->firstError));
    text = std::string("Erreur du générateur PDF (") + code + ")";
  }
  error_ = std::move(text);
}

// Makes the new page current and moves y_ below its head, and below the band if asked for, so
// positions worked out from the old y_ no longer hold.
void Writer::addPage(bool withBand) {
  auto& d = *doc_;
  d.page = HPDF_AddPage(d.pdf);
  if (!d.page) return fail("");
  d.pages.push_back(d.page);
  HPDF_Page_SetWidth(d.page, kPageWidth);
  HPDF_Page_SetHeight(d.page, kPageHeight);
  drawHead();
  if (withBand) drawBand();
}

void Writer::drawHead() {
  auto& d = *doc_;
  d.rect(kMargin, kPageHeight - 79, kContentWidth, 3, kGreen);
  static const std::string brand = "NORVEL";
  static const std::string product = toBytes("MARAÎCHAGE PRO");
  d.text(kMargin, kPageHeight - 44, brand, Font::Bold, 20, kGreen);
  d.text(kMargin, kPageHeight - 60, product, Font::Bold, 8, kGrey);
  // At most two title lines are drawn and the rest is dropped; the subtitle keeps just its first
  // line.
  const auto title = wrap(in_.title, Font::Bold, 16, kContentWidth - 145);
  std::vector<Doc::Text> items;
  for (std::size_t i = 0; i < title.size() && i < 2; ++i)
    items.push_back({kMargin + 137, kPageHeight - 38 - 18 * static_cast<double>(i), &title[i]});
  d.texts(items, Font::Bold, 16, kInk);
  const auto subtitle = wrap(in_.subtitle, Font::Regular, 9, kContentWidth - 145);
  d.text(kMargin + 137, kPageHeight - 69, subtitle.front(), Font::Regular, 9, kGrey);
  y_ = kTopAfterHead;
}

// Draws cells wrapped once by the constructor, as the band repeats unchanged, and leaves y_ at its
// lower edge, where the next row starts.
void Writer::drawBand() {
  auto& d = *doc_;
  d.rect(kMargin, y_ - bandHeight_, kContentWidth, bandHeight_, kGreen);
  std::vector<Doc::Text> items;
  for (std::size_t c = 0; c < band_.size(); ++c)
    for (std::size_t l = 0; l < band_[c].size(); ++l)
      items.push_back({kMargin + static_cast<double>(c) * (columnWidth_ + kColumnGap) + kCellMargin,
                       y_ - 12 - static_cast<double>(l) * (size_ + 3), &band_[c][l]});
  d.texts(items, Font::Bold, size_, kWhite);
  y_ -= bandHeight_;
}

// Wraps a whole row to learn its height, then breaks the page if needed, then draws, so a row is
// never split between pages. The headings fix the column count: missing cells are blank and extra
// ones ignored.
bool Writer::addRows(const std::vector<std::vector<Json>>& rows, std::size_t from, std::size_t to) {
  if (!ok()) return false;
  auto& d = *doc_;
  const std::size_t columns = in_.headings.size();
  // The tallest row a fresh page holds below its head and band.
  const double tallest = std::min(kPageHeight - 155, kTopAfterHead - bandHeight_ - kRowFloor);
  std::vector<std::vector<std::string>> cells(columns);
  for (std::size_t r = from; r < to && r < rows.size(); ++r) {
    const auto& row = rows[r];
    std::size_t most = 1;
    for (std::size_t c = 0; c < columns; ++c) {
      cells[c] = wrap(c < row.size() ? cellText(row[c]) : std::string(), Font::Regular, size_,
                      columnWidth_ - 2 * kCellMargin);
      most = std::max(most, cells[c].size());
    }
    const double height = std::max(25.0, static_cast<double>(most) * (size_ + 3) + 12);
    // Checked before the page break, since a new page would not help. With a 27-point band the
    // limit is 495.28 − 27 − 52 = 416.28, or 33 lines at size 9.
    if (height > tallest) {
      fail(std::string(kRowTooLong));
      return false;
    }
    if (y_ - height < kRowFloor) addPage(true);
    drawRow(cells, height);
    if (d.firstError) {
      fail("");
      return false;
    }
  }
  return true;
}

// The background goes first because PDF paints later content over earlier. The shade follows
// rowsDone_, which runs on across pages and calls, so the first row is white and the stripes keep
// alternating after a page break.
void Writer::drawRow(const std::vector<std::vector<std::string>>& cells, double height) {
  auto& d = *doc_;
  d.rect(kMargin, y_ - height, kContentWidth, height, rowsDone_ % 2 ? kPale : kWhite);
  d.line(kMargin, y_ - height, kMargin + kContentWidth, y_ - height, 0.5, kRule);
  std::vector<Doc::Text> items;
  for (std::size_t c = 0; c < cells.size(); ++c)
    for (std::size_t l = 0; l < cells[c].size(); ++l)
      items.push_back({kMargin + static_cast<double>(c) * (columnWidth_ + kColumnGap) + kCellMargin,
                       y_ - 12 - static_cast<double>(l) * (size_ + 3), &cells[c][l]});
  d.texts(items, Font::Regular, size_, kInk);
  y_ -= height;
  ++rowsDone_;
}

// To be called once, after the last row: a second call would draw the footers again over the first
// ones.
std::optional<std::uint64_t> Writer::save() {
  if (!ok()) return std::nullopt;
  auto& d = *doc_;
  // An empty report gets one row with this message in its first column.
  if (rowsDone_ == 0) {
    const std::vector<std::vector<Json>> none{{Json("Aucune donnée enregistrée")}};
    if (!addRows(none, 0, 1)) return std::nullopt;
  }
  const std::string stamp =
      toBytes(clean("NORVEL Maraîchage Pro v1.0.4 - Rapport hors connexion - " + in_.timestamp));
  // The total is known only now, so footers need a second pass that makes each page current again.
  const std::string total = std::to_string(d.pages.size());
  for (std::size_t p = 0; p < d.pages.size(); ++p) {
    d.page = d.pages[p];
    d.line(kMargin, 38, kPageWidth - kMargin, 38, 0.7, kRule);
    const std::string number = std::to_string(p + 1) + " / " + total;
    d.text(kMargin, 23, stamp, Font::Regular, 8, kGrey);
    d.text(kPageWidth - kMargin - 30, 23, number, Font::Regular, 8, kGrey);
  }
  if (d.firstError || HPDF_SaveToStream(d.pdf) != HPDF_OK) {
    fail("");
    return std::nullopt;
  }
  return HPDF_GetStreamSize(d.pdf);
}

bool Writer::copyTo(const std::function<bool(std::string_view)>& sink) {
  if (!ok()) return false;
  auto& d = *doc_;
  // The buffer is refilled for each piece, so the sink must copy what it wants to keep before
  // returning.
  std::string chunk(std::size_t{1} << 20, '\0');
  for (;;) {
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(chunk.size());
    const HPDF_STATUS status = HPDF_ReadFromStream(d.pdf, reinterpret_cast<HPDF_BYTE*>(chunk.data()), &size);
    // Delivered before the status is examined, since the last read can bring bytes together with
    // the end of the stream. A refusal by the sink leaves error() empty, so the caller must
    // remember its own reason.
    if (size > 0 && !sink(std::string_view(chunk.data(), size))) return false;
    // The library answers HPDF_STREAM_EOF once the whole stream has been read.
    if (status == HPDF_STREAM_EOF) return true;
    if (status != HPDF_OK) {
      fail("");
      return false;
    }
  }
}

std::string Writer::finish() {
  const auto size = save();
  if (!size) return {};
  std::string bytes;
  bytes.reserve(*size);
  if (!copyTo([&](std::string_view piece) {
        bytes.append(piece);
        return true;
      }))
    return {};
  return bytes;
}

Result build(Input input, const std::vector<std::vector<Json>>& rows) {
  Writer w(std::move(input));
  // The result can be ignored because a failure sticks: finish() then returns no bytes and error()
  // holds the reason. Pages are counted after finish(), which may still add the placeholder row.
  w.addRows(rows, 0, rows.size());
  Result r;
  r.bytes = w.finish();
  r.error = w.error();
  r.pages = w.pages();
  return r;
}

}  // namespace norvel::pdf_report
