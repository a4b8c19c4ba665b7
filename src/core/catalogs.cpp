/*
 * Holds the fixed reference lists in static tables and answers lookups by crop name. A name is
 * first turned into a position by `cropIndex`, and that position then selects the entry in the
 * parallel profile and facts tables. The lists are handed out as spans over static storage, so
 * callers may keep them for the life of the program. Two label builders also turn a JSON record
 * into display text.
 */
#include "core/catalogs.h"

#include <array>

namespace norvel::catalogs {

namespace {

using namespace std::string_view_literals;

// "Autre" has to stay last, since `cropIndex` falls back to the final position. The order here
// also fixes the order of `kProfiles` and `kFacts`.
constexpr std::array kCrops = {"Tomate"sv,    "Oignon"sv,  "Chou"sv,      "Laitue"sv,         "Piment"sv,   "Poivron"sv,
                               "Aubergine"sv, "Gombo"sv,   "Carotte"sv,   "Pomme de terre"sv, "Pastèque"sv, "Concombre"sv,
                               "Courgette"sv, "Haricot vert"sv, "Amarante"sv, "Moringa"sv,   "Autre"sv};

// Entries are found by position in `kCrops`, and the name in each one is not checked. A new crop
// therefore needs an entry at the same place in `kProfiles` and `kFacts`, with both sizes raised.
// Tomate reads as 25 nursery days, 70 days to first harvest, 3 kg and 2.5 plants per square metre.
constexpr std::array<CropProfile, 17> kProfiles = {{
    {"Tomate", 25, 70, 3, 2.5},        {"Oignon", 45, 100, 3, 40},    {"Chou", 30, 70, 4, 3},
    {"Laitue", 25, 40, 2, 10},         {"Piment", 45, 80, 1.2, 2.5},  {"Poivron", 45, 80, 1.5, 3},
    {"Aubergine", 35, 75, 3, 2},       {"Gombo", 0, 50, 1, 4},        {"Carotte", 0, 90, 2.5, 60},
    {"Pomme de terre", 0, 90, 2.5, 4}, {"Pastèque", 0, 80, 3, 0.4},   {"Concombre", 0, 50, 3, 2},
    {"Courgette", 0, 45, 3, 1},        {"Haricot vert", 0, 55, 1, 20}, {"Amarante", 0, 30, 2, 25},
    {"Moringa", 0, 60, 1, 4},          {"Autre", 30, 60, 2, 4},
}};

// The `sv` suffix makes each array deduce `std::string_view` elements, which is what lets it
// convert to the span held in `CropFacts`.
constexpr std::array kTomate = {"Mongal F1"sv, "Cobra 26 F1"sv, "Roma VF"sv, "Petomech"sv, "Xina"sv, "Tropimech"sv};
constexpr std::array kOignon = {"Violet de Galmi"sv, "Blanc de Soumarana"sv, "Rouge de Tarna"sv, "Texas Grano"sv};
constexpr std::array kChou = {"KK Cross"sv, "Tropica Cross"sv, "Marché de Copenhague"sv, "Oxylus"sv};
constexpr std::array kLaitue = {"Blonde de Paris"sv, "Eden"sv, "Great Lakes"sv, "Batavia"sv};
constexpr std::array kPiment = {"Safi"sv, "Big Sun"sv, "Antillais"sv, "Piment oiseau"sv};
constexpr std::array kPoivron = {"Yolo Wonder"sv, "California Wonder"sv, "Nikita F1"sv};
constexpr std::array kAubergine = {"Black Beauty"sv, "Kalenda F1"sv, "Aubergine africaine (gnagnan)"sv};
constexpr std::array kGombo = {"Clemson Spineless"sv, "Volta"sv, "Gombo local"sv};
constexpr std::array kCarotte = {"Nantaise"sv, "Kuroda"sv, "Pusa Kesar"sv};
constexpr std::array kPommeDeTerre = {"Spunta"sv, "Sahel"sv, "Claustar"sv};
constexpr std::array kPasteque = {"Sugar Baby"sv, "Kaolack"sv, "Charleston Grey"sv};
constexpr std::array kConcombre = {"Poinsett"sv, "Marketmore"sv, "Tokyo F1"sv};
// "Black Beauty" is also listed under `kAubergine`, so a variety name alone does not identify its
// crop.
constexpr std::array kCourgette = {"Black Beauty"sv, "Ambassador F1"sv};
constexpr std::array kHaricotVert = {"Contender"sv, "Bronco"sv, "Paulista"sv};
constexpr std::array kAmarante = {"Amarante locale"sv, "Amarante rouge"sv};
constexpr std::array kMoringa = {"Moringa oleifera"sv, "PKM1"sv};

// The span only points at one of the arrays above, so those must keep static storage. It is empty
// for "Autre", which has no varieties to propose.
struct CropFacts {
  std::span<const std::string_view> varieties;
  std::string_view family;
};

// Indexed like kCrops.
const std::array<CropFacts, 17> kFacts = {{
    {kTomate, "Solanacées"},       {kOignon, "Alliacées"},        {kChou, "Crucifères"},
    {kLaitue, "Astéracées"},       {kPiment, "Solanacées"},       {kPoivron, "Solanacées"},
    {kAubergine, "Solanacées"},    {kGombo, "Malvacées"},         {kCarotte, "Apiacées"},
    {kPommeDeTerre, "Solanacées"}, {kPasteque, "Cucurbitacées"},  {kConcombre, "Cucurbitacées"},
    {kCourgette, "Cucurbitacées"}, {kHaricotVert, "Légumineuses"}, {kAmarante, "Amaranthacées"},
    {kMoringa, "Moringacées"},     {{}, "Autre"},
}};

constexpr std::array kPlotTypes = {"Planche"sv, "Parcelle plein champ"sv, "Serre / tunnel"sv,
                                   "Ombrière"sv, "Pépinière"sv,           "Verger"sv};
constexpr std::array kIrrigationSystems = {"Goutte-à-goutte"sv, "Aspersion"sv, "Arrosoir / seau"sv,
                                           "Raie (gravitaire)"sv, "Pluvial"sv};
constexpr std::array kGrowthStages = {"Levée / reprise"sv,      "Croissance végétative"sv, "Floraison"sv,
                                      "Nouaison / formation"sv, "Récolte en cours"sv,      "Fin de cycle"sv};
constexpr std::array kTreasuryCategories = {
    "Vente de légumes"sv,     "Vente sur pied"sv,   "Vente de plants"sv, "Vente de produits transformés"sv,
    "Semences et plants"sv,   "Engrais et amendements"sv, "Produits phytosanitaires"sv, "Main-d’œuvre"sv,
    "Eau et pompage"sv,       "Transport"sv,        "Matériel"sv,        "Location de terre"sv,
    "Services"sv,             "Vente"sv,            "Autre"sv};

// A linear scan that compares exact bytes: "Tomate" gives 0, while "tomate" or an empty name gives
// 16, the position of "Autre". The result is thus always a valid index into the three crop tables.
std::size_t cropIndex(std::string_view name) {
  for (std::size_t i = 0; i < kCrops.size(); ++i)
    if (kCrops[i] == name) return i;
  return kCrops.size() - 1;  // "Autre"
}

}  // namespace

std::span<const std::string_view> crops() { return kCrops; }
// Returns a reference into the static table, so it stays valid after the call and never needs a
// null check.
const CropProfile& cropProfile(std::string_view crop) { return kProfiles[cropIndex(crop)]; }
// The view returned points at the table's own text, not at the argument, so it may outlive the
// string passed in.
std::string_view normaliseCrop(std::string_view name) { return kCrops[cropIndex(name)]; }
// Empty both for "Autre" and for a name outside the list, as the two share one entry.
std::span<const std::string_view> varieties(std::string_view crop) { return kFacts[cropIndex(crop)].varieties; }
std::string_view botanicalFamily(std::string_view crop) { return kFacts[cropIndex(crop)].family; }
std::span<const std::string_view> plotTypes() { return kPlotTypes; }
std::span<const std::string_view> irrigationSystems() { return kIrrigationSystems; }
std::span<const std::string_view> growthStages() { return kGrowthStages; }
std::span<const std::string_view> treasuryCategories() { return kTreasuryCategories; }

std::string cropLabel(const Json* cycle) {
  // A null pointer and a value that is not an object are treated alike, so the result of a failed
  // lookup can be passed straight in.
  if (!cycle || !cycle->isObject()) return "Culture non retrouvée";
  std::string label(cycle->str("code"));
  // The separator goes in only with a name, so a cycle without one shows its bare code, such as
  // "CUL-0001".
  if (const std::string_view nom = cycle->str("nom"); !nom.empty()) {
    label += " · ";
    label += nom;
  }
  return label;
}

std::string seedLotLabel(const Json* lot) {
  if (!lot || !lot->isObject()) return "Semence non retrouvée";
  std::string label(lot->str("code"));
  label += " · ";
  label += lot->str("espece");
  // Only the variety is optional: without it, "SEM-0001 · Tomate Mongal F1" becomes "SEM-0001 ·
  // Tomate", with no trailing space.
  if (const std::string_view variete = lot->str("variete"); !variete.empty()) {
    label += ' ';
    label += variete;
  }
  return label;
}

}  // namespace norvel::catalogs
