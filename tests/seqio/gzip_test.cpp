// gzip-compressed FASTA input: the same records as the plain file, whatever the members, and a
// clear failure (never a quietly shorter training set) for damaged or cut-short input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "gzip_members.h"
#include "matrix_bytes.h"
#include "seqio.h"
#include "test_support.h"

namespace seqio {
namespace {

using namespace std::string_literals;
using test_support::gzip_member;
using test_support::named_gzip_member;
using test_support::read_file;
using test_support::write_file;

// `data` cut into members at seeded positions, as bgzip and concatenated files have them;
// the last member is empty, as in the files that bgzip writes.
std::string gzip_members(const std::string& data, bool bgzf, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng() % 5000);
    out += gzip_member(data.substr(at, n), bgzf);
    at += n;
  }
  return out + gzip_member("", bgzf);
}

// Members of a few dozen bytes behind headers of some hundred: many headers lie across the
// boundaries of the reader's reads of compressed input.
std::string named_members(const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 40) {
    out += named_gzip_member(data.substr(at, 40),
                             "part " + std::to_string(at) + std::string(200, 'n'));
  }
  return out + named_gzip_member("", "empty");
}

struct Rec {
  std::string header;
  std::optional<std::string> sequence;
  bool operator==(const Rec&) const = default;
};

struct Outcome {
  std::vector<Rec> records;
  ReaderFailure failure = ReaderFailure::kNone;
};

Outcome read_all(const std::string& bytes, std::size_t block = FastaReader::kReadBlock) {
  test_support::TempDir dir;
  write_file(dir / "in", bytes);
  FastaReader reader(block);
  EXPECT_EQ(reader.set_fasta_db((dir / "in").c_str()), 1);
  Outcome outcome;
  FastaRecord record;
  while (reader.fetch_fasta(record)) {
    outcome.records.push_back(
        {record.header, record.sequence.present()
                            ? std::optional<std::string>(record.sequence.str())
                            : std::nullopt});
  }
  outcome.failure = reader.failure();
  return outcome;
}

const std::string kExample = read_file(EXAMPLES_DIR "/example-noncoding.fa");

TEST(GzipInput, SameRecordsAsThePlainFile) {
  const std::string inputs[] = {
      kExample, ">a\r\nAC GT\r\n tt 12\r\n>b,c\nAC,GT\n>x\0yz\nNN*\n"s,
      "",  // an empty file compressed: one empty record, as for the plain empty file
  };
  for (const std::string& plain : inputs) {
    const Outcome want = read_all(plain);
    ASSERT_EQ(want.failure, ReaderFailure::kNone);
    const std::pair<const char*, std::string> kForms[] = {
        {"one member", gzip_member(plain)},
        {"many members", gzip_members(plain, false, 1)},
        {"block gzip", gzip_members(plain, true, 2)},
        {"named members", named_members(plain)},
    };
    for (const auto& [form, bytes] : kForms) {
      for (std::size_t block : {std::size_t{1}, std::size_t{7}, FastaReader::kReadBlock}) {
        SCOPED_TRACE(std::string(form) + ", block " + std::to_string(block) + ", " +
                     std::to_string(plain.size()) + " bytes");
        const Outcome got = read_all(bytes, block);
        EXPECT_EQ(got.failure, ReaderFailure::kNone);
        EXPECT_TRUE(got.records == want.records);
      }
    }
  }
}

// Any damage is a failure of the reader: records read before it may have come out, but the
// reader never ends as if the input were complete.
TEST(GzipInput, DamagedInputFails) {
  const std::string whole = gzip_member(kExample);
  const std::string members = gzip_members(kExample, true, 3);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"only the magic bytes", "\x1f\x8b"s},
      {"magic bytes before plain text", "\x1f\x8b>a\nACGT\n"s},
      {"trailing text", whole + ">a\nAC\n"},
      {"one trailing byte", whole + "\x1f"s},
      {"trailing zero bytes", whole + std::string(16, '\0')},
      {"bad member after good ones", members + "\x1f\x8b\x09"s + std::string(20, 'x')},
  };
  // A member whose flags announce a file name it does not have: its data are read as the name,
  // and the rest cannot be decompressed.
  std::string unnamed = gzip_member(">id desc\nACGT\nacgt\n>id2\nNNNN\n");
  unnamed[3] = 0x08;
  cases.push_back({"file name flag without a name", unnamed});
  // A reserved header flag, in the first member and in a later one: refused by both libraries.
  for (const std::string& before : {std::string(), members}) {
    std::string flagged = gzip_member(">a\nAC\n");
    flagged[3] = static_cast<char>(flagged[3] | 0x20);
    cases.push_back(
        {"reserved flag after " + std::to_string(before.size()) + " bytes", before + flagged});
  }
  for (std::size_t cut = 2; cut < whole.size(); cut += 997) {
    cases.push_back({"cut at " + std::to_string(cut), whole.substr(0, cut)});
  }
  cases.push_back({"cut before the trailer ends", whole.substr(0, whole.size() - 1)});
  std::mt19937 rng(7);
  for (int i = 0; i < 40; ++i) {
    std::string bytes = whole;
    const std::size_t at = 10 + rng() % (bytes.size() - 10);  // past the header
    bytes[at] = static_cast<char>(bytes[at] ^ (1 + rng() % 255));
    cases.push_back({"byte " + std::to_string(at) + " changed", bytes});
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(read_all(bytes).failure, ReaderFailure::kCorrupt);
  }
}

// A file whose first byte alone matches is plain text.
TEST(GzipInput, OneMagicByteIsPlainText) {
  const Outcome got = read_all("\x1f>a\nAC\n"s);
  EXPECT_EQ(got.failure, ReaderFailure::kNone);
  EXPECT_TRUE(got.records == (std::vector<Rec>{{"a", "AC"}}));
}

// The program: the same matrix file from compressed input; damaged input ends the run with one
// line and status 2, and an earlier file at the output path stays as it was.
TEST(GzipInput, TrainerRuns) {
  test_support::TempDir dir;
  const std::string coding = read_file(EXAMPLES_DIR "/example-coding.fa");
  write_file(dir / "c.fa", coding);
  write_file(dir / "n.fa", kExample);
  write_file(dir / "c.gz", gzip_members(coding, true, 4));
  write_file(dir / "n.fa.txt", gzip_member(kExample));  // recognised by content, not by name
  const std::string answers = "gz\n\n\n.\n";
  test_support::RunOptions options;
  options.stdin_data = answers;
  auto run = [&](const std::string& c, const std::string& n, const std::string& out) {
    return test_support::run_program(
        SEQTALLY_EXE, {"-x", (dir / c).string(), (dir / n).string(), "3", (dir / out).string()},
        options);
  };
  ASSERT_EQ(run("c.fa", "n.fa", "plain.mat").status, 0);
  const auto r = run("c.gz", "n.fa.txt", "gz.mat");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test_support::first_difference(seqtally_test::mask_date(read_file(dir / "plain.mat")),
                                           seqtally_test::mask_date(read_file(dir / "gz.mat"))),
            "");

  const std::string compressed = read_file(dir / "c.gz");
  write_file(dir / "cut.gz", compressed.substr(0, compressed.size() / 2));
  write_file(dir / "o.mat", "earlier matrix");
  const auto bad = run("cut.gz", "n.fa", "o.mat");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "ERROR: could not read \"" + (dir / "cut.gz").string() +
                         "\": compressed input is corrupt or truncated: the input ends inside a "
                         "gzip member\n");
  EXPECT_EQ(read_file(dir / "o.mat"), "earlier matrix");
}

}  // namespace
}  // namespace seqio
