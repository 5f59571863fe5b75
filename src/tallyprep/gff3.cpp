// GFF3 reading: genometools parses and checks the lines (columns, directives, ID and Parent links,
// multi-line features, the ##FASTA section); this file turns its feature trees into the
// annotation model and reads a separate FASTA genome.
#include "gff3.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

extern "C" {
#include "core/cstr_table_api.h"
#include "core/error_api.h"
#include "core/file_api.h"
#include "core/init_api.h"
#include "core/queue_api.h"
#include "core/str_api.h"
#include "core/warning_api.h"
#include "extended/feature_node_api.h"
#include "extended/feature_node_iterator_api.h"
#include "extended/genome_node_api.h"
#include "extended/gff3_parser_api.h"
#include "extended/sequence_node_api.h"
}

#include "input.h"

namespace tallyprep {
namespace {

// The library keeps global tables (symbols, allocators); it is set up once per process and its
// warnings (such as a missing ##sequence-region line) are not ours to print.
void init_genometools() {
  static const bool done = [] {
    gt_lib_init();
    gt_warning_set_handler([](void*, const char*, va_list) {}, nullptr);
    return true;
  }();
  (void)done;
}

struct GtErrorDeleter {
  void operator()(GtError* e) const { gt_error_delete(e); }
};
struct GtStrDeleter {
  void operator()(GtStr* s) const { gt_str_delete(s); }
};
struct GtCstrTableDeleter {
  void operator()(GtCstrTable* t) const { gt_cstr_table_delete(t); }
};
struct GtParserDeleter {
  void operator()(GtGFF3Parser* p) const { gt_gff3_parser_delete(p); }
};
struct GtFileDeleter {  // the FILE underneath belongs to its own guard
  void operator()(GtFile* f) const { gt_file_delete_without_handle(f); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Genome nodes handed out by the parser, released together.
class NodeList {
 public:
  NodeList() = default;
  NodeList(const NodeList&) = delete;
  NodeList& operator=(const NodeList&) = delete;
  ~NodeList() {
    for (GtGenomeNode* n : nodes_) gt_genome_node_delete(n);
  }
  void take_all(GtQueue* queue) {
    while (gt_queue_size(queue) > 0)
      nodes_.push_back(static_cast<GtGenomeNode*>(gt_queue_get(queue)));
  }
  const std::vector<GtGenomeNode*>& nodes() const { return nodes_; }

 private:
  std::vector<GtGenomeNode*> nodes_;
};

struct GtQueueDeleter {  // releases the nodes still queued with the queue
  void operator()(GtQueue* q) const {
    while (gt_queue_size(q) > 0) gt_genome_node_delete(static_cast<GtGenomeNode*>(gt_queue_get(q)));
    gt_queue_delete(q);
  }
};

ReadError make_error(const std::string& file, std::size_t line, std::string message) {
  ReadError e;
  e.file = file;
  e.line = line;
  e.message = std::move(message);
  return e;
}

// The library names the offending line inside its message ("... on line 12 in file ..."); that
// number is exact where the parser's own counter has already moved on, as for a Parent that is
// checked only at the end of the file.
std::size_t line_in_message(const char* message, std::size_t fallback) {
  for (const char* p = std::strstr(message, "line "); p != nullptr;
       p = std::strstr(p + 1, "line ")) {
    const char* digits = p + 5;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) continue;
    std::size_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*digits)); ++digits) {
      if (value > (SIZE_MAX - 9) / 10) return fallback;
      value = value * 10 + static_cast<std::size_t>(*digits - '0');
    }
    return value;
  }
  return fallback;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Sequence letters as stored: upper case, with the white space between lines dropped.
void append_letters(std::string_view text, std::string& out) {
  for (char c : text) {
    if (is_space(c)) continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
}

std::string first_word(std::string_view header) {
  std::size_t start = 0;
  while (start < header.size() && is_space(header[start])) ++start;
  std::size_t end = start;
  while (end < header.size() && !is_space(header[end])) ++end;
  return std::string(header.substr(start, end - start));
}

// Adds a sequence unless its name is empty or already taken.
bool add_sequence(std::string name, std::string letters, const std::string& file, std::size_t line,
                  std::unordered_map<std::string, std::size_t>& index,
                  std::vector<SequenceRecord>& out, ReadError& error) {
  if (name.empty()) {
    error = make_error(file, line, "a FASTA header without a sequence name");
    return false;
  }
  if (!index.emplace(name, out.size()).second) {
    error = make_error(file, line, "sequence '" + name + "' appears twice");
    return false;
  }
  SequenceRecord record;
  record.name = std::move(name);
  record.sequence = std::move(letters);
  out.push_back(std::move(record));
  return true;
}

// A FASTA genome: one record per '>' line, named by the first word of its header.
bool parse_fasta(std::string_view text, const std::string& file,
                 std::unordered_map<std::string, std::size_t>& index,
                 std::vector<SequenceRecord>& out, ReadError& error) {
  std::size_t line_number = 0;
  std::size_t header_line = 0;
  bool in_record = false;
  std::string name;
  std::string letters;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line[0] == '>') {
      if (in_record &&
          !add_sequence(std::move(name), std::move(letters), file, header_line, index, out, error))
        return false;
      name = first_word(line.substr(1));
      letters.clear();
      header_line = line_number;
      in_record = true;
      continue;
    }
    if (!in_record) {
      if (std::all_of(line.begin(), line.end(), is_space)) continue;
      error = make_error(file, line_number, "sequence letters before the first FASTA header");
      return false;
    }
    append_letters(line, letters);
  }
  if (in_record &&
      !add_sequence(std::move(name), std::move(letters), file, header_line, index, out, error))
    return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line of a feature as the parser gave it.
struct Part {
  GtRange range;
  bool reverse;
  GtPhase phase;
  std::size_t line;
};

// The lines that form one feature, and what its attributes say.
struct Group {
  std::string type;
  std::string seqid;  // unescaped
  std::string name;   // unescaped ID, locus_tag or gene of the first line
  std::vector<Part> parts;
  std::size_t first_line = 0;
  bool pseudo = false;
  bool partial = false;
  bool left_partial = false;   // start_range=.,N: the lower end is not the real end
  bool right_partial = false;  // end_range=N,.
  int transl_table = 0;
};

class TreeReader {
 public:
  TreeReader(const std::string& file, Annotation& out) : file_(file), out_(out) {}

