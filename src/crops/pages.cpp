#include "crops/pages.h"

namespace norvel::crops {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  return nullptr;
}

}  // namespace norvel::crops
