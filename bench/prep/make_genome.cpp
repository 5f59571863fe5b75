// Builds a deterministic synthetic annotated genome for the scale benchmark of tallyprep: a FASTA
// genome of contigs from 200 kb to 5 Mb (GC near 40 %, in lines of 80 letters) and a GFF3 file of
// gene, mRNA and CDS lines on both strands, one CDS about every 2 kb. Each CDS is an open reading
// frame (a start codon, no in-frame stop, a stop codon); one in 150 has two exons. About one in
// 1,000 is odd on purpose in each of three ways, which tallyprep skips and gffread -x writes all
// the same: marked partial=true, an in-frame stop codon, no stop codon. The same seed gives the
// same bytes on every platform.
//
// usage: make_genome <out dir> [megabases (1000)] [seed (1)]
//   writes <out dir>/genome.fa, <out dir>/annotation.gff3 and <out dir>/expected.txt, the counts
//   (contigs, bases, cds, two_exon, partial, internal_stop, no_stop).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// splitmix64: the same numbers on every platform and library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
  }
};

// One base per random byte: A and T 77 / 256 each, C and G 51 / 256 (GC 39.8 %).
constexpr std::array<char, 256> kBaseOfByte = [] {
  std::array<char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = i < 77 ? 'A' : i < 154 ? 'T' : i < 205 ? 'C' : 'G';
  return t;
}();

void random_bases(Random& random, std::string& out, std::int64_t n) {
  while (n > 0) {
    std::uint64_t bits = random.next();
    for (int i = 0; i < 8 && n > 0; ++i, --n, bits >>= 8) out.push_back(kBaseOfByte[bits & 0xff]);
  }
}

bool is_stop(const char* c) {
  return c[0] == 'T' &&
         ((c[1] == 'A' && (c[2] == 'A' || c[2] == 'G')) || (c[1] == 'G' && c[2] == 'A'));
}

void sense_codon(Random& random, std::string& out) {
  char codon[3];
  do {
    std::uint64_t bits = random.next();
    for (char& c : codon) {
      c = kBaseOfByte[bits & 0xff];
      bits >>= 8;
    }
  } while (is_stop(codon));
  out.append(codon, 3);
}

void reverse_complement(std::string& s) {
  std::reverse(s.begin(), s.end());
  for (char& c : s) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
}

enum class Odd { kNone, kPartial, kInternalStop, kNoStop };

// A coding sequence of `codons` codons, start and stop included, on its coding strand.
std::string make_orf(Random& random, std::int64_t codons, Odd odd) {
  static constexpr const char* kStarts[] = {"ATG", "ATG", "ATG", "ATG", "ATG",
                                            "ATG", "ATG", "ATG", "GTG", "TTG"};
  static constexpr const char* kStops[] = {"TAA", "TAA", "TGA", "TAG"};
  std::string orf = kStarts[random.next() % 10];
  for (std::int64_t i = 2; i < codons; ++i) sense_codon(random, orf);
  if (odd == Odd::kNoStop) {
    sense_codon(random, orf);
  } else {
    orf += kStops[random.next() % 4];
  }
  if (odd == Odd::kInternalStop) orf.replace(3 * (codons / 2), 3, "TGA");
  return orf;
}

class Output {
 public:
  Output(const std::string& path) : file_(std::fopen(path.c_str(), "wb")), path_(path) {
    if (file_ == nullptr) fail();
  }
  ~Output() {
    if (std::fclose(file_) != 0) fail();
  }
  void put(const std::string& s) {
    if (std::fwrite(s.data(), 1, s.size(), file_) != s.size()) fail();
  }
  std::FILE* get() { return file_; }

 private:
  [[noreturn]] void fail() {
    std::perror(path_.c_str());
    std::exit(1);
  }
  std::FILE* file_;
  std::string path_;
};

struct Counts {
  std::int64_t contigs = 0, bases = 0, cds = 0, two_exon = 0, partial = 0, internal_stop = 0,
               no_stop = 0;
};

