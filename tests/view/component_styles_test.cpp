/*
 * Opens each module in a headless scenario, gathers the styles of the figure components on its
 * screens, and looks each one up in the stylesheet and in the protocol document. Both files are
 * searched as plain text, so the spelling and spacing of their entries count.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "shell/modules.h"
#include "support/scenario.h"
#include "support/temp_dir.h"

namespace norvel {
namespace {

// A file that cannot be opened gives an empty string; the test's assertions on the content catch
// that.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every named style a page sends for a figure card is one the renderer draws
// and the view protocol lists: a style without a rule is drawn as a plain card.
TEST(ComponentStyles, EveryFigureStyleOfEveryPageIsDrawnAndListed) {
  const std::string root = std::string(NORVEL_ORACLE_DIR) + "/../../";
  const std::string css = fileText(root + "ui/src/styles.css");
  const std::string protocol = fileText(root + "docs/view-protocol.md");
  ASSERT_FALSE(css.empty());
  const auto row = protocol.find("| `figure` |");
  ASSERT_NE(row, std::string::npos);
  const std::string figureRow = protocol.substr(row, protocol.find('\n', row) - row);

  testing::TempDir dir;
  testing::Scenario app{dir.path()};
  std::set<std::string> styles;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(const Json&)> walk = [&](const Json& c) {
    if (c.isObject()) {
      if (c.str("t") == "figure" && c["style"].isString()) styles.emplace(c.str("style"));
      for (const auto& m : c.members()) walk(m.value);
    } else if (c.isArray()) {
      for (const Json& item : c.items()) walk(item);
    }
  };
  for (const auto& module : shell::modules()) {
    app.run({R"({"action":"nav.open","args":{"id":")" + std::string(module.id) + R"("}})"});
    walk(app.lastReply()["screen"]);
  }
  // Without two styles known to be sent, an empty set would let the loop below pass without
  // checking anything.
  for (const char* sent : {"info", "urgent"}) EXPECT_TRUE(styles.count(sent)) << sent;
  for (const std::string& style : styles) {
    // The closing " {" keeps a longer class name from matching: "info" looks for ".figure-info {".
    EXPECT_NE(css.find(".figure-" + style + " {"), std::string::npos) << style;
    EXPECT_NE(figureRow.find("`\"" + style + "\"`"), std::string::npos) << style;
  }
}

}  // namespace
}  // namespace norvel
