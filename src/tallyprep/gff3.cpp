// GFF3 reading: the feature lines and their ID and Parent links into the annotation model, the
// sequences from the ##FASTA section or from a FASTA genome beside the file.
#include "gff3.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fasta.h"
#include "input.h"

namespace tallyprep {
namespace {

// Coordinates above this are refused: no genome comes near, and sums of them cannot overflow.
constexpr std::int64_t kMaxCoordinate = std::int64_t{1} << 50;

ReadError make_error(const std::string& file, std::size_t line, std::string message) {
  ReadError e;
  e.file = file;
  e.line = line;
  e.message = std::move(message);
  return e;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Splits text into lines without their LF; `next` is false after the last one.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    return true;
  }
  std::string_view rest() const {
    return pos_ < text_.size() ? text_.substr(pos_) : std::string_view();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One feature line.
struct Part {
  Span span;
  bool reverse = false;
  int phase = -1;  // 0 to 2; -1 for '.'
};

// The lines that form one feature, and what their attributes say.
struct Group {
  std::string type;
  std::string seqid;                 // unescaped
  std::string id;                    // empty when the lines have no ID
  std::string name;                  // ID, locus_tag or gene of the first line
  std::vector<std::string> parents;  // IDs named by Parent on any of the lines
  std::vector<Part> parts;
  std::size_t first_line = 0;
  std::vector<std::size_t> parent_lines;  // the line of each entry of `parents`
  bool pseudo = false;
  bool partial = false;        // partial=true: which end is left to start_range and end_range
  bool left_partial = false;   // the lower end runs beyond the given one: start_range=.,N or
                               // a first digit 1 of partial=NN
  bool right_partial = false;  // the upper end: end_range=N,. or a second digit 1 of partial=NN
  bool edge_start = false;     // start_type=Edge: the 5' end runs off the sequence
  bool circular = false;       // Is_circular=true
  int transl_table = 0;
};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// start_range and end_range give "low,high" where '.' stands for an end beyond the sequence
// shown: ".,1" or "9,.".
bool range_runs_off(std::string_view value) {
  std::size_t comma = value.find(',');
  return comma != std::string_view::npos &&
         (value.substr(0, comma) == "." || value.substr(comma + 1) == ".");
}

// The value of partial: "true" leaves the ends to start_range and end_range; two digits say for
// the lower and the upper end whether it runs off the sequence ("10", as gene finders write
// it); "false" marks neither. Anything else counts as partial, which only costs a gene.
void read_partial(std::string_view value, Group& g) {
  if (value.size() == 2 && (value[0] == '0' || value[0] == '1') &&
      (value[1] == '0' || value[1] == '1')) {
    g.left_partial = g.left_partial || value[0] == '1';
    g.right_partial = g.right_partial || value[1] == '1';
  } else if (!equals_ignoring_case(value, "false")) {
    g.partial = true;
  }
}

// A line's column split at tabs: false unless there are exactly nine.
bool split_columns(std::string_view line, std::string_view (&columns)[9]) {
  std::size_t n = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    if (n == 9) return false;
    columns[n++] = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return n == 9;
}

bool parse_coordinate(std::string_view text, std::int64_t& value) {
  if (text.empty() || text.size() > 16) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kMaxCoordinate;
}

class Gff3Parser {
 public:
  Gff3Parser(const std::string& file, ReadError& error) : file_(file), error_(error) {}

  // Reads one feature line (columns split already).
  bool add_line(std::string_view (&col)[9], std::size_t line);
  // Checks the Parent links, marks what lies under a pseudogene and names a feature without a
  // name of its own after its first parent.
  bool link();
  // Turns the groups into features, in the order of their first lines, on the sequences of
  // `out`; `genome_given` is false when there was neither a FASTA file nor a ##FASTA section.
  bool finish(Annotation& out, bool genome_given);

 private:
  bool fail(std::size_t line, std::string message) {
    error_ = make_error(file_, line, std::move(message));
    return false;
  }
  bool read_attributes(std::string_view text, std::size_t line, Group& into, std::string& id,
                       std::vector<std::string>& parents);

  const std::string& file_;
  ReadError& error_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> by_id_;          // ID -> group
  std::unordered_map<std::string, std::size_t> cds_by_parent_;  // Parent of ID-less CDS -> group
};

bool Gff3Parser::read_attributes(std::string_view text, std::size_t line, Group& g, std::string& id,
                                 std::vector<std::string>& parents) {
  if (text == ".") return true;
  std::string tag;
  std::string value;
  std::string name_id, name_locus, name_gene;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(start, end - start);
    start = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.empty()) continue;  // ";;" and a final ';' are harmless
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0)
      return fail(line, "attribute '" + std::string(item) + "' is not tag=value");
    std::string_view raw_value = item.substr(eq + 1);
    if (!gff3_unescape(item.substr(0, eq), tag) || !gff3_unescape(raw_value, value))
      return fail(line, "malformed percent escape in attribute '" + std::string(item) + "'");
    if (tag == "ID") {
      id = value;
    } else if (tag == "Parent") {
      // Escaped commas belong to a name; the bare ones separate names.
      std::size_t from = 0;
      while (from <= raw_value.size()) {
        std::size_t comma = raw_value.find(',', from);
        if (comma == std::string_view::npos) comma = raw_value.size();
        std::string parent;
        if (!gff3_unescape(raw_value.substr(from, comma - from), parent))
          return fail(line, "malformed percent escape in attribute '" + std::string(item) + "'");
        if (!parent.empty()) parents.push_back(std::move(parent));
        from = comma + 1;
      }
    } else if (tag == "locus_tag") {
      name_locus = value;
    } else if (tag == "gene") {
      name_gene = value;
    } else if (tag == "pseudo") {
      g.pseudo = g.pseudo || value == "true";
    } else if (tag == "partial") {
      read_partial(value, g);
    } else if (tag == "start_range") {
      g.left_partial = g.left_partial || range_runs_off(value);
    } else if (tag == "end_range") {
      g.right_partial = g.right_partial || range_runs_off(value);
    } else if (tag == "start_type") {
      g.edge_start = g.edge_start || equals_ignoring_case(value, "Edge");
    } else if (tag == "Is_circular") {
      g.circular = g.circular || value == "true";
    } else if (tag == "transl_table") {
      bool digits =
          !value.empty() && value.size() <= 3 &&
          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      int table = digits ? std::stoi(value) : 0;
      if (table < 1) return fail(line, "transl_table '" + value + "' is not a genetic code number");
      g.transl_table = table;
    }
  }
  if (g.parts.empty()) g.name = !id.empty() ? id : !name_locus.empty() ? name_locus : name_gene;
  return true;
}

