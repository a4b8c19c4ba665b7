// Runs a Node.js script from tests/oracle as an independent judge of the web
// platform's behaviour: the script reads stdin and answers on stdout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvel::testing {

// Runs `node tests/oracle/<script>` with input on stdin and returns stdout.
// Fails the current test (and returns "") when node cannot be run or exits non-zero.
std::string runNodeOracle(const std::string& script, const std::string& input);

// The oracle's answer, one entry a line.
std::vector<std::string> lines(const std::string& text);
// UTF-16 code units in hex: how the oracles carry any string, lone surrogates included.
std::string hex16(std::string_view wtf8);
std::string fromHex16(const std::string& hex);

}  // namespace norvel::testing
