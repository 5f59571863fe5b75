// Damaged files of both encodings: every prefix of a valid file, and seeded random damage.
// Each must load or be refused cleanly: no crash, no read or write out of bounds (the
// sanitizer build checks), no leak, no file left open. Whatever loads is printed in full.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "matrix_fixtures.h"
#include "matrixfile.h"
#include "report_capture.h"
#include "show.h"
#include "test_support.h"

namespace {

using fixtures::Chunk;
using fixtures::Encoding;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Order 2, every kind of chunk, a group and a codon table.
std::string valid_file(Encoding e) {
  std::vector<Chunk> chunks = fixtures::trainer_chunks(e, fixtures::random_values(2, 99),
                                                       {"Name", "Author", "(C) nobody", "a\nnote"});
  std::vector<Chunk> inner(chunks.begin() + 2, chunks.begin() + 6);
  chunks.erase(chunks.begin() + 2, chunks.begin() + 6);
  chunks.insert(chunks.begin() + 2, fixtures::group_chunk(e, inner));
  chunks.push_back(fixtures::codon_chunk(e, std::string(64, 'M') + std::string(64, '\1')));
  chunks.push_back(fixtures::text_chunk(e, "(c) ", "odd"));
  return fixtures::matrix_file(e, chunks);
}

class Robustness : public testing::TestWithParam<Encoding> {
 protected:
  void SetUp() override {
    path_ = (dir_ / "damaged.mat").string();
    sink_ = std::fopen("/dev/null", "w");
    ASSERT_NE(sink_, nullptr);
    descriptors_ = open_descriptors();
  }
  void TearDown() override {
    EXPECT_EQ(open_descriptors(), descriptors_);
    std::fclose(sink_);
  }
  // Loads the bytes; returns whether they loaded. A model is printed, reading every entry.
  bool try_load(const std::string& bytes) {
    test_support::write_file(path_, bytes);
    matrixfile::MatrixPtr model;
    {
      test_support::ReportCapture quiet;  // thousands of refusals would bury the test's own lines
      model.reset(matrixfile::load_matrix(path_.c_str(), 1e-6f));
    }
    if (!model) return false;
    EXPECT_TRUE(model->order >= 0 && model->order <= matrixfile::kMaxOrder);
    tallyshow::print_model(*model, path_.c_str(), sink_);
    return true;
  }

  test_support::TempDir dir_;
  std::string path_;
  std::FILE* sink_ = nullptr;
  std::size_t descriptors_ = 0;
};

TEST_P(Robustness, EveryPrefixOfAValidFile) {
  const std::string whole = valid_file(GetParam());
  ASSERT_TRUE(try_load(whole));
  std::size_t loaded = 0;
  for (std::size_t n = 0; n < whole.size(); ++n) loaded += try_load(whole.substr(0, n));
  // Only prefixes that keep enough of the last table load.
  EXPECT_LT(loaded, whole.size() / 4);
}

TEST_P(Robustness, SeededRandomDamage) {
  const std::string whole = valid_file(GetParam());
  const std::uint32_t kFieldValues[] = {0xffffffffu, 0xfffffff0u, 0x80000000u, 0x7fffffffu,
                                        0x000f4241u, 0x00000000u, 0x00000005u, 0x00000081u};
  std::mt19937 rng(1234);
  auto below = [&rng](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::size_t loaded = 0;
  const int kRounds = 3000;
  for (int round = 0; round < kRounds; ++round) {
    std::string bytes = whole;
    for (int m = 1 + static_cast<int>(below(3)); m > 0 && !bytes.empty(); --m) {
      switch (below(4)) {
        case 0:  // flip bits of one byte
          bytes[below(bytes.size())] ^= static_cast<char>(1 + below(255));
          break;
        case 1: {  // a 32-bit field, where lengths and counts stand, set to an extreme
          if (bytes.size() < 4) break;
          std::size_t at = below(bytes.size() / 4) * 4;
          bytes.replace(at, 4, fixtures::be32(kFieldValues[below(std::size(kFieldValues))]));
          break;
        }
        case 2:  // cut short
          bytes.resize(below(bytes.size()));
          break;
        default:  // a byte inserted, shifting everything after it
          bytes.insert(below(bytes.size()), 1, static_cast<char>(below(256)));
          break;
      }
    }
    loaded += try_load(bytes);
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
  EXPECT_GT(loaded, 0u);
  EXPECT_LT(loaded, static_cast<std::size_t>(kRounds));
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, Robustness, testing::Values(Encoding::kXdr, Encoding::kIff),
                         [](const testing::TestParamInfo<Encoding>& param) {
                           return param.param == Encoding::kXdr ? "Xdr" : "BigEndian";
                         });

}  // namespace
