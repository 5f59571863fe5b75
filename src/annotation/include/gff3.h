// The GFF3 reader: features and genome sequences of a GFF3 file, with the sequences
// from the file's own ##FASTA section or from a FASTA file beside it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "annotation.h"
#include "seqio.h"

namespace annotation {

// Reads a GFF3 file (plain or gzip) and the genome sequences: from the FASTA file fasta_path
// (read by read_fasta()) when it is given, else from the file's own ##FASTA section. Returns
// false with `error` (file, line, message) on a malformed line, a bad coordinate, a bad escape,
// a sequence the genome lacks (missing_sequence_message()).
//
// Lines sharing an ID form one feature, as do CDS lines without ID under the same Parent; a
// feature without ID, locus_tag or gene is named after its first parent. Parts are ordered by
// coordinate on the feature's strand, except on a circular sequence (Is_circular=true on any of
// its lines) for a feature that crosses the origin: an end beyond the sequence (end = length +
// bases after the origin) or parts that reach both its last and its first base; its parts then
// come in gene order, each inside the sequence. A partial end is one that start_range or
// end_range give as '.', that partial=NN marks by a digit 1 (lower end first), the 5' end under
// start_type=Edge, and both ends under partial=true alone or a value of partial that is none of
// these and not "false". Features come in the order of their first line, sequences in file
// order. A part beyond the end of its sequence sets bad_location; parts on both strands set
// unusable_location. A file of more than NameTable::kMaxNames feature lines or names is
// refused. On failure `out` holds nothing useful.
[[nodiscard]] bool read_gff3(const std::string& gff_path, const std::string* fasta_path,
                             Annotation& out, ReadError& error);

// The same on lines already opened: the GFF3 file `gff` named `gff_name` in errors, the genome
// from `fasta` (named `fasta_name`) when it is not null. Both are read line by line as they
// come, so a pipe will do.
[[nodiscard]] bool read_gff3(LineReader& gff, const std::string& gff_name, LineReader* fasta,
                             const std::string& fasta_name, Annotation& out, ReadError& error);
// The same, the sequences into `genome` and the features handed to `each_feature` one at a time,
// once the genome is complete, instead of kept: besides the genome the reader holds a few dozen
// bytes a feature line while it reads. A failure of `each_feature` ends the reading with its
// error. What the genome's reader passes over goes to `notice`.
[[nodiscard]] bool read_gff3(LineReader& gff, const std::string& gff_name, LineReader* fasta,
                             const std::string& fasta_name, std::vector<SequenceRecord>& genome,
                             const FeatureSink& each_feature, ReadError& error,
                             const NoticeSink& notice = {});

// The same on the sequences of `genome`, read before (from a flat file, say): its sequences are
// the genome, whatever ##FASTA section the file has.
[[nodiscard]] bool read_gff3_on_genome(LineReader& gff, const std::string& gff_name,
                                       std::vector<SequenceRecord>& genome,
                                       const FeatureSink& each_feature, ReadError& error);

// Fills `genome` with the sequences of a genome read elsewhere; false with `error` on failure.
using GenomeSource = std::function<bool(std::vector<SequenceRecord>& genome, ReadError& error)>;

// The same with the genome from the file's own ##FASTA section when it has one, and from
// `genome` (called only then) when it has none.
[[nodiscard]] bool read_gff3_own_genome_first(LineReader& gff, const std::string& gff_name,
                                              const GenomeSource& genome, Annotation& out,
                                              ReadError& error);

// The same on texts in memory: `gff_text` named `gff_name` in errors, and the sequences from
// `fasta_text` (named `fasta_name`) when it is not null, else from the ##FASTA section.
[[nodiscard]] bool read_gff3_text(std::string_view gff_text, const std::string& gff_name,
                                  const std::string_view* fasta_text, const std::string& fasta_name,
                                  Annotation& out, ReadError& error);

// Decodes the %XX escapes of a GFF3 column or attribute (either case of hex digit) into `out`.
// False when a '%' is not followed by two hex digits.
[[nodiscard]] bool gff3_unescape(std::string_view text, std::string& out);

}  // namespace annotation
