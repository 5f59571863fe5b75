// The quiet load calls: the status, the order and the reason of every outcome, from a path, from
// memory and from streams that cannot seek. (Every load_bytes() of the loader tests also checks
// that the reason is the "ERROR:" line load_matrix() writes.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "loader_test_support.h"

namespace {

using fixtures::Chunk;
using fixtures::Encoding;
using matrixfile::LoadStatus;
using std::string_literals::operator""s;

constexpr float kFloor = 1e-6f;

std::vector<Chunk> trainer(const fixtures::ModelValues& v) {
  return fixtures::trainer_chunks(Encoding::kXdr, v, {});
}

std::string file_of(const std::vector<Chunk>& chunks) {
  return fixtures::matrix_file(Encoding::kXdr, chunks);
}

// Changes the order the file claims and leaves its tables as they are. Chunk 0 must be the order
// chunk, as it is in what trainer() returns.
std::vector<Chunk> with_order(std::vector<Chunk> chunks, std::int32_t order) {
  chunks[0] = fixtures::order_chunk(Encoding::kXdr, order);
  return chunks;
}

TEST(LoadResult, StatusAndOrderOfEachOutcome) {
  const std::vector<Chunk> order1 = trainer(fixtures::random_values(1, 20));
  const std::string whole1 = file_of(order1);
  std::vector<Chunk> no_dntm = order1;
  std::erase_if(no_dntm, [](const Chunk& c) { return c.tag == "DNTM"; });
  // Puts the order chunk at the very end, where a cut removes it before the reader can get to it.
  std::vector<Chunk> order_last(order1.begin() + 1, order1.end());
  order_last.push_back(order1[0]);
  std::vector<Chunk> too_many = trainer(fixtures::random_values(0, 21));
  std::erase_if(too_many, [](const Chunk& c) { return c.tag == "DNTM"; });
  // One more than the 1,000,000 values the decoder accepts, and the only DNTM left in the file.
  too_many.push_back({"DNTM", fixtures::be32(1000001)});
  std::vector<Chunk> bad_codons = order1;
  bad_codons.push_back(fixtures::codon_chunk(Encoding::kXdr, std::string(1001, 'A')));
  struct ResultCase {
    const char* name;
    std::string bytes;
    LoadStatus status;
    std::optional<std::int32_t> order;
  };
  // Cutting 10 bytes falls inside the last table. Cutting 30 from the reordered file removes the
  // 16-byte order chunk and 14 bytes of the table before it, so no order is known. An order that
  // is read is returned even when it is refused, as with 16 and -1.
  const ResultCase cases[] = {
      {"loads", whole1, LoadStatus::kOk, 1},
      {"loads without an order chunk", file_of({order1.begin() + 1, order1.end()}), LoadStatus::kOk,
       0},
      {"text", "hello\n", LoadStatus::kNotMatrixFile, std::nullopt},
      {"form of another type", "FORM"s + fixtures::be32(4) + "ILBM", LoadStatus::kNotMatrixFile,
       std::nullopt},
      {"cut short", whole1.substr(0, whole1.size() - 10), LoadStatus::kCutShort, 1},
      {"cut short before the order chunk", file_of(order_last).substr(0, whole1.size() - 30),
       LoadStatus::kCutShort, std::nullopt},
      {"table missing", file_of(no_dntm), LoadStatus::kTableMissing, 1},
      {"order 9", file_of(trainer(fixtures::uniform_values(9))), LoadStatus::kOrderTooHigh, 9},
      {"array too large at order 0", file_of(too_many), LoadStatus::kArrayTooLarge, 0},
      {"codon table beyond the limit", file_of(bad_codons), LoadStatus::kBadCodonTable, 1},
      {"order 16", file_of(with_order(order1, 16)), LoadStatus::kBadOrder, 16},
      {"order -1", file_of(with_order(order1, -1)), LoadStatus::kBadOrder, -1},
      {"tables too short", file_of(with_order(order1, 2)), LoadStatus::kTableTooShort, 2},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fixtures::Loaded l = fixtures::load_bytes(c.bytes);
    EXPECT_EQ(l.status, c.status);
    EXPECT_EQ(l.order, c.order);
    // The same bytes in memory: the same outcome, the same reason, no message.
    test_support::ReportCapture quiet;
    matrixfile::LoadResult m =
        matrixfile::try_load_matrix_from_memory(c.bytes.data(), c.bytes.size(), "<path>", kFloor);
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.order, c.order);
    // min() turns a failed find() into the end of the text, so substr() gives "" when there is no
    // error line instead of throwing. The name "<path>" passed above is the one in the messages
    // load_bytes() returns.
    EXPECT_EQ(m.reason.empty() ? "" : "ERROR: " + m.reason + "\n",
              l.err.substr(std::min(l.err.find("ERROR: "), l.err.size())));
    EXPECT_EQ(m.error, 0);
    EXPECT_EQ(quiet.err(), "");
  }
}

TEST(LoadResult, FailuresWithoutAFileToRead) {
  matrixfile::LoadResult missing = matrixfile::try_load_matrix("/nonexistent/m.mat", kFloor);
  EXPECT_EQ(missing.status, LoadStatus::kCannotOpen);
  // The cause is in the error number and the reason stays empty, so a caller who wants a message
  // has to make it from error.
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_EQ(missing.reason, "");
  EXPECT_FALSE(missing.order);

  // A null pointer with a size other than zero is reported as a file that cannot be opened.
  matrixfile::LoadResult no_bytes =
      matrixfile::try_load_matrix_from_memory(nullptr, 4, "null.mat", kFloor);
  EXPECT_EQ(no_bytes.status, LoadStatus::kCannotOpen);
  EXPECT_FALSE(no_bytes.model);
}

// A memory stream has no descriptor to seek, so it is read as a pipe would be.
TEST(LoadResult, StreamsThatCannotSeek) {
  const std::string good = file_of(trainer(fixtures::random_values(2, 22)));
  // One byte over the limit of 11,534,464. The eight tables of order 8 take 10,485,760 bytes of
  // values, and the limit leaves 1,048,576 more for everything else.
  std::string too_large(11534465, 'x');
  // Opened for writing below, which makes any read from the stream fail with EBADF.
  std::string no_reads(16, 'x');
  struct StreamCase {
    const char* name;
    std::FILE* stream;
    LoadStatus status;
    std::string reason;
    int error;
  };
  // The streams read straight from the strings above, which must therefore outlive them.
  // fmemopen() takes a non-const pointer, hence the cast; mode "r" does not write through it.
  const StreamCase cases[] = {
      {"loads", fmemopen(const_cast<char*>(good.data()), good.size(), "r"), LoadStatus::kOk, "", 0},
      {"one byte more than the largest loadable file",
       fmemopen(too_large.data(), too_large.size(), "r"), LoadStatus::kStreamTooLarge,
       "'<stream>' holds more than 11534464 bytes, the size of the largest matrix file that loads from a stream (order 8 in the XDR encoding).",
       0},
      {"a read fails", fmemopen(no_reads.data(), no_reads.size(), "w"), LoadStatus::kReadError,
       "'<stream>' could not be read: Bad file descriptor", EBADF},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.stream, nullptr);
    test_support::ReportCapture quiet;
    matrixfile::LoadResult r =
        matrixfile::try_load_matrix_from_stream(c.stream, "<stream>", kFloor);
    // The load leaves the stream open for the caller to close. The result is checked after that,
    // so it may not depend on the stream.
    std::fclose(c.stream);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(quiet.err(), "");
    EXPECT_EQ(r.model != nullptr, c.status == LoadStatus::kOk);
  }
}

}  // namespace
