// Writes a matrix file of random probabilities for benchmarks and manual checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "matrix_fixtures.h"

// Writes one matrix file from the command line: the arguments are checked first, then random
// tables drawn from the seed pass through trainer_chunks and matrix_file into a single string that
// goes to disk. Exit status 2 means bad arguments, 1 a failed write.
int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[3], "xdr") != 0 && std::strcmp(argv[3], "iff") != 0)) {
    std::fprintf(stderr, "usage: %s ORDER SEED xdr|iff OUTPUT\n", argv[0]);
    return 2;
  }
  int order = std::atoi(argv[1]);
  if (order < 0 || order > 12) {
    std::fprintf(stderr, "%s: order %d is outside 0..12\n", argv[0], order);
    return 2;
  }
  auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  fixtures::Encoding e = argv[3][0] == 'x' ? fixtures::Encoding::kXdr : fixtures::Encoding::kIff;
  fixtures::HeaderTexts texts{"Random order-" + std::to_string(order) + " model",
                              "matrix_fixture_tool", std::nullopt,
                              "random probabilities, seed " + std::to_string(seed)};
  std::string bytes = fixtures::matrix_file(
      e, fixtures::trainer_chunks(e, fixtures::random_values(order, seed), texts));
  std::ofstream out(argv[4], std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one test after the flush
  // covers all three steps.
  if (!out.flush()) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[4]);
    return 1;
  }
  return 0;
}
