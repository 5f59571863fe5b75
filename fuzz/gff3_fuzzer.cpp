// libFuzzer target: the GFF3 reader, bytes in, features and sequences out. Text after a line
// "%%fasta" is read as a FASTA genome beside the annotation, the text before it as the GFF3
// file; without that line the sequences come from the file's own ##FASTA section. What the
// reader hands over must hold together: every feature on a sequence it read, parts in the order
// of their strand (going back once, at the origin, on a circular sequence), a codon start of 1
// to 3, and every part inside its sequence unless the feature says otherwise. A refusal must
// name the file and carry a message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "gff3.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check(const annotation::Annotation& a) {
  std::unordered_map<std::string, const annotation::SequenceRecord*> sequences;
  for (const annotation::SequenceRecord& s : a.sequences) {
    if (!sequences.emplace(s.name, &s).second) fail("a sequence name twice");
  }
  for (const annotation::Feature& f : a.features) {
    auto it = sequences.find(f.seqid);
    if (it == sequences.end()) fail("a feature on a sequence that was not read");
    const auto length = static_cast<std::int64_t>(it->second->sequence.size());
    if (f.parts.empty()) fail("a feature without parts");
    if (f.codon_start < 1 || f.codon_start > 3) fail("codon start out of range");
    if (f.line == 0) fail("a feature without its line");
    int turns = 0;  // places where the order of the parts goes back: the origin, at most once
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
      const annotation::Span& p = f.parts[i];
      if (p.start < 0 || p.start >= p.end) fail("an empty or negative part");
      if (!f.bad_location && p.end > length) fail("a part past its sequence without bad_location");
      if (i > 0) {
        const annotation::Span& q = f.parts[i - 1];
        turns += f.reverse ? q.start < p.start : q.start > p.start;
      }
    }
    if (turns > (it->second->circular ? 1 : 0)) fail("parts out of strand order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSplit = "%%fasta\n";
  std::string_view gff = input;
  std::string_view fasta;
  const std::string_view* fasta_text = nullptr;
  if (std::size_t at = input.find(kSplit); at != std::string_view::npos) {
    gff = input.substr(0, at);
    fasta = input.substr(at + kSplit.size());
    fasta_text = &fasta;
  }
  annotation::Annotation a;
  annotation::ReadError error;
  if (annotation::read_gff3_text(gff, "in.gff", fasta_text, "in.fa", a, error)) {
    check(a);
  } else if ((error.file != "in.gff" && error.file != "in.fa") || error.message.empty()) {
    fail("a refusal without file or message");
  }
  return 0;
}
