// FASTA reader: the records that byte streams give, across read-block boundaries, long headers
// and sequences, the reader's states and its read error.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "seqio.h"
#include "test_support.h"

namespace seqio {
namespace {

using namespace std::string_literals;

struct Rec {
  std::string header;
  std::optional<std::string> sequence;  // nullopt: the record has no sequence
  bool operator==(const Rec&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rec& r) {
  return os << "(" << r.header << " / " << (r.sequence ? *r.sequence : "null") << ")";
}

// Every record of `input`, read with reads of `block` bytes through one reused record.
std::vector<Rec> read_all(const std::string& input, std::size_t block) {
  test_support::TempDir dir;
  test_support::write_file(dir / "in.fa", input);
  FastaReader reader(block);
  EXPECT_EQ(reader.set_fasta_db((dir / "in.fa").c_str()), 1);
  std::vector<Rec> records;
  FastaRecord record;
  while (reader.fetch_fasta(record)) {
    EXPECT_EQ(record.sequence.present(), record.sequence.c_str() != nullptr);
    if (record.sequence.present()) {
      EXPECT_EQ(std::string(record.sequence.c_str()), record.sequence.str());  // terminated
    }
    records.push_back({record.header, record.sequence.present()
                                          ? std::optional<std::string>(record.sequence.str())
                                          : std::nullopt});
  }
  EXPECT_EQ(reader.failure(), ReaderFailure::kNone);
  EXPECT_FALSE(reader.fetch_fasta(record)) << "an exhausted input gives nothing more";
  return records;
}

const std::optional<std::string> null;

struct ReaderCase {
  const char* name;
  std::string input;
  std::vector<Rec> want;
};

const ReaderCase kCases[] = {
    {"two records",
     ">id desc\nACGT\nacgt\n>id2\nNNNN\n",
     {{"id desc", "ACGTacgt"}, {"id2", "NNNN"}}},
    {"empty file", "", {{"", null}}},
    {"only blanks and digits", "\n\n 12 34\n", {{"", null}}},
    {"header lines join", ">a\n>b\nACGT\n", {{"ab", "ACGT"}}},
    {"header at the end", ">a\nACGT\n>b\n", {{"a", "ACGT"}, {"b", null}}},
    {"letters before the first header", "hello\n>x\nGG\n", {{"", "h"}, {"x", "GG"}}},
    {"digits before the first header", "123 456\n>x\nGG\n", {{"x", "GG"}}},
    {"comma in header and sequence", ">a,b\nAC,GT\n", {{"a,b", "AC"}, {"", "GT"}}},
    {"three commas", ",,,", {{"", null}, {"", null}, {"", null}, {"", null}}},
    {"comma at the end", "ACGT,\n", {{"", "ACGT"}, {"", null}}},
    {"comma before a header", ">a\nACGT,\n>b\nGG\n", {{"a", "ACGT"}, {"b", "GG"}}},
    {"gaps and dots skipped", ">a\nAC-GT*..\n", {{"a", "ACGT*"}}},
    {"letters without a code", ">a>b\nxyz EFIJLOPQZ efijlopqz\n", {{"a>b", "xy"}}},
    {"header mark mid line", "AC>x y\nGG", {{"", "AC"}, {"x y", "GG"}}},
    {"CR LF", ">a\r\nAC GT\r\n tt 12\r\n", {{"a", "ACGTtt"}}},
    {"CR only", ">id desc\rACGT\r>id2\rGG\r", {{"id desc", "ACGT"}, {"id2", "GG"}}},
    {"CR ends the header text", ">a\rb\nAC", {{"a", "bAC"}}},
    {"NUL in header and sequence", ">a\0bc\nAC\0GT\n"s, {{"a", "ACGT"}}},
    {"NUL cuts each header line", ">a\0b\n>c\0d\nG"s, {{"ac", "G"}}},
    {"no final line end", ">a\nACGT", {{"a", "ACGT"}}},
    {"empty header", ">\nAC\n", {{"", "AC"}}},
    {"header without sequence, then a comma", ">a\n,>b\nT", {{"a", null}, {"b", "T"}}},
    {"bytes 0x80 and up skipped",
     ">\xC3\xA9t\xC3\xA9\nA\xFF\x80G\n",
     {{"\xC3\xA9t\xC3\xA9", "AG"}}},
    {"all sequence letters kept",
     ">s\nACGTUBDHKMNRSVWXY*acgtubdhkmnrsvwxy\n",
     {{"s", "ACGTUBDHKMNRSVWXY*acgtubdhkmnrsvwxy"}}},
};

// Each case is read with blocks of 1, 2, 3 and 7 bytes and with the default block, so every rule
// is seen split across reads at every offset.
TEST(FastaReader, RecordTable) {
  for (const ReaderCase& c : kCases) {
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              FastaReader::kReadBlock}) {
      SCOPED_TRACE(std::string(c.name) + ", block " + std::to_string(block));
      EXPECT_EQ(read_all(c.input, block), c.want);
    }
  }
}

// Sequences around the multiples of 16,384 bytes and headers longer than 16,383 bytes come through
// whole, also when one record's storage is reused for a longer one.
TEST(FastaReader, LongSequencesAndHeaders) {
  std::string input;
  std::vector<Rec> want;
  int n = 0;
  for (std::size_t length : {16383, 16384, 16385, 32768, 32769, 1, 100000}) {
    std::string seq;
    for (std::size_t i = 0; i < length; ++i) seq += "ACGTN"[(i * 7 + length) % 5];
    std::string header = "r" + std::to_string(n++);
    input += ">" + header + "\n";
    for (std::size_t i = 0; i < seq.size(); i += 60) input += seq.substr(i, 60) + "\n";
    want.push_back({header, seq});
  }
  const std::string long_header(40000, 'h');
  input += ">" + long_header + "\n>" + long_header + "\nA\n";
  want.push_back({long_header + long_header, "A"});
  for (std::size_t block : {std::size_t{4093}, FastaReader::kReadBlock}) {
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(read_all(input, block), want);
  }
}

// The records of `input` by the lexical rules, one byte at a time: the reference for the
// reader, which takes common letters many at a time.
std::vector<Rec> reference_records(const std::string& input) {
  const std::string letters = "ACGTUBDHKMNRSVWXYacgtubdhkmnrsvwxy*";
  std::vector<Rec> records(1);
  enum { kBody, kHeader, kHeaderRest } mode = kBody;
  for (char c : input) {
    Rec& r = records.back();
    if (mode != kBody) {
      if (c == '\n' || c == '\r') {
        mode = kBody;
      } else if (c == '\0') {
        mode = kHeaderRest;
      } else if (mode == kHeader) {
        r.header += c;
      }
    } else if (c == '>') {
      if (r.sequence) records.emplace_back();
      mode = kHeader;
    } else if (c == ',') {
      records.emplace_back();
    } else if (letters.find(c) != std::string::npos) {
      if (!r.sequence) r.sequence = "";
      *r.sequence += c;
    }
  }
  return records;
}

// Long sequence lines of common letters broken by every other kind of byte, at every offset
// from the start of a line and of a read.
TEST(FastaReader, LongLinesMatchTheRules) {
  std::mt19937 random(5);
  const std::string common = "ACGTNacgtn";
  const std::string others = "\n\r>,*xXuU-. 0\x80\xFF\0"s;
  for (int trial = 0; trial < 40; ++trial) {
    std::string input;
    const unsigned rare = trial % 2 == 0 ? 20 : 200;
    for (std::size_t i = random() % 3000; i > 0; --i) {
      input += random() % rare == 0 ? others[random() % others.size()]
                                    : common[random() % common.size()];
    }
    for (std::size_t block : {std::size_t{4093}, FastaReader::kReadBlock}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", block " + std::to_string(block));
      ASSERT_EQ(read_all(input, block), reference_records(input));
    }
  }
}

