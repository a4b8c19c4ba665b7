// The headless driver's "invoke" step runs a host command on this process's
// HOME and prints its result or its error text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "support/temp_dir.h"
#include "driver/headless.h"

namespace norvel {
namespace {

namespace fs = std::filesystem;

// Changes one environment variable for a scope, then restores its old value or removes it if it
// was not set. The environment belongs to the whole process, so later tests would otherwise
// inherit the temporary HOME.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the string literals used here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HeadlessInvoke, PrintsTheResultOrTheRefusal) {
  testing::TempDir dir;
  fs::create_directories(dir.path() + "/home/Downloads");
  ScopedEnv home("HOME", dir.path() + "/home");
  ScopedEnv config("XDG_CONFIG_HOME", dir.path() + "/home/.config");
  ScopedEnv opener("NORVEL_OPENER", "true");
  FixedClock clock{1773144000000};
  auto store = RecordStore::open(dir.path() + "/store.sqlite3");
  ASSERT_TRUE(store);
  Session session(*store, TimeContext{&clock, TimeZone::utc()});
  HeadlessDriver driver(session, true);
  // One step per line. The second file name is refused, and the third step must still run after
  // it.
  std::istringstream in(R"({"invoke":"save_report_csv","args":{"filename":"ventes-maraichage.csv","content":"a;b"}})" "\n"
                        R"({"invoke":"save_report_csv","args":{"filename":"ventes.csv","content":"a;b"}})" "\n"
                        R"({"invoke":"open_backup_folder"})" "\n");
  std::ostringstream out;
  EXPECT_FALSE(driver.run(in, out)) << "a refused command fails the run";

  std::istringstream lines(out.str());
  std::string first, sep1, second, sep2, third;
  // Each result line is followed by a separator line, read only to skip it.
  std::getline(lines, first), std::getline(lines, sep1), std::getline(lines, second), std::getline(lines, sep2),
      std::getline(lines, third);
  // The number in the file name is not fixed in this test, so the check takes the start and the
  // extension, then looks for the file itself.
  const std::string prefix = "RÉSULTAT : " + dir.path() + "/home/Downloads/ventes-maraichage-";
  ASSERT_TRUE(first.starts_with(prefix)) << out.str();
  EXPECT_TRUE(first.ends_with(".csv"));
  const std::string written = first.substr(std::string("RÉSULTAT : ").size());
  EXPECT_TRUE(fs::exists(written));
  EXPECT_EQ(second, "ERREUR : Nom de CSV invalide ou contenu trop volumineux");
  EXPECT_EQ(third, "RÉSULTAT : " + dir.path() + "/home/NORVEL Sauvegardes/Maraichage");
  EXPECT_TRUE(store->listKeys().empty()) << "host commands do not start the session";
}

}  // namespace
}  // namespace norvel
