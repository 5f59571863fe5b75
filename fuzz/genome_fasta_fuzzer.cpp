// libFuzzer target: FASTA by the rules of genomes, bytes in, sequences or an error out. The
// genome reader takes whole blocks of lines sixteen letters a step; what it gives must be what
// the same rules give a line at a time (the ##FASTA section of a GFF3 file is read so): the same
// sequences, or the same error at the same line. Through the genome reader of any format too,
// which must never fail without saying why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "genome.h"
#include "memory_file.h"
#include "seqio.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Outcome {
  bool ok = false;
  std::vector<seqio::SequenceRecord> genome;
  seqio::ReadError error;
  std::vector<std::string> notices;
};

bool same(const Outcome& a, const Outcome& b) {
  if (a.ok != b.ok || a.notices != b.notices) return false;
  if (!a.ok) return a.error.line == b.error.line && a.error.message == b.error.message;
  if (a.genome.size() != b.genome.size()) return false;
  for (std::size_t i = 0; i < a.genome.size(); ++i) {
    if (a.genome[i].name != b.genome[i].name || a.genome[i].sequence != b.genome[i].sequence) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file("genome");
  const char* path = file.set(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto keep = [](Outcome& o) {
    return [&o](const seqio::ReadError& n) {
      o.notices.push_back(std::to_string(n.line) + ": " + n.message);
    };
  };
  // Lines split as LineReader splits them: at LF, a CR before it dropped.
  Outcome by_line;
  by_line.ok = seqio::read_fasta_text(text, "in.fa", 1, by_line.genome, by_line.error, keep(by_line));
  Outcome by_block;
  by_block.ok = seqio::read_fasta(std::string(path), by_block.genome, by_block.error, keep(by_block));
  if (!by_block.ok && by_block.error.kind != seqio::ReadError::Kind::kContent) {
    // gzip input read through the gzip layer: only the text of plain input is comparable.
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;
    fail("plain input from a file cannot fail to be read");
  }
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) return 0;
  if (!same(by_line, by_block)) fail("the genome differs when its lines are read in blocks");
  for (const seqio::SequenceRecord& r : by_block.genome) {
    if (r.sequence.empty()) fail("an empty sequence was handed over");
    for (char c : r.sequence) {
      if (c < 'A' || c > 'Z') fail("a sequence holds something other than upper-case letters");
    }
  }
  std::vector<seqio::SequenceRecord> any;
  seqio::ReadError error;
  if (!annotation::read_genome(path, any, error) && error.message.empty()) {
    fail("the genome reader failed without a reason");
  }
  return 0;
}
