// Printing a model: the loader's scaling is undone, so each number is the file's probability,
// or the floor where that was smaller.
#include "show.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "matrixfile_format.h"
#include "number_format.h"

namespace tallyshow {
namespace {

constexpr char kLetters[] = "TCAG";  // the nucleotide of code k is kLetters[k]

// Text gathered in one block and handed to stdio when full; large enough that a line is never
// split and writes stay few.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out)
      : out_(out), buffer_(std::make_unique_for_overwrite<char[]>(kCapacity)) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { flush(); }

  // Room for `bytes` more bytes; write them at the pointer, then advance().
  char* room(std::size_t bytes) {
    if (used_ + bytes > kCapacity) flush();
    return buffer_.get() + used_;
  }
  void advance(std::size_t bytes) { used_ += bytes; }
  void text(const char* s, std::size_t n) {
    if (n > kCapacity) {
      flush();
      if (std::fwrite(s, 1, n, out_) != n) failed_ = true;
      return;
    }
    std::memcpy(room(n), s, n);
    advance(n);
  }
  void text(const char* s) { text(s, std::strlen(s)); }
  bool flush() {
    if (used_ > 0 && std::fwrite(buffer_.get(), 1, used_, out_) != used_) failed_ = true;
    used_ = 0;
    return !failed_;
  }

 private:
  static constexpr std::size_t kCapacity = 1 << 20;
  std::FILE* out_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

// The m letters of the word of index v, most significant code first.
void word_of(std::int64_t v, int m, char* word) {
  for (int i = m - 1; i >= 0; --i) {
    word[i] = kLetters[v & 3];
    v >>= 2;
  }
}

using matrixfile::Section;
using matrixfile::Strand;

// The four columns of a section and strand: coding frames 0, 1 and 2, then the non-coding table.
std::array<const float*, 4> columns_of(const matrixfile::MatrixModel& m, Section section,
                                       Strand strand) {
  using matrixfile::table_chunk;
  using matrixfile::tables_of;
  const matrixfile::Table* coding = tables_of(table_chunk(section, strand, 3), m);
  const matrixfile::Table* noncoding = tables_of(table_chunk(section, strand, 1), m);
  return {coding[0].get(), coding[1].get(), coding[2].get(), noncoding->get()};
}

// One block: a line per entry j of the coding tables' three frames and the non-coding table of
// a section and strand. A transition line is "P(x|w,s)" and four probabilities "%5.3f", an
// initial line "P(w,s)" and four probabilities "%e".
template <Section kSection>
void block(LineWriter& w, const matrixfile::MatrixModel& m, Strand strand) {
  constexpr bool kTransition = kSection == Section::kTransition;
  const std::array<const float*, 4> columns = columns_of(m, kSection, strand);
  const char strand_sign = strand == Strand::kDirect ? '+' : '-';
  const int order = m.order;
  const std::int64_t entries = kTransition ? m.n_transitions() : m.n_initials();
  const auto initial_scale = static_cast<float>(m.n_initials());
  const std::size_t line_max = (kTransition ? 8 : 6) + order + 4 * (1 + kMaxNumberChars);
  char word[matrixfile::kMaxOrder + 1];
  for (std::int64_t j = 0; j < entries; ++j) {
    if constexpr (kTransition) {
      if ((j & 3) == 0) word_of(j >> 2, order, word);
    } else {
      word_of(j, order, word);
    }
    char* p = w.room(line_max);
    char* start = p;
    *p++ = 'P';
    *p++ = '(';
    if constexpr (kTransition) {
      *p++ = kLetters[j & 3];
      *p++ = '|';
    }
    std::memcpy(p, word, order);
    p += order;
    *p++ = ',';
    *p++ = strand_sign;
    *p++ = ')';
    for (const float* column : columns) {
      *p++ = '\t';
      if constexpr (kTransition) {
        p += format_fixed3(static_cast<double>(column[j]) * 0.25, p);
      } else {
        p += format_exponent(static_cast<double>(column[j] / initial_scale), p);
      }
    }
    *p++ = '\n';
    w.advance(static_cast<std::size_t>(p - start));
  }
  w.text("\n", 1);
}

// The same entries as block(), one tab-separated row each, every value the float itself.
template <Section kSection>
void tsv_block(LineWriter& w, const matrixfile::MatrixModel& m, Strand strand) {
  constexpr bool kTransition = kSection == Section::kTransition;
  const std::array<const float*, 4> columns = columns_of(m, kSection, strand);
  const int order = m.order;
  const std::int64_t entries = kTransition ? m.n_transitions() : m.n_initials();
  const auto initial_scale = static_cast<float>(m.n_initials());
  const char* lead = kTransition
                         ? (strand == Strand::kDirect ? "transition\t+\t" : "transition\t-\t")
                         : (strand == Strand::kDirect ? "initial\t+\t" : "initial\t-\t");
  const std::size_t lead_length = std::strlen(lead);
  constexpr std::size_t kValueMax = 16;  // "%.9g" of a float: "-1.23456789e-38"
  const std::size_t line_max = lead_length + order + 3 + 4 * (1 + kValueMax);
  char word[matrixfile::kMaxOrder + 1];
  for (std::int64_t j = 0; j < entries; ++j) {
    word_of(kTransition ? j >> 2 : j, order, word);
    char* p = w.room(line_max);
    char* start = p;
    std::memcpy(p, lead, lead_length);
    p += lead_length;
    std::memcpy(p, word, order);
    p += order;
    *p++ = '\t';
    if constexpr (kTransition) *p++ = kLetters[j & 3];
    for (const float* column : columns) {
      // Both scales are powers of two: the quotient is the file's floored probability exactly.
      const float value = kTransition ? column[j] * 0.25f : column[j] / initial_scale;
      *p++ = '\t';
      p += std::snprintf(p, kValueMax + 1, "%.9g", static_cast<double>(value));
    }
    *p++ = '\n';
    w.advance(static_cast<std::size_t>(p - start));
  }
}

}  // namespace

bool print_tsv_header(std::FILE* out) {
  return std::fputs("section\tstrand\tcontext\tnext\tframe0\tframe1\tframe2\tnoncoding\n", out) >=
         0;
}

bool print_model_tsv(const matrixfile::MatrixModel& model, std::FILE* out) {
  LineWriter w(out);
  for (Strand strand : {Strand::kDirect, Strand::kComplementary}) {
    tsv_block<Section::kTransition>(w, model, strand);
  }
  for (Strand strand : {Strand::kDirect, Strand::kComplementary}) {
    tsv_block<Section::kInitial>(w, model, strand);
  }
  return w.flush();
}

bool print_model(const matrixfile::MatrixModel& model, const char* resolved, std::FILE* out) {
  LineWriter w(out);
  w.text("file:\t");
  w.text(resolved);
  w.text("\n");
  if (model.name) {
    w.text("name:\t");
    w.text(model.name.get());
    w.text("\n");
  }
  if (model.author) {
    w.text("author:\t");
    w.text(model.author.get());
    w.text("\n");
  }
  char order_line[32];
  int n = std::snprintf(order_line, sizeof order_line, "order:\t%i\n\n", model.order);
  w.text(order_line, static_cast<std::size_t>(n));
  for (Strand strand : {Strand::kDirect, Strand::kComplementary}) {
    block<Section::kTransition>(w, model, strand);
  }
  for (Strand strand : {Strand::kDirect, Strand::kComplementary}) {
    block<Section::kInitial>(w, model, strand);
  }
  return w.flush();
}

}  // namespace tallyshow
