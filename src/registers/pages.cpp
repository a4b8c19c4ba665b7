/*
 * Maps a module identifier to a newly built page bound to the caller's application context; an
 * identifier outside the four compared here gives null, so the caller has to test the result.
 */
#include "registers/pages.h"

#include "registers/farms_page.h"
#include "registers/fertilisation_page.h"
#include "registers/growers_page.h"
#include "registers/harvests_page.h"

namespace norvel::registers {

std::unique_ptr<Page> makePage(std::string_view moduleId, AppContext& app) {
  if (moduleId == "maraichers") return std::make_unique<GrowersPage>(app);
  if (moduleId == "exploitations") return std::make_unique<FarmsPage>(app);
  if (moduleId == "production") return std::make_unique<HarvestsPage>(app);
  if (moduleId == "fertilisation") return std::make_unique<FertilisationPage>(app);
  return nullptr;
}

}  // namespace norvel::registers