bool Gff3Parser::add_line(std::string_view (&col)[9], std::size_t line) {
  std::string seqid;
  if (!gff3_unescape(col[0], seqid))
    return fail(line, "malformed percent escape in sequence name '" + std::string(col[0]) + "'");
  if (seqid.empty()) return fail(line, "empty sequence name");
  if (col[2].empty()) return fail(line, "empty feature type");
  Part part;
  if (!parse_coordinate(col[3], part.span.start))
    return fail(line, "start '" + std::string(col[3]) + "' is not a coordinate from 1");
  if (!parse_coordinate(col[4], part.span.end))
    return fail(line, "end '" + std::string(col[4]) + "' is not a coordinate from 1");
  if (part.span.start > part.span.end)
    return fail(line, "start " + std::string(col[3]) + " lies after end " + std::string(col[4]));
  part.span.start -= 1;  // 0-based, half-open from here on
  if (col[6].size() != 1 || std::strchr("+-.?", col[6][0]) == nullptr)
    return fail(line, "strand '" + std::string(col[6]) + "' is none of + - . ?");
  part.reverse = col[6][0] == '-';
  if (col[7].size() != 1 || std::strchr("012.", col[7][0]) == nullptr)
    return fail(line, "phase '" + std::string(col[7]) + "' is none of 0 1 2 .");
  part.phase = col[7][0] == '.' ? -1 : col[7][0] - '0';

  Group fresh;
  std::string id;
  std::vector<std::string> parents;
  if (!read_attributes(col[8], line, fresh, id, parents)) return false;
  std::string type(col[2]);

  // Lines that share an ID are one feature; so are ID-less CDS lines under the same parent.
  std::size_t* slot = nullptr;
  std::unordered_map<std::string, std::size_t>::iterator it;
  if (!id.empty()) {
    it = by_id_.find(id);
    if (it != by_id_.end()) slot = &it->second;
  } else if (type == "CDS" && !parents.empty()) {
    it = cds_by_parent_.find(parents.front());
    if (it != cds_by_parent_.end()) slot = &it->second;
  }
  if (slot == nullptr) {
    fresh.type = std::move(type);
    fresh.seqid = std::move(seqid);
    fresh.id = id;
    fresh.first_line = line;
    if (!id.empty()) {
      by_id_.emplace(id, groups_.size());
    } else if (fresh.type == "CDS" && !parents.empty()) {
      cds_by_parent_.emplace(parents.front(), groups_.size());
    }
    groups_.push_back(std::move(fresh));
    Group& g = groups_.back();
    g.parts.push_back(part);
    for (std::string& p : parents) {
      g.parents.push_back(std::move(p));
      g.parent_lines.push_back(line);
    }
    return true;
  }
  Group& g = groups_[*slot];
  if (g.seqid != seqid)
    return fail(line, "a line of feature '" + (id.empty() ? g.name : id) + "' (line " +
                          std::to_string(g.first_line) + ") on another sequence, '" + seqid + "'");
  if (g.type != type)
    return fail(line, "a line of feature '" + (id.empty() ? g.name : id) + "' (line " +
                          std::to_string(g.first_line) + ") of another type, '" + type + "'");
  g.parts.push_back(part);
  g.pseudo = g.pseudo || fresh.pseudo;
  g.partial = g.partial || fresh.partial;
  g.left_partial = g.left_partial || fresh.left_partial;
  g.right_partial = g.right_partial || fresh.right_partial;
  g.edge_start = g.edge_start || fresh.edge_start;
  g.circular = g.circular || fresh.circular;
  if (fresh.transl_table != 0) g.transl_table = fresh.transl_table;
  for (std::string& p : parents) {
    if (std::find(g.parents.begin(), g.parents.end(), p) != g.parents.end()) continue;
    g.parents.push_back(std::move(p));
    g.parent_lines.push_back(line);
  }
  return true;
}

