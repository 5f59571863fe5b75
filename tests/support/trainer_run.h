// Shared by the tests of scoring and of the evaluator: a model trained by the built trainer, and
// FASTA text read back.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "test_support.h"

namespace test_support {

// Trains a model of `order` from the two FASTA texts with the trainer and returns its path in
// `dir`. Fails the test when the trainer does.
inline std::string train(const test_support::TempDir& dir, const std::string& name,
                         const std::string& coding, const std::string& noncoding, int order) {
  const std::string coding_path = (dir / (name + "-coding.fa")).string();
  const std::string noncoding_path = (dir / (name + "-noncoding.fa")).string();
  test_support::write_file(coding_path, coding);
  test_support::write_file(noncoding_path, noncoding);
  const std::string model = (dir / (name + ".mat")).string();
  test_support::RunOptions answers;
  answers.stdin_data = name + "\n\n\n.\n";
  const test_support::RunResult r = test_support::run_program(
      SEQTALLY_EXE, {"-x", coding_path, noncoding_path, std::to_string(order), model}, answers);
  if (r.status != 0) ADD_FAILURE() << "seqtally failed: " << r.err;
  return model;
}

// The sequence of the first record of a FASTA text, letters only.
inline std::string first_sequence(const std::string& fasta) {
  std::string seq;
  std::size_t pos = fasta.find('\n');
  for (; pos < fasta.size() && fasta[pos] != '>'; ++pos) {
    if (std::isalpha(static_cast<unsigned char>(fasta[pos]))) seq += fasta[pos];
  }
  return seq;
}

}  // namespace test_support
