// The codes as the usual 64-letter rows in T C A G order: amino acids ('*' a stop) and starts
// ('M' an initiation codon).
#include "genetic_code.h"

#include <vector>

namespace tallyprep {
namespace {

// One code as text, which all_codes() turns into the stop and start flags that find_genetic_code()
// hands out. Both strings are indexed by codon_index(), so each needs its full 64 letters: a
// shorter one would send the conversion loop past its end.
struct CodeRow {
  int number;
  const char* amino_acids;
  const char* starts;
};

// Position 35 is ATG (16 * 2 + 4 * 0 + 3), an M in both strings of code 1. Codes 1 and 4 differ at
// position 14, TGA: '*' in the first, W in the second. The rows may stand in any order, since the
// lookup compares numbers.
constexpr CodeRow kRows[] = {
    {1, "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**--*----M---------------M----------------------------"},
    {2, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG",
     "----------**--------------------MMMM----------**---M------------"},
    {3, "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "----------**----------------------MM---------------M------------"},
    {4, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--MM------**-------M------------MMMM---------------M------------"},
    {5, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG",
     "---M------**--------------------MMMM---------------M------------"},
    {6, "FFLLSSSSYYQQCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------*--------------------M----------------------------"},
    {9, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M---------------M------------"},
    {10, "FFLLSSSSYY**CCCWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {11, "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M------**--*----M------------MMMM---------------M------------"},
    {12, "FFLLSSSSYY**CC*WLLLSPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-------------------M---------------M----------------------------"},
    {13, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG",
     "---M------------------------------MM---------------M------------"},
    {14, "FFLLSSSSYYY*CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {16, "FFLLSSSSYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {21, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNNKSSSSVVVVAAAADDEEGGGG",
     "-----------------------------------M---------------M------------"},
    {22, "FFLLSS*SYY*LCC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "-----------------------------------M----------------------------"},
    {23, "FF*LSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "--------------------------------M--M---------------M------------"},
    {24, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSSKVVVVAAAADDEEGGGG",
     "---M---------------M---------------M---------------M------------"},
    {25, "FFLLSSSSYY**CCGWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG",
     "---M-------------------------------M---------------M------------"},
};

// Built on the first call, once even if threads race for it, and not changed afterwards, so
// pointers to its elements stay valid.
const std::vector<GeneticCode>& all_codes() {
  static const std::vector<GeneticCode> codes = [] {
    std::vector<GeneticCode> out;
    for (const CodeRow& row : kRows) {
      GeneticCode code;
      code.number = row.number;
      for (int i = 0; i < 64; ++i) {
        // Stops come from the amino acid string alone; a '*' in the start string is ignored. Code
        // 10 has none there, yet TAA and TAG (10 and 11) are stops in it.
        code.stop[i] = row.amino_acids[i] == '*';
        code.start[i] = row.starts[i] == 'M';
      }
      out.push_back(code);
    }
    return out;
  }();
  return codes;
}

}  // namespace

// The result points into the static table, so the caller must not free it. A gap in the numbering,
// such as 7, gives null.
const GeneticCode* find_genetic_code(int number) {
  for (const GeneticCode& code : all_codes()) {
    if (code.number == number) return &code;
  }
  return nullptr;
}

// `codon` must hold at least three letters, as its length is not checked; letters after the third
// are ignored.
int codon_index(std::string_view codon) {
  int index = 0;
  for (int i = 0; i < 3; ++i) {
    // Where char is signed, a byte above 127 would be a negative index without the cast.
    const int base = kCodonBase[static_cast<unsigned char>(codon[i])];
    if (base < 0) return -1;
    // For ATG the index grows 2, 8, 35.
    index = index * 4 + base;
  }
  return index;
}

}  // namespace tallyprep
