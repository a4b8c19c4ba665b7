// The dashboard's first steps on a new store: structure, grower, farm, plot,
// crop cycle, in the order the forms can be saved in.
#pragma once

#include "core/json.h"
#include "view/app_context.h"

namespace norvel::shell {

// Whether each step is done, in their order.
struct FirstStepsState {
  bool structure = false, grower = false, farm = false, plot = false, cycle = false;
};
FirstStepsState firstStepsOf(AppContext& app);

// The "Premiers pas" section while a crop cycle is still to be set up, else null.
// Each step opens its form when the one before it is done; otherwise it
// says what to do first.
Json firstSteps(const FirstStepsState& state);

}  // namespace norvel::shell
