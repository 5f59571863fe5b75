// Inputs opened once and read by the reader of their format.
#include "genome_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cliapp.h"
#include "fasta.h"
#include "flatfile.h"
#include "gff3.h"

namespace tallyprep {
namespace {

// Reads one input alone: its sequences into `genome`, its features to `each_feature`.
using ReadAlone = bool (*)(GenomeInput& input, std::vector<SequenceRecord>& genome,
                           const FeatureSink& each_feature, ReadError& error);

// Parses the whole file before the first feature is handed over, so a malformed record late in the
// file means that `each_feature` is never called and `genome` is left as it was. The reader is
// moved out of `input`, which cannot be read a second time.
bool read_flat(GenomeInput& input, std::vector<SequenceRecord>& genome,
               const FeatureSink& each_feature, ReadError& error) {
  Annotation annotation;
  if (!read_flat_file(std::move(input.lines), input.name, input.format, annotation, error)) {
    return false;
  }
  // The sequences must be in place before the loop, because `each_feature` may rely on a complete
  // `genome`.
  genome = std::move(annotation.sequences);
  for (Feature& f : annotation.features) {
    if (!each_feature(f, error)) return false;
  }
  return true;
}

// The null FASTA reader makes read_gff3() take the sequences from the file's own ##FASTA section.
// Without that section, the first feature fails for want of its sequence.
bool read_gff3_alone(GenomeInput& input, std::vector<SequenceRecord>& genome,
                     const FeatureSink& each_feature, ReadError& error) {
  return read_gff3(input.lines, input.name, nullptr, "", genome, each_feature, error);
}

bool read_fasta_alone(GenomeInput& input, std::vector<SequenceRecord>& genome, const FeatureSink&,
                      ReadError& error) {
  return read_fasta(input.lines, input.name, genome, error);
}

struct FormatRow {
  InputFormat format;
  ReadAlone read;
  bool annotated;  // holds features, not only sequences
};

// A format without a row here, such as kUnknown, is refused by read_genome_inputs() when it is the
// only input.
constexpr FormatRow kReaders[] = {
    {InputFormat::kGenBank, read_flat, true},
    {InputFormat::kEmbl, read_flat, true},
    {InputFormat::kGff3, read_gff3_alone, true},
    {InputFormat::kFasta, read_fasta_alone, false},
};

const FormatRow* row_of(InputFormat format) {
  for (const FormatRow& row : kReaders) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

bool fail(ReadError& error, const std::string& file, const std::string& message) {
  error = {file, 0, message, ReadError::Kind::kContent};
  return false;
}

}  // namespace

bool open_genome_input(const std::string& name, GenomeInput& input, ReadError& error) {
  input.name = name;
  cliapp::InputFile file;
  std::string why;
  if (!file.open(name, why)) {
    error = {name, 0, why, ReadError::Kind::kOpen};
    return false;
  }
  // The reader takes a descriptor of its own; the InputFile closes the one it opened.
  const int fd = dup(fileno(file.stream()));
  errno = 0;
  if (fd < 0 || !input.lines.open_fd(fd)) {
    error = {name, 0, std::strerror(errno != 0 ? errno : EMFILE), ReadError::Kind::kOpen};
    return false;
  }
  // Detection must leave the first line in the reader: the GFF3 parser, for one, insists on
  // finding ##gff-version there.
  if (!detect_format(input.lines, name, input.format, error)) return false;
  // Only an empty input is refused at this point. An unrecognized format passes, since the message
  // for it depends on `sequences_only`.
  if (input.format == InputFormat::kEmpty) return fail(error, name, "the file is empty");
  return true;
}

// `inputs` must hold one or two entries, opened by open_genome_input(); any count but one takes
// the path for a pair, which looks at the first two.
bool read_genome_inputs(std::vector<GenomeInput>& inputs, bool sequences_only,
                        std::vector<SequenceRecord>& genome, const FeatureSink& each_feature,
                        std::string& annotation_name, ReadError& error) {
  // Returns true because false would stop the reader as a failure.
  const FeatureSink drop = [](Feature&, ReadError&) { return true; };
  if (inputs.size() == 1) {
    GenomeInput& input = inputs[0];
    annotation_name = input.name;
    const FormatRow* row = row_of(input.format);
    if (row == nullptr) {
      return fail(error, input.name,
                  sequences_only ? "not a FASTA, GenBank, EMBL or GFF3 file"
                                 : "not a GenBank, EMBL or GFF3 file");
    }
    if (!row->annotated && !sequences_only) {
      return fail(error, input.name,
                  "a FASTA file without annotation: give a GFF3 file with it, or --orfs for a "
                  "bare genome");
    }
    // Dropped features are still parsed, so a malformed feature line fails the run even with
    // `sequences_only`.
    return row->read(input, genome, sequences_only ? drop : each_feature, error);
  }
  // Only the first input is tested here, and the check below settles the rest. GFF3 then FASTA
  // gives fasta = 1 and gff = 0; two FASTA files give 0 and 1, and fail because input 1 is not
  // GFF3.
  const std::size_t fasta = inputs[0].format == InputFormat::kFasta ? 0 : 1;
  const std::size_t gff = 1 - fasta;
  if (inputs[fasta].format != InputFormat::kFasta || inputs[gff].format != InputFormat::kGff3) {
    return fail(error, "", "two inputs must be a FASTA genome and a GFF3 annotation");
  }
  annotation_name = inputs[gff].name;
  // The FASTA file is read in full before the GFF3 lines, and its sequences are the ones used: a
  // ##FASTA section in the GFF3 file is then skipped.
  return read_gff3(inputs[gff].lines, inputs[gff].name, &inputs[fasta].lines, inputs[fasta].name,
                   genome, sequences_only ? drop : each_feature, error);
}

}  // namespace tallyprep
