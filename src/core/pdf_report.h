// Reports as PDF tables on A4 landscape pages: a branded head on every page,
// summary boxes, a green heading band, alternating rows, a numbered footer.
// The layout is computed here from the published metrics of the standard
// Helvetica fonts; the PDF library only supplies pages, fonts and drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::pdf_report {

inline constexpr std::string_view kRowTooLong = "Une ligne du rapport est trop longue pour une page PDF.";

// The file name of a report title ("rapport-general-maraichage.pdf" for any
// title that is not one of the reports').
std::string fileName(std::string_view title);

// A text the way the page shows it: typographic marks made plain, then every
// character outside printable Latin-1 (line breaks kept) made "?".
std::string clean(std::string_view text);
// A cell value as text: a number in its shortest decimal form, a missing value empty.
std::string cellText(const Json& value);

enum class Font { Regular, Bold };

// Widths of the 256 WinAnsi codes in thousandths of the font size, as the
// standard font's metrics give them.
const std::array<std::uint16_t, 256>& widths(Font font);
// Width in points of WinAnsi bytes at a size.
double textWidth(std::string_view winAnsi, Font font, double size);
// The text cleaned, split at its line breaks and wrapped at the width, as
// WinAnsi bytes; at least one line.
std::vector<std::string> wrap(std::string_view text, Font font, double size, double width);

struct Input {
  std::string title;
  std::string subtitle;
  std::vector<std::string> headings;
  std::vector<std::string> summary;
  std::string timestamp;  // DD/MM/YYYY HH:MM:SS, the moment the writing started
};

// One document built in steps, so that a long report can report progress
// between them. Every step after a failure does nothing; error() tells why.
class Writer {
 public:
  explicit Writer(Input input);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Lays out rows[from, to) under the band; row numbers count from 0 across calls.
  bool addRows(const std::vector<std::vector<Json>>& rows, std::size_t from, std::size_t to);
  // Footers on every page, then the document's bytes (empty after a failure).
  std::string finish();
  // The same in two steps, for a document of any size: save() finishes it
  // and answers its size, copyTo() hands its bytes on a piece at a time
  // (false when sink refuses one or the library fails).
  std::optional<std::uint64_t> save();
  bool copyTo(const std::function<bool(std::string_view)>& sink);

  bool ok() const { return error_.empty(); }
  // "Une ligne du rapport…" or the PDF library's own failure.
  const std::string& error() const { return error_; }
  std::size_t pages() const;

 private:
  struct Doc;
  void fail(std::string text);
  void addPage(bool withBand);
  void drawHead();
  void drawBand();
  void drawRow(const std::vector<std::vector<std::string>>& cells, double height);

  Input in_;
  std::unique_ptr<Doc> doc_;
  std::string error_;
  std::size_t rowsDone_ = 0;
  double size_ = 9;        // table font size
  double columnWidth_ = 0;
  std::vector<std::vector<std::string>> band_;
  double bandHeight_ = 27;
  double y_ = 0;
};

struct Result {
  std::string bytes;
  std::string error;
  std::size_t pages = 0;
};
// The whole document in one call.
Result build(Input input, const std::vector<std::vector<Json>>& rows);

}  // namespace norvel::pdf_report
