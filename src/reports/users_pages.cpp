/*
 * Builds the page for the id "utilisateurs"; another id gives null, which callers must expect.
 */
#include "reports/users_pages.h"

#include "reports/users_page.h"

namespace norvel::reports {

std::unique_ptr<Page> makeUsersPage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "utilisateurs") return std::make_unique<UsersPage>(app);
  return nullptr;
}

}  // namespace norvel::reports