  // Takes one feature tree (a root and its descendants).
  bool add_tree(GtFeatureNode* root, ReadError& error) { return walk(root, nullptr, false, error); }

  // Turns the groups into features, in the order of their first lines.
  bool finish(const std::unordered_map<std::string, std::size_t>& sequence_index, ReadError& error);

 private:
  bool walk(GtFeatureNode* node, GtFeatureNode* parent, bool under_pseudogene, ReadError& error);
  bool read_attributes(GtFeatureNode* node, Group& group, std::size_t line, ReadError& error);

  const std::string& file_;
  Annotation& out_;
  std::vector<Group> groups_;
  std::map<std::pair<const void*, bool>, std::size_t> group_of_;  // (key node, by parent)
  std::unordered_set<const GtFeatureNode*> seen_;
  std::unordered_set<std::string> circular_;  // seqids with Is_circular=true
};

bool TreeReader::walk(GtFeatureNode* node, GtFeatureNode* parent, bool under_pseudogene,
                      ReadError& error) {
  // A feature with several parents is reached once per parent; it counts once.
  if (!seen_.insert(node).second) return true;
  bool pseudo_here = under_pseudogene;
  GtFeatureNode* as_parent = nullptr;  // what the children hang from
  if (!gt_feature_node_is_pseudo(node)) {
    std::string type = gt_feature_node_get_type(node);
    pseudo_here = pseudo_here || type == "pseudogene";
    // Lines that share an ID are one feature; so are CDS lines without ID under one parent.
    std::pair<const void*, bool> key{node, false};
    if (gt_feature_node_is_multi(node)) {
      key.first = gt_feature_node_get_multi_representative(node);
    } else if (type == "CDS" && parent != nullptr &&
               gt_feature_node_get_attribute(node, "ID") == nullptr) {
      key = {parent, true};
    }
    auto [it, added] = group_of_.emplace(key, groups_.size());
    if (added) {
      groups_.emplace_back();
      groups_.back().type = type;
    }
    Group& group = groups_[it->second];
    GtGenomeNode* gn = reinterpret_cast<GtGenomeNode*>(node);
    std::size_t line = gt_genome_node_get_line_number(gn);
    if (added || line < group.first_line) group.first_line = line;
    if (group.type != type) {
      error = make_error(file_, line,
                         "feature type '" + type + "' differs from '" + group.type +
                             "' of another line of the same feature");
      return false;
    }
    std::string seqid;
    const char* raw_seqid = gt_str_get(gt_genome_node_get_seqid(gn));
    if (!gff3_unescape(raw_seqid, seqid)) {
      error =
          make_error(file_, line,
                     std::string("malformed percent escape in sequence name '") + raw_seqid + "'");
      return false;
    }
    if (added) group.seqid = seqid;
    Part part{gt_genome_node_get_range(gn), gt_feature_node_get_strand(node) == GT_STRAND_REVERSE,
              gt_feature_node_get_phase(node), line};
    group.parts.push_back(part);
    group.pseudo = group.pseudo || pseudo_here;
    if (!read_attributes(node, group, line, error)) return false;
    // A child of a multi-line parent belongs to the parent as a whole.
    as_parent =
        gt_feature_node_is_multi(node) ? gt_feature_node_get_multi_representative(node) : node;
  }
  GtFeatureNodeIterator* children = gt_feature_node_iterator_new_direct(node);
  bool ok = true;
  for (GtFeatureNode* child = gt_feature_node_iterator_next(children); ok && child != nullptr;
       child = gt_feature_node_iterator_next(children)) {
    ok = walk(child, as_parent, pseudo_here, error);
  }
  gt_feature_node_iterator_delete(children);
  return ok;
}

struct AttributeCheck {
  const char* bad = nullptr;  // the first name or value with a malformed escape
  std::string scratch;
};

bool TreeReader::read_attributes(GtFeatureNode* node, Group& group, std::size_t line,
                                 ReadError& error) {
  AttributeCheck check;
  gt_feature_node_foreach_attribute(
      node,
      [](const char* name, const char* value, void* data) {
        auto* c = static_cast<AttributeCheck*>(data);
        if (c->bad != nullptr) return;
        if (!gff3_unescape(name, c->scratch))
          c->bad = name;
        else if (!gff3_unescape(value, c->scratch))
          c->bad = value;
      },
      &check);
  if (check.bad != nullptr) {
    error = make_error(
        file_, line, std::string("malformed percent escape in attribute text '") + check.bad + "'");
    return false;
  }
  auto value = [&](const char* key, std::string& out) {
    const char* raw = gt_feature_node_get_attribute(node, key);
    if (raw == nullptr) return false;
    return gff3_unescape(raw, out);
  };
  std::string text;
  if (group.parts.size() == 1) {
    for (const char* key : {"ID", "locus_tag", "gene"}) {
      if (value(key, text)) {
        group.name = text;
        break;
      }
    }
  }
  if (value("pseudo", text) && text == "true") group.pseudo = true;
  if (value("partial", text) && text == "true") group.partial = true;
  // start_range=.,N and end_range=N,. mark an end that lies beyond N.
  if (value("start_range", text) && text.rfind(".,", 0) == 0) group.left_partial = true;
  if (value("end_range", text) && text.size() >= 2 && text.compare(text.size() - 2, 2, ",.") == 0)
    group.right_partial = true;
  if (value("Is_circular", text) && text == "true") circular_.insert(group.seqid);
  if (value("transl_table", text)) {
    int table = 0;
    bool digits =
        !text.empty() && text.size() <= 3 &&
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits) table = std::stoi(text);
    if (table < 1) {
      error = make_error(file_, line, "transl_table '" + text + "' is not a genetic code number");
      return false;
    }
    group.transl_table = table;
  }
  return true;
}

