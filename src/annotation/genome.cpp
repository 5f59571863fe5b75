// Inputs opened once and read by the reader of their format.
#include "genome.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "flatfile.h"
#include "gff3.h"
#include "seqio.h"

namespace annotation {
namespace {

// Reads one input alone: its sequences into `genome`, its features to `each_feature`.
using ReadAlone = bool (*)(GenomeInput& input, std::vector<SequenceRecord>& genome,
                           const FeatureSink& each_feature, ReadError& error,
                           const NoticeSink& notice);

// Reads the whole file first. The sequences are in genome before the first feature is passed on,
// so a sink can look them up. genome is replaced, not added to, and the input's reader is used up
// by the move.
bool read_flat(GenomeInput& input, std::vector<SequenceRecord>& genome,
               const FeatureSink& each_feature, ReadError& error, const NoticeSink&) {
  Annotation annotation;
  if (!read_flat_file(std::move(input.lines), input.name, input.format, annotation, error)) {
    return false;
  }
  genome = std::move(annotation.sequences);
  for (Feature& f : annotation.features) {
    if (!each_feature(f, error)) return false;
  }
  return true;
}

bool read_gff3_alone(GenomeInput& input, std::vector<SequenceRecord>& genome,
                     const FeatureSink& each_feature, ReadError& error, const NoticeSink& notice) {
  // The null pointer and empty name stand where the two-input case passes the FASTA reader and its
  // name: here the sequences have to come from the GFF3 file itself.
  return read_gff3(input.lines, input.name, nullptr, "", genome, each_feature, error, notice);
}

// FASTA has no features, so the feature sink is left unnamed and is not called.
bool read_fasta_alone(GenomeInput& input, std::vector<SequenceRecord>& genome, const FeatureSink&,
                      ReadError& error, const NoticeSink& notice) {
  return seqio::read_fasta(input.lines, input.name, genome, error, notice);
}

// Ties a sniffed format to its reader. A format without a row in kReaders cannot be read alone,
// and row_of() returns null for it.
struct FormatRow {
  Format format;
  ReadAlone read;
  bool annotated;  // holds features, not only sequences
};

constexpr FormatRow kReaders[] = {
    {Format::kGenBank, read_flat, true},
    {Format::kEmbl, read_flat, true},
    {Format::kGff3, read_gff3_alone, true},
    {Format::kNucleotideFasta, read_fasta_alone, false},
};

const FormatRow* row_of(Format format) {
  for (const FormatRow& row : kReaders) {
    if (row.format == format) return &row;
  }
  return nullptr;
}

// Why an input of `format` is no genome, or no annotated genome.
std::string not_a_genome(Format format, bool sequences_only) {
  const std::string wanted = sequences_only
                                 ? "a genome: FASTA of nucleotides, GenBank, EMBL or GFF3"
                                 : "an annotated genome: GenBank, EMBL or GFF3";
  switch (format) {
    // For these formats the message also says what the input looks like; others get the plain
    // refusal.
    case Format::kProteinFasta:
    case Format::kFastq:
    case Format::kGff:
    case Format::kBinary:
      return std::string("not ") + wanted + " (it looks like " + seqio::format_name(format) + ")";
    default:
      return "not " + wanted;
  }
}

bool fail(ReadError& error, const std::string& file, const std::string& message) {
  error = {file, 0, message, ReadError::Kind::kContent};
  return false;
}

}  // namespace

// Opens the input, hands its descriptor to a LineReader and finds out the format, so that the
// caller can pick a reader without opening the file again.
bool open_genome_input(const std::string& name, GenomeInput& input, ReadError& error) {
  input.name = name;
  seqio::InputFile file;
  std::string why;
  if (!file.open(name, why)) {
    error = {name, 0, why, ReadError::Kind::kOpen};
    return false;
  }
  // The reader takes a descriptor of its own; the InputFile closes the one it opened.
  const int fd = dup(fileno(file.stream()));
  // Cleared after dup(), so a failed dup() is reported as EMFILE, too many open files, while a
  // failure in open_fd() shows the errno it leaves.
  errno = 0;
  if (fd < 0 || !input.lines.open_fd(fd)) {
    error = {name, 0, std::strerror(errno != 0 ? errno : EMFILE), ReadError::Kind::kOpen};
    return false;
  }
  // The format's reader later continues with this same LineReader, so sniffing must leave the
  // lines it looked at still to be read.
  if (!seqio::sniff(input.lines, name, input.format, error)) return false;
  if (input.format == Format::kEmpty) return fail(error, name, "the file is empty");
  return true;
}

// Expects one or two inputs; with an empty vector the indexing below would be out of range.
// annotation_name receives the input the features come from, so that later messages can name it.
bool read_genome_inputs(std::vector<GenomeInput>& inputs, bool sequences_only,
                        std::vector<SequenceRecord>& genome, const FeatureSink& each_feature,
                        std::string& annotation_name, ReadError& error, const NoticeSink& notice) {
  // Returns true so that reading goes on while the features are thrown away.
  const FeatureSink drop = [](Feature&, ReadError&) { return true; };
  if (inputs.size() == 1) {
    GenomeInput& input = inputs[0];
    annotation_name = input.name;
    const FormatRow* row = row_of(input.format);
    if (row == nullptr) return fail(error, input.name, not_a_genome(input.format, sequences_only));
    if (!row->annotated && !sequences_only) {
      return fail(error, input.name,
                  "a FASTA file without annotation: give a GFF3 file with it, or --orfs for a "
                  "bare genome");
    }
    return row->read(input, genome, sequences_only ? drop : each_feature, error, notice);
  }
  // A genome (FASTA, or the sequences of a flat file) and a GFF3 annotation, in either order.
  const std::size_t gff = inputs[0].format == Format::kGff3 ? 0 : 1;
  // With two GFF3 files gff is 0 and the other fails the genome test below; with none gff is 1 and
  // fails the GFF3 test. Either way the pair is refused.
  const std::size_t sequences = 1 - gff;
  const Format genome_format = inputs[sequences].format;
  const bool flat = genome_format == Format::kGenBank || genome_format == Format::kEmbl;
  if (inputs[gff].format != Format::kGff3 ||
      (genome_format != Format::kNucleotideFasta && !flat)) {
    return fail(error, "",
                "two inputs must be a genome (FASTA, GenBank or EMBL) and a GFF3 annotation");
  }
  annotation_name = inputs[gff].name;
  const FeatureSink& sink = sequences_only ? drop : each_feature;
  // A FASTA genome is handed to the GFF3 reader along with the annotation, whereas a flat file is
  // read in full first and the annotation is then applied to the finished genome.
  if (!flat) {
    return read_gff3(inputs[gff].lines, inputs[gff].name, &inputs[sequences].lines,
                     inputs[sequences].name, genome, sink, error, notice);
  }
  // The flat file gives its sequences; its own features are not the annotation asked for.
  if (!read_flat(inputs[sequences], genome, drop, error, notice)) return false;
  return read_gff3_on_genome(inputs[gff].lines, inputs[gff].name, genome, sink, error);
}

// Serves three ways of reading. FASTA fills ready block by block, GFF3 fills it in one go, and
// flat files bypass it with one record a call. next_ready is the first entry of ready not yet
// handed out.
struct GenomeReader::State {
  GenomeInput input;
  std::string name;
  NoticeSink notice;
  // FASTA: the parser appends each record as the next header or the end completes it.
  std::unique_ptr<seqio::FastaGenomeParser> parser;
  std::vector<SequenceRecord> ready;
  std::size_t next_ready = 0;
  FlatFileReader flat;
  std::unordered_set<std::string> flat_names;  // of the records read so far
  bool whole = false;                          // GFF3: every sequence read into `ready` at once
  bool ended = false;                          // the input gave its last line
  std::size_t given = 0;  // sequences handed out
  std::size_t line = 0;   // FASTA: lines read
};

// Constructor and destructor are defined here, below State, because destroying what state_ holds
// needs the complete type.
GenomeReader::GenomeReader() = default;
GenomeReader::~GenomeReader() = default;

Format GenomeReader::format() const { return state_ ? state_->input.format : Format::kEmpty; }
// Needs a call of open() first, as state_ is used unchecked.
LineReader& GenomeReader::lines() { return state_->input.lines; }

bool GenomeReader::open(const std::string& name, ReadError& error, NoticeSink notice) {
  // A fresh State drops whatever an earlier open() left, so the reader can be used again for
  // another input.
  state_ = std::make_unique<State>();
  State& st = *state_;
  st.name = name;
  st.notice = std::move(notice);
  if (!open_genome_input(name, st.input, error)) return false;
  switch (st.input.format) {
    case Format::kNucleotideFasta:
      // The parser is given ready and notice from the State on the heap, whose address does not
      // change while it is in use.
      st.parser = std::make_unique<seqio::FastaGenomeParser>(name, st.ready, st.notice);
      return true;
    case Format::kGenBank:
    case Format::kEmbl:
      st.flat.open(std::move(st.input.lines), name, st.input.format);
      return true;
    case Format::kGff3:
      st.whole = true;
      return true;
    default:
      return fail(error, name, not_a_genome(st.input.format, true));
  }
}

// Hands out one sequence a call. What is already waiting in ready goes first, so the input is read
// further only when that is used up.
GenomeReader::Status GenomeReader::next(SequenceRecord& record, ReadError& error) {
  State& st = *state_;
  auto hand_out = [&]() {
    record = std::move(st.ready[st.next_ready++]);
    // With three records ready, the third call empties the vector and sets the index back to 0, so
    // ready.empty() again means that more must be read.
    if (st.next_ready == st.ready.size()) {
      st.ready.clear();
      st.next_ready = 0;
    }
    ++st.given;
    return Status::kSequence;
  };
  // An input that ends before giving any sequence is an error, not a normal end.
  auto end = [&]() {
    if (st.given > 0) return Status::kEnd;
    fail(error, st.name, "the genome holds no sequence");
    return Status::kError;
  };
  if (st.next_ready < st.ready.size()) return hand_out();
  if (st.whole) {
    if (st.ended) return end();
    // Set before reading, so that once ready is used up the next call goes to end() and does not
    // read the file again.
    st.ended = true;
    const FeatureSink drop = [](Feature&, ReadError&) { return true; };
    if (!read_gff3(st.input.lines, st.name, nullptr, "", st.ready, drop, error, st.notice)) {
      return Status::kError;
    }
    return st.ready.empty() ? end() : hand_out();
  }
  if (st.parser) {
    LineReader& lines = st.input.lines;
    std::string_view block;
    // A long record may span many blocks, so the loop goes on until a header completes a record or
    // the input ends.
    while (!st.ended && st.ready.empty()) {
      if (lines.next_lines(block)) {
        if (!st.parser->add_lines(block, st.line, error)) return Status::kError;
        continue;
      }
      // Must come before finish(), which would otherwise pass off a record cut short by a read
      // error as complete.
      if (lines.read_failed()) {
        error = {st.name, 0, lines.error_text(), ReadError::Kind::kRead};
        return Status::kError;
      }
      // No header follows the last record, so the parser has to be told that it is complete.
      st.parser->finish();
      st.ended = true;
    }
    return st.ready.empty() ? end() : hand_out();
  }
  FlatRecord flat;
  switch (st.flat.next(flat, error)) {
    case FlatFileReader::Status::kError:
      return Status::kError;
    case FlatFileReader::Status::kEnd:
      return end();
    case FlatFileReader::Status::kRecord:
      break;
  }
  // Earlier sequences have been given away by now, so their names are kept in a set of their own
  // to find repeats.
  if (!st.flat_names.insert(flat.sequence.name).second) {
    error = {st.name, st.flat.record_line(),
             "record name " + flat.sequence.name + " is used by an earlier record"};
    return Status::kError;
  }
  // The record's features are dropped with flat; this reader gives sequences alone.
  record = std::move(flat.sequence);
  ++st.given;
  return Status::kSequence;
}

// Loads all sequences at once by draining a GenomeReader. They are appended to genome, and those
// read before an error stay there.
bool read_genome(const std::string& name, std::vector<SequenceRecord>& genome, ReadError& error,
                 const NoticeSink& notice) {
  GenomeReader reader;
  if (!reader.open(name, error, notice)) return false;
  SequenceRecord record;
  for (;;) {
    switch (reader.next(record, error)) {
      case GenomeReader::Status::kSequence:
        genome.push_back(std::move(record));
        continue;
      case GenomeReader::Status::kEnd:
        return true;
      case GenomeReader::Status::kError:
        return false;
    }
  }
}

}  // namespace annotation
