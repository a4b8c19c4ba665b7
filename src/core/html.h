// Text made safe inside HTML or XML: & < > " ' as entities.
#pragma once

#include <string>
#include <string_view>

namespace norvel::html {

std::string escape(std::string_view text);

}  // namespace norvel::html
