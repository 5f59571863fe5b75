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

#include "name_table.h"
#include "seqio.h"

namespace annotation {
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

// One feature line's place: kept in a list per feature, in the order of the lines.
struct Part {
  Span span;
  bool reverse = false;
  int phase = -1;  // 0 to 2; -1 for '.'
};

struct PartNode {
  Part part;
  std::uint32_t next = NameTable::kNone;  // the feature's next part in parts_
};

// A Parent named on a line, in a list per feature.
struct Link {
  std::uint32_t parent = 0;  // number of the parent's name
  std::uint32_t next = NameTable::kNone;
  std::size_t line = 0;  // where the Parent was named first for this feature
};

// The lines that form one feature, and what their attributes say. Names, types and sequence
// names are numbers in the parser's tables, so that a feature of a file of millions takes a few
// dozen bytes.
struct Group {
  std::size_t first_line = 0;
  std::uint32_t seqid = 0;                // in seqids_ (unescaped)
  std::uint32_t type = 0;                 // in types_
  std::uint32_t name = NameTable::kNone;  // in names_: ID, locus_tag or gene of the first line
  std::uint32_t first_part = NameTable::kNone, last_part = NameTable::kNone;
  std::uint32_t first_link = NameTable::kNone, last_link = NameTable::kNone;
  std::uint16_t transl_table = 0;
  bool pseudo = false;
  bool partial = false;        // partial=true: which end is left to start_range and end_range
  bool left_partial = false;   // the lower end runs beyond the given one: start_range=.,N or
                               // a first digit 1 of partial=NN
  bool right_partial = false;  // the upper end: end_range=N,. or a second digit 1 of partial=NN
  bool edge_start = false;     // start_type=Edge: the 5' end runs off the sequence
  bool circular = false;       // Is_circular=true
};

// What the attributes of one line say.
struct LineAttributes {
  std::string id;  // empty when the line has none
  std::string locus_tag, gene;
  std::vector<std::uint32_t> parents;  // numbers of the names, in the order given
  bool pseudo = false;
  bool partial = false;
  bool left_partial = false;
  bool right_partial = false;
  bool edge_start = false;
  bool circular = false;
  std::uint16_t transl_table = 0;

