// Printing a model: the loader's scaling is undone, so each number is the file's probability,
// or the floor where that was smaller.
#include "show.h"

#include <cstring>
#include <memory>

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

// One line per transition entry j: "P(x|w,s)" and four probabilities "%5.3f".
void transition_block(LineWriter& w, const matrixfile::MatrixModel& m,
                      const matrixfile::Table (&coding)[3], const matrixfile::Table& noncoding,
                      char strand) {
  const float* columns[4] = {coding[0].get(), coding[1].get(), coding[2].get(), noncoding.get()};
  const int order = m.order;
  const std::size_t line_max = 8 + order + 4 * (1 + kMaxNumberChars);
  char word[matrixfile::kMaxOrder + 1];
  for (std::int64_t j = 0; j < m.n_transitions(); ++j) {
    if ((j & 3) == 0) word_of(j >> 2, order, word);
    char* p = w.room(line_max);
    char* start = p;
    *p++ = 'P';
    *p++ = '(';
    *p++ = kLetters[j & 3];
    *p++ = '|';
    std::memcpy(p, word, order);
    p += order;
    *p++ = ',';
    *p++ = strand;
    *p++ = ')';
    for (const float* column : columns) {
      *p++ = '\t';
      p += format_fixed3(static_cast<double>(column[j]) * 0.25, p);
    }
    *p++ = '\n';
    w.advance(static_cast<std::size_t>(p - start));
  }
  w.text("\n", 1);
}

// One line per initial entry j: "P(w,s)" and four probabilities "%e".
void initial_block(LineWriter& w, const matrixfile::MatrixModel& m,
                   const matrixfile::Table (&coding)[3], const matrixfile::Table& noncoding,
                   char strand) {
  const float* columns[4] = {coding[0].get(), coding[1].get(), coding[2].get(), noncoding.get()};
  const int order = m.order;
  const auto scale = static_cast<float>(m.n_initials());
  const std::size_t line_max = 6 + order + 4 * (1 + kMaxNumberChars);
  char word[matrixfile::kMaxOrder + 1];
  for (std::int64_t j = 0; j < m.n_initials(); ++j) {
    word_of(j, order, word);
    char* p = w.room(line_max);
    char* start = p;
    *p++ = 'P';
    *p++ = '(';
    std::memcpy(p, word, order);
    p += order;
    *p++ = ',';
    *p++ = strand;
    *p++ = ')';
    for (const float* column : columns) {
      *p++ = '\t';
      p += format_exponent(static_cast<double>(column[j] / scale), p);
    }
    *p++ = '\n';
    w.advance(static_cast<std::size_t>(p - start));
  }
  w.text("\n", 1);
}

}  // namespace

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
  transition_block(w, model, model.dctp, model.dntp, '+');
  transition_block(w, model, model.cctp, model.cntp, '-');
  initial_block(w, model, model.dcip, model.dnip, '+');
  initial_block(w, model, model.ccip, model.cnip, '-');
  return w.flush();
}

}  // namespace tallyshow
