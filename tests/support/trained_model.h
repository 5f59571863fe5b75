// A small model trained in process by the trainer's own code, whose sixteen tables all differ:
// base composition depends on the kind, the frame and the strand, so a table read into the
// place of another shows. Needs seqtally_core.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "matrix_fixtures.h"
#include "seqtally_core.h"

namespace fixtures {

struct TrainedModel {
  seqtally::CountTables tables;
  seqtally::HeaderTexts texts;
  std::string file;  // the XDR file the trainer writes
};

// A sequence of `length` letters, each drawn with the weights (per hundred, T C A G) of its
// position modulo 3.
inline std::string skewed_sequence(std::mt19937& rng, std::size_t length,
                                   const int (&weights)[3][4]) {
  static constexpr char kLetters[] = "TCAG";
  std::string s(length, 'N');
  for (std::size_t i = 0; i < length; ++i) {
    int draw = static_cast<int>(rng() % 100);
    int b = 0;
    while (b < 3 && draw >= weights[i % 3][b]) draw -= weights[i % 3][b++];
    s[i] = kLetters[b];
  }
  return s;
}

inline TrainedModel train_distinct_model(int order) {
  TrainedModel m;
  if (!seqtally::init_counts(m.tables, order)) std::abort();
  std::mt19937 rng(20260131);
  // No weight set is its own reverse complement, and the three frames differ.
  constexpr int kCoding[3][4] = {{10, 20, 45, 25}, {35, 30, 20, 15}, {15, 40, 25, 20}};
  constexpr int kNoncoding[3][4] = {{40, 25, 15, 20}, {40, 25, 15, 20}, {40, 25, 15, 20}};
  for (int i = 0; i < 40; ++i) {
    std::string coding = skewed_sequence(rng, 300, kCoding);
    seqtally::count_coding(m.tables, coding.data(), coding.size(), order);
    std::string noncoding = skewed_sequence(rng, 200, kNoncoding);
    seqtally::count_noncoding(m.tables, noncoding.data(), noncoding.size(), order);
  }
  seqtally::calculate_probabilities(m.tables);
  m.texts = {"Skewed order-" + std::to_string(order), "fixtures", "(C) nobody",
             "trained in process\n", "2026.01.31 12:34:56"};
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&bytes, &size);
  if (out == nullptr || !seqtally::write_matrix(out, m.tables, m.texts) || std::fclose(out) != 0)
    std::abort();
  m.file.assign(bytes, size);
  std::free(bytes);
  return m;
}

// The trained probabilities as the file builder takes them, to write them in either encoding.
inline ModelValues values_of(const seqtally::CountTables& t) {
  auto copy = [](const seqtally::Table<float>& table) {
    return std::vector<float>(table.begin(), table.end());
  };
  return {t.order,      copy(t.dcip), copy(t.ccip), copy(t.dnip), copy(t.cnip),
          copy(t.dctp), copy(t.cctp), copy(t.dntp), copy(t.cntp)};
}

}  // namespace fixtures
