// Quality checks: the record check, the form's check, figures.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::quality {

inline constexpr std::string_view kResults[] = {"À vérifier", "Conforme", "Non conforme"};

// An object whose id, date, product/lot and observations are texts and whose
// result is exactly one of the three.
bool shown(const Json& element);

Json emptyForm(std::string today);
Json formOf(const Json& check);
std::optional<std::string> check(const Json& form);
Json record(const Json& form, std::string id);

// DD/MM/YYYY for a YYYY-MM-DD text, else the text as stored.
std::string displayDate(std::string_view date);
std::string_view resultStyle(std::string_view resultat);

struct Figures {
  std::size_t total = 0, conforming = 0, failing = 0, toVerify = 0;
};
// Over the shown records only.
Figures figuresOf(const Json& stored);

}  // namespace norvel::quality