bool Gff3Parser::link() {
  // Parent indices; every Parent must name an ID somewhere in the file.
  std::vector<std::vector<std::size_t>> up(groups_.size());
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    for (std::size_t k = 0; k < groups_[i].parents.size(); ++k) {
      auto it = by_id_.find(groups_[i].parents[k]);
      if (it == by_id_.end())
        return fail(groups_[i].parent_lines[k],
                    "Parent '" + groups_[i].parents[k] + "' is not the ID of any feature");
      up[i].push_back(it->second);
    }
  }
  // Under a pseudogene: a walk up the links, iterative so that a long chain cannot exhaust the
  // stack; a cycle of links ends at a feature already on the way.
  enum : std::uint8_t { kUnknown, kVisiting, kNo, kYes };
  std::vector<std::uint8_t> state(groups_.size(), kUnknown);
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].type == "pseudogene") state[i] = kYes;
  }
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (group, next parent to look at)
  for (std::size_t root = 0; root < groups_.size(); ++root) {
    if (state[root] != kUnknown) continue;
    stack.emplace_back(root, 0);
    state[root] = kVisiting;
    while (!stack.empty()) {
      auto& [g, k] = stack.back();
      if (k < up[g].size()) {
        std::size_t p = up[g][k++];
        if (state[p] == kUnknown) {
          state[p] = kVisiting;
          stack.emplace_back(p, 0);
        } else if (state[p] == kYes) {
          state[g] = kYes;
        }
        continue;
      }
      std::size_t done = g;
      if (state[done] != kYes) state[done] = kNo;
      stack.pop_back();
      if (!stack.empty() && state[done] == kYes) state[stack.back().first] = kYes;
    }
  }
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (state[i] == kYes) groups_[i].pseudo = true;
  }
  // A CDS line with only a Parent (as converters write them) is named after that parent, which
  // always has an ID. Done here, before finish() moves the names out.
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].name.empty() && !up[i].empty()) groups_[i].name = groups_[up[i].front()].name;
  }
  return true;
}

// On a circular sequence of `length` bases, puts the parts of a feature that crosses the origin
// in their order along the direct strand, from the part after the origin's gap round to the
// part before it, each inside the sequence. The parts come sorted by start. Two forms cross:
// an end beyond the sequence (the GFF3 convention, end = length + bases after the origin), and
// parts that reach both the last and the first base. True when the feature crosses; false
// leaves `parts` as they are (a part beyond the end then stays outside its sequence).
bool place_across_origin(std::vector<Part>& parts, std::int64_t length) {
  if (parts.empty() || length == 0) return false;
  std::int64_t last_end = 0;
  for (const Part& p : parts) last_end = std::max(last_end, p.span.end);
  if (last_end > length) {
    // The feature must begin before the origin and come round no further than its own start.
    if (parts.front().span.start >= length || last_end - parts.front().span.start > length)
      return false;
    std::vector<Part> placed;
    std::vector<Part> after;  // parts, or pieces of them, past the origin
    for (const Part& p : parts) {
      if (p.span.end <= length) {
        placed.push_back(p);
        continue;
      }
      Part past = p;
      past.span.start = std::max<std::int64_t>(p.span.start - length, 0);
      past.span.end = p.span.end - length;
      if (p.span.start < length) {
        Part before = p;
        before.span.end = length;
        placed.push_back(before);
      }
      after.push_back(past);
    }
    placed.insert(placed.end(), after.begin(), after.end());
    parts = std::move(placed);
    return true;
  }
  if (parts.size() < 2 || parts.front().span.start != 0 || last_end != length) return false;
  // The gap between the parts that the feature does not cover is the widest one; none at all
  // means parts that go round the whole sequence, which have no order to restore.
  std::size_t cut = 0;
  std::int64_t widest = 0;
  std::int64_t covered = parts.front().span.end;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].span.start - covered > widest) {
      widest = parts[i].span.start - covered;
      cut = i;
    }
    covered = std::max(covered, parts[i].span.end);
  }
  if (widest == 0) return false;
  std::rotate(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(cut), parts.end());
  return true;
}