  void clear() {
    id.clear();
    locus_tag.clear();
    gene.clear();
    parents.clear();
    pseudo = partial = left_partial = right_partial = edge_start = circular = false;
    transl_table = 0;
  }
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
void read_partial(std::string_view value, LineAttributes& g) {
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

// `text` with its %XX escapes decoded: `text` itself when it has none, else `scratch`. False
// for a malformed escape.
bool unescape_view(std::string_view text, std::string& scratch, std::string_view& out) {
  if (text.find('%') == std::string_view::npos) {
    out = text;
    return true;
  }
  if (!gff3_unescape(text, scratch)) return false;
  out = scratch;
  return true;
}

class Gff3Parser {
 public:
  Gff3Parser(const std::string& file, ReadError& error) : file_(file), error_(error) {}

  // Reads one feature line (columns split already).
  bool add_line(std::string_view (&col)[9], std::size_t line);
  // Checks the Parent links, marks what lies under a pseudogene and names a feature without a
  // name of its own after its first parent.
  bool link();
  // Hands the features, in the order of their first lines, to `each_feature`, on the sequences
  // of `genome`; `genome_given` is false when there was neither a FASTA file nor a ##FASTA
  // section.
  bool finish(std::vector<SequenceRecord>& genome, bool genome_given,
              const FeatureSink& each_feature);

 private:
  bool fail(std::size_t line, std::string message) {
    error_ = make_error(file_, line, std::move(message));
    return false;
  }
  bool read_attributes(std::string_view text, std::size_t line);
  bool too_many(std::size_t line) {
    return fail(line, "more names or features than one file may hold (" +
                          std::to_string(NameTable::kMaxNames) + ")");
  }
  void add_part(Group& g, const Part& part);
  void add_link(Group& g, std::uint32_t parent, std::size_t line);
  // The group whose ID is name `name`, or kNone.
  std::uint32_t group_of_id(std::uint32_t name) const {
    return name < group_by_id_.size() ? group_by_id_[name] : NameTable::kNone;
  }

  const std::string& file_;
  ReadError& error_;
  std::vector<Group> groups_;
  std::vector<PartNode> parts_;
  std::vector<Link> links_;
  NameTable names_;   // IDs, Parent values, and names taken from locus_tag or gene
  NameTable types_;   // column 3 as written
  NameTable seqids_;  // column 1 unescaped
  std::vector<std::uint32_t> group_by_id_;           // name -> the group of that ID, or kNone
  std::vector<std::uint32_t> cds_by_parent_;         // name -> the ID-less CDS under it, or kNone
  LineAttributes attributes_;                        // of the line being read
  std::string tag_, value_, piece_, seqid_scratch_;  // unescaped texts, kept for their storage
};

bool Gff3Parser::read_attributes(std::string_view text, std::size_t line) {
  LineAttributes& a = attributes_;
  a.clear();
  if (text == ".") return true;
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
    std::string_view tag, value;
    if (!unescape_view(item.substr(0, eq), tag_, tag) || !unescape_view(raw_value, value_, value))
      return fail(line, "malformed percent escape in attribute '" + std::string(item) + "'");
    if (tag == "ID") {
      a.id = value;
    } else if (tag == "Parent") {
      // Escaped commas belong to a name; the bare ones separate names.
      std::size_t from = 0;
      while (from <= raw_value.size()) {
        std::size_t comma = raw_value.find(',', from);
        if (comma == std::string_view::npos) comma = raw_value.size();
        std::string_view parent;
        if (!unescape_view(raw_value.substr(from, comma - from), piece_, parent))
          return fail(line, "malformed percent escape in attribute '" + std::string(item) + "'");
        if (!parent.empty()) {
          const std::uint32_t number = names_.intern(parent);
          if (number == NameTable::kNone) return too_many(line);
          a.parents.push_back(number);
        }
        from = comma + 1;
      }
    } else if (tag == "locus_tag") {
      a.locus_tag = value;
    } else if (tag == "gene") {
      a.gene = value;
    } else if (tag == "pseudo") {
      a.pseudo = a.pseudo || value == "true";
    } else if (tag == "partial") {
      read_partial(value, a);
    } else if (tag == "start_range") {
      a.left_partial = a.left_partial || range_runs_off(value);
    } else if (tag == "end_range") {
      a.right_partial = a.right_partial || range_runs_off(value);
    } else if (tag == "start_type") {
      a.edge_start = a.edge_start || equals_ignoring_case(value, "Edge");
    } else if (tag == "Is_circular") {
      a.circular = a.circular || value == "true";
    } else if (tag == "transl_table") {
      bool digits =
          !value.empty() && value.size() <= 3 &&
          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      int table = digits ? std::stoi(std::string(value)) : 0;
      if (table < 1)
        return fail(line, "transl_table '" + std::string(value) + "' is not a genetic code number");
      a.transl_table = static_cast<std::uint16_t>(table);
    }
  }
  return true;
}

void Gff3Parser::add_part(Group& g, const Part& part) {
  const auto index = static_cast<std::uint32_t>(parts_.size());
  parts_.push_back({part, NameTable::kNone});
  if (g.last_part == NameTable::kNone) {
    g.first_part = index;
  } else {
    parts_[g.last_part].next = index;
  }
  g.last_part = index;
}

void Gff3Parser::add_link(Group& g, std::uint32_t parent, std::size_t line) {
  // A parent named again on a later line of the feature (CDS lines of one ID each with its
  // Parent) adds nothing: the first naming comes first in the list and tells the line.
  if (g.last_link != NameTable::kNone && links_[g.last_link].parent == parent) return;
  const auto index = static_cast<std::uint32_t>(links_.size());
  links_.push_back({parent, NameTable::kNone, line});
  if (g.last_link == NameTable::kNone) {
    g.first_link = index;
  } else {
    links_[g.last_link].next = index;
  }
  g.last_link = index;
}

bool Gff3Parser::add_line(std::string_view (&col)[9], std::size_t line) {
  std::string_view seqid;
  if (!unescape_view(col[0], seqid_scratch_, seqid))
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

  if (!read_attributes(col[8], line)) return false;
  LineAttributes& a = attributes_;
  const std::string_view type = col[2];
  const std::uint32_t seqid_number = seqids_.intern(seqid);
  const std::uint32_t type_number = types_.intern(type);
  std::uint32_t id = NameTable::kNone;
  if (!a.id.empty()) id = names_.intern(a.id);
  if (seqid_number == NameTable::kNone || type_number == NameTable::kNone ||
      (!a.id.empty() && id == NameTable::kNone) || parts_.size() >= NameTable::kMaxNames ||
      links_.size() + a.parents.size() >= NameTable::kMaxNames) {
    return too_many(line);
  }
  if (group_by_id_.size() < names_.size()) {
    group_by_id_.resize(names_.size(), NameTable::kNone);
    cds_by_parent_.resize(names_.size(), NameTable::kNone);
  }

  // Lines that share an ID are one feature; so are ID-less CDS lines under the same parent.
  const bool keyed_by_parent = a.id.empty() && type == "CDS" && !a.parents.empty();
  std::uint32_t* slot = nullptr;
  if (!a.id.empty()) {
    slot = &group_by_id_[id];
  } else if (keyed_by_parent) {
    slot = &cds_by_parent_[a.parents.front()];
  }
  if (slot == nullptr || *slot == NameTable::kNone) {
    if (groups_.size() >= NameTable::kMaxNames) return too_many(line);
    Group fresh;
    fresh.seqid = seqid_number;
    fresh.type = type_number;
    fresh.first_line = line;
    const std::string& name = !a.id.empty() ? a.id : !a.locus_tag.empty() ? a.locus_tag : a.gene;
    if (!name.empty()) {
      fresh.name = names_.intern(name);
      if (fresh.name == NameTable::kNone) return too_many(line);
    }
    fresh.pseudo = a.pseudo;
    fresh.partial = a.partial;
    fresh.left_partial = a.left_partial;
    fresh.right_partial = a.right_partial;
    fresh.edge_start = a.edge_start;
    fresh.circular = a.circular;
    fresh.transl_table = a.transl_table;
    // The tables may have grown by the name.
    if (group_by_id_.size() < names_.size()) {
      group_by_id_.resize(names_.size(), NameTable::kNone);
      cds_by_parent_.resize(names_.size(), NameTable::kNone);
    }
    const auto index = static_cast<std::uint32_t>(groups_.size());
    if (!a.id.empty()) {
      group_by_id_[id] = index;
    } else if (keyed_by_parent) {
      cds_by_parent_[a.parents.front()] = index;
    }
    groups_.push_back(fresh);
    Group& g = groups_.back();
    add_part(g, part);
    for (std::uint32_t p : a.parents) add_link(g, p, line);
    return true;
  }
  Group& g = groups_[*slot];
  if (g.seqid != seqid_number || g.type != type_number) {
    // The feature by the ID of the line, or by the name of its first line.
    const std::string label = !a.id.empty()                ? a.id
                              : g.name == NameTable::kNone ? std::string()
                                                           : std::string(names_[g.name]);
    const std::string where =
        "a line of feature '" + label + "' (line " + std::to_string(g.first_line) + ") ";
    if (g.seqid != seqid_number)
      return fail(line, where + "on another sequence, '" + std::string(seqid) + "'");
    return fail(line, where + "of another type, '" + std::string(type) + "'");
  }
  add_part(g, part);
  g.pseudo = g.pseudo || a.pseudo;
  g.partial = g.partial || a.partial;
  g.left_partial = g.left_partial || a.left_partial;
  g.right_partial = g.right_partial || a.right_partial;
  g.edge_start = g.edge_start || a.edge_start;
  g.circular = g.circular || a.circular;
  if (a.transl_table != 0) g.transl_table = a.transl_table;
  for (std::uint32_t p : a.parents) add_link(g, p, line);
  return true;
}

bool Gff3Parser::link() {
  // Every Parent must name an ID somewhere in the file.
  for (const Group& g : groups_) {
    for (std::uint32_t k = g.first_link; k != NameTable::kNone; k = links_[k].next) {
      if (group_of_id(links_[k].parent) == NameTable::kNone)
        return fail(links_[k].line, "Parent '" + std::string(names_[links_[k].parent]) +
                                        "' is not the ID of any feature");
    }
  }
  // Under a pseudogene: a walk up the links, iterative so that a long chain cannot exhaust the
  // stack; a cycle of links ends at a feature already on the way.
  enum : std::uint8_t { kUnknown, kVisiting, kNo, kYes };
  const std::uint32_t pseudogene = types_.find("pseudogene");
  std::vector<std::uint8_t> state(groups_.size(), kUnknown);
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (groups_[i].type == pseudogene) state[i] = kYes;
  }
  // (group, next link to look at)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
  for (std::uint32_t root = 0; root < groups_.size(); ++root) {
    if (state[root] != kUnknown) continue;
    stack.emplace_back(root, groups_[root].first_link);
    state[root] = kVisiting;
    while (!stack.empty()) {
      auto& [g, k] = stack.back();
      if (k != NameTable::kNone) {
        const std::uint32_t p = group_of_id(links_[k].parent);
        k = links_[k].next;
        if (state[p] == kUnknown) {
          state[p] = kVisiting;
          stack.emplace_back(p, groups_[p].first_link);
        } else if (state[p] == kYes) {
          state[g] = kYes;
        }
        continue;
      }
      const std::uint32_t done = g;
      if (state[done] != kYes) state[done] = kNo;
      stack.pop_back();
      if (!stack.empty() && state[done] == kYes) state[stack.back().first] = kYes;
    }
  }
  for (std::size_t i = 0; i < groups_.size(); ++i) {
    if (state[i] == kYes) groups_[i].pseudo = true;
  }
  // A CDS line with only a Parent (as converters write them) is named after that parent, which
  // always has an ID.
  for (Group& g : groups_) {
    if (g.name == NameTable::kNone && g.first_link != NameTable::kNone) {
      g.name = groups_[group_of_id(links_[g.first_link].parent)].name;
    }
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

bool Gff3Parser::finish(std::vector<SequenceRecord>& genome, bool genome_given,
                        const FeatureSink& each_feature) {
  constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
  std::vector<std::size_t> sequence_of(seqids_.size(), kAbsent);  // seqid number -> genome index
  {
    std::unordered_map<std::string_view, std::size_t> sequence_index;
    for (std::size_t i = 0; i < genome.size(); ++i) sequence_index.emplace(genome[i].name, i);
    for (std::uint32_t i = 0; i < seqids_.size(); ++i) {
      auto seq = sequence_index.find(seqids_[i]);
      if (seq != sequence_index.end()) sequence_of[i] = seq->second;
    }
  }
  // Is_circular on any line of a sequence marks it, wherever that line stands in the file.
  for (const Group& g : groups_) {
    if (g.circular && sequence_of[g.seqid] != kAbsent) genome[sequence_of[g.seqid]].circular = true;
  }
  std::vector<Part> parts;
  for (const Group& g : groups_) {
    const std::string_view seqid = seqids_[g.seqid];
    if (sequence_of[g.seqid] == kAbsent) {
      return fail(g.first_line, genome_given
                                    ? missing_sequence_message(seqid, genome)
                                    : "the genome has no sequence \"" + std::string(seqid) +
                                          "\": there is no ##FASTA section and no FASTA file");
    }
    const SequenceRecord& sequence = genome[sequence_of[g.seqid]];
    const auto length = static_cast<std::int64_t>(sequence.sequence.size());
    Feature f;
    f.type = feature_type(types_[g.type]);
    f.seqid = seqid;
    if (g.name != NameTable::kNone) f.name = names_[g.name];
    f.line = g.first_line;
    f.pseudo = g.pseudo || f.type == FeatureType::kPseudogene;
    f.transl_table = g.transl_table;
    parts.clear();
    for (std::uint32_t k = g.first_part; k != NameTable::kNone; k = parts_[k].next) {
      parts.push_back(parts_[k].part);
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
      return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
    });
    // From here the parts stand in their order along the direct strand.
    if (sequence.circular) place_across_origin(parts, length);
    f.reverse = parts.front().reverse;
    f.parts.reserve(parts.size());
    for (const Part& p : parts) {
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
      std::reverse(parts.begin(), parts.end());
      std::swap(left, right);
    }
    f.partial_start = left;
    f.partial_end = right;
    if (parts.front().phase >= 0) f.codon_start = parts.front().phase + 1;
    if (!each_feature(f, error_)) return false;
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

// Reads the GFF3 lines that `next_line` gives one by one (false after the last) into features
// for `each_feature`; `genome` holds the sequences already when `genome_given`, else they come
// from a ##FASTA section after the features, or, for a file without one, from `late_genome`
// when that is given (it fills `genome`).
template <class NextLine>
bool parse_gff3(NextLine&& next_line, const std::string& gff_name, bool genome_given,
                std::vector<SequenceRecord>& genome, const FeatureSink& each_feature,
                ReadError& error, const std::function<bool()>& late_genome = nullptr,
                const NoticeSink& notice = {}) {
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
        seqio::FastaGenomeParser sequences(gff_name, genome, notice);
        while (next_line(line)) {
          if (!sequences.add_line(line, ++line_number, error)) return false;
        }
        sequences.finish();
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
  return parser.link() && parser.finish(genome, genome_given || fasta_section, each_feature);
}

// A sink that keeps every feature in `out`.
FeatureSink keep_in(Annotation& out) {
  return [&out](Feature& f, ReadError&) {
    out.features.push_back(std::move(f));
    return true;
  };
}

}  // namespace

bool read_gff3_text(std::string_view gff_text, const std::string& gff_name,
                    const std::string_view* fasta_text, const std::string& fasta_name,
                    Annotation& out, ReadError& error) {
  out = Annotation();
  if (fasta_text != nullptr &&
      !seqio::read_fasta_text(*fasta_text, fasta_name, 1, out.sequences, error))
    return false;
  Lines lines(gff_text);
  return parse_gff3([&lines](std::string_view& line) { return lines.next(line); }, gff_name,
                    fasta_text != nullptr, out.sequences, keep_in(out), error);
}

bool read_gff3(LineReader& gff, const std::string& gff_name, LineReader* fasta,
               const std::string& fasta_name, std::vector<SequenceRecord>& genome,
               const FeatureSink& each_feature, ReadError& error, const NoticeSink& notice) {
  genome.clear();
  if (fasta != nullptr && !seqio::read_fasta(*fasta, fasta_name, genome, error, notice)) {
    return false;
  }
  auto next_line = [&gff](std::string_view& line) { return gff.next(line); };
  const bool parsed = parse_gff3(next_line, gff_name, fasta != nullptr, genome, each_feature, error,
                                 nullptr, notice);
  // A file that could not be read to its end is told as such, whatever its cut lines made of
  // the annotation.
  if (gff.read_failed()) {
    error = make_error(gff_name, 0, gff.error_text());
    error.kind = ReadError::Kind::kRead;
    return false;
  }
  return parsed;
}

bool read_gff3_on_genome(LineReader& gff, const std::string& gff_name,
                         std::vector<SequenceRecord>& genome, const FeatureSink& each_feature,
                         ReadError& error) {
  auto next_line = [&gff](std::string_view& line) { return gff.next(line); };
  const bool parsed = parse_gff3(next_line, gff_name, true, genome, each_feature, error);
  if (gff.read_failed()) {
    error = make_error(gff_name, 0, gff.error_text());
    error.kind = ReadError::Kind::kRead;
    return false;
  }
  return parsed;
}

bool read_gff3(LineReader& gff, const std::string& gff_name, LineReader* fasta,
               const std::string& fasta_name, Annotation& out, ReadError& error) {
  out = Annotation();
  return read_gff3(gff, gff_name, fasta, fasta_name, out.sequences, keep_in(out), error);
}

bool read_gff3_own_genome_first(LineReader& gff, const std::string& gff_name,
                                const GenomeSource& genome, Annotation& out, ReadError& error) {
  out = Annotation();
  auto next_line = [&gff](std::string_view& line) { return gff.next(line); };
  const bool parsed = parse_gff3(next_line, gff_name, false, out.sequences, keep_in(out), error,
                                 [&] { return genome(out.sequences, error); });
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

}  // namespace annotation
