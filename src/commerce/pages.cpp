#include "commerce/pages.h"

namespace norvel::commerce {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  return nullptr;
}

}  // namespace norvel::commerce
