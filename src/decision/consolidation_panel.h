// What the national dashboard and business intelligence share over the
// consolidated structures: the choice of the data shown (this installation,
// every structure or one of them) and the section listing the sources, with
// their import (several backup files at once, off the interface thread) and
// their removal.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decision/consolidation.h"
#include "view/app_context.h"
#include "view/event.h"

namespace norvel::decision {

class ConsolidationPanel {
 public:
  // owner: the page's action prefix ("national", "decision").
  ConsolidationPanel(AppContext& app, std::string owner);

  // The database, when it exists (nothing is created before the first import).
  Consolidation* db();
  // Nothing: this installation's own store; 0: every structure; else one source.
  std::optional<std::int64_t> source() const { return source_; }
  // Changes when the data shown changes (an import, a removal, another choice).
  std::string version();

  // The "Données affichées" choice, or nothing when no structure is consolidated.
  Json sourceChoice();
  Json section();
  // True when the verb was the panel's; the page then reads its figures again.
  bool handle(std::string_view verb, const Event& event);
  // "Actualiser": the database asked again (a server that did not answer).
  void refresh() { reopen(); }
  // Called when imports end (the figures shown may have changed).
  void onChange(std::function<void()> changed) { changed_ = std::move(changed); }
  // A line saying which structures the figures are of, or nothing for this installation.
  Json scopeNote();

 private:
  void importFiles(std::vector<std::string> paths);
  ConsolidationSetting setting();
  // After an import or a change of engine: the database and its sources read again.
  void reopen();
  Json engineForm();

  AppContext& app_;
  std::string owner_;
  std::string dbError_;
  std::optional<std::string> engine_, connection_;  // typed in the form, not saved yet
  std::optional<std::int64_t> source_;
  std::vector<ConsolidatedSource> sources_;
  bool running_ = false;
  std::shared_ptr<std::atomic<int>> progress_;  // files done × 100 + percent of the current one
  std::size_t files_ = 0;
  std::string status_;
  bool statusOk_ = true;
  std::function<void()> changed_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace norvel::decision
