// The region of a picture as users write it: a sequence name, and 1-based inclusive positions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genetic_code.h"
#include "scan.h"

namespace tallyscan {

// A stretch of one named sequence; `end` absent means up to the sequence's end.
struct Region {
  std::string name;
  std::int64_t start = 0;           // 0-based, first letter
  std::optional<std::int64_t> end;  // 0-based, past the last letter
};

// Reads "NAME:START-END" (1-based, END included, as genome browsers show positions; thousands
// separators allowed: "chr1:1,000-2,000"), "NAME:START" up to the sequence's end, or "NAME" alone
// for a whole sequence. The text after the
// last ':' is a range only when it has that form, so names may hold ':'. nullopt, with the reason
// in `why`, for an empty name, a START of 0, an END before START or numbers beyond 2^53.
std::optional<Region> parse_region(const std::string& text, std::string& why);

// The stop codons of `code` that lie wholly in [start, end) of `sequence`, by genome frame: a
// codon read on the direct strand in frames 0 to 2, the reverse complement of one in frames 3
// to 5 (see genome_frame). Each as the lowest of its three positions, ascending.
std::array<std::vector<std::int64_t>, kFrames> stop_codons(std::string_view sequence,
                                                           std::int64_t start, std::int64_t end,
                                                           const nucleotides::GeneticCode& code);

}  // namespace tallyscan
