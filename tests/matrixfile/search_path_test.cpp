// Building the directory list and resolving names along it, in temporary directories.
#include <gtest/gtest.h>

#include <string>

#include "matrixfile.h"
#include "test_support.h"

namespace {

using test_support::TempDir;

std::string text_or(const matrixfile::Text& t) { return t ? t.get() : "<none>"; }

TEST(PathList, MatpathComesFirstThenTheDefaultList) {
  const std::string installed = MATRIX_DIR_FOR_TEST;
  EXPECT_EQ(std::string(matrixfile::default_path_list()), installed + ":.");
  struct ListCase {
    const char* matpath;
    std::string want;
  };
  const ListCase cases[] = {
      {nullptr, installed + ":."},
      {"", ":" + installed + ":."},
      {":::", "::::" + installed + ":."},
      {"/a:/b/", "/a:/b/:" + installed + ":."},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.matpath ? c.matpath : "unset");
    EXPECT_EQ(text_or(matrixfile::build_path_list(c.matpath)), c.want);
  }
}

TEST(FindMatrixFile, Cases) {
  TempDir root;
  const std::string a = (root / "a").string(), b = (root / "b").string(), c = (root / "c").string();
  // a + b + "/x.mat" is where a search of the list would find the absolute name b + "/x.mat".
  for (const std::string& file :
       {a + "/x.mat", b + "/x.mat", b + "/only_b.mat", c + "/sub/y.mat", a + b + "/x.mat"}) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    test_support::write_file(file, "any bytes: the probe only opens the file");
  }
  struct FindCase {
    const char* name;
    std::string filename;
    std::string pathlist;
    bool no_list;
    std::string want;
  };
  const FindCase cases[] = {
      {"first directory wins", "x.mat", a + ":" + b + "/", false, a + "/x.mat"},
      {"no second slash after one that ends the entry", "only_b.mat", a + ":" + b + "/", false,
       b + "/only_b.mat"},
      {"empty entries are passed over", "only_b.mat", "::" + a + "::" + b + ":", false,
       b + "/only_b.mat"},
      {"missing directories are passed over", "x.mat", root.path().string() + "/nowhere:" + b,
       false, b + "/x.mat"},
      {"directory parts are looked up under each entry", "sub/y.mat", a + ":" + c, false,
       c + "/sub/y.mat"},
      {"an absolute name is only probed as it stands", b + "/x.mat", a + ":" + b, false,
       b + "/x.mat"},
      {"absolute and missing", a + "/only_b.mat", b, false, "<none>"},
      {"found nowhere", "nothing.mat", a + ":" + b, false, "<none>"},
      {"no list: the name as it stands", a + "/x.mat", "", true, a + "/x.mat"},
      {"no list and relative", "x.mat", "", true, "<none>"},
  };
  for (const FindCase& t : cases) {
    SCOPED_TRACE(t.name);
    const char* list = t.no_list ? nullptr : t.pathlist.c_str();
    EXPECT_EQ(text_or(matrixfile::find_matrix_file(t.filename.c_str(), list)), t.want);
  }
  EXPECT_FALSE(matrixfile::find_matrix_file(nullptr, a.c_str()));
}

}  // namespace