TEST(FastaReader, States) {
  test_support::TempDir dir;
  test_support::write_file(dir / "a.fa", ">a\nAC\n>b\nGG\n");
  test_support::write_file(dir / "b.fa", ">c\nTT\n");
  FastaReader reader;
  EXPECT_EQ(reader.fetch_fasta(), nullptr) << "closed at first";
  ASSERT_EQ(reader.set_fasta_db((dir / "a.fa").c_str()), 1);
  FastaPtr first = reader.fetch_fasta();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->header, "a");
  // Opening the next file drops what was left of the previous one.
  ASSERT_EQ(reader.set_fasta_db((dir / "b.fa").c_str()), 1);
  FastaPtr second = reader.fetch_fasta();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->header, "c");
  EXPECT_EQ(second->sequence.str(), "TT");
  EXPECT_EQ(first->sequence.str(), "AC") << "a record stays valid after later calls";
  EXPECT_EQ(reader.fetch_fasta(), nullptr);
  EXPECT_EQ(reader.fetch_fasta(), nullptr);
  // A missing file closes the reader.
  ASSERT_EQ(reader.set_fasta_db((dir / "a.fa").c_str()), 1);
  EXPECT_EQ(reader.set_fasta_db((dir / "missing.fa").c_str()), 0);
  EXPECT_EQ(reader.fetch_fasta(), nullptr);
  EXPECT_EQ(reader.failure(), ReaderFailure::kNone);
  free_fasta(nullptr);
}

