#include "shell/dashboard_page.h"

#include "view/ui.h"

namespace norvel::shell {

Json DashboardPage::render() {
  const Json welcome = ui::section(
      {}, {},
      {ui::row(
          {ui::stack({ui::pill("✓ NORVEL Maraîchage Pro v1.0 · Pilotage", "active"),
                      ui::heading("Pilotez vos parcelles et vos cultures maraîchères", 1),
                      ui::text("Les indicateurs ci-dessous sont calculés automatiquement à partir des données déjà "
                               "enregistrées dans NORVEL Maraîchage : cultures, protection, suivi, irrigation, "
                               "récoltes et finances."),
                      ui::row({ui::button("Enregistrer une exploitation", "dashboard.newFarm", Json(),
                                          {.style = "primary"}),
                               ui::button("Ouvrir les cultures", "dashboard.openCrops", Json(), {.style = "secondary"}),
                               ui::button("Configurer la structure", "dashboard.configure", Json(),
                                          {.style = "secondary"})},
                              "s")},
                     "m"),
           ui::image("/logo-norvel.png", "NORVEL Maraîchage Pro", "l")},
          "l", "between")},
      {}, "welcome");
  return ui::stack({welcome}, "l");
}

void DashboardPage::handle(std::string_view verb, const Event&) {
  if (verb == "newFarm")
    app_.openModule("exploitations", Json::object({{"form", "new"}}));
  else if (verb == "openCrops")
    app_.openModule("cultures");
  else if (verb == "configure")
    app_.openStructureDialog();
}

}  // namespace norvel::shell
