/*
 * Works out how far a store has been set up and draws the matching checklist. firstStepsOf() reads
 * the state afresh from the store and working copies, and firstSteps() turns it into a section, or
 * null once a crop cycle exists. Nothing is saved about the steps themselves, so emptying a
 * register makes its step undone again.
 */
#include "shell/first_steps.h"

#include <string>

#include "core/store_keys.h"
#include "shell/working_copies.h"
#include "view/ui.h"

namespace norvel::shell {

FirstStepsState firstStepsOf(AppContext& app) {
  const WorkingCopies& c = app.copies();
  // The structure counts as done as soon as its key is stored, whatever it holds; the other steps
  // need at least one entry in their register.
  return {.structure = app.store().has(keys::structure),
          .grower = !c.maraichers.empty(),
          .farm = !c.exploitations.empty(),
          .plot = !c.parcelles.empty(),
          .cycle = !c.cultures.empty()};
}

namespace {

// before is the text shown while the step is locked. It is empty for the first step, which is
// never locked.
struct Step {
  std::string_view title, text, action, before;
  bool done;
};

}  // namespace

Json firstSteps(const FirstStepsState& s) {
  // A cycle ends the checklist even if an earlier step is still undone.
  if (s.cycle) return Json();
  const Step steps[] = {
      {"Configurer la structure", "Nom, type, région et commune de votre organisation.",
       "dashboard.configure", {}, s.structure},
      {"Ajouter un maraîcher", "Chaque exploitation appartient à un maraîcher.",
       "dashboard.newGrower", "Configurez d’abord la structure.", s.grower},
      {"Enregistrer une exploitation", "Le jardin ou le périmètre où le maraîcher produit.",
       "dashboard.newFarm", "Ajoutez d’abord un maraîcher.", s.farm},
      {"Créer une parcelle", "Les parcelles et planches de l’exploitation.",
       "dashboard.newPlot", "Enregistrez d’abord une exploitation.", s.plot},
      {"Mettre en place une culture", "Semis ou repiquage sur une parcelle.",
       "dashboard.newCycle", "Créez d’abord une parcelle.", s.cycle},
  };
  ui::Children items;
  // Starting from true opens the first step, which has none before it.
  bool previousDone = true, nextFound = false;
  int n = 0;
  for (const Step& step : steps) {
    ++n;
    // Only the step just before matters. With a grower but no structure, step 1 is open and
    // primary, step 2 is done, step 3 is open but secondary, and steps 4 and 5 are locked.
    const bool enabled = previousDone || step.done;
    Json end;
    if (step.done) {
      end = ui::pill("✓ Fait", "active");
    } else {
      // The first step to do is the page's main action; the others wait their turn.
      // Named by its number: the welcome block and the empty states keep their own buttons' names.
      const std::string label = "Commencer l’étape " + std::to_string(n);
      end = ui::button("Commencer", step.action, Json(),
                       {.style = enabled && !nextFound ? "primary" : "secondary", .disabled = !enabled,
                        .label = label, .tooltip = enabled ? std::string_view() : step.before});
      if (enabled) nextFound = true;
    }
    const std::string_view below = enabled || step.done ? step.text : step.before;
    items.push_back(ui::row({ui::badge(std::to_string(n), {}, "initials"),
                             ui::stack({ui::text(step.title, "strong"), ui::text(below, "small")}, "s"),
                             std::move(end)},
                            "m"));
    previousDone = step.done;
  }
  Json section = ui::section("PREMIERS PAS", "Mettre en place vos données", std::move(items), "Premiers pas", "steps");
  section.set("text", "Chaque étape s’ouvre quand la précédente est faite.");
  return section;
}

}  // namespace norvel::shell
