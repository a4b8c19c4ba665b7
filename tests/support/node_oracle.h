// Runs a Node.js script from tests/oracle as an independent judge of the web
// platform's behaviour: the script reads stdin and answers on stdout.
#pragma once

#include <string>

namespace norvel::testing {

// Runs `node tests/oracle/<script>` with input on stdin and returns stdout.
// Fails the current test (and returns "") when node cannot be run or exits non-zero.
std::string runNodeOracle(const std::string& script, const std::string& input);

}  // namespace norvel::testing
