// Builders of the screen's components (see docs/view-protocol.md). Pages
// compose these; no page writes a component's JSON by hand.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace norvel::ui {

using Children = std::vector<Json>;

Json stack(Children children, std::string_view gap = {});
Json row(Children children, std::string_view gap = {}, std::string_view align = {});
Json grid(Children children, std::string_view label = {}, int columns = 0);
Json section(std::string_view eyebrow, std::string_view title, Children children, std::string_view label = {},
             std::string_view style = {});
Json header(std::string_view eyebrow, std::string_view title, std::string_view text = {}, Children actions = {});
Json heading(std::string_view text, int level = 2);
Json text(std::string_view text, std::string_view style = {});
Json figure(std::string_view label, std::string_view value, std::string_view detail = {}, std::string_view style = {});
Json pill(std::string_view text, std::string_view style);
Json badge(std::string_view text, std::string_view label = {}, std::string_view style = {});
Json banner(std::string_view text, std::string_view style);
Json image(std::string_view src, std::string_view alt, std::string_view size = {});
Json icon(std::string_view emoji);
// A horizontal bar filled to fraction (0–1) of its width.
Json meter(double fraction, std::string_view label = {});

struct ButtonOptions {
  std::string_view style;
  bool disabled = false;
  std::string_view label;
  std::string_view tooltip;
  std::string_view icon;
};
Json button(std::string_view text, std::string_view action, Json args = Json(), ButtonOptions options = {});
// A button whose face is made of components (entries of activity lists).
Json richButton(Children children, std::string_view action, Json args = Json(), std::string_view label = {});

Json empty(std::string_view icon, std::string_view title, std::string_view text = {}, Children actions = {});

struct Option {
  std::string value;
  std::string label;
  bool disabled = false;  // shown, not chosen: a choice the rules forbid
  std::string reason;     // why it is disabled, shown beside it
  std::string search;     // more words a long list is searched by (village, commune)
};
struct FieldSpec {
  std::string name;
  std::string label;
  std::string kind = "text";  // text, search, number, date, range, select, textarea, checkbox, file
  std::string value;
  std::string action;
  Json args;
  bool required = false;
  bool wide = false;
  bool disabled = false;
  bool labelHidden = false;  // filter rows: the label is for screen readers only
  std::string placeholder;
  std::vector<Option> options;
  std::vector<std::string> suggestions;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> step;
  std::string hint;
  std::string error;
};
Json field(const FieldSpec& field);
Json form(Children children, std::string_view submit = {});

struct Column {
  std::string title;
  std::string align;  // "", "end", "center"
  bool sortable = false;
  std::string sort;  // "ascending", "descending", or "" (the stored order)
};
Json tableRow(std::string_view key, Children cells);
Json table(std::string_view id, std::string_view label, const std::vector<Column>& columns, Children rows,
           std::size_t offset, std::size_t total, std::string_view action, std::string_view hint = {});

// A curve drawn in a width × height space: the geometry is the caller's, each
// mark carries its value text above the dot and its date text at the bottom.
struct CurveMark {
  std::string key;
  double x = 0;
  double y = 0;
  std::string value;
  std::string date;
};
struct CurveGeometry {
  double width = 640;
  double height = 170;
  double baseX1 = 0;
  double baseX2 = 0;
  double baseY = 0;
  double dateY = 0;
};
Json curve(std::string_view label, const CurveGeometry& geometry, const std::vector<CurveMark>& marks);

Json dialog(std::string_view caption, std::string_view title, Children children, Children actions,
            std::string_view close, std::string_view size = {}, std::string_view label = {});

// The confirmation every deletion asks: caption "CONFIRMATION", the question
// as title, the sentence naming the record, "Annuler" and "Supprimer définitivement".
Json deletionDialog(std::string_view question, std::string_view sentence, std::string_view confirmAction,
                    std::string_view cancelAction, Json args = Json());

}  // namespace norvel::ui
