// The article form and the movement dialog of the stock register, for every
// page that shows stock articles (Stocks, and Fertilisation for its inputs).
// A host page renders dialog() and passes on the verbs "article.*" and
// "movement.*" of its own module.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commerce/stock.h"
#include "view/working_copies.h"
#include "view/app_context.h"
#include "view/event.h"
#include "view/register_page.h"

namespace norvel::commerce {

// The article list and, when the change wrote a movement, the movement list,
// followed by the caller's own collections (more), written as one grouped
// write and taken as working copies. A refusal changes nothing anywhere.
bool writeStockChange(AppContext& app, const stock::Change& change, std::vector<CopyWrite> more = {});

// The notice of a refused stock change.
std::string_view refusalNotice(stock::Refusal refusal);

class StockDialogs {
 public:
  // module: the host page's module id, which owns the dialogs' actions.
  StockDialogs(AppContext& app, std::string module);

  // A new article; presets set over the defaults (e.g. categorie, emplacement).
  void openNewArticle(const Json& presets = Json());
  void openEditArticle(std::string_view articleId);
  // The movement dialog of an article; presets may set type, quantite and motif.
  void openMovement(std::string_view articleId, const Json& presets = Json());

  bool isOpen() const { return article_.isOpen() || movement_.isOpen(); }
  // The open dialog, or null.
  Json dialog() const;
  // True when the verb was one of the dialogs'.
  bool handle(std::string_view verb, const Event& e);

  const reg::FormLayout& articleSpec() const;

 private:
  const reg::FormLayout& movementSpec() const;
  void saveArticle();
  void saveMovement();
  bool checked(reg::FormDialog& form, const reg::FormLayout& layout);

  AppContext& app_;
  std::string module_;
  reg::FormDialog article_;
  reg::FormDialog movement_;
  std::string movementOf_;  // id of the moved article
  // Rebuilt on use: choices and labels follow the record and the operation.
  mutable reg::FormLayout articleSpec_;
  mutable reg::FormLayout movementSpec_;
};

}  // namespace norvel::commerce
