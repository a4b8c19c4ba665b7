#include "support/node_oracle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace norvel::testing {

std::string runNodeOracle(const std::string& script, const std::string& input) {
  TempDir dir;
  const std::string in = dir.path() + "/in", out = dir.path() + "/out";
  {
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

}  // namespace norvel::testing
