// The one builder of matrix-file bytes for tests, fuzz seeds and benchmarks: both encodings,
// byte by byte, so that files the trainer writes and files it never writes (big-endian,
// reordered, damaged) can be made at will.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

enum class Encoding { kXdr, kIff };
const char* encoding_name(Encoding encoding);

// Items of the two encodings.
std::string be32(std::uint32_t value);
std::string be_float(float value);
std::string xdr_int(std::int32_t value);
std::string xdr_string(const std::string& text);  // length, bytes, zero padding
std::string xdr_opaque(const std::string& bytes);
std::string xdr_floats(const std::vector<float>& values);  // count, then the floats

// One chunk: a four-byte tag and its payload, already in the chunk's encoding.
struct Chunk {
  std::string tag;
  std::string payload;
  std::optional<std::uint32_t> length = std::nullopt;  // the length field, when not the payload's
};

Chunk text_chunk(Encoding e, const std::string& tag, const std::string& text);
Chunk order_chunk(Encoding e, std::int32_t order);
Chunk table_chunk(Encoding e, const std::string& tag, const std::vector<float>& values);
Chunk codon_chunk(Encoding e, const std::string& bytes);
Chunk group_chunk(Encoding e, const std::vector<Chunk>& inner);  // "MHDR"

// Header, length and payload; the big-endian encoding adds a pad byte after an odd payload
// (an XDR chunk of odd length carries its pad byte in the payload).
std::string chunk_bytes(Encoding e, const Chunk& chunk);
std::string chunks_bytes(Encoding e, const std::vector<Chunk>& chunks);
// The whole file: the encoding's leading items, then the chunks.
std::string matrix_file(Encoding e, const std::vector<Chunk>& chunks);

// The probabilities of one model as a trainer would store them; coding tables hold frames 0,
// 1 and 2 back to back.
struct ModelValues {
  int order = 0;
  std::vector<float> dcip, ccip, dnip, cnip;  // 3 * 4^m, 3 * 4^m, 4^m, 4^m
  std::vector<float> dctm, cctm, dntm, cntm;  // 3 * 4^(m+1), 3 * 4^(m+1), 4^(m+1), 4^(m+1)
};

// Random probabilities of the given order: each transition row and each initial table sums
// to about 1. A few entries are 0 or tiny, to exercise the floor.
ModelValues random_values(int order, std::uint32_t seed);

inline constexpr char kCreatorText[] = "seqtally 1.5c; Markov-chain gene-model trainer.";
inline constexpr char kDateText[] = "2026.01.31 12:34:56";

struct HeaderTexts {
  std::optional<std::string> name, author, copyright, note;
  std::string date = kDateText;
};

// Transition probabilities of 0.25 and initial ones of 4^-order: cheap to make at any order.
ModelValues uniform_values(int order);

// The model trained at order 0 on the coding record ATGAAACCCTAA and the non-coding record
// ACGTN.
ModelValues worked_example();

// The chunks in the order the trainer writes them.
std::vector<Chunk> trainer_chunks(Encoding e, const ModelValues& values,
                                  const HeaderTexts& texts = {});
// The whole file the trainer writes for `values` and `texts`.
std::string trainer_file(Encoding e, const ModelValues& values, const HeaderTexts& texts = {});

// Replaces the text of the DATE chunk of an XDR file by `date` when it has the form of a date
// of a four-digit year; leaves the bytes alone otherwise, so a comparison then shows the
// difference.
std::string mask_date(std::string file, const std::string& date = kDateText);

}  // namespace fixtures