bool Gff3Parser::finish(Annotation& out, bool genome_given) {
  std::unordered_map<std::string, std::size_t> sequence_index;
  for (std::size_t i = 0; i < out.sequences.size(); ++i) {
    sequence_index.emplace(out.sequences[i].name, i);
  }
  // Is_circular on any line of a sequence marks it, wherever that line stands in the file.
  for (const Group& g : groups_) {
    auto seq = sequence_index.find(g.seqid);
    if (g.circular && seq != sequence_index.end()) out.sequences[seq->second].circular = true;
  }
  out.features.reserve(groups_.size());
  for (Group& g : groups_) {
    auto seq = sequence_index.find(g.seqid);
    if (seq == sequence_index.end()) {
      return fail(g.first_line, genome_given
                                    ? missing_sequence_message(g.seqid, out.sequences)
                                    : "the genome has no sequence \"" + g.seqid +
                                          "\": there is no ##FASTA section and no FASTA file");
    }
    const SequenceRecord& sequence = out.sequences[seq->second];
    const auto length = static_cast<std::int64_t>(sequence.sequence.size());
    Feature f;
    f.type = feature_type(g.type);
    f.seqid = g.seqid;
    f.name = std::move(g.name);
    f.line = g.first_line;
    f.pseudo = g.pseudo || f.type == FeatureType::kPseudogene;
    f.transl_table = g.transl_table;
    std::sort(g.parts.begin(), g.parts.end(), [](const Part& a, const Part& b) {
      return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
    });
    // From here the parts stand in their order along the direct strand.
    if (sequence.circular) place_across_origin(g.parts, length);
    f.reverse = g.parts.front().reverse;
    for (const Part& p : g.parts) {
      if (p.reverse != f.reverse) f.unusable_location = true;
      if (p.span.end > length) f.bad_location = true;
      f.parts.push_back(p.span);
    }
    bool left = g.left_partial;
    bool right = g.right_partial;
    if (g.partial && !left && !right) left = right = true;
    if (g.edge_start) (f.reverse ? right : left) = true;
    // Location text in coordinates of the direct strand, ends beyond the given ones marked.
    f.location = f.seqid + ":";
    if (f.parts.size() > 1) f.location += "join(";
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
      if (i > 0) f.location += ",";
      if (i == 0 && left) f.location += "<";
      f.location += std::to_string(f.parts[i].start + 1) + "..";
      if (i + 1 == f.parts.size() && right) f.location += ">";
      f.location += std::to_string(f.parts[i].end);
    }
    if (f.parts.size() > 1) f.location += ")";
    f.location += f.reverse ? "(-)" : "(+)";
    if (f.reverse) {
      std::reverse(f.parts.begin(), f.parts.end());
      std::reverse(g.parts.begin(), g.parts.end());
      std::swap(left, right);
    }
    f.partial_start = left;
    f.partial_end = right;
    if (g.parts.front().phase >= 0) f.codon_start = g.parts.front().phase + 1;
    out.features.push_back(std::move(f));
  }
  return true;
}

}  // namespace

