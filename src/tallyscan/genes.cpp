// Genes from an annotation through the annotation library's readers; the sequences themselves are
// dropped as soon as their names and lengths are known.
#include "genes.h"

#include <algorithm>
#include <unordered_map>

#include "annotation.h"
#include "flatfile.h"
#include "genome.h"
#include "gff3.h"
#include "scan.h"
#include "seqio.h"

namespace tallyscan {
namespace {

using annotation::Feature;
using annotation::FeatureType;
using annotation::ReadError;
using annotation::SequenceRecord;

std::string describe(const ReadError& error) {
  std::string text = error.file;
  if (error.line > 0) {
    text += ':';
    text += std::to_string(error.line);
  }
  text += ": ";
  return text + error.message;
}

// Only an error of kind kRead becomes kUnreadable; every other kind is kFailed.
GeneReadStatus failed(const ReadError& error, std::string& why) {
  why = describe(error);
  return error.kind == ReadError::Kind::kRead ? GeneReadStatus::kUnreadable
                                              : GeneReadStatus::kFailed;
}

// Adds the CDS of `features` to the sequences of `out`, found by name through `index`.
void add_features(const std::vector<Feature>& features,
                  const std::unordered_map<std::string, std::size_t>& index, GeneSet& out) {
  for (const Feature& f : features) {
    if (f.type != FeatureType::kCds) continue;
    // Counted before the checks, and each CDS then takes exactly one way out, so cds equals pseudo
    // + bad_location + joined + genes().
    ++out.cds;
    if (f.pseudo) {
      ++out.pseudo;
      continue;
    }
    const auto at = index.find(f.seqid);
    // Guards what follows: parts[0] needs a part and at->second a known sequence. As it comes
    // before the test for several parts, a join on an unknown sequence counts as bad_location, not
    // as joined.
    if (f.bad_location || f.unusable_location || f.parts.empty() || at == index.end()) {
      ++out.bad_location;
      continue;
    }
    if (f.parts.size() > 1) {
      ++out.joined;
      continue;
    }
    AnnotatedSequence& sequence = out.sequences[at->second];
    Gene gene;
    gene.name = f.name;
    gene.start = f.parts[0].start;
    gene.end = f.parts[0].end;
    // The frame depends on the sequence's length, so the sequence must be in `out` before its
    // features are added.
    gene.frame = cds_frame(f.reverse, gene.start, gene.end, f.codon_start, sequence.length);
    sequence.genes.push_back(std::move(gene));
  }
}

}  // namespace

std::size_t GeneSet::genes() const {
  std::size_t n = 0;
  for (const AnnotatedSequence& s : sequences) n += s.genes.size();
  return n;
}

int cds_frame(bool reverse, std::int64_t start, std::int64_t end, int codon_start,
              std::int64_t length) {
  // Letters before the first complete codon; values outside 1 to 3 are clamped, so 0 counts as 1.
  // For [100, 400) with codon_start 2, skip is 1: the forward strand starts at 101, the reverse
  // one at 398, since `end` is exclusive and that strand is read downwards.
  const int skip = std::clamp(codon_start, 1, 3) - 1;
  return reverse ? genome_frame(true, end - 1 - skip, length)
                 : genome_frame(false, start + skip, length);
}

GeneReadStatus read_genes(const std::string& path, const std::string* genome_path, GeneSet& out,
                          std::string& why) {
  // Drops what an earlier call left. After a failure, `out` may still hold the records read before
  // it.
  out = GeneSet{};
  ReadError error;
  annotation::GenomeInput input;
  if (!annotation::open_genome_input(path, input, error)) {
    if (input.format == seqio::Format::kEmpty) {
      why = path + ": the annotation is empty";
      return GeneReadStatus::kFailed;
    }
    return failed(error, why);
  }
  std::unordered_map<std::string, std::size_t> index;
  auto add_sequence = [&](const annotation::SequenceRecord& record) {
    // Must precede the push_back, as the size is then the new sequence's position. Positions stay
    // valid when the vector grows. For a repeated name, emplace keeps the first entry.
    index.emplace(record.name, out.sequences.size());
    out.sequences.push_back({record.name, static_cast<std::int64_t>(record.sequence.size()), {}});
  };
  switch (input.format) {
    case seqio::Format::kGenBank:
    case seqio::Format::kEmbl: {
      // Record by record, so that only one sequence is held at a time.
      annotation::FlatFileReader reader;
      reader.open(std::move(input.lines), path, input.format);
      annotation::FlatRecord record;
      for (;;) {
        const auto status = reader.next(record, error);
        if (status == annotation::FlatFileReader::Status::kError) return failed(error, why);
        if (status == annotation::FlatFileReader::Status::kEnd) break;
        // Features find their sequence by name, so a second record of the same name would put its
        // genes on the first one's sequence, with the wrong length.
        if (index.count(record.sequence.name) != 0) {
          why = path + ":" + std::to_string(reader.record_line()) + ": record name " +
                record.sequence.name + " is used by an earlier record";
          return GeneReadStatus::kFailed;
        }
        add_sequence(record.sequence);
        add_features(record.features, index, out);
      }
      break;
    }
    case seqio::Format::kGff3: {
      // The coordinates are placed on the file's own sequences after ##FASTA, or without them
      // on those of the genome file, when it can be read a second time.
      annotation::Annotation annotation;
      const bool with_genome = genome_path != nullptr;
      // The pointer is dereferenced only when the function is called, and it is handed on only if
      // genome_path is not null.
      const annotation::GenomeSource genome = [genome_path](std::vector<SequenceRecord>& sequences,
                                                            ReadError& e) {
        return annotation::read_genome(*genome_path, sequences, e);
      };
      const bool read =
          with_genome
              ? annotation::read_gff3_own_genome_first(input.lines, path, genome, annotation, error)
              : annotation::read_gff3(input.lines, path, nullptr, "", annotation, error);
      if (!read) {
        // Recognised by the wording of the reader's message: if that changes, the plain error is
        // reported without the advice.
        if (!with_genome && error.message.find("no ##FASTA section") != std::string::npos) {
          why = describe(error) +
                " (the genome, read as it is scanned, cannot be read a second time to place the "
                "annotation: give the genome as a file, not a pipe)";
          return GeneReadStatus::kFailed;
        }
        return failed(error, why);
      }
      // All sequences go in before any feature, so a feature may name any of them, whatever their
      // order.
      for (const annotation::SequenceRecord& record : annotation.sequences) add_sequence(record);
      add_features(annotation.features, index, out);
      break;
    }
    case seqio::Format::kNucleotideFasta:
    case seqio::Format::kProteinFasta:
      why = path + ": a FASTA file holds no genes; give GenBank, EMBL or GFF3";
      return GeneReadStatus::kFailed;
    case seqio::Format::kEmpty:
      why = path + ": the annotation is empty";
      return GeneReadStatus::kFailed;
    default:
      why = path + ": not an annotation (GenBank, EMBL or GFF3 with ##gff-version 3)";
      return GeneReadStatus::kFailed;
  }
  for (AnnotatedSequence& s : out.sequences) {
    // Genes with the same start and end come in no particular order, as std::sort is not stable.
    std::sort(s.genes.begin(), s.genes.end(), [](const Gene& a, const Gene& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
  }
  return GeneReadStatus::kOk;
}

}  // namespace tallyscan
