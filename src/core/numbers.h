// Numbers read and computed the way money and quantities must be.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norvel::numbers {

// The value when it is a finite number; else the value read as a number the
// way the web's Number() reads it ("12", " 1e3 ", "0x10", true); else 0.
double numberOrZero(const Json& value);
double numberOrZero(std::string_view text);
// Text given as std::string or a literal is text, not a JSON string value.
inline double numberOrZero(const std::string& text) { return numberOrZero(std::string_view(text)); }
inline double numberOrZero(const char* text) { return numberOrZero(std::string_view(text)); }

// The value as the web's Number() reads it, when that is a finite number;
// nothing otherwise (text that is no number, objects, NaN, infinities).
std::optional<double> finiteNumber(const Json& value);

// A number typed in a form field: optional sign, digits with a decimal point
// or a French decimal comma, optional exponent; spaces around are ignored.
// The whole part may be grouped by three with a space, a no-break space or a
// narrow no-break space ("1 234,5"). Nothing for empty text or anything else
// ("12 kg", "12 34", "0x10").
std::optional<double> parseTypedNumber(std::string_view text);
// A typed number as stored: 0 when empty or not a number.
inline double typedNumberOrZero(std::string_view text) { return parseTypedNumber(text).value_or(0); }
// A stored number as a number field shows it.
std::string fieldText(const Json& value);

// Kilograms of a quantity: as is for "kg", × 1000 for "tonnes", 0 otherwise.
double kgEquivalent(const Json& quantity, std::string_view unit);

// Whole FCFA, halves up. The product of a price and a rate is first freed of
// binary residue (0.145 × 100 is 14.4999… in binary and must give 15).
double roundAmount(double amount);

// Quantity arithmetic without binary residue: 1 − 0.9 − 0.1 is exactly 0.
// Results are rounded to 12 significant digits of the larger operand.
double addQuantity(double a, double b);
double subtractQuantity(double a, double b);

}  // namespace norvel::numbers
