// Building the directory list and resolving names along it, in temporary directories; opening
// once, FIFOs included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fifo_writer.h"
#include "matrix_fixtures.h"
#include "matrixfile.h"
#include "matrixfile_format.h"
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
    // Opening resolves the same name and keeps the stream, nothing read from it yet.
    auto [path, file] = matrixfile::open_matrix_file(t.filename.c_str(), list);
    EXPECT_EQ(text_or(path), t.want);
    EXPECT_EQ(file != nullptr, path != nullptr);
    if (file) {
      EXPECT_EQ(std::ftell(file.get()), 0);
    }
  }
  EXPECT_FALSE(matrixfile::find_matrix_file(nullptr, a.c_str()));
  EXPECT_FALSE(matrixfile::open_matrix_file(nullptr, a.c_str()).file);
}

// The model tables of two models hold the same values.
bool same_tables(const matrixfile::MatrixModel& a, const matrixfile::MatrixModel& b) {
  if (a.order != b.order) return false;
  for (const matrixfile::TableChunk& chunk : matrixfile::kTableChunks) {
    const std::int64_t n =
        chunk.section == matrixfile::Section::kTransition ? a.n_transitions() : a.n_initials();
    for (int f = 0; f < chunk.frames; ++f) {
      const float* x = matrixfile::tables_of(chunk, a)[f].get();
      const float* y = matrixfile::tables_of(chunk, b)[f].get();
      if (std::memcmp(x, y, static_cast<std::size_t>(n) * sizeof(float)) != 0) return false;
    }
  }
  return true;
}

// A FIFO found along the list is opened once and loaded from that stream: its writer, which
// starts as soon as a reader has it open, never sees the reader go away, and the load gets the
// whole file (well over the 64 KiB a pipe holds) every time.
TEST(OpenMatrixFile, FifoIsOpenedOnceAndLoadedWhole) {
  const std::string bytes =
      fixtures::trainer_file(fixtures::Encoding::kXdr, fixtures::random_values(5, 45));
  ASSERT_GT(bytes.size(), 2u * 65536u);
  const matrixfile::LoadResult want =
      matrixfile::try_load_matrix_from_memory(bytes.data(), bytes.size(), "memory", 1e-6f);
  ASSERT_TRUE(want.model);
  TempDir dir;
  const std::string fifo = (dir / "model.fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string list = (dir / "nowhere").string() + ":" + dir.path().string();
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("load " + std::to_string(i));
    test_support::FifoWriter writer(fifo, bytes);
    auto [path, file] = matrixfile::open_matrix_file("model.fifo", list.c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(text_or(path), fifo);
    matrixfile::LoadResult got =
        matrixfile::try_load_matrix_from_stream(file.get(), path.get(), 1e-6f);
    file.reset();
    EXPECT_TRUE(writer.finish()) << "the writer lost its reader";
    ASSERT_EQ(got.status, matrixfile::LoadStatus::kOk) << got.reason;
    EXPECT_TRUE(same_tables(*got.model, *want.model));
  }
}

}  // namespace