FeatureType feature_type(const std::string& type) {
  if (type == "CDS") return FeatureType::kCds;
  if (type == "gene") return FeatureType::kGene;
  if (type == "pseudogene") return FeatureType::kPseudogene;
  if (type.size() >= 3 && type.compare(type.size() - 3, 3, "RNA") == 0) return FeatureType::kRna;
  return FeatureType::kOther;
}

bool TreeReader::finish(const std::unordered_map<std::string, std::size_t>& sequence_index,
                        ReadError& error) {
  std::stable_sort(groups_.begin(), groups_.end(),
                   [](const Group& a, const Group& b) { return a.first_line < b.first_line; });
  out_.features.reserve(groups_.size());
  for (Group& g : groups_) {
    auto seq = sequence_index.find(g.seqid);
    if (seq == sequence_index.end()) {
      error = make_error(file_, g.first_line,
                         out_.sequences.empty()
                             ? "sequence '" + g.seqid +
                                   "' is not in the genome: there is no ##FASTA section and no "
                                   "FASTA file"
                             : "sequence '" + g.seqid + "' is not in the genome");
      return false;
    }
    const std::int64_t length =
        static_cast<std::int64_t>(out_.sequences[seq->second].sequence.size());
    Feature f;
    f.type = feature_type(g.type);
    f.seqid = g.seqid;
    f.name = std::move(g.name);
    f.line = g.first_line;
    f.pseudo = g.pseudo || f.type == FeatureType::kPseudogene;
    f.transl_table = g.transl_table;
    std::sort(g.parts.begin(), g.parts.end(), [](const Part& a, const Part& b) {
      return a.range.start != b.range.start ? a.range.start < b.range.start
                                            : a.range.end < b.range.end;
    });
    f.reverse = g.parts.front().reverse;
    for (const Part& p : g.parts) {
      if (p.reverse != f.reverse) f.unusable_location = true;
      Span s{static_cast<std::int64_t>(p.range.start) - 1, static_cast<std::int64_t>(p.range.end)};
      if (s.end > length) f.bad_location = true;
      f.parts.push_back(s);
    }
    bool left = g.left_partial;
    bool right = g.right_partial;
    if (g.partial && !left && !right) left = right = true;
    // Location text in coordinates of the direct strand, ends beyond the given ones marked.
    f.location = f.seqid + ":";
    if (g.parts.size() > 1) f.location += "join(";
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
      if (i > 0) f.location += ",";
      if (i == 0 && left) f.location += "<";
      f.location += std::to_string(f.parts[i].start + 1) + "..";
      if (i + 1 == f.parts.size() && right) f.location += ">";
      f.location += std::to_string(f.parts[i].end);
    }
    if (g.parts.size() > 1) f.location += ")";
    f.location += f.reverse ? "(-)" : "(+)";
    if (f.reverse) {
      std::reverse(f.parts.begin(), f.parts.end());
      std::reverse(g.parts.begin(), g.parts.end());
      std::swap(left, right);
    }
    f.partial_start = left;
    f.partial_end = right;
    if (g.parts.front().phase != GT_PHASE_UNDEFINED)
      f.codon_start = static_cast<int>(g.parts.front().phase) + 1;
    out_.features.push_back(std::move(f));
  }
  for (SequenceRecord& s : out_.sequences)
    if (circular_.count(s.name) > 0) s.circular = true;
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

