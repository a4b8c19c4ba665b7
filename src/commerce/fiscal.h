// The fiscal settings: the country, the structure's fiscal identifier and the
// taxes the user entered (no rate is built in), and the tax breakdown a sale
// freezes when it is saved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/record_store.h"

namespace norvel::fiscal {

struct Tax {
  std::string id;
  std::string nom;
  double taux = 0;  // %, 0 to 100
};

struct Settings {
  std::string pays = "Niger";
  std::string identifiantFiscal;
  std::vector<Tax> taxes;
};

const std::vector<std::string_view>& countries();

// Defaults for a missing or damaged value; the taxes with a text name and a
// finite rate from 0 to 100.
Settings fromJson(const std::optional<Json>& value);
Settings read(RecordStore& store);
Json toJson(const Settings& settings);
bool write(RecordStore& store, const Settings& settings);

// A name that is not empty after trimming and a finite rate from 0 to 100.
bool validTax(std::string_view name, std::optional<double> rate);

// What a sale keeps: `ht` the amount rounded to whole FCFA (halves up), one
// line per chosen tax in the settings' order computed on `ht`, `ttc`.
struct Breakdown {
  double ht = 0;
  double ttc = 0;
  Json record;  // {pays, identifiantFiscal, ht, taxes:[{nom, taux, montant}], ttc}
};
Breakdown breakdown(double amount, const Settings& settings, const std::vector<std::string>& chosenIds);

// A whole number of at most 2^53 − 1 in absolute value.
bool safeWhole(double amount);

}  // namespace norvel::fiscal