TEST(FastaReader, DirectoryIsAReadError) {
  test_support::TempDir dir;
  FastaReader reader;
  ASSERT_EQ(reader.set_fasta_db(dir.path().c_str()), 1);
  EXPECT_EQ(reader.fetch_fasta(), nullptr);
  EXPECT_EQ(reader.failure(), ReaderFailure::kRead);
  EXPECT_EQ(reader.fetch_fasta(), nullptr);
}

TEST(FastaReader, ReadsAnyStream) {
  std::string text = ">m\nAC\0GT"s;
  std::FILE* stream = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(stream, nullptr);
  FastaReader reader;
  ASSERT_EQ(reader.set_fasta_stream(stream, true), 1);
  FastaPtr r = reader.fetch_fasta();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->header, "m");
  EXPECT_EQ(r->sequence.str(), "ACGT");
  EXPECT_EQ(reader.fetch_fasta(), nullptr);
}

// The head is the text the records come from, gathered across blocks, and no more than its cap.
TEST(FastaReader, HeadOfTheInput) {
  test_support::TempDir dir;
  std::string big = ">a\n";
  while (big.size() < 3 * FastaReader::kHeadBytes) big += "ACGTTGCA\n";
  test_support::write_file(dir / "big.fa", big);
  test_support::write_file(dir / "small.fa", ">s\nAC\n");
  FastaReader reader(1000);
  ASSERT_EQ(reader.set_fasta_db((dir / "big.fa").c_str()), 1);
  FastaRecord record;
  std::uint64_t last_progress = 0;
  reader.set_progress([&](std::uint64_t bytes) { last_progress = bytes; });
  ASSERT_TRUE(reader.fetch_fasta(record));
  EXPECT_EQ(reader.head(), big.substr(0, FastaReader::kHeadBytes));
  EXPECT_EQ(last_progress, big.size());
  EXPECT_EQ(reader.bytes_read(), big.size());
  ASSERT_EQ(reader.set_fasta_db((dir / "small.fa").c_str()), 1);
  ASSERT_TRUE(reader.fetch_fasta(record));
  EXPECT_EQ(reader.head(), ">s\nAC\n");
}

}  // namespace
}  // namespace seqio
