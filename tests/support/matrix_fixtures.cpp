// Byte-level writers of both matrix file encodings, and the models tests share.
#include "matrix_fixtures.h"

#include <cstring>
#include <random>
#include <stdexcept>

namespace fixtures {

// Builds matrix files in memory, in an XDR and a big-endian chunk encoding, from tables of
// probabilities. Small writers turn numbers, texts and tables into bytes, chunk builders pair such
// a payload with a tag, and matrix_file joins the chunks and puts the form header in front, since
// its length depends on them. The model makers fill the tables that trainer_chunks lays out in a
// fixed order, so equal values and texts give equal bytes.
const char* encoding_name(Encoding encoding) {
  return encoding == Encoding::kXdr ? "xdr" : "big-endian";
}

std::string be32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i) & 0xff);
  return bytes;
}

// Copies the bit pattern rather than converting the number: 1.0f becomes the bytes 3f 80 00 00.
std::string be_float(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return be32(bits);
}

std::string xdr_int(std::int32_t value) { return be32(static_cast<std::uint32_t>(value)); }

std::string xdr_opaque(const std::string& bytes) {
  std::string item = be32(static_cast<std::uint32_t>(bytes.size())) + bytes;
  // The length word holds the unpadded size, and zeros fill the item up to a multiple of four.
  // Five bytes get (4 - 1) % 4 = 3 zeros; the outer remainder keeps four bytes from getting four
  // more.
  item.append((4 - bytes.size() % 4) % 4, '\0');
  return item;
}

std::string xdr_string(const std::string& text) { return xdr_opaque(text); }

namespace {

// The floats, big-endian, written straight into one string: fixtures of order 8 and 9 hold
// millions of them.
std::string be_floats(const std::vector<float>& values, std::size_t offset = 0) {
  // The first `offset` bytes stay zero, as room for a prefix the caller fills in without copying
  // the floats again.
  std::string bytes(offset + 4 * values.size(), '\0');
  char* p = bytes.data() + offset;
  for (float v : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    *p++ = static_cast<char>(bits >> 24);
    *p++ = static_cast<char>(bits >> 16);
    *p++ = static_cast<char>(bits >> 8);
    *p++ = static_cast<char>(bits);
  }
  return bytes;
}

}  // namespace

// The prefix counts floats, not bytes: two values give a count of 2 and an item of 12 bytes.
std::string xdr_floats(const std::vector<float>& values) {
  std::string item = be_floats(values, 4);
  item.replace(0, 4, be32(static_cast<std::uint32_t>(values.size())));
  return item;
}

Chunk text_chunk(Encoding e, const std::string& tag, const std::string& text) {
  return {tag, e == Encoding::kXdr ? xdr_string(text) : text};
}

Chunk order_chunk(Encoding e, std::int32_t order) {
  (void)e;  // four bytes, most significant first, in both encodings
  return {"ORDM", xdr_int(order)};
}

Chunk table_chunk(Encoding e, const std::string& tag, const std::vector<float>& values) {
  if (e == Encoding::kXdr) return {tag, xdr_floats(values)};
  // No count is stored in this encoding; it follows from the chunk size, four bytes a value.
  return {tag, be_floats(values)};
}

Chunk codon_chunk(Encoding e, const std::string& bytes) {
  return {"CTET", e == Encoding::kXdr ? xdr_opaque(bytes) : bytes};
}

Chunk group_chunk(Encoding e, const std::vector<Chunk>& inner) {
  return {"MHDR", chunks_bytes(e, inner)};
}

std::string chunk_bytes(Encoding e, const Chunk& chunk) {
  if (chunk.tag.size() != 4) throw std::invalid_argument("a tag has four bytes: " + chunk.tag);
  // A length set in the chunk replaces the real payload size in the header only, so a test can
  // write a chunk whose stated size disagrees with its bytes.
  auto size = chunk.length.value_or(static_cast<std::uint32_t>(chunk.payload.size()));
  if (e == Encoding::kXdr) return xdr_string(chunk.tag) + be32(size) + chunk.payload;
  std::string bytes = chunk.tag + be32(size) + chunk.payload;
  // Chunks start at even offsets in this encoding. The pad byte is not part of the stated size: a
  // payload of 5 bytes says 5 and takes 6.
  if (chunk.payload.size() & 1) bytes += '\0';
  return bytes;
}

std::string chunks_bytes(Encoding e, const std::vector<Chunk>& chunks) {
  std::string bytes;
  for (const Chunk& c : chunks) bytes += chunk_bytes(e, c);
  return bytes;
}

std::string matrix_file(Encoding e, const std::vector<Chunk>& chunks) {
  std::string body = chunks_bytes(e, chunks);
  if (e == Encoding::kXdr) {
    std::string type = xdr_string("TMAT");
    // The form length counts itself, the form type and the chunks: the file less 12 bytes.
    return xdr_string("XDRFORM") + be32(static_cast<std::uint32_t>(4 + type.size() + body.size())) +
           type + body;
  }
  // Here the form length leaves itself out and counts the form type and the chunks, which is the
  // file less 8 bytes.
  return "FORM" + be32(static_cast<std::uint32_t>(4 + body.size())) + "TMAT" + body;
}

