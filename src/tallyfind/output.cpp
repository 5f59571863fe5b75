// The genes called, as GFF3, proteins and gene sequences.
#include "output.h"

#include <cstdio>

#include "gff3_writer.h"
#include "nucleotides.h"

namespace tallyfind {
namespace {

// FASTA lines of the proteins and genes written.
constexpr std::size_t kFastaLine = 70;

// The letters of `gene` on its own strand, start to stop codon (across the origin of a circular
// sequence).
std::string gene_letters(const GenomeSequence& seq, const Gene& gene) {
  // Positions wrap by the remainder: with 100 letters, a gene at [95, 103) takes 95 to 99, then 0
  // to 2. The sequence must not be empty nor gene.left negative; write_genes skips empty
  // sequences, and call_genes keeps only genes that begin inside the sequence.
  const auto length = static_cast<std::int64_t>(seq.letters.size());
  std::string s;
  s.reserve(static_cast<std::size_t>(gene.right - gene.left));
  for (std::int64_t p = gene.left; p < gene.right; ++p) {
    s += seq.letters[static_cast<std::size_t>(p % length)];
  }
  // The letters were gathered left to right on the direct strand, so this puts the start codon of
  // a reverse gene in front.
  if (gene.candidate.reverse) nucleotides::reverse_complement(s);
  return s;
}

void append_fasta(std::string& out, const std::string& header, std::string_view letters) {
  out += '>';
  out += header;
  out += '\n';
  // The last line may be shorter: 150 letters give lines of 70, 70 and 10. Empty letters leave a
  // header with nothing below it.
  for (std::size_t i = 0; i < letters.size(); i += kFastaLine) {
    out.append(letters.substr(i, kFastaLine));
    out += '\n';
  }
}

}  // namespace

// Neither out nor tally is cleared here, so a second call adds to what they hold. work must run
// parallel to genome, since work[i] supplies the genes of genome[i].
void write_genes(const std::vector<GenomeSequence>& genome, const std::vector<SequenceWork>& work,
                 const nucleotides::GeneticCode& code, GeneTexts& out, GeneTally& tally) {
  std::string& gff = out.gff;
  std::string& proteins = out.proteins;
  std::string& nucleic = out.genes;
  annotation::append_gff3_header(gff);
  for (const GenomeSequence& seq : genome) {
    annotation::append_sequence_region(gff, seq.name,
                                       static_cast<std::int64_t>(seq.letters.size()));
  }
  // Counted across the whole genome, not per sequence, so an ID names one gene and is the same in
  // the GFF3 and both FASTA texts.
  std::size_t number = 0;
  for (std::size_t i = 0; i < genome.size(); ++i) {
    const GenomeSequence& seq = genome[i];
    const auto length = static_cast<std::int64_t>(seq.letters.size());
    // A region from 1 to 0 would be no valid range, and gene_letters takes remainders by the
    // length.
    if (length == 0) continue;
    annotation::Gff3Feature region;
    region.seqid = seq.name;
    region.source = "tallyfind";
    region.type = "region";
    region.start = 1;
    region.end = length;
    region.strand = '+';
    region.attributes = {{"ID", seq.name}};
    if (seq.circular) region.attributes.push_back({"Is_circular", "true"});
    annotation::append_gff3_feature(gff, region);
    for (const Gene& g : work[i].genes) {
      const Candidate& c = g.candidate;
      const std::string id = "gene" + std::to_string(++number);
      // Left end first, then right, on the direct strand: a gene open only at its left end gives
      // 10, whichever strand it is on.
      const std::string partial{c.open_left ? '1' : '0', c.open_right ? '1' : '0'};
      const bool has_start = !c.open_start();
      std::string motif = "None";
      std::string spacer = "None";
      // A word named as the motif is at least twice as likely before true starts as before others.
      if (g.start_parts.motif_index >= 0 && g.start_parts.motif >= 1.0f) {
        motif = kmer_text(g.start_parts.motif_index, kMotifLength);
        spacer = std::to_string(g.start_parts.spacer);
        ++tally.with_motif;
      }
      const std::string start_codon = has_start ? codon_text(c.codon).data() : "Edge";
      annotation::Gff3Feature cds;
      cds.seqid = seq.name;
      cds.source = "tallyfind";
      cds.type = "CDS";
      cds.start = g.left + 1;
      cds.end = g.right;
      // Includes the length prior added in call_genes, so it is not just the sum of the coding and
      // start scores written below.
      cds.score = c.score;
      cds.strand = c.reverse ? '-' : '+';
      cds.phase = 0;
      char coding[32], start[32];
      std::snprintf(coding, sizeof coding, "%.2f", static_cast<double>(g.coding));
      std::snprintf(start, sizeof start, "%.2f", static_cast<double>(c.start));
      cds.attributes = {{"ID", id},
                        {"partial", partial},
                        {"start_type", start_codon},
                        {"rbs_motif", motif},
                        {"rbs_spacer", spacer},
                        {"coding_score", coding},
                        {"start_score", start}};
      annotation::append_gff3_feature(gff, cds);
      const std::string letters = gene_letters(seq, g);
      const std::string where = seq.name + ":" + std::to_string(g.left + 1) + "-" +
                                std::to_string(g.right) + "(" + (c.reverse ? "-" : "+") + ")";
      const std::string header = id + " " + where + " partial=" + partial + " start=" + start_codon;
      std::string protein = nucleotides::translate(letters, code, has_start);
      // The stop codon of a complete gene is dropped from the protein only; the nucleotide text
      // keeps it.
      if (!c.open_stop() && !protein.empty() && protein.back() == '*') protein.pop_back();
      append_fasta(proteins, header, protein);
      append_fasta(nucleic, header, letters);
      ++tally.genes;
      // A gene open at both ends still adds 1, since the condition is a bool.
      tally.partial += c.open_left || c.open_right;
      tally.gene_letters += g.right - g.left;
      // Genes open at their start are left out, so these counts can add up to less than
      // tally.genes.
      if (has_start) ++tally.start_codons[start_codon];
    }
  }
}

}  // namespace tallyfind
