// Inputs far beyond everyday sizes, too slow for the default test run (tests/faults/long_inputs.sh
// builds and runs them): one FASTA record of more than 2^31 bytes, read and counted with no
// 32-bit length anywhere, and a header line of 100 MB, kept whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "matrix_bytes.h"
#include "seqtally_core.h"
#include "test_support.h"

namespace seqtally {
namespace {

using test_support::first_difference;
using test_support::read_file;

// Every count table of both passes, after calculate_probabilities has brought them up to date.
std::vector<std::vector<std::int64_t>> all_counts(const CountTables& t) {
  std::vector<std::vector<std::int64_t>> tables;
  for (const Table<std::int64_t>* table :
       {&t.dcic, &t.ccic, &t.dnic, &t.cnic, &t.dctc, &t.cctc, &t.dntc, &t.cntc}) {
    tables.emplace_back(table->begin(), table->end());
  }
  return tables;
}

// `a` A's followed by `c` C's: no stop codon in any frame, and counts that grow by a fixed step
// for every three letters added to either run.
void fill_record(FastaRecord& record, std::uint64_t a, std::uint64_t c) {
  record.sequence.reset();
  ASSERT_TRUE(record.sequence.reserve_extra(a + c));
  std::fill_n(record.sequence.tail(), a, 'A');
  std::fill_n(record.sequence.tail() + a, c, 'C');
  record.sequence.commit(a + c);
}

constexpr int kOrder = 2;

// The counts of the record counted once as coding and once as non-coding sequence.
std::vector<std::vector<std::int64_t>> counts_of_pattern(std::uint64_t a, std::uint64_t c) {
  CountTables tables;
  EXPECT_TRUE(init_counts(tables, kOrder));
  FastaRecord record;
  fill_record(record, a, c);
  count_coding(tables, record, kOrder);
  fill_record(record, a, c);
  count_noncoding(tables, record, kOrder);
  calculate_probabilities(tables);
  return all_counts(tables);
}

// Writes ">big\n" and the pattern in lines of 70 letters, as sequence files come.
void write_pattern_file(const std::filesystem::path& path, std::uint64_t a, std::uint64_t c) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(">big\n", f);
  const std::string a_line = std::string(70, 'A') + "\n";
  const std::string c_line = std::string(70, 'C') + "\n";
  for (std::uint64_t done = 0; done < a;) {
    const std::uint64_t n = std::min<std::uint64_t>(70, a - done);
    std::fwrite(a_line.data() + 70 - n, 1, n + 1, f);
    done += n;
  }
  for (std::uint64_t done = 0; done < c;) {
    const std::uint64_t n = std::min<std::uint64_t>(70, c - done);
    std::fwrite(c_line.data() + 70 - n, 1, n + 1, f);
    done += n;
  }
  ASSERT_EQ(std::fclose(f), 0);
}

// The record of 2^31 + 2^20 + 3 * 2^18 letters is read whole, and its counts are those that
// small records of the same pattern predict: each three letters more in a run add a fixed step.
// The trainer, given the file as both training files, writes the file these counts give.
TEST(LongInput, RecordBeyondTwoGigabytes) {
  constexpr std::uint64_t kSmall = 21;  // both runs of the smallest pattern
  constexpr std::uint64_t kA = (std::uint64_t{1} << 31) + (std::uint64_t{1} << 20);
  constexpr std::uint64_t kC = 3 * (std::uint64_t{1} << 18);
  static_assert(kA % 3 == kSmall % 3 && kC % 3 == kSmall % 3 && (kA + kC) % 3 == 0);
  static_assert(kA + kC > (std::uint64_t{1} << 31));

  const auto base = counts_of_pattern(kSmall, kSmall);
  const auto more_a = counts_of_pattern(kSmall + 3, kSmall);
  const auto more_c = counts_of_pattern(kSmall, kSmall + 3);
  auto want = base;
  const std::int64_t steps_a = static_cast<std::int64_t>((kA - kSmall) / 3);
  const std::int64_t steps_c = static_cast<std::int64_t>((kC - kSmall) / 3);
  for (std::size_t t = 0; t < want.size(); ++t) {
    for (std::size_t i = 0; i < want[t].size(); ++i) {
      want[t][i] += steps_a * (more_a[t][i] - base[t][i]) + steps_c * (more_c[t][i] - base[t][i]);
    }
  }

  test_support::TempDir dir;
  const std::filesystem::path big = dir / "big.fa";
  write_pattern_file(big, kA, kC);
  CountTables tables;
  ASSERT_TRUE(init_counts(tables, kOrder));
  {
    FastaReader reader;
    FastaRecord record;
    for (bool coding : {true, false}) {
      ASSERT_EQ(reader.set_fasta_db(big.c_str()), 1);
      ASSERT_TRUE(reader.fetch_fasta(record));
      EXPECT_EQ(record.header, "big");
      ASSERT_EQ(record.sequence.size(), kA + kC);
      EXPECT_EQ(record.sequence.c_str()[kA - 1], 'A');
      EXPECT_EQ(record.sequence.c_str()[kA], 'C');
      EXPECT_EQ(record.sequence.c_str()[kA + kC], '\0');
      coding ? count_coding(tables, record, kOrder) : count_noncoding(tables, record, kOrder);
      EXPECT_FALSE(reader.fetch_fasta(record));
      EXPECT_EQ(reader.failure(), ReaderFailure::kNone);
    }
  }
  calculate_probabilities(tables);
  EXPECT_EQ(all_counts(tables), want);

  HeaderTexts texts;
  texts.date = "2024.03.05 07:08:09";
  std::FILE* want_file = std::fopen((dir / "want.mat").c_str(), "wb");
  ASSERT_NE(want_file, nullptr);
  ASSERT_EQ(save_to_stream(want_file, tables, texts).status, SaveStatus::kSaved);
  std::fclose(want_file);
  test_support::RunOptions answers;
  answers.stdin_data = "\n\n\n.\n";
  const test_support::RunResult r = run_program(
      SEQTALLY_EXE, {"-x", big.string(), big.string(), "2", (dir / "o.mat").string()}, answers);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(first_difference(read_file(dir / "want.mat"),
                             seqtally_test::mask_date(read_file(dir / "o.mat"))),
            "");
}

// A header line of 100 MB comes through whole, with the record's sequence after it.
TEST(LongInput, HundredMegabyteHeader) {
  constexpr std::size_t kHeader = std::size_t{100} << 20;
  test_support::TempDir dir;
  std::string text = ">" + std::string(kHeader, 'h') + "\nATGAAACCCTAA\n";
  text[1 + kHeader / 2] = '>';  // a header mark inside a header line belongs to the header
  test_support::write_file(dir / "h.fa", text);
  FastaReader reader;
  ASSERT_EQ(reader.set_fasta_db((dir / "h.fa").c_str()), 1);
  FastaRecord record;
  ASSERT_TRUE(reader.fetch_fasta(record));
  EXPECT_TRUE(record.header == text.substr(1, kHeader)) << "header of " << record.header.size();
  EXPECT_EQ(record.sequence.str(), "ATGAAACCCTAA");
  EXPECT_FALSE(reader.fetch_fasta(record));
  EXPECT_EQ(reader.failure(), ReaderFailure::kNone);
}

}  // namespace
}  // namespace seqtally
