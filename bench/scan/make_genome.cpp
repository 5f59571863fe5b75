// Writes a benchmark genome: the sequences of a FASTA genome repeated until about `megabytes`
// MB, each copy's sequences renamed NAME_k and one letter in a hundred replaced by another
// (fixed seed), so that copies differ as related strains would.
// usage: make_genome GENOME.fa OUT.fa MEGABYTES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_genome GENOME.fa OUT.fa MEGABYTES\n";
    return 1;
  }
  std::ifstream in(argv[1]);
  std::vector<std::pair<std::string, std::string>> records;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '>') {
      records.push_back({line.substr(1, line.find_first_of(" \t") - 1), ""});
    } else if (!records.empty()) {
      records.back().second += line;
    }
  }
  const double target = std::atof(argv[3]) * 1e6;
  std::ofstream out(argv[2]);
  std::mt19937 rng(20261217);
  const char kLetters[] = "ACGT";
  double written = 0;
  for (int copy = 1; written < target; ++copy) {
    for (const auto& [name, sequence] : records) {
      std::string s = sequence;
      for (char& c : s) {
        if (rng() % 100 == 0) c = kLetters[(std::string("ACGT").find(c) + 1 + rng() % 3) % 4];
      }
      out << '>' << name << '_' << copy << '\n';
      for (std::size_t i = 0; i < s.size(); i += 70) out << s.substr(i, 70) << '\n';
      written += static_cast<double>(name.size() + 4 + s.size() + s.size() / 70 + 1);
    }
  }
  return out ? 0 : 1;
}