// Lays genes along one contig of `length` bases, writing its sequence to `fasta` and its
// features to `gff`.
void make_contig(Random& random, const std::string& name, std::int64_t length, Output& fasta,
                 Output& gff, Counts& counts) {
  std::string seq;
  seq.reserve(static_cast<std::size_t>(length));
  char line[512];
  std::snprintf(line, sizeof line, "##sequence-region %s 1 %lld\n", name.c_str(),
                static_cast<long long>(length));
  gff.put(line);
  for (;;) {
    const std::int64_t gap = random.between(20, 1980);
    const std::int64_t codons = random.between(80, 580);
    const bool two_exon = random.next() % 150 == 0;
    const std::int64_t intron = two_exon ? random.between(60, 300) : 0;
    const std::int64_t span = codons * 3 + intron;
    // A gene never runs into the last 20 bases.
    if (static_cast<std::int64_t>(seq.size()) + gap + span + 20 > length) break;
    random_bases(random, seq, gap);
    const std::uint64_t roll = random.next() % 1000;
    const Odd odd = roll == 0   ? Odd::kPartial
                    : roll == 1 ? Odd::kInternalStop
                    : roll == 2 ? Odd::kNoStop
                                : Odd::kNone;
    const bool reverse = random.next() % 2 == 1;
    std::string orf = make_orf(random, codons, odd);
    // On the coding strand: the first exon, the intron, the second exon.
    const std::int64_t first = two_exon ? random.between(30, codons * 3 - 30) : codons * 3;
    std::string gene = orf.substr(0, first);
    if (two_exon) {
      random_bases(random, gene, intron);
      gene += orf.substr(first);
    }
    if (reverse) reverse_complement(gene);
    const std::int64_t start = static_cast<std::int64_t>(seq.size()) + 1;  // 1-based
    const std::int64_t end = start + span - 1;
    seq += gene;

    ++counts.cds;
    counts.two_exon += two_exon;
    counts.partial += odd == Odd::kPartial;
    counts.internal_stop += odd == Odd::kInternalStop;
    counts.no_stop += odd == Odd::kNoStop;
    const char strand = reverse ? '-' : '+';
    const char* extra = odd == Odd::kPartial ? ";partial=true" : "";
    const long long n = counts.cds;
    std::snprintf(line, sizeof line, "%s\tsynth\tgene\t%lld\t%lld\t.\t%c\t.\tID=gene%07lld%s\n",
                  name.c_str(), static_cast<long long>(start), static_cast<long long>(end), strand,
                  n, extra);
    gff.put(line);
    std::snprintf(line, sizeof line,
                  "%s\tsynth\tmRNA\t%lld\t%lld\t.\t%c\t.\tID=mrna%07lld;Parent=gene%07lld%s\n",
                  name.c_str(), static_cast<long long>(start), static_cast<long long>(end), strand,
                  n, n, extra);
    gff.put(line);
    // Most CDS lines carry an ID of their own; one in ten only a Parent, as some converters
    // write them.
    char id[32] = "";
    if (n % 10 != 0) std::snprintf(id, sizeof id, "ID=cds%07lld;", n);
    // Exons in coordinate order; the phase of each is that of its first base on the coding
    // strand.
    std::int64_t parts[2][2] = {{start, end}, {0, 0}};
    int phases[2] = {0, 0};
    int n_parts = 1;
    if (two_exon) {
      n_parts = 2;
      const std::int64_t second = codons * 3 - first;
      const int late_phase = static_cast<int>((3 - first % 3) % 3);
      if (!reverse) {
        parts[0][1] = start + first - 1;
        parts[1][0] = parts[0][1] + intron + 1;
        parts[1][1] = end;
        phases[1] = late_phase;
      } else {
        parts[0][1] = start + second - 1;
        parts[1][0] = parts[0][1] + intron + 1;
        parts[1][1] = end;
        phases[0] = late_phase;
      }
    }
    for (int p = 0; p < n_parts; ++p) {
      std::snprintf(line, sizeof line,
                    "%s\tsynth\tCDS\t%lld\t%lld\t.\t%c\t%d\t%sParent=mrna%07lld%s\n", name.c_str(),
                    static_cast<long long>(parts[p][0]), static_cast<long long>(parts[p][1]),
                    strand, phases[p], id, n, extra);
      gff.put(line);
    }
  }
  random_bases(random, seq, length - static_cast<std::int64_t>(seq.size()));

  fasta.put(">" + name + " synthetic contig\n");
  constexpr std::size_t kLine = 80;
  std::string lines;
  lines.reserve(seq.size() + seq.size() / kLine + 1);
  for (std::size_t i = 0; i < seq.size(); i += kLine) {
    lines.append(seq, i, kLine);
    lines += '\n';
  }
  fasta.put(lines);
  ++counts.contigs;
  counts.bases += length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_genome <out dir> [megabases (1000)] [seed (1)]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::int64_t target = (argc > 2 ? std::atoll(argv[2]) : 1000) * 1000000;
  Random random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1};
  if (target <= 0) {
    std::fprintf(stderr, "make_genome: the size must be at least 1 megabase\n");
    return 2;
  }
  Counts counts;
  {
    Output fasta(dir + "/genome.fa");
    Output gff(dir + "/annotation.gff3");
    gff.put("##gff-version 3\n");
    while (counts.bases < target) {
      // From 200 kb to 5 Mb, mostly short (the product of two uniform numbers: 1.4 Mb on
      // average), in whole numbers so that no floating point can differ; the last contig takes
      // what is left, at least 200 kb.
      constexpr std::int64_t kSpread = 4800000;
      std::int64_t length =
          200000 + random.between(0, kSpread) * random.between(0, kSpread) / kSpread;
      length = std::max<std::int64_t>(std::min(length, target - counts.bases), 200000);
      char name[32];
      std::snprintf(name, sizeof name, "contig%05lld", static_cast<long long>(counts.contigs + 1));
      make_contig(random, name, length, fasta, gff, counts);
    }
  }
  Output expected(dir + "/expected.txt");
  std::fprintf(expected.get(),
               "contigs %lld\nbases %lld\ncds %lld\ntwo_exon %lld\npartial %lld\n"
               "internal_stop %lld\nno_stop %lld\n",
               static_cast<long long>(counts.contigs), static_cast<long long>(counts.bases),
               static_cast<long long>(counts.cds), static_cast<long long>(counts.two_exon),
               static_cast<long long>(counts.partial), static_cast<long long>(counts.internal_stop),
               static_cast<long long>(counts.no_stop));
  return 0;
}
