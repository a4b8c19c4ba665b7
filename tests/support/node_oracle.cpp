/*
 * Passes a script its input and takes back its answer through two files in a temporary directory,
 * leaving the redirection to the shell. Strings travel as UTF-16 units in hex, so an encoded
 * string never holds a line break and lines() can split an answer without cutting one.
 */
#include "support/node_oracle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/utf.h"
#include "support/temp_dir.h"

namespace norvel::testing {

std::string runNodeOracle(const std::string& script, const std::string& input) {
  TempDir dir;
  const std::string in = dir.path() + "/in", out = dir.path() + "/out";
  {
    // The inner scope closes, and so flushes, the input before the shell opens it.
    std::ofstream f(in, std::ios::binary);
    f << input;
  }
  const std::string cmd = "node '" + std::string(NORVEL_ORACLE_DIR) + "/" + script + "' < '" + in + "' > '" + out + "'";
  const int rc = std::system(cmd.c_str());
  if (rc != 0) {
    ADD_FAILURE() << "node oracle " << script << " failed (" << rc << ")";
    return {};
  }
  std::ifstream f(out, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // A final newline adds no entry, but an empty line between two others is kept.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Four digits a unit, high nibble first: "é" (U+00E9) gives 00e9.
std::string hex16(std::string_view wtf8) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (char16_t u : utf::toUtf16(wtf8))
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(u >> shift) & 0xF]);
  return out;
}

std::string fromHex16(const std::string& hex) {
  std::u16string units;
  for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
    units.push_back(static_cast<char16_t>(std::stoi(hex.substr(i, 4), nullptr, 16)));
  return utf::fromUtf16(units);
}

}  // namespace norvel::testing