bool read_gff3_text(std::string_view gff_text, const std::string& gff_name,
                    const std::string_view* fasta_text, const std::string& fasta_name,
                    Annotation& out, ReadError& error) {
  out = Annotation();
  std::unordered_map<std::string, std::size_t> sequence_index;
  if (fasta_text != nullptr &&
      !parse_fasta(*fasta_text, fasta_name, sequence_index, out.sequences, error))
    return false;
  if (gff_text.empty()) {
    error = make_error(gff_name, 0, "the file is empty; a GFF3 file begins with ##gff-version 3");
    return false;
  }

  init_genometools();
  std::unique_ptr<std::FILE, FileCloser> stream(
      fmemopen(const_cast<char*>(gff_text.data()), gff_text.size(), "r"));
  if (stream == nullptr) {
    error = make_error(gff_name, 0, "cannot read the text: " + std::string(std::strerror(errno)));
    return false;
  }
  std::unique_ptr<GtFile, GtFileDeleter> file(gt_file_new_from_fileptr(stream.get()));
  std::unique_ptr<GtGFF3Parser, GtParserDeleter> parser(gt_gff3_parser_new(nullptr));
  std::unique_ptr<GtQueue, GtQueueDeleter> queue(gt_queue_new());
  std::unique_ptr<GtCstrTable, GtCstrTableDeleter> types(gt_cstr_table_new());
  std::unique_ptr<GtStr, GtStrDeleter> name(gt_str_new_cstr(gff_name.c_str()));
  std::unique_ptr<GtError, GtErrorDeleter> gt_error(gt_error_new());
  GtUint64 line_number = 0;
  NodeList nodes;
  for (;;) {
    int status = 0;
    if (gt_gff3_parser_parse_genome_nodes(parser.get(), &status, queue.get(), types.get(),
                                          name.get(), &line_number, file.get(),
                                          gt_error.get()) != 0) {
      const char* message =
          gt_error_is_set(gt_error.get()) ? gt_error_get(gt_error.get()) : "malformed GFF3";
      error = make_error(gff_name, line_in_message(message, line_number), message);
      return false;
    }
    nodes.take_all(queue.get());
    if (status == EOF) break;
  }

  const bool own_sequences = fasta_text == nullptr;
  TreeReader trees(gff_name, out);
  for (GtGenomeNode* gn : nodes.nodes()) {
    if (GtFeatureNode* fn = gt_feature_node_try_cast(gn)) {
      if (!trees.add_tree(fn, error)) return false;
    } else if (GtSequenceNode* sn = gt_sequence_node_try_cast(gn); sn != nullptr && own_sequences) {
      std::string letters;
      append_letters(std::string_view(gt_sequence_node_get_sequence(sn),
                                      gt_sequence_node_get_sequence_length(sn)),
                     letters);
      if (!add_sequence(first_word(gt_sequence_node_get_description(sn)), std::move(letters),
                        gff_name, gt_genome_node_get_line_number(gn), sequence_index, out.sequences,
                        error))
        return false;
    }
  }
  return trees.finish(sequence_index, error);
}

namespace {

// The whole of a plain or gzip file, lines ended by LF whatever they were ended by.
bool read_whole_file(const std::string& path, std::string& text, ReadError& error) {
  LineReader reader;
  errno = 0;
  if (!reader.open(path)) {
    error = make_error(path, 0, std::string("cannot open: ") + std::strerror(errno));
    return false;
  }
  std::string line;
  while (reader.next(line)) {
    text += line;
    text += '\n';
  }
  if (reader.read_failed()) {
    error = make_error(path, 0, "cannot read: " + reader.error_text());
    return false;
  }
  return true;
}

}  // namespace

bool read_gff3(const std::string& gff_path, const std::string* fasta_path, Annotation& out,
               ReadError& error) {
  std::string gff_text;
  if (!read_whole_file(gff_path, gff_text, error)) return false;
  if (fasta_path == nullptr) return read_gff3_text(gff_text, gff_path, nullptr, {}, out, error);
  std::string fasta_text;
  if (!read_whole_file(*fasta_path, fasta_text, error)) return false;
  std::string_view fasta_view(fasta_text);
  return read_gff3_text(gff_text, gff_path, &fasta_view, *fasta_path, out, error);
}

}  // namespace tallyprep
