/*
 * Checks a text against a length limit and words the French refusal.
 */
#include "core/typed_text.h"

#include "core/french.h"
#include "core/utf.h"

namespace norvel::typed {

std::string lengthError(std::string_view text, std::size_t max) {
  if (text.size() <= max) return {};  // UTF-8 is never shorter than its UTF-16 count
  // Reached only when the bytes exceed max: 150 "é" take 300 bytes but 150 units, so they pass a
  // limit of 200.
  const std::size_t length = utf::utf16Length(text);
  if (length <= max) return {};
  return "Veuillez raccourcir ce texte à " + french::number(static_cast<double>(max)) +
         " caractères maximum (il comporte actuellement " + french::number(static_cast<double>(length)) +
         " caractères).";
}

}  // namespace norvel::typed
