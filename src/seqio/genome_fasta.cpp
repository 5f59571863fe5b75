// A strict FASTA reader for genomes: every byte of a sequence line is a letter or a blank.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "seqio.h"

namespace seqio {
namespace {

enum ByteClass : std::uint8_t { kOtherByte, kLetter, kBlank };
constexpr std::array<ByteClass, 256> kByteClass = [] {
  std::array<ByteClass, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
  t[' '] = kBlank;
  t['\t'] = kBlank;
  return t;
}();
static_assert(kByteClass['n'] == kLetter && kByteClass['\t'] == kBlank && kByteClass['7'] == 0);

// What a byte of a sequence line becomes: a letter its upper case, a blank kDropped, any other
// byte kRefused. One lookup a byte in the loop that reads a genome.
constexpr unsigned char kRefused = 0;
constexpr unsigned char kDropped = 1;
constexpr std::array<unsigned char, 256> kSequenceByte = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kByteClass[c] == kLetter  ? static_cast<unsigned char>(c & ~0x20)
           : kByteClass[c] == kBlank ? kDropped
                                     : kRefused;
  }
  return t;
}();
static_assert(kSequenceByte['a'] == 'A' && kSequenceByte['Z'] == 'Z' && kSequenceByte[' '] == 1 &&
              kSequenceByte['-'] == 0);

// A byte as a message shows it: 'x' when printable, else its code (0x0D).
std::string show_byte(unsigned char c) {
  if (c > ' ' && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", c);
  return code;
}

}  // namespace

FastaGenomeParser::FastaGenomeParser(std::string file, std::vector<SequenceRecord>& out,
                                     NoticeSink notice)
    : file_(std::move(file)), out_(out), notice_(std::move(notice)) {
  for (const SequenceRecord& r : out_) header_line_.emplace(r.name, 0);
}

bool FastaGenomeParser::add_line(std::string_view line, std::size_t line_number, ReadError& error) {
  if (!line.empty() && line[0] == '>') {
    // A CR inside the line means lines ended by CR alone: the whole file would pass for one
    // header. Other control bytes may stand in headers (NCBI joins titles with 0x01).
    if (line.find('\r') != std::string_view::npos) {
      error = {file_, line_number, "a carriage return inside a FASTA header line"};
      return false;
    }
    std::size_t b = line.find_first_not_of(" \t", 1);
    if (b == std::string_view::npos) {
      error = {file_, line_number, "a FASTA header without a sequence name"};
      return false;
    }
    std::size_t e = line.find_first_of(" \t", b);
    std::string name(line.substr(b, e == std::string_view::npos ? e : e - b));
    auto [it, fresh] = header_line_.emplace(name, line_number);
    if (!fresh) {
      error = {file_, line_number,
               "sequence \"" + name + "\" appears twice" +
                   (it->second > 0 ? " (first at line " + std::to_string(it->second) + ")" : "")};
      return false;
    }
    complete_record();
    current_ = std::move(name);
    current_line_ = line_number;
    return true;
  }
  if (current_) {
    // Written in place, then cut back to the letters kept.
    const std::size_t old_size = pending_.size();
    pending_.resize(old_size + line.size());
    char* out = pending_.data() + old_size;
    for (char c : line) {
      const unsigned char kept = kSequenceByte[static_cast<unsigned char>(c)];
      if (kept > kDropped) {
        *out++ = static_cast<char>(kept);
      } else if (kept == kRefused) {
        pending_.resize(old_size);
        error = {file_, line_number,
                 "unexpected character " + show_byte(static_cast<unsigned char>(c)) +
                     " in a sequence line"};
        return false;
      }
    }
    pending_.resize(static_cast<std::size_t>(out - pending_.data()));
    return true;
  }
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    switch (kByteClass[byte]) {
      case kBlank:
        break;
      case kLetter:
        error = {file_, line_number, "sequence letters before the first FASTA header"};
        return false;
      default:
        error = {file_, line_number,
                 "unexpected character " + show_byte(byte) + " in a sequence line"};
        return false;
    }
  }
  return true;
}

void FastaGenomeParser::complete_record() {
  if (!current_) return;
  if (pending_.empty()) {
    if (notice_) {
      notice_({file_, current_line_, "record \"" + *current_ + "\" holds no sequence; left out"});
    }
  } else {
    out_.push_back(SequenceRecord{std::move(*current_), pending_, false});  // exactly its length
  }
  pending_.clear();
  current_.reset();
}

void FastaGenomeParser::finish() { complete_record(); }

bool read_fasta(LineReader& lines, const std::string& name, std::vector<SequenceRecord>& out,
                ReadError& error, const NoticeSink& notice) {
  FastaGenomeParser parser(name, out, notice);
  std::string_view line;
  while (lines.next(line)) {
    if (!parser.add_line(line, lines.line_number(), error)) return false;
  }
  if (lines.read_failed()) {
    error = {name, 0, lines.error_text(), ReadError::Kind::kRead};
    return false;
  }
  parser.finish();
  return true;
}

bool read_fasta(const std::string& path, std::vector<SequenceRecord>& out, ReadError& error,
                const NoticeSink& notice) {
  LineReader lines;
  errno = 0;
  if (!lines.open(path)) {
    error = {path, 0, std::strerror(errno), ReadError::Kind::kOpen};
    return false;
  }
  return read_fasta(lines, path, out, error, notice);
}

bool read_fasta_text(std::string_view text, const std::string& file, std::size_t first_line,
                     std::vector<SequenceRecord>& out, ReadError& error, const NoticeSink& notice) {
  FastaGenomeParser parser(file, out, notice);
  std::size_t line_number = first_line;
  for (std::size_t pos = 0; pos < text.size(); ++line_number) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!parser.add_line(line, line_number, error)) return false;
    pos = end + 1;
  }
  parser.finish();
  return true;
}

}  // namespace seqio