namespace {

// `rows` groups of `width` values each summing to 1.
std::vector<float> random_rows(std::mt19937& rng, std::size_t rows, std::size_t width) {
  std::vector<float> values(rows * width);
  std::vector<double> w(width);
  for (std::size_t r = 0; r < rows; ++r) {
    double sum = 0;
    // Weights run from 0.05 to just under 1.05, so the sum is above zero and no value in a row is
    // zero before the caller changes it.
    for (double& x : w) sum += x = 0.05 + static_cast<double>(rng() % 1000000) * 1e-6;
    for (std::size_t i = 0; i < width; ++i) values[r * width + i] = static_cast<float>(w[i] / sum);
  }
  return values;
}

// Lays the three frames one after the other, so frame f starts at index f * rows * width.
std::vector<float> frames(std::mt19937& rng, std::size_t rows, std::size_t width) {
  std::vector<float> all;
  for (int f = 0; f < 3; ++f) {
    std::vector<float> one = random_rows(rng, rows, width);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

}  // namespace

ModelValues random_values(int order, std::uint32_t seed) {
  std::mt19937 rng(seed);
  // One entry for each word of `order` letters, 4 to the power of the order: order 2 gives 1 << 4
  // = 16.
  const std::size_t ni = std::size_t{1} << (2 * order);
  ModelValues v;
  v.order = order;
  // All tables draw from the same generator, so the order of these calls is part of what a seed
  // means: moving one changes the values of the tables after it.
  v.dcip = frames(rng, 1, ni);
  v.ccip = frames(rng, 1, ni);
  v.dnip = random_rows(rng, 1, ni);
  v.cnip = random_rows(rng, 1, ni);
  v.dctm = frames(rng, ni, 4);
  v.cctm = frames(rng, ni, 4);
  v.dntm = random_rows(rng, ni, 4);
  v.cntm = random_rows(rng, ni, 4);
  // Values at and below the floor of 1e-6.
  v.dctm[1] = 0.0f;
  v.cntm.back() = 1e-9f;
  v.dnip[0] = 0.0f;
  v.ccip.back() = 1e-6f;
  return v;
}

ModelValues uniform_values(int order) {
  const std::size_t ni = std::size_t{1} << (2 * order);
  const float initial = 1.0f / static_cast<float>(ni);
  ModelValues v;
  v.order = order;
  v.dcip = v.ccip = std::vector<float>(3 * ni, initial);
  v.dnip = v.cnip = std::vector<float>(ni, initial);
  // Three frames of `ni` rows with four values each make 12 * ni entries; the noncoding tables
  // below have no frames and need 4 * ni.
  v.dctm = v.cctm = std::vector<float>(12 * ni, 0.25f);
  v.dntm = v.cntm = std::vector<float>(4 * ni, 0.25f);
  return v;
}

std::vector<Chunk> trainer_chunks(Encoding e, const ModelValues& values, const HeaderTexts& texts) {
  std::vector<Chunk> chunks{order_chunk(e, values.order), text_chunk(e, "FVER", kCreatorText)};
  if (texts.copyright) chunks.push_back(text_chunk(e, "(C) ", *texts.copyright));
  if (texts.name) chunks.push_back(text_chunk(e, "NAME", *texts.name));
  if (texts.author) chunks.push_back(text_chunk(e, "AUTH", *texts.author));
  if (texts.note) chunks.push_back(text_chunk(e, "ANNO", *texts.note));
  chunks.push_back(text_chunk(e, "DATE", texts.date));
  chunks.push_back(table_chunk(e, "DCIP", values.dcip));
  chunks.push_back(table_chunk(e, "CCIP", values.ccip));
  chunks.push_back(table_chunk(e, "DNIP", values.dnip));
  chunks.push_back(table_chunk(e, "CNIP", values.cnip));
  chunks.push_back(table_chunk(e, "DCTM", values.dctm));
  chunks.push_back(table_chunk(e, "CCTM", values.cctm));
  chunks.push_back(table_chunk(e, "DNTM", values.dntm));
  chunks.push_back(table_chunk(e, "CNTM", values.cntm));
  return chunks;
}

std::string trainer_file(Encoding e, const ModelValues& values, const HeaderTexts& texts) {
  return matrix_file(e, trainer_chunks(e, values, texts));
}

ModelValues worked_example() {
  // A row of two sixths and two thirds sums to 1. The tables have the sizes of order 0, a single
  // row for each frame.
  const float sixth = static_cast<float>(1.0 / 6.0), third = static_cast<float>(2.0 / 6.0);
  ModelValues v;
  v.dcip = v.ccip = {1, 1, 1};
  v.dnip = v.cnip = {1};
  for (int f = 0; f < 3; ++f) {
    v.dctm.insert(v.dctm.end(), {sixth, third, third, sixth});  // T C A G
    v.cctm.insert(v.cctm.end(), {third, sixth, sixth, third});
  }
  v.dntm = v.cntm = {0.25f, 0.25f, 0.25f, 0.25f};
  return v;
}

std::string mask_date(std::string file, const std::string& date) {
  constexpr std::size_t kDateChars = 19;
  // Matches the XDR form alone: the tag, then the payload size of 24 (4 for the length word, 19
  // characters, 1 zero of padding), then the text length. A file in the other encoding comes back
  // unchanged.
  const std::string head = xdr_string("DATE") + be32(24) + be32(kDateChars);
  const std::size_t at = file.find(head);
  if (at == std::string::npos || at + head.size() + kDateChars > file.size()) return file;
  const std::string text = file.substr(at + head.size(), kDateChars);
  const char* shape = "dddd.dd.dd dd:dd:dd";
  for (std::size_t i = 0; i < kDateChars; ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A malformed date is left in place, so that a comparison with the expected file still shows
    // it.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return file;
  }
  // `date` has to be 19 characters long as well, or the lengths written before it no longer fit.
  return file.replace(at + head.size(), kDateChars, date);
}

}  // namespace fixtures
