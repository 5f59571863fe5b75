// A recursive-descent parser of flat-file locations, bounded in depth and coordinate size.
#include "location.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace annotation {
namespace {

// Nesting of real locations stays below four (complement(join(complement(...)))); the bound
// keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 32;
// Coordinates beyond this cannot belong to any sequence held in memory.
constexpr std::int64_t kMaxCoordinate = 1'000'000'000'000LL;

// One simple location as read from the text. The span is 0-based and half-open, so "12..95" is
// held as {11, 95}. Pieces pass from range() up to parse_location(), which folds their flags into
// the feature.
struct Piece {
  Span span;
  bool reverse = false;
  bool low_partial = false;   // '<' or '>' on the lower coordinate
  bool high_partial = false;  // '<' or '>' on the upper coordinate
  bool unusable = false;      // another record, or an uncertain base
};

// One object reads one text: pos_, order_ and error_ are not reset, so a second parse() would
// carry on where the first stopped. pos_ never passes text_.size().
class Parser {
 public:
  explicit Parser(std::string text) : text_(std::move(text)) {}

  bool parse(std::vector<Piece>& pieces, bool& order, std::string& error) {
    if (!location(pieces, 0)) {
      error = error_;
      return false;
    }
    // location() stops after the first complete location, so "1..5)" comes here with the ")" left
    // over.
    if (pos_ != text_.size()) {
      fail("unexpected '" + std::string(1, text_[pos_]) + "'");
      error = error_;
      return false;
    }
    order = order_;
    return true;
  }

 private:
  // Keeps the first reason. The result is false so that callers can write `return fail(...)`.
  bool fail(const std::string& what) {
    if (error_.empty()) {
      error_ = "malformed location \"" + shorten(text_) + "\": " + what;
    }
    return false;
  }

  static std::string shorten(const std::string& s) {
    return s.size() <= 60 ? s : s.substr(0, 57) + "...";
  }

  // Moves on only when the word matches. At the end of the text compare() sees an empty rest and
  // the match fails, so callers need no length check.
  bool take(std::string_view word) {
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  bool location(std::vector<Piece>& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    if (take("complement(")) {
      // A list of its own, so that only the pieces inside this complement are turned round, not
      // those a surrounding join has already put in `out`. Reading order on the other strand runs
      // backwards: complement(join(1..10,20..30)) gives 20..30 and then 1..10, both reverse.
      std::vector<Piece> inner;
      if (!location(inner, depth + 1)) return false;
      if (!take(")")) return fail("')' expected");
      for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
        Piece p = *it;
        // A flip, not a set: a complement within a complement is back on the direct strand.
        p.reverse = !p.reverse;
        out.push_back(p);
      }
      return true;
    }
    bool is_join = take("join(");
    bool is_order = !is_join && take("order(");
    if (is_join || is_order) {
      // One order() at any depth marks the whole location.
      if (is_order) order_ = true;
      for (;;) {
        if (!location(out, depth + 1)) return false;
        if (take(",")) continue;
        if (take(")")) return true;
        return fail("',' or ')' expected");
      }
    }
    return range(out);
  }

  bool number(std::int64_t& value) {
    std::size_t start = pos_;
    value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
      // Tested after each digit, so `value` is at most 10^12 before the next multiplication and
      // cannot overflow, however many digits follow.
      if (value > kMaxCoordinate) return fail("coordinate too large");
    }
    if (pos_ == start) return fail("coordinate expected");
    if (value == 0) return fail("coordinate 0 (coordinates count from 1)");
    return true;
  }

  // An optional '<' or '>' and a coordinate.
  bool coordinate(std::int64_t& value, bool& partial) {
    partial = pos_ < text_.size() && (text_[pos_] == '<' || text_[pos_] == '>');
    if (partial) ++pos_;
    return number(value);
  }

  bool range(std::vector<Piece>& out) {
    Piece p;
    // A reference to another record: ACCESSION.VERSION:range.
    std::size_t colon = text_.find(':', pos_);
    if (colon != std::string::npos) {
      // The colon found may belong to a later part. In "10..20,J00194.1:5..9" the scan from "10"
      // stops at the comma, so the first range is not taken for a reference.
      std::size_t i = pos_;
      while (i < colon && (std::isalnum(static_cast<unsigned char>(text_[i])) || text_[i] == '_' ||
                           text_[i] == '.')) {
        ++i;
      }
      if (i == colon && colon > pos_ && std::isalpha(static_cast<unsigned char>(text_[pos_]))) {
        pos_ = colon + 1;
        p.unusable = true;
      }
    }
    std::int64_t low = 0;
    if (!coordinate(low, p.low_partial)) return false;
    std::int64_t high = low;
    // Tried before the single ".", which would also match the first of two dots.
    if (take("..")) {
      if (!coordinate(high, p.high_partial)) return false;
      if (high < low) return fail("the range ends before it starts");
      p.span = {low - 1, high};
    } else if (take("^")) {
      // A site between two bases: it covers none.
      if (!number(high)) return false;
      // "12^13" becomes {12, 12}, an empty span just after base 12.
      p.span = {low, low};
    } else if (take(".")) {
      // One base somewhere in the range: not a place a sequence can be taken from.
      if (!number(high)) return false;
      if (high < low) return fail("the range ends before it starts");
      p.span = {low - 1, high};
      p.unusable = true;
    } else {
      // A single base is both ends of its range, so "<5" marks both as partial.
      p.high_partial = p.low_partial;
      p.span = {low - 1, low};
    }
    out.push_back(p);
    return true;
  }

  std::string text_;
  std::size_t pos_ = 0;
  bool order_ = false;
  std::string error_;
};

}  // namespace

bool parse_location(std::string_view text, Feature& feature, std::string& error) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  }
  if (compact.empty()) {
    error = "empty location";
    return false;
  }
  std::vector<Piece> pieces;
  bool order = false;
  // The feature is written only after the whole text has parsed.
  if (!Parser(std::move(compact)).parse(pieces, order, error)) return false;

  feature.parts.clear();
  feature.order_location = order;
  feature.unusable_location = false;
  feature.partial_start = false;
  feature.partial_end = false;
  bool any_reverse = false;
  bool any_direct = false;
  for (const Piece& p : pieces) {
    if (p.unusable) feature.unusable_location = true;
    if (p.reverse) {
      any_reverse = true;
    } else {
      any_direct = true;
    }
  }
  // One `reverse` cannot describe parts on both strands. Such a location is marked unusable and
  // `reverse` stays false, though its parts are still listed.
  if (any_reverse && any_direct) feature.unusable_location = true;
  feature.reverse = any_reverse && !any_direct;
  for (const Piece& p : pieces) {
    // '<' and '>' mark the lower and upper end; on the complementary strand the lower end is the
    // 3' end.
    if (p.low_partial) (p.reverse ? feature.partial_end : feature.partial_start) = true;
    if (p.high_partial) (p.reverse ? feature.partial_start : feature.partial_end) = true;
    // Unusable pieces leave no span, so parsing can succeed with `parts` empty, as for
    // "J00194.1:5..9".
    if (!p.unusable) feature.parts.push_back(p.span);
  }
  return true;
}

std::string format_location(const Feature& feature) {
  if (feature.parts.empty()) return "?";
  std::string out;
  for (const Span& s : feature.parts) {
    if (!out.empty()) out += ',';
    // Back to 1-based and inclusive: {11, 95} prints as "12-95".
    out += std::to_string(s.start + 1);
    out += '-';
    out += std::to_string(s.end);
  }
  out += feature.reverse ? "(-)" : "(+)";
  return out;
}

}  // namespace annotation
