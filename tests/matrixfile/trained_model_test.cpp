// A model trained and written by the trainer's own code, loaded back: every entry of all sixteen
// tables must come back in its place, from either encoding, from a file and from memory.
#include "trained_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "loader_test_support.h"
#include "report_capture.h"

namespace {

using fixtures::Encoding;

constexpr float kFloor = 1e-6f;

// Training runs once, on the first call; the tests share the result read-only, so spans into its
// tables stay valid while they run.
const fixtures::TrainedModel& trained() {
  static const fixtures::TrainedModel model = fixtures::train_distinct_model(2);
  return model;
}

// The braces fill the fixtures' struct by position, so this order has to follow its declaration.
fixtures::HeaderTexts file_texts(const seqtally::HeaderTexts& t) {
  return {t.name, t.author, t.copyright, t.note, t.date};
}

// One of the sixteen tables: the trainer's probabilities and the loaded entries, which hold
// them floored and multiplied by `scale`.
struct TablePair {
  std::string name;
  // A view into the trainer's storage, not a copy: the tables must outlive the pair.
  std::span<const float> trained;
  // Borrowed from the loaded model and without a length of its own; the size of `trained` bounds
  // the reads.
  const float* loaded;
  float scale;
};

std::vector<TablePair> table_pairs(const seqtally::CountTables& t,
                                   const matrixfile::MatrixModel& m) {
  const auto ni = static_cast<std::size_t>(t.n_initials);
  const auto nt = static_cast<std::size_t>(t.n_transitions);
  // With this factor a uniform initial probability of 1/ni loads as 1; for transitions 4 does the
  // same to 1/4.
  const auto initial_scale = static_cast<float>(ni);
  std::vector<TablePair> pairs;
  // The trainer keeps the three frames end to end in one array, the loader one array per frame:
  // frame 2 starts at entry 2 * ni. Four tables for each of three frames and the four without
  // frames below make sixteen.
  for (std::size_t f = 0; f < 3; ++f) {
    const std::string frame = " frame " + std::to_string(f);
    pairs.push_back({"dcip" + frame, {t.dcip.data() + f * ni, ni}, m.dcip[f].get(), initial_scale});
    pairs.push_back({"ccip" + frame, {t.ccip.data() + f * ni, ni}, m.ccip[f].get(), initial_scale});
    pairs.push_back({"dctp" + frame, {t.dctp.data() + f * nt, nt}, m.dctp[f].get(), 4.0f});
    pairs.push_back({"cctp" + frame, {t.cctp.data() + f * nt, nt}, m.cctp[f].get(), 4.0f});
  }
  pairs.push_back({"dnip", {t.dnip.data(), ni}, m.dnip.get(), initial_scale});
  pairs.push_back({"cnip", {t.cnip.data(), ni}, m.cnip.get(), initial_scale});
  pairs.push_back({"dntp", {t.dntp.data(), nt}, m.dntp.get(), 4.0f});
  pairs.push_back({"cntp", {t.cntp.data(), nt}, m.cntp.get(), 4.0f});
  return pairs;
}

class TrainedModel : public testing::TestWithParam<Encoding> {};

// The trainer writes XDR; the same values in the big-endian encoding come from the fixtures.
std::string file_of(Encoding e) {
  if (e == Encoding::kXdr) return trained().file;
  return fixtures::trainer_file(e, fixtures::values_of(trained().tables),
                                file_texts(trained().texts));
}

TEST_P(TrainedModel, EveryEntryOfEveryTableComesBackInItsPlace) {
  const seqtally::CountTables& t = trained().tables;
  const std::string file = file_of(GetParam());
  test_support::ReportCapture report;
  matrixfile::MatrixPtr m{
      matrixfile::load_matrix_from_memory(file.data(), file.size(), "trained.mat", kFloor)};
  // Fatal, because everything below dereferences the model.
  ASSERT_TRUE(m);
  ASSERT_EQ(m->order, 2);
  std::vector<TablePair> pairs = table_pairs(t, *m);
  ASSERT_EQ(pairs.size(), 16u);
  // A table read in the place of another is only seen when no two tables are alike.
  for (std::size_t a = 0; a < pairs.size(); ++a) {
    for (std::size_t b = a + 1; b < pairs.size(); ++b) {
      // Tables of different lengths cannot be equal, so only those of one length need comparing.
      if (pairs[a].trained.size() != pairs[b].trained.size()) continue;
      ASSERT_FALSE(std::ranges::equal(pairs[a].trained, pairs[b].trained))
          << pairs[a].name << " and " << pairs[b].name << " are alike";
    }
  }
  for (const TablePair& p : pairs) {
    ASSERT_NE(p.loaded, nullptr) << p.name;
    // Declared outside the loop to keep the place of the first mismatch. The comparison is exact:
    // a trained 0 is floored to 1e-6, loads as 4e-6 in a transition table and divides back to
    // 1e-6.
    std::size_t i = 0;
    while (i < p.trained.size() && p.loaded[i] / p.scale == std::max(p.trained[i], kFloor)) ++i;
    // The streamed values are evaluated only on failure, when i is below the size, so a full match
    // never reads past the end.
    EXPECT_EQ(i, p.trained.size()) << p.name << " entry " << i << ": loaded "
                                   << p.loaded[i] / p.scale << ", trained " << p.trained[i];
  }
  EXPECT_STREQ(m->name.get(), trained().texts.name->c_str());
  EXPECT_STREQ(m->author.get(), trained().texts.author->c_str());
  EXPECT_EQ(report.err(),
            "Matrix:\n\tSkewed order-2\nCreated by:\n\tfixtures\n---\ntrained in process\n\n\n");
  EXPECT_EQ(report.out(), "");
}

INSTANTIATE_TEST_SUITE_P(BothEncodings, TrainedModel,
                         testing::Values(Encoding::kXdr, Encoding::kIff),
                         [](const testing::TestParamInfo<Encoding>& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // suffixes, hence no hyphen.
                           return param.param == Encoding::kXdr ? "Xdr" : "BigEndian";
                         });

// The trainer's file is byte for byte what the fixtures build from its values and texts.
TEST(TrainedModelFile, IsWhatTheFixturesBuild) {
  EXPECT_EQ(test_support::first_difference(
                fixtures::trainer_file(Encoding::kXdr, fixtures::values_of(trained().tables),
                                       file_texts(trained().texts)),
                trained().file),
            "");
}

// Loading the bytes of a file from memory gives the model, the refusals and the messages that
// loading the file gives.
TEST(LoadFromMemory, SameModelAndMessagesAsTheFile) {
  const std::string whole = trained().file;
  const struct {
    const char* name;
    // For the wrong form type, offset 8 lies behind the 4-byte FORM tag and the 4-byte length;
    // four letters replace four, so the length stays right.
    std::string bytes;
  } cases[] = {
      {"trained model", whole},
      {"big-endian", file_of(Encoding::kIff)},
      {"empty", ""},
      {"cut in a table", whole.substr(0, whole.size() - 100)},
      {"wrong form type", fixtures::matrix_file(Encoding::kIff, {}).replace(8, 4, "TMAX")},
      {"no tables",
       fixtures::matrix_file(Encoding::kXdr, {fixtures::order_chunk(Encoding::kXdr, 1)})},
  };
  test_support::TempDir dir;
  // Both loads are given this path, so messages and the stored path can be compared as they are.
  const std::string path = (dir / "model.mat").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::write_file(path, c.bytes);
    test_support::ReportCapture from_file;
    matrixfile::MatrixPtr a{matrixfile::load_matrix(path.c_str(), kFloor)};
    // Copied before the second capture starts, which keeps the two loads' messages apart.
    std::string file_out = from_file.out(), file_err = from_file.err();
    test_support::ReportCapture from_memory;
    matrixfile::MatrixPtr b{
        matrixfile::load_matrix_from_memory(c.bytes.data(), c.bytes.size(), path.c_str(), kFloor)};
    EXPECT_EQ(from_memory.out(), file_out);
    EXPECT_EQ(from_memory.err(), file_err);
    // Fatal, since past this point both models are dereferenced or both are null.
    ASSERT_EQ(static_cast<bool>(a), static_cast<bool>(b));
    if (!a) continue;
    EXPECT_STREQ(a->path.get(), b->path.get());
    EXPECT_EQ(a->order, b->order);
    // Sizes in bytes, for memcmp: the floats must agree bit for bit.
    const std::size_t nt = static_cast<std::size_t>(a->n_transitions()) * sizeof(float);
    const std::size_t ni = static_cast<std::size_t>(a->n_initials()) * sizeof(float);
    for (int f = 0; f < 3; ++f) {
      EXPECT_EQ(std::memcmp(a->dcip[f].get(), b->dcip[f].get(), ni), 0);
      EXPECT_EQ(std::memcmp(a->ccip[f].get(), b->ccip[f].get(), ni), 0);
      EXPECT_EQ(std::memcmp(a->dctp[f].get(), b->dctp[f].get(), nt), 0);
      EXPECT_EQ(std::memcmp(a->cctp[f].get(), b->cctp[f].get(), nt), 0);
    }
    EXPECT_EQ(std::memcmp(a->dnip.get(), b->dnip.get(), ni), 0);
    EXPECT_EQ(std::memcmp(a->cnip.get(), b->cnip.get(), ni), 0);
    EXPECT_EQ(std::memcmp(a->dntp.get(), b->dntp.get(), nt), 0);
    EXPECT_EQ(std::memcmp(a->cntp.get(), b->cntp.get(), nt), 0);
    // EXPECT_STREQ also takes two null pointers as equal, so a text absent from both models
    // passes.
    EXPECT_STREQ(a->note.get(), b->note.get());
    EXPECT_STREQ(a->copyright.get(), b->copyright.get());
    EXPECT_EQ(std::memcmp(a->codon_flags.get(), b->codon_flags.get(), 64), 0);
  }
  EXPECT_EQ(matrixfile::load_matrix_from_memory(nullptr, 4, "null.mat", kFloor), nullptr);
}

}  // namespace
