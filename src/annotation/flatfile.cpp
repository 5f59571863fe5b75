// GenBank and EMBL records, line by line. EMBL lines are read as GenBank lines once their
// two-letter code is known: feature keys and qualifiers stand in the same columns in both formats.
#include "flatfile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "location.h"

namespace annotation {
namespace {

// Sequence bytes: letters are kept (upper case), digits and blanks are layout, anything else is
// an error.
enum ByteClass : std::uint8_t { kOtherByte, kLetter, kLayout };
// Built at compile time, so add_sequence_line() needs one lookup a byte. Entries not set here stay
// 0, which is kOtherByte.
constexpr std::array<ByteClass, 256> kByteClass = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  for (int c = '0'; c <= '9'; ++c) t[c] = kLayout;
  t[' '] = kLayout;
  t['\t'] = kLayout;
  return t;
}();
static_assert(kByteClass['g'] == kLetter && kByteClass['7'] == kLayout && kByteClass['-'] == 0);

// Room reserved for a sequence up front is taken from the declared length, but never more than
// this: the declaration comes from the file and may be wrong.
constexpr std::int64_t kMaxReserve = 1 << 24;

// Runs of blanks and tabs count as one separator, so the result holds no empty words and is empty
// for a blank line.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool is_blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// A count of bases as written in a header line; -1 when it is not a plain number.
std::int64_t parse_count(const std::string& s) {
  // Fifteen digits stay far below the limit of std::int64_t, so the loop cannot overflow.
  if (s.empty() || s.size() > 15) return -1;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// A feature while its lines are gathered.
struct PendingFeature {
  std::string key;
  std::string location;
  std::size_t line = 0;
  struct Qualifier {
    std::string name;
    std::string value;  // raw, with its quotes
    bool has_value = false;
    std::size_t line = 0;
    // A doubled quote inside a value adds two and leaves the parity alone, so an odd count means
    // that the closing quote is still to come.
    int quotes = 0;  // '"' seen so far; odd while a quoted value is open
  };
  std::vector<Qualifier> qualifiers;
};

// Strips one pair of outer quotes, then turns each doubled quote inside into one: "a ""b"" c" in
// quotes gives a "b" c.
std::string unquote(const std::string& raw) {
  std::string v = trim(raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  std::string out;
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    out.push_back(v[i]);
    // Skips the second quote of a pair, the first having just been copied.
    if (v[i] == '"' && i + 1 < v.size() && v[i + 1] == '"') ++i;
  }
  return out;
}

}  // namespace

bool FlatFileReader::open(const std::string& path, Format format, ReadError& error) {
  path_ = path;
  embl_ = format == Format::kEmbl;
  // Cleared so that the message below does not report an error left over from an earlier call.
  errno = 0;
  if (!lines_.open(path)) {
    error = {path, 0, std::strerror(errno), ReadError::Kind::kOpen};
    return false;
  }
  return true;
}

// Takes over a reader that is already open, so unlike the overload above it has nothing that can
// fail.
void FlatFileReader::open(LineReader lines, const std::string& name, Format format) {
  path_ = name;
  embl_ = format == Format::kEmbl;
  lines_ = std::move(lines);
}

bool FlatFileReader::fail(ReadError& error, const std::string& message, std::size_t line) {
  error = {path_, line, message};
  return false;
}

// Appends to the sequence, so one call per line builds it up. From "        1 gatcct" it adds
// GATCCT: the position number and the blanks are layout.
bool FlatFileReader::add_sequence_line(const std::string& line, std::size_t from,
                                       FlatRecord& record, ReadError& error) {
  std::string& seq = record.sequence.sequence;
  for (std::size_t i = from; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    switch (kByteClass[c]) {
      case kLetter:
        // ASCII lower and upper case differ in bit 0x20 alone: 'g' is 0x67 and 'G' is 0x47. This
        // holds for letters only, which the class has ensured.
        seq.push_back(static_cast<char>(c & ~0x20));
        break;
      case kLayout:
        break;
      default:
        return fail(
            error,
            std::string("unexpected character '") + static_cast<char>(c) + "' in the sequence",
            lines_.line_number());
    }
  }
  return true;
}

// Reads one record, from its LOCUS or ID line to "//". Lines are gathered into a pending feature
// until the next feature key, the end of the table or the end of the record shows that it is
// complete. Names, lengths and span ends are settled in finish_record(), when the whole record is
// known. Returns kEnd when the input ends between records.
FlatFileReader::Status FlatFileReader::next(FlatRecord& record, ReadError& error) {
  record = FlatRecord{};
  enum class Section { kHead, kFeatures, kSequence };
  Section section = Section::kHead;
  bool started = false;
  bool saw_sequence = false;
  std::string locus_name;
  std::string version;
  std::int64_t declared = -1;
  // The line number lives in the reader, not in this call, so that a caller can still ask for it
  // through record_line() after the record is returned.
  std::size_t& record_line = record_line_;
  PendingFeature pending;
  bool have_pending = false;

  // Turns the gathered lines of a feature into a Feature, or drops it when it is of no interest.
  auto finish_feature = [&]() -> bool {
    // Called at each point where a feature may end, so having none pending is normal. Clearing the
    // flag makes a second call harmless.
    if (!have_pending) return true;
    have_pending = false;
    Feature f;
    f.type = feature_type(pending.key);
    f.line = pending.line;
    std::string why;
    // The location is parsed here and not at the key line, because it may run over several lines.
    if (!parse_location(pending.location, f, why)) return fail(error, why, pending.line);
    std::string id, locus_tag, gene;
    for (const auto& q : pending.qualifiers) {
      // An odd count means that the table moved on while a value was still open; the line reported
      // is the one where the qualifier began.
      if (q.quotes % 2 != 0) {
        return fail(error, "/" + q.name + ": quoted value without its closing '\"'", q.line);
      }
      std::string value = unquote(q.value);
      if (q.name == "pseudo" || q.name == "pseudogene") {
        f.pseudo = true;
      } else if (q.name == "codon_start") {
        if (value != "1" && value != "2" && value != "3") {
          return fail(error, "/codon_start must be 1, 2 or 3, not \"" + value + "\"", q.line);
        }
        // The check above leaves a single digit from 1 to 3, so the subtraction gives the number.
        f.codon_start = value[0] - '0';
      } else if (q.name == "transl_table") {
        std::int64_t table = parse_count(value);
        // parse_count() returns -1 for text that is no number, which this range refuses too. The
        // upper bound keeps the cast to int within range.
        if (table < 1 || table > 999) {
          return fail(error, "/transl_table must be a genetic code number, not \"" + value + "\"",
                      q.line);
        }
        f.transl_table = static_cast<int>(table);
      } else if (q.name == "locus_tag") {
        locus_tag = value;
      } else if (q.name == "gene") {
        gene = value;
      }
    }
    // Dropped only after the location and qualifiers were checked, so a malformed feature of an
    // unwanted kind still stops the reading.
    if (f.type == FeatureType::kOther) return true;
    f.name = !id.empty() ? id : !locus_tag.empty() ? locus_tag : gene;
    record.features.push_back(std::move(f));
    return true;
  };

  // Tells three kinds of line apart by column: a key at index 5, a qualifier or continuation from
  // index 21, and anything else, which is an error. Both formats come here, EMBL lines with their
  // code blanked out.
  auto feature_line = [&](const std::string& line) -> bool {
    if (is_blank(line)) return true;
    std::size_t lead = line.find_first_not_of(' ');
    if (lead == 5) {
      // A new key is the sign that the previous feature is complete.
      if (!finish_feature()) return false;
      std::size_t key_end = line.find(' ', 5);
      if (key_end == std::string::npos || is_blank(line.substr(key_end))) {
        return fail(error, "feature without a location", lines_.line_number());
      }
      pending = PendingFeature{};
      pending.key = line.substr(5, key_end - 5);
      pending.location = trim(line.substr(key_end));
      pending.line = lines_.line_number();
      have_pending = true;
      return true;
    }
    if (lead < 21) return fail(error, "malformed feature line", lines_.line_number());
    if (!have_pending) {
      return fail(error, "qualifier line before the first feature", lines_.line_number());
    }
    // The line is not blank and its first character stands at 21 or later, so text is never empty
    // and text[0] below is valid.
    std::string text = trim(line.substr(21));
    auto count_quotes = [](const std::string& s) {
      int n = 0;
      for (char c : s) n += c == '"';
      return n;
    };
    // Inside an open quote a line that starts with '/' is part of the value, not a new qualifier,
    // as with a note that wraps just before "/or".
    bool open_quote = !pending.qualifiers.empty() && pending.qualifiers.back().quotes % 2 != 0;
    if (!open_quote && text[0] == '/') {
      PendingFeature::Qualifier q;
      std::size_t eq = text.find('=');
      // For "/gene=abc" eq is 5, so four characters from index 1 give "gene". A qualifier without
      // '=' takes the rest of the text as its name.
      q.name = trim(text.substr(1, eq == std::string::npos ? std::string::npos : eq - 1));
      if (eq != std::string::npos) {
        q.has_value = true;
        q.value = text.substr(eq + 1);
      }
      q.quotes = count_quotes(q.value);
      q.line = lines_.line_number();
      pending.qualifiers.push_back(std::move(q));
    } else if (pending.qualifiers.empty()) {
      // Before the first qualifier, a further line continues the location; it is joined without a
      // blank.
      pending.location += text;
    } else {
      auto& q = pending.qualifiers.back();
      // The line break inside a value stands for a blank, so the parts are joined with one.
      q.value += ' ';
      q.value += text;
      q.quotes += count_quotes(text);
    }
    return true;
  };

  auto finish_record = [&]() -> Status {
    if (!saw_sequence) {
      fail(error,
           "record " + locus_name + " has no sequence (" + (embl_ ? "SQ" : "ORIGIN") + " missing)",
           lines_.line_number());
      return Status::kError;
    }
    auto length = static_cast<std::int64_t>(record.sequence.sequence.size());
    // declared is -1 when the header gave no usable length, and the comparison is then left out. A
    // difference points to a damaged or cut sequence.
    if (declared >= 0 && declared != length) {
      fail(error,
           "record " + locus_name + " declares " + std::to_string(declared) + " bases in line " +
               std::to_string(record_line) + " but its sequence has " + std::to_string(length),
           lines_.line_number());
      return Status::kError;
    }
    // The versioned name wins over the plain one, since VERSION or SV may come after the name.
    // Features receive it here for the same reason.
    record.sequence.name = version.empty() ? locus_name : version;
    for (Feature& f : record.features) {
      f.seqid = record.sequence.name;
      for (const Span& s : f.parts) {
        // Locations are parsed before the sequence is read in the usual order of a record, so the
        // upper bound can be tested only now. Such a feature is marked, not refused.
        if (s.end > length) f.bad_location = true;
      }
    }
    return Status::kRecord;
  };

  std::string& line = line_;
  while (lines_.next(line)) {
    if (!started) {
      // Blank lines between records, or after the last one, are allowed.
      if (is_blank(line)) continue;
      const char* first = embl_ ? "ID   " : "LOCUS";
      if (line.rfind(first, 0) != 0) {
        fail(error, std::string("a record must begin with \"") + (embl_ ? "ID" : "LOCUS") + "\"",
             lines_.line_number());
        return Status::kError;
      }
      started = true;
      record_line = lines_.line_number();
      std::vector<std::string> w;
      if (embl_) {
        // ID   K02675; SV 1; linear; genomic DNA; STD; UNC; 569 BP.
        std::vector<std::string> fields;
        std::string rest = line.substr(5);
        std::size_t at = 0;
        // The last field ends at rest.size(), which moves at past the end and stops the loop. Even
        // an empty rest yields one field, so fields[0] exists.
        while (at <= rest.size()) {
          std::size_t semi = rest.find(';', at);
          if (semi == std::string::npos) semi = rest.size();
          fields.push_back(trim(rest.substr(at, semi - at)));
          at = semi + 1;
        }
        w = words(fields[0]);
        if (w.empty()) {
          fail(error, "ID line without a name", lines_.line_number());
          return Status::kError;
        }
        locus_name = w[0];
        for (const std::string& field : fields) {
          std::vector<std::string> fw = words(field);
          // For the line shown above, locus_name is K02675, version becomes K02675.1 and declared
          // becomes 569.
          if (fw.size() == 2 && fw[0] == "SV") version = locus_name + "." + fw[1];
          if (field == "circular") record.sequence.circular = true;
          if (fw.size() == 2 && (fw[1] == "BP." || fw[1] == "BP")) declared = parse_count(fw[0]);
        }
      } else {
        w = words(line);
        if (w.size() < 2) {
          fail(error, "LOCUS line without a name", lines_.line_number());
          return Status::kError;
        }
        locus_name = w[1];
        // Starts after the name, so a record that is itself called "aa" or "circular" is not
        // misread.
        for (std::size_t i = 2; i < w.size(); ++i) {
          if (w[i] == "circular") record.sequence.circular = true;
          if (w[i] == "aa") {
            fail(error, "record " + locus_name + " is a protein record", lines_.line_number());
            return Status::kError;
          }
          // In "LOCUS X 569 bp" the unit has index 3 and the count index 2. The bound i > 2 keeps
          // the name at index 1 from being taken as a length.
          if (w[i] == "bp" && i > 2) declared = parse_count(w[i - 1]);
        }
        // A name run together with the length ("NAME12345 bp") leaves no plain count.
      }
      continue;
    }
    // Tested before the section switch, because in the sequence section the slashes would be
    // refused as unexpected characters.
    if (line.rfind("//", 0) == 0) {
      if (!finish_feature()) return Status::kError;
      return finish_record();
    }
    if (embl_) {
      // Sequence lines carry no code; every other line starts with one.
      if (section == Section::kSequence && line.rfind("     ", 0) == 0) {
        if (!add_sequence_line(line, 0, record, error)) return Status::kError;
        continue;
      }
      // Accepts a bare two-letter code such as "XX", or a code followed by three blanks.
      if (line.size() < 2 || (line.size() > 2 && line.compare(2, 3, "   ") != 0)) {
        if (is_blank(line)) continue;
        fail(error, "malformed EMBL line", lines_.line_number());
        return Status::kError;
      }
      std::string code = line.substr(0, 2);
      if (code == "FT") {
        section = Section::kFeatures;
        // Two blanks replace the code, so the columns stay put: the key of "FT   CDS" remains at
        // index 5, where feature_line() expects it.
        std::string as_genbank = "  " + line.substr(2);
        if (!feature_line(as_genbank)) return Status::kError;
      } else if (code == "SQ") {
        // The sequence header also closes the feature table, so the last feature is completed
        // here.
        if (!finish_feature()) return Status::kError;
        if (saw_sequence) {
          fail(error, "second SQ line in one record", lines_.line_number());
          return Status::kError;
        }
        section = Section::kSequence;
        saw_sequence = true;
        // A record that declares 569 bases reserves 569 bytes; one beyond the cap of 16,777,216
        // grows as its lines arrive.
        if (declared > 0) record.sequence.sequence.reserve(std::min(declared, kMaxReserve));
      }
      continue;
    }
    switch (section) {
      case Section::kSequence:
        if (!add_sequence_line(line, 0, record, error)) return Status::kError;
        continue;
      case Section::kFeatures:
        if (!line.empty() && line[0] == ' ') {
          if (!feature_line(line)) return Status::kError;
          continue;
        }
        // A line that does not start with a blank ends the table. The switch is left with break,
        // not continue, because the same line may be the ORIGIN that the tests below look for.
        if (!finish_feature()) return Status::kError;
        section = Section::kHead;
        break;
      case Section::kHead:
        break;
    }
    if (line.rfind("VERSION", 0) == 0) {
      std::vector<std::string> w = words(line);
      if (w.size() >= 2) version = w[1];
    } else if (line.rfind("FEATURES", 0) == 0) {
      section = Section::kFeatures;
    } else if (line.rfind("ORIGIN", 0) == 0) {
      if (saw_sequence) {
        fail(error, "second ORIGIN line in one record", lines_.line_number());
        return Status::kError;
      }
      section = Section::kSequence;
      saw_sequence = true;
      if (declared > 0) record.sequence.sequence.reserve(std::min(declared, kMaxReserve));
    }
  }
  // Tested before the check for an unfinished record, since a read error in mid-record would
  // otherwise be reported as a file that ends too early.
  if (lines_.read_failed()) {
    // No line is at fault when the file itself could not be read.
    fail(error, lines_.error_text(), 0);
    // Set after fail(), which assigns the whole error and would overwrite the kind.
    error.kind = ReadError::Kind::kRead;
    return Status::kError;
  }
  if (started) {
    fail(error, "the file ends inside record " + locus_name + " (no \"//\" line)",
         lines_.line_number());
    return Status::kError;
  }
  return Status::kEnd;
}

namespace {

// Every record of an opened reader into `out`.
bool read_records(FlatFileReader& reader, const std::string& name, Annotation& out,
                  ReadError& error) {
  FlatRecord record;
  for (;;) {
    switch (reader.next(record, error)) {
      case FlatFileReader::Status::kError:
        return false;
      case FlatFileReader::Status::kEnd:
        return true;
      case FlatFileReader::Status::kRecord:
        // Features find their sequence by name, so a name may stand for one record only.
        for (const SequenceRecord& earlier : out.sequences) {
          if (earlier.name == record.sequence.name) {
            // The reader already stands past the record's "//" line, so the line reported is that
            // of its header.
            error = {name, reader.record_line(),
                     "record name " + earlier.name + " is used by an earlier record"};
            return false;
          }
        }
        // Moving out of record is fine, as next() resets it before use.
        out.sequences.push_back(std::move(record.sequence));
        for (Feature& f : record.features) out.features.push_back(std::move(f));
        break;
    }
  }
}

}  // namespace

// Adds to out record by record; after a failure, the records before the faulty one remain in it.
bool read_flat_file(LineReader lines, const std::string& name, Format format, Annotation& out,
                    ReadError& error) {
  FlatFileReader reader;
  reader.open(std::move(lines), name, format);
  return read_records(reader, name, out, error);
}

bool read_flat_file(const std::string& path, Format format, Annotation& out, ReadError& error) {
  FlatFileReader reader;
  if (!reader.open(path, format, error)) return false;
  return read_records(reader, path, out, error);
}

}  // namespace annotation