bool gff3_unescape(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    int high = hex_value(text[i + 1]);
    int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

namespace {

// Reads the GFF3 text into `out`, whose sequences hold the genome already when `genome_given`;
// else the genome comes from the text's ##FASTA section.
// Reads the GFF3 lines that `next_line` gives one by one (false after the last), then, after a
// ##FASTA line, the genome unless `genome_given`. A file without a ##FASTA section takes its
// genome from `late_genome` when that is given (it fills out.sequences).
template <class NextLine>
bool parse_gff3(NextLine&& next_line, const std::string& gff_name, bool genome_given,
                Annotation& out, ReadError& error,
                const std::function<bool()>& late_genome = nullptr) {
  Gff3Parser parser(gff_name, error);
  std::string_view line;
  std::size_t line_number = 0;
  std::string_view columns[9];
  bool fasta_section = false;
  while (next_line(line)) {
    ++line_number;
    if (line_number == 1) {
      // "##gff-version 3", "##gff-version 3.1.26"
      std::string_view version = line.substr(std::min<std::size_t>(line.size(), 13));
      while (!version.empty() && (version.front() == ' ' || version.front() == '\t'))
        version.remove_prefix(1);
      if (line.rfind("##gff-version", 0) != 0 || version.empty() || version[0] != '3' ||
          (version.size() > 1 && version[1] != '.' && !is_space(version[1]))) {
        error = make_error(gff_name, 1, "the file does not begin with ##gff-version 3");
        return false;
      }
      continue;
    }
    if (line.rfind("##FASTA", 0) == 0) {
      fasta_section = true;
      if (!genome_given) {
        FastaGenomeParser genome(gff_name, out.sequences);
        while (next_line(line)) {
          if (!genome.add_line(line, ++line_number, error)) return false;
        }
      }
      break;
    }
    if (line.empty() || line[0] == '#') continue;  // comments and other directives
    if (std::all_of(line.begin(), line.end(), is_space)) continue;
    if (!split_columns(line, columns)) {
      error = make_error(gff_name, line_number, "the line does not have 9 tab-separated columns");
      return false;
    }
    if (!parser.add_line(columns, line_number)) return false;
  }
  if (line_number == 0) {
    error = make_error(gff_name, 0, "the file is empty; a GFF3 file begins with ##gff-version 3");
    return false;
  }
  if (!genome_given && !fasta_section && late_genome) {
    if (!late_genome()) return false;
    genome_given = true;
  }
  return parser.link() && parser.finish(out, genome_given || fasta_section);
}

}  // namespace

bool read_gff3_text(std::string_view gff_text, const std::string& gff_name,
                    const std::string_view* fasta_text, const std::string& fasta_name,
                    Annotation& out, ReadError& error) {
  out = Annotation();
  if (fasta_text != nullptr && !read_fasta_text(*fasta_text, fasta_name, 1, out.sequences, error))
    return false;
  Lines lines(gff_text);
  return parse_gff3([&lines](std::string_view& line) { return lines.next(line); }, gff_name,
                    fasta_text != nullptr, out, error);
}

bool read_gff3(LineReader& gff, const std::string& gff_name, LineReader* fasta,
               const std::string& fasta_name, Annotation& out, ReadError& error) {
  out = Annotation();
  if (fasta != nullptr && !read_fasta(*fasta, fasta_name, out.sequences, error)) return false;
  std::string text;
  auto next_line = [&gff, &text](std::string_view& line) {
    if (!gff.next(text)) return false;
    line = text;
    return true;
  };
  const bool parsed = parse_gff3(next_line, gff_name, fasta != nullptr, out, error);
  // A file that could not be read to its end is told as such, whatever its cut lines made of
  // the annotation.
  if (gff.read_failed()) {
    error = make_error(gff_name, 0, gff.error_text());
    error.kind = ReadError::Kind::kRead;
    return false;
  }
  return parsed;
}

bool read_gff3_own_genome_first(LineReader& gff, const std::string& gff_name, LineReader& fasta,
                                const std::string& fasta_name, Annotation& out, ReadError& error) {
  out = Annotation();
  std::string text;
  auto next_line = [&gff, &text](std::string_view& line) {
    if (!gff.next(text)) return false;
    line = text;
    return true;
  };
  const bool parsed = parse_gff3(next_line, gff_name, false, out, error, [&] {
    return read_fasta(fasta, fasta_name, out.sequences, error);
  });
  if (gff.read_failed()) {
    error = make_error(gff_name, 0, gff.error_text());
    error.kind = ReadError::Kind::kRead;
    return false;
  }
  return parsed;
}

bool read_gff3(const std::string& gff_path, const std::string* fasta_path, Annotation& out,
               ReadError& error) {
  LineReader gff, fasta;
  errno = 0;
  for (auto [lines, path] : {std::pair{&gff, &gff_path}, std::pair{&fasta, fasta_path}}) {
    if (path == nullptr) continue;
    if (!lines->open(*path)) {
      error = make_error(*path, 0, std::strerror(errno));
      error.kind = ReadError::Kind::kOpen;
      return false;
    }
  }
  return read_gff3(gff, gff_path, fasta_path != nullptr ? &fasta : nullptr,
                   fasta_path != nullptr ? *fasta_path : std::string(), out, error);
}

}  // namespace tallyprep
