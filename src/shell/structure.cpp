/*
 * Supplies the organisation's types, defaults and stored value; readStructure repairs what it
 * reads so that the dialog can treat each field as text.
 */
#include "shell/structure.h"

#include <array>

#include "core/store_keys.h"

namespace norvel::shell {

namespace {

using namespace std::string_view_literals;
constexpr std::array kTypes = {"Coopérative"sv, "Exploitation maraîchère"sv, "Groupement de maraîchers"sv,
                               "ONG"sv,         "Entreprise"sv,              "Administration"sv};
// Keep in step with defaultStructure() and the names StructureDialog::handle accepts.
constexpr std::array kFields = {"nom"sv, "type"sv, "region"sv, "commune"sv, "responsable"sv};

}  // namespace

std::span<const std::string_view> structureTypes() { return kTypes; }

Json defaultStructure() {
  return Json::object({{"nom", kDefaultStructureName},
                       {"type", "Coopérative"},
                       {"region", ""},
                       {"commune", ""},
                       {"responsable", ""}});
}

Json readStructure(RecordStore& store) {
  const Json stored = store.readObject(keys::structure, Json());
  if (!stored.isObject()) return defaultStructure();
  // Repairs a copy and writes nothing back; a numeric "commune", for example, becomes empty text,
  // while unknown keys stay.
  Json s = stored;
  for (auto f : kFields)
    if (!s[f].isString()) s.set(f, "");
  return s;
}

}  // namespace norvel::shell
