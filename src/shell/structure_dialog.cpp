/*
 * Draws and runs the form for the organisation's details. Typing changes the caller's structure at
 * once through "structure.input", so render() shows the current values on the next draw, and
 * saving writes that same object to the store. The dialog itself keeps only whether it is open and
 * the error on the name.
 */
#include "shell/structure_dialog.h"

#include "core/store_keys.h"
#include "shell/structure.h"
#include "view/ui.h"

namespace norvel::shell {

namespace {

ui::FieldSpec textField(std::string name, std::string label, const Json& structure) {
  ui::FieldSpec f;
  // Must come before name is moved from, since it looks the value up by that name.
  f.value = std::string(structure.str(name));
  f.name = std::move(name);
  f.label = std::move(label);
  f.action = "structure.input";
  return f;
}

}  // namespace

Json StructureDialog::render(const Json& s) const {
  auto nom = textField("nom", "Nom de la structure", s);
  nom.required = true;
  nom.error = error_;
  auto type = textField("type", "Type", s);
  type.kind = "select";
  for (auto t : structureTypes()) type.options.push_back({std::string(t), std::string(t)});
  auto responsable = textField("responsable", "Responsable principal", s);
  responsable.wide = true;
  return ui::dialog("CONFIGURATION", "Votre structure",
                    {ui::form({ui::field(nom), ui::field(type), ui::field(textField("region", "Région", s)),
                               ui::field(textField("commune", "Commune", s)), ui::field(responsable)},
                              "structure.save")},
                    {ui::button("Annuler", "structure.cancel", Json(), {.style = "secondary"}),
                     ui::button("Enregistrer", "structure.save", Json(), {.style = "primary"})},
                    "structure.cancel", "m");
}

void StructureDialog::handle(std::string_view verb, const Event& event, Json& structure, AppContext& app) {
  // Events that arrive after closing are dropped, so they can't alter or save the structure.
  if (!open_) return;
  if (verb == "input") {
    const std::string_view name = event.name();
    // Only the five known fields are accepted, so an event can't add other keys to the stored
    // object.
    if (name == "nom" || name == "type" || name == "region" || name == "commune" || name == "responsable") {
      structure.set(name, event.value());
      if (name == "nom" && !event.value().empty()) error_.clear();
    }
  } else if (verb == "cancel") {
    open_ = false;
    error_.clear();
  } else if (verb == "save") {
    // Only an entirely empty name is refused; a name of spaces passes.
    if (structure.str("nom").empty()) {
      error_ = "Veuillez renseigner le nom de la structure.";
      return;
    }
    // A refused write keeps the dialog open and says nothing, as before.
    if (!app.store().writeValue(keys::structure, structure)) return;
    open_ = false;
    error_.clear();
    app.notice("Configuration de la structure enregistrée");
  }
}

}  // namespace norvel::shell
