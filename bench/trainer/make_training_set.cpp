// Builds a deterministic synthetic training set for the trainer's benchmark: the records of a base
// coding and non-coding FASTA file, repeated with seeded random point substitutions until the two
// output files together reach the requested size. Coding copies keep their first and last codon
// and never gain an in-frame stop codon (TAA, TAG, TGA), so every copy passes the screening.
//
// usage: make_training_set <base coding.fa> <base noncoding.fa> <out dir> <megabytes> [seed]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Record {
  std::string header;  // without '>'
  std::string sequence;
};

std::vector<Record> read_fasta(const char* path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(1);
  }
  std::vector<Record> records;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '>') {
      records.push_back({line.substr(1), ""});
    } else if (!records.empty()) {
      records.back().sequence += line;
    }
  }
  return records;
}

// splitmix64: the same numbers on every platform and library.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
};

bool is_stop(const char* c) {
  return c[0] == 'T' && ((c[1] == 'A' && (c[2] == 'A' || c[2] == 'G')) || (c[1] == 'G' && c[2] == 'A'));
}

constexpr std::uint64_t kRateOneIn = 100;  // about one substitution per 100 nucleotides

std::string mutate(const std::string& s, bool coding, Random& random) {
  std::string out = s;
  const std::size_t first = coding ? 3 : 0;
  const std::size_t last = coding ? (s.size() >= 3 ? s.size() - 3 : 0) : s.size();
  for (std::size_t i = first; i < last; ++i) {
    const std::uint64_t r = random.next();
    if (r % kRateOneIn != 0) continue;
    const char old = out[i];
    const char bases[] = "ACGT";
    char base = bases[(r >> 32) % 4];
    if (base == old) base = bases[((r >> 32) + 1) % 4];
    out[i] = base;
    if (coding && is_stop(&out[i - i % 3])) out[i] = old;
  }
  return out;
}

void write_record(std::string& out, const Record& r, std::size_t copy, const std::string& seq) {
  out += '>';
  const std::size_t blank = r.header.find(' ');
  out += r.header.substr(0, blank);
  out += ".copy" + std::to_string(copy);
  if (blank != std::string::npos) out += r.header.substr(blank);
  out += '\n';
  for (std::size_t i = 0; i < seq.size(); i += 70) {
    out.append(seq, i, 70);
    out += '\n';
  }
}

std::size_t fasta_bytes(const std::vector<Record>& records) {
  std::size_t bytes = 0;
  for (const Record& r : records) bytes += r.header.size() + 2 + r.sequence.size() + r.sequence.size() / 70 + 1;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: make_training_set <coding.fa> <noncoding.fa> <out dir> <MB> [seed]\n";
    return 1;
  }
  const std::vector<Record> coding = read_fasta(argv[1]);
  const std::vector<Record> noncoding = read_fasta(argv[2]);
  const std::string dir = argv[3];
  const double total = std::atof(argv[4]) * 1e6;
  Random random{argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 20240305};
  const double coding_share =
      static_cast<double>(fasta_bytes(coding)) / static_cast<double>(fasta_bytes(coding) + fasta_bytes(noncoding));

  struct Output {
    const std::vector<Record>* base;
    bool coding;
    double target;
    std::string path;
  };
  const Output outputs[] = {{&coding, true, total * coding_share, dir + "/coding.fa"},
                            {&noncoding, false, total * (1 - coding_share), dir + "/noncoding.fa"}};
  for (const Output& o : outputs) {
    std::FILE* f = std::fopen(o.path.c_str(), "wb");
    if (f == nullptr) {
      std::perror(o.path.c_str());
      return 1;
    }
    double written = 0;
    std::string chunk;
    for (std::size_t copy = 0; written < o.target; ++copy) {
      for (const Record& r : *o.base) {
        write_record(chunk, r, copy, copy == 0 ? r.sequence : mutate(r.sequence, o.coding, random));
        if (written + static_cast<double>(chunk.size()) >= o.target) break;
      }
      written += static_cast<double>(chunk.size());
      if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
        std::perror(o.path.c_str());
        return 1;
      }
      chunk.clear();
    }
    if (std::fclose(f) != 0) {
      std::perror(o.path.c_str());
      return 1;
    }
  }
  return 0;
}
