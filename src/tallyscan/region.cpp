// Parsing of region texts.
#include "region.h"

#include <algorithm>

#include "nucleotides.h"

namespace tallyscan {
namespace {

// A bound checked after each digit also keeps the arithmetic in range: value * 10 + 9 stays under
// 10^17, far below the int64 limit.
constexpr std::int64_t kMaxPosition = std::int64_t{1} << 53;

// A position: digits with optional thousands separators; nullopt for anything else.
std::optional<std::int64_t> position(const std::string& text) {
  // Commas are refused only at the two ends; inside they are skipped wherever they stand, so
  // "1,0,00" reads as 1000.
  if (text.empty() || text.front() == ',' || text.back() == ',') return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > kMaxPosition) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<Region> parse_region(const std::string& text, std::string& why) {
  Region region;
  region.name = text;
  // The last colon splits the text, so "a:b:5-9" gives the name "a:b" and the range "5-9".
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    const std::string range = text.substr(colon + 1);
    const std::size_t dash = range.find('-');
    const std::optional<std::int64_t> start = position(range.substr(0, dash));
    const std::optional<std::int64_t> end =
        dash == std::string::npos ? std::nullopt : position(range.substr(dash + 1));
    // With a dash, both numbers must read; otherwise the whole text stays the name, as for "a:b".
    if (start && (end || dash == std::string::npos)) {
      region.name = text.substr(0, colon);
      if (*start < 1) {
        why = "positions count from 1";
        return std::nullopt;
      }
      if (end && *end < *start) {
        why = "the region ends before it starts";
        return std::nullopt;
      }
      // Only START shifts: the inclusive 1-based END equals the exclusive 0-based one, so
      // 1,000-2,000 becomes [999, 2000).
      region.start = *start - 1;
      region.end = end;
    } else if (!range.empty() && range.find_first_not_of("0123456789,-") == std::string::npos) {
      // Digits, commas and dashes alone, as in "chr1:5-", are taken for a mistyped range, not for
      // part of a name.
      why = "START-END must be whole numbers from 1 to 2^53";
      return std::nullopt;
    }
  }
  // Reached with an empty name by an empty text and by one such as ":5-9".
  if (region.name.empty()) {
    why = "the sequence name is empty";
    return std::nullopt;
  }
  return region;
}

std::array<std::vector<std::int64_t>, kFrames> stop_codons(std::string_view sequence,
                                                           std::int64_t start, std::int64_t end,
                                                           const nucleotides::GeneticCode& code) {
  std::array<std::vector<std::int64_t>, kFrames> stops;
  const auto length = static_cast<std::int64_t>(sequence.size());
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  start = std::max<std::int64_t>(start, 0);
  end = std::min(end, length);
  for (std::int64_t p = start; p + 3 <= end; ++p) {
    char forward[3], reverse[3];
    for (int k = 0; k < 3; ++k) {
      char c = upper(sequence[static_cast<std::size_t>(p + k)]);
      if (c == 'U') c = 'T';
      forward[k] = c;
      // Filled from the back with complements, so reverse reads the other strand in its own
      // direction.
      reverse[2 - k] = nucleotides::complement(c);
    }
    // A negative index means no codon, and must be ruled out before it indexes code.stop.
    const int direct = nucleotides::codon_index(std::string_view(forward, 3));
    if (direct >= 0 && code.stop[static_cast<std::size_t>(direct)]) {
      stops[static_cast<std::size_t>(genome_frame(false, p, length))].push_back(p);
    }
    const int opposite = nucleotides::codon_index(std::string_view(reverse, 3));
    if (opposite >= 0 && code.stop[static_cast<std::size_t>(opposite)]) {
      // On the other strand the codon's first base is p + 2, which sets the frame, while p is what
      // is stored. With length 10 and p = 4, (10 - 1 - 6) mod 3 = 0 gives frame 3.
      stops[static_cast<std::size_t>(genome_frame(true, p + 2, length))].push_back(p);
    }
  }
  return stops;
}

}  // namespace tallyscan
