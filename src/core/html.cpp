/*
 * Replaces the five characters that carry meaning in HTML and XML byte by byte, so multi-byte
 * UTF-8 characters pass through unchanged.
 */
#include "core/html.h"

namespace norvel::html {

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#039;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace norvel::html
