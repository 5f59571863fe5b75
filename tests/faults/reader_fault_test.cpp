// Read faults met by the trainer's FASTA reader, through streams whose reads fail on purpose.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gzip_members.h"
#include "seqtally_core.h"

namespace seqtally {
namespace {

using seqio::FastaReader;
using seqio::ReaderFailure;

// A stream of `data` whose reads follow a script: each step gives up to that many bytes, or
// fails with EINTR when negative; after the script every read gives what is left.
struct ScriptedReads {
  std::string data;
  std::vector<long> script;
  std::size_t at = 0;
  std::size_t step = 0;
};

ssize_t scripted_read(void* cookie, char* buffer, std::size_t size) {
  auto* s = static_cast<ScriptedReads*>(cookie);
  long allowed = s->step < s->script.size() ? s->script[s->step++] : static_cast<long>(size);
  if (allowed < 0) {
    errno = EINTR;
    return -1;
  }
  const std::size_t n = std::min({size, s->data.size() - s->at, static_cast<std::size_t>(allowed)});
  std::memcpy(buffer, s->data.data() + s->at, n);
  s->at += n;
  return static_cast<ssize_t>(n);
}

std::FILE* open_scripted(ScriptedReads& s) {
  cookie_io_functions_t io{};
  io.read = scripted_read;
  return fopencookie(&s, "r", io);
}

// A read cut short by a signal leaves the stream's error indicator set, although it delivered
// bytes. Whatever sets errno before the next read (here the caller, as a failed message to a
// closed standard error would) must not turn the clean end of the input into a read error.
TEST(FastaReaderFaults, InterruptedPartialReadThenCleanEnd) {
  const std::string text = ">a\nAC,>b\nGG\n";
  struct Case {
    const char* name;
    std::string data;
    std::vector<long> script;
    std::size_t block;  // the reader's reads; the input ends some reads after the failed one
  };
  const Case kCases[] = {
      {"plain", text, {3, -1, 4, -1}, FastaReader::kReadBlock},
      {"gzip", test_support::gzip_member(text), {3, -1}, 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScriptedReads s{c.data, c.script};
    FastaReader reader(c.block);
    ASSERT_EQ(reader.set_fasta_stream(open_scripted(s), true), 1);
    std::vector<std::string> got;
    FastaRecord record;
    while (reader.fetch_fasta(record)) {
      got.push_back(record.header + "/" + record.sequence.str());
      errno = EBADF;
    }
    EXPECT_EQ(reader.failure(), ReaderFailure::kNone);
    EXPECT_EQ(got, (std::vector<std::string>{"a/AC", "b/GG"}));
  }
}

}  // namespace
}  // namespace seqtally
