// write_matrix_xdr: the bytes of whole files, against the fixtures' independent builder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "matrix_fixtures.h"
#include "matrixfile.h"
#include "test_support.h"

namespace {

using fixtures::Chunk;
using fixtures::Encoding;

// Checks the XDR writer against files that the fixtures build from the same values. contents_of()
// turns the fixtures' values and texts into the writer's input, and written() runs the writer on a
// memory stream and returns the bytes. The stream's buffer and size are only certain after a flush
// or close, so fclose comes before the string is built; the buffer is then the caller's to free.
std::string written(const matrixfile::MatrixContents& contents) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  EXPECT_NE(stream, nullptr);
  EXPECT_TRUE(matrixfile::write_matrix_xdr(stream, contents));
  std::fclose(stream);
  std::string bytes(buffer, size);
  std::free(buffer);
  return bytes;
}

// The text pointers lead into `t`, which must outlive the result.
matrixfile::MatrixContents contents_of(const fixtures::ModelValues& v,
                                       const fixtures::HeaderTexts& t) {
  // Taken by reference, so the pointer leads to the caller's string and not to a copy that ends
  // with the call.
  auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
  matrixfile::MatrixContents c;
  c.order = v.order;
  c.creator = fixtures::kCreatorText;
  c.copyright = text(t.copyright);
  c.name = text(t.name);
  c.author = text(t.author);
  c.note = text(t.note);
  c.date = t.date.c_str();
  c.dcip = v.dcip;
  c.ccip = v.ccip;
  c.dnip = v.dnip;
  c.cnip = v.cnip;
  c.dctp = v.dctm;
  c.cctp = v.cctm;
  c.dntp = v.dntm;
  c.cntp = v.cntm;
  return c;
}

TEST(WriteMatrixXdr, WritesWhatTheFixturesBuild) {
  const fixtures::ModelValues v = fixtures::random_values(2, 30);
  const fixtures::HeaderTexts all{"Name", "Author, Other", "(c) 2026", "line one\nline two\n"};
  const fixtures::HeaderTexts none{};
  // Without a creator and a date their chunks are left out, as any null text's is.
  matrixfile::MatrixContents bare = contents_of(v, none);
  bare.creator = nullptr;
  bare.date = nullptr;
  std::vector<Chunk> bare_chunks = fixtures::trainer_chunks(Encoding::kXdr, v, none);
  // The fixtures put these two chunks in even when no text is given, so they are removed to match
  // the null creator and date.
  std::erase_if(bare_chunks, [](const Chunk& c) { return c.tag == "FVER" || c.tag == "DATE"; });
  struct WriterCase {
    const char* name;
    matrixfile::MatrixContents contents;
    std::string want;
  };
  const WriterCase cases[] = {
      {"every text", contents_of(v, all), fixtures::trainer_file(Encoding::kXdr, v, all)},
      {"only the creator and the date", contents_of(v, none),
       fixtures::trainer_file(Encoding::kXdr, v, none)},
      {"no text at all", bare, fixtures::matrix_file(Encoding::kXdr, bare_chunks)},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test_support::first_difference(c.want, written(c.contents)), "");
  }
}

}  // namespace
