// Models found as a shell finds commands: a name with a '/' is a path and nothing else; other
// names along the search path. One line for every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "matrix_fixtures.h"
#include "scoring.h"
#include "test_support.h"

namespace scoring {
namespace {

namespace fs = std::filesystem;

TEST(LoadModel, ANameWithASlashIsAPath) {
  test_support::TempDir here, elsewhere;
  using fixtures::Encoding;
  const std::string order1 = fixtures::trainer_file(Encoding::kXdr, fixtures::uniform_values(1));
  const std::string order2 = fixtures::trainer_file(Encoding::kXdr, fixtures::uniform_values(2));
  test_support::write_file(here / "m.mat", order1);
  test_support::write_file(elsewhere / "m.mat", order2);
  const std::string pathlist = elsewhere.path().string();
  const fs::path old = fs::current_path();
  fs::current_path(here.path());
  const LoadedModel by_name = load_model("m.mat", pathlist.c_str());
  const LoadedModel by_path = load_model("./m.mat", pathlist.c_str());
  const LoadedModel missing = load_model("./none.mat", pathlist.c_str());
  fs::current_path(old);
  ASSERT_EQ(by_name.status, LoadStatus::kOk);
  EXPECT_EQ(by_name.order, 2);  // found along the path first
  ASSERT_EQ(by_path.status, LoadStatus::kOk);
  EXPECT_EQ(by_path.order, 1);  // the path given, whatever the search path holds
  EXPECT_EQ(by_path.path, "./m.mat");
  EXPECT_EQ(missing.status, LoadStatus::kNotFound);
  EXPECT_EQ(load_failure_text(missing, "./none.mat"), "matrix \"./none.mat\" not found");
}

}  // namespace
}  // namespace scoring
