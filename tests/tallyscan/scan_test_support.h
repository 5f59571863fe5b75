// Shared by the scanner's tests: a synthetic genome with genes planted in known frames on both
// strands, and a model trained by the built trainer on the bundled example genes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace tallyscan_test {

inline std::string reverse_complement(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) {
    switch (c) {
      case 'A':
        c = 'T';
        break;
      case 'T':
        c = 'A';
        break;
      case 'C':
        c = 'G';
        break;
      case 'G':
        c = 'C';
        break;
      default:
        c = 'N';
    }
  }
  return r;
}

// The sequences of a FASTA text, letters only, in order.
inline std::vector<std::string> fasta_sequences(const std::string& fasta) {
  std::vector<std::string> out;
  for (std::size_t at = fasta.find('>'); at != std::string::npos; at = fasta.find('>', at + 1)) {
    std::string seq;
    std::size_t pos = fasta.find('\n', at);
    for (; pos < fasta.size() && fasta[pos] != '>'; ++pos) {
      if (std::isalpha(static_cast<unsigned char>(fasta[pos]))) seq += fasta[pos];
    }
    out.push_back(seq);
  }
  return out;
}

struct PlantedGene {
  std::string name;
  std::int64_t start = 0, end = 0;  // 0-based, half-open
  bool reverse = false;
};

struct PlantedGenome {
  std::vector<std::string> names;
  std::vector<std::string> sequences;
  std::vector<std::vector<PlantedGene>> genes;  // per sequence

  std::string fasta() const {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
      out += ">" + names[i] + " planted\n" + sequences[i] + "\n";
    return out;
  }
  // GFF3 of the planted CDS (phase 0), with the genome after ##FASTA when `with_fasta`.
  std::string gff3(bool with_fasta) const {
    std::string out = "##gff-version 3\n";
    for (std::size_t i = 0; i < names.size(); ++i) {
      for (const PlantedGene& g : genes[i]) {
        out += names[i] + "\ttest\tCDS\t" + std::to_string(g.start + 1) + "\t" +
               std::to_string(g.end) + "\t.\t" + (g.reverse ? "-" : "+") + "\t0\tID=" + g.name +
               "\n";
      }
    }
    if (with_fasta) out += "##FASTA\n" + fasta();
    return out;
  }
};

// Intergenic letters: A and T twice as likely as C and G, as in the genome the examples come from.
inline std::string intergenic(std::mt19937& rng, std::size_t length) {
  static constexpr char kLetters[] = "AATTCG";
  std::string s(length, 'N');
  for (char& c : s) c = kLetters[rng() % 6];
  return s;
}

// Two sequences holding the first twelve example genes, one in each of the six genome frames
// in each sequence (see tallyscan::genome_frame), in different orders.
inline PlantedGenome planted_genome() {
  const std::vector<std::string> genes =
      fasta_sequences(test_support::read_file(EXAMPLES_DIR "/example-coding.fa"));
  std::mt19937 rng(42);
  PlantedGenome g;
  std::size_t next = 0;
  const int kFrameOrder[2][6] = {{0, 3, 1, 4, 2, 5}, {5, 2, 4, 1, 3, 0}};
  for (int sequence = 0; sequence < 2; ++sequence) {
    std::string s;
    std::vector<PlantedGene> planted;
    for (int frame : kFrameOrder[sequence]) {
      const std::string& gene = genes[next];
      PlantedGene p;
      p.name = "gene" + std::to_string(next++);
      p.reverse = frame >= 3;
      // A direct gene in frame f starts at a multiple of 3 plus f; the sequence's length is
      // made a multiple of 3 at the end, so a complementary gene in frame f ends at a multiple
      // of 3 less f.
      const std::size_t ends_at = p.reverse ? (3 - frame % 3) % 3 : 0;
      std::size_t gap = 200 + rng() % 100;
      const std::size_t have = p.reverse ? s.size() + gap + gene.size() : s.size() + gap;
      const std::size_t want = p.reverse ? ends_at : static_cast<std::size_t>(frame);
      gap += (want + 3 - have % 3) % 3;
      s += intergenic(rng, gap);
      p.start = static_cast<std::int64_t>(s.size());
      s += p.reverse ? reverse_complement(gene) : gene;
      p.end = static_cast<std::int64_t>(s.size());
      planted.push_back(p);
    }
    s += intergenic(rng, 300);
    s += intergenic(rng, (3 - s.size() % 3) % 3);
    g.names.push_back("seq" + std::to_string(sequence + 1));
    g.sequences.push_back(s);
    g.genes.push_back(planted);
  }
  return g;
}

// Trains a model of `order` on the example genes and intergenic regions with the built trainer;
// returns its path in `dir`.
inline std::string train_example_model(const test_support::TempDir& dir, int order) {
  const std::string model = (dir / ("example" + std::to_string(order) + ".mat")).string();
  const test_support::RunResult r = test_support::run_program(
      SEQTALLY_EXE, {"-x", "--batch", "--name", "example order " + std::to_string(order),
                     EXAMPLES_DIR "/example-coding.fa", EXAMPLES_DIR "/example-noncoding.fa",
                     std::to_string(order), model});
  if (r.status != 0) ADD_FAILURE() << "seqtally failed: " << r.err;
  return model;
}

}  // namespace tallyscan_test
