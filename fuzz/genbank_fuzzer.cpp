// libFuzzer target: the GenBank and EMBL reader, bytes in, records out, each input read as both
// formats. What the reader hands over must hold together (every part of a feature inside its
// sequence unless the feature says otherwise, a codon start of 1 to 3, the feature's line), a
// refusal must name the file and carry a message, and the training set cut from what was read
// must never read past a sequence (the sanitizers watch that).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "extract.h"
#include "flatfile.h"
#include "memory_file.h"
#include "orfs.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check(const annotation::Annotation& a) {
  for (const annotation::Feature& f : a.features) {
    const annotation::SequenceRecord* record = nullptr;
    for (const annotation::SequenceRecord& s : a.sequences) {
      if (s.name == f.seqid) record = &s;
    }
    if (record == nullptr) fail("a feature on a sequence that was not read");
    if (f.codon_start < 1 || f.codon_start > 3) fail("codon start out of range");
    if (f.line == 0) fail("a feature without its line");
    for (const annotation::Span& p : f.parts) {
      if (p.start < 0 || p.start > p.end) fail("a negative part");
      if (!f.bad_location && p.end > static_cast<std::int64_t>(record->sequence.size())) {
        fail("a part past its sequence without bad_location");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemoryFile file("genbank");
  const std::string path = file.set(data, size);
  for (annotation::Format format :
       {annotation::Format::kGenBank, annotation::Format::kEmbl}) {
    annotation::Annotation a;
    annotation::ReadError error;
    if (!annotation::read_flat_file(path, format, a, error)) {
      if (error.file != path || error.message.empty()) fail("a refusal without file or message");
      continue;
    }
    check(a);
    annotation::ExtractOptions options;
    options.min_noncoding = 1;
    annotation::ExtractResult result;
    if (!annotation::extract_training_set(a, options, path, result, error)) {
      fail("a feature on a sequence the reader did not give");
    }
    tallyprep::OrfOptions orf_options;
    orf_options.min_length = 30;
    orf_options.min_noncoding = 1;
    tallyprep::OrfResult orfs;
    std::string why;
    if (!tallyprep::find_long_orfs(a.sequences, orf_options, orfs, why))
      fail("ORF options refused");
  }
  return 0;
}
