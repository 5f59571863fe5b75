// Screening verdicts, and training on sequences in memory against training on the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "seqtally_core.h"

namespace seqtally {
namespace {

using seqio::FastaReader;
using seqio::ReaderFailure;

TEST(Screen, Verdicts) {
  struct Case {
    std::string_view sequence;
    bool coding;
    int order;
    Verdict want;
  };
  const Case kCases[] = {
      {"", true, 0, Verdict::kNullSequence},
      {"", false, 0, Verdict::kNullSequence},
      {"ATGTAGCCCTAA", true, 0, Verdict::kInternalStop},
      {"ATGTAACCCTAA", true, 0, Verdict::kInternalStop},
      {"ATGTGACCCTAA", true, 0, Verdict::kAccepted},  // TGA does not stop
      {"ATGTAACC", true, 5, Verdict::kInternalStop},  // the stop is tested before the length
      {"ATGCCCTAA", true, 3, Verdict::kTooShort},     // order + 7 letters needed
      {"ATGCCCCTAA", true, 4, Verdict::kTooShort},    // too short is tested before the length
      {"ATGCCCCCTAA", true, 4, Verdict::kBadLength},
      {"ATGCCCCCCTAA", true, 5, Verdict::kAccepted},
      {"ACGT", false, 3, Verdict::kAccepted},
      {"ACGT", false, 4, Verdict::kTooShort},
      {"NNNN", false, 0, Verdict::kAccepted},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.sequence) + " order " + std::to_string(c.order));
    EXPECT_EQ(c.coding ? screen_coding(c.sequence, c.order) : screen_noncoding(c.sequence, c.order),
              c.want);
  }
}

// The bytes of the matrix file of `tables`, written to memory.
std::string file_bytes(const CountTables& tables) {
  HeaderTexts texts;
  texts.name = "in memory";
  texts.date = "2024.03.05 07:08:09";
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(write_matrix(f, tables, texts));
  std::fclose(f);
  std::string bytes(buffer, size);
  std::free(buffer);
  return bytes;
}

struct Records {
  std::vector<std::string> texts;  // "" for a record without sequence
};

Records read_records(const char* path) {
  Records r;
  FastaReader reader;
  EXPECT_EQ(reader.set_fasta_db(path), 1) << path;
  FastaRecord record;
  while (reader.fetch_fasta(record)) r.texts.push_back(record.sequence.str());
  EXPECT_EQ(reader.failure(), ReaderFailure::kNone);
  return r;
}

// Training on the example sets in memory, with records the screen rejects mixed in, gives the
// file the trainer's own passes over the files give, and leaves the caller's texts alone.
TEST(TrainFromMemory, SameFileAsTrainingOnTheFiles) {
  Records coding = read_records(EXAMPLES_DIR "/example-coding.fa");
  Records noncoding = read_records(EXAMPLES_DIR "/example-noncoding.fa");
  // Rejected: a null sequence, an internal stop, too short, a broken codon; too short.
  for (const char* bad : {"", "ATGTAACCCGGGTTTTAA", "ATGTAA", "ATGCCCGGGTTTATGCCCA"}) {
    coding.texts.insert(coding.texts.begin() + 3, bad);
  }
  noncoding.texts.insert(noncoding.texts.begin() + 5, "A");
  const std::vector<std::string> coding_before = coding.texts;

  for (int order : {1, 3, 5, 9}) {
    SCOPED_TRACE("order " + std::to_string(order));
    // The trainer's way: records from the reader, screened and counted one by one.
    CountTables want;
    ASSERT_TRUE(init_counts(want, order));
    std::int64_t coding_accepted = 0, noncoding_accepted = 0;
    for (const char* path :
         {EXAMPLES_DIR "/example-coding.fa", EXAMPLES_DIR "/example-noncoding.fa"}) {
      const bool is_coding = std::string_view(path).find("noncoding") == std::string_view::npos;
      FastaReader reader;
      ASSERT_EQ(reader.set_fasta_db(path), 1);
      FastaRecord record;
      while (reader.fetch_fasta(record)) {
        if (is_coding && screen_coding(record, order) == Verdict::kAccepted) {
          count_coding(want, record, order);
          ++coding_accepted;
        } else if (!is_coding && screen_noncoding(record, order) == Verdict::kAccepted) {
          count_noncoding(want, record, order);
          ++noncoding_accepted;
        }
      }
    }
    calculate_probabilities(want);

    const std::vector<std::string_view> coding_views(coding.texts.begin(), coding.texts.end());
    const std::vector<std::string_view> noncoding_views(noncoding.texts.begin(),
                                                        noncoding.texts.end());
    CountTables got;
    const std::optional<TrainSummary> summary =
        train_from_memory(got, order, coding_views, noncoding_views);
    ASSERT_TRUE(summary.has_value());
    // Every record added is rejected.
    EXPECT_EQ(summary->coding_accepted, coding_accepted);
    EXPECT_EQ(summary->coding_accepted + summary->coding_rejected,
              static_cast<std::int64_t>(coding.texts.size()));
    EXPECT_EQ(summary->noncoding_accepted, noncoding_accepted);
    EXPECT_EQ(summary->noncoding_accepted + summary->noncoding_rejected,
              static_cast<std::int64_t>(noncoding.texts.size()));
    EXPECT_GT(summary->coding_length, 0);
    EXPECT_GT(summary->noncoding_length, 0);
    EXPECT_EQ(got.order, order);
    EXPECT_TRUE(file_bytes(got) == file_bytes(want));
    EXPECT_EQ(coding.texts, coding_before);
  }
}

}  // namespace
}  // namespace seqtally
