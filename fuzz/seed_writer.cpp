// Writes the seed corpora of the fuzz targets, small files made from the test fixtures:
// `fuzz_seed_writer DIR` fills DIR/fasta_reader, DIR/load_xdr and DIR/load_bigendian.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "matrix_fixtures.h"

namespace {

using namespace std::string_literals;
using fixtures::Chunk;
using fixtures::Encoding;

// Creates the folder and its missing parents first, so a caller may name one that does not exist
// yet; an existing file of the same name is replaced. Binary mode keeps each byte as given, NUL
// and CR included.
void write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// One gzip member of `data` at `level` (0 gives stored blocks), through zlib's gzip wrapper.
std::string gzip(const std::string& data, int level) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own zlib
  // ones.
  deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound() gives an upper limit for the compressed size, so the single deflate() call with
  // Z_FINISH can end the stream without a loop; the string is cut to total_out afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void fasta_seeds(const std::filesystem::path& dir) {
  // Literals that contain NUL carry the s suffix, since a plain literal would end at its first
  // NUL. The first and last entries also feed the gzip seeds below, and an entry's position is the
  // number in its file name.
  const std::vector<std::string> inputs = {
      ">id desc\nACGT\nacgt\n>id2\nNNNN\n",
      "",
      "\n\n 12 34\n",
      ">a\n>b\nACGT\n",
      ">a\nACGT\n>b\n",
      "hello\n>x\nGG\n",
      ">a,b\nAC,GT\n",
      ",,,",
      ">a\nACGT,\n>b\nGG\n",
      ">a\nAC-GT*..\n",
      ">a>b\nxyz EFIJLOPQZ efijlopqz\n",
      "AC>x y\nGG",
      ">a\r\nAC GT\r\n tt 12\r\n",
      ">id desc\rACGT\r>id2\rGG\r",
      ">a\rb\nAC",
      ">a\0bc\nAC\0GT\n"s,
      ">a\0b\n>c\0d\nG"s,
      ">\xC3\xA9t\xC3\xA9\nA\xFF\x80G\n",
      ">s\nACGTUBDHKMNRSVWXY*acgtubdhkmnrsvwxy\n",
      ">gene1 coding\nATGAAACCCGGGTTTTAA\n>gene2\natgtgtgcatgctgctaa\n",
      // Lines as sequence files have them, long runs of A, C, G, T and N broken by other bytes.
      ">chr1 long lines\n"
      "ACGTTGCAACGGTNNNNNNNNNNNNNNNNNNNNACGTACGTTTGACCAGTACGATCAGTACGACTAGCATCG\n"
      "acgtacgtacgtnnnnacgtacgtacgtacgtRYKMacgtacgtacgtacgtacgtACGTACGTACGTACGTA\n"
      "ACGTACGTACGTACGT>ACGTACGTACGTACGTACGTACGT,ACGTACGTACGTACGTACGTACGTACGTAC\r\n"
      "ACGTACGTACGTACGTACGTACGTACGTACGT\0ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGTAC\n"s,
  };
  int n = 0;
  for (const std::string& input : inputs) write(dir, "plain-" + std::to_string(n++), input);
  const std::string two = inputs[0] + inputs.back();
  write(dir, "gzip-one-member", gzip(two, 6));
  write(dir, "gzip-stored", gzip(two, 0));
  // Both members together decompress to the same text as the single member above, with the member
  // boundary between two records.
  write(dir, "gzip-two-members", gzip(inputs[0], 6) + gzip(inputs.back(), 1));
  write(dir, "gzip-empty-last-member", gzip(two, 9) + gzip("", 6));
  // Keeps the 10-byte gzip header and 20 bytes of compressed data, so the trailer with checksum
  // and length is gone.
  write(dir, "gzip-cut-short", gzip(two, 6).substr(0, 30));
  write(dir, "gzip-empty", gzip("", 6));
}

// A small model of order 2 with header texts, its chunks inside and outside a group.
std::vector<Chunk> full_chunks(Encoding e) {
  std::vector<Chunk> chunks = fixtures::trainer_chunks(e, fixtures::random_values(2, 7),
                                                       {"Name", "Author", "(C) nobody", "a\nnote"});
  // The codon chunk must stay last with its 128 bytes: matrix_seeds() replaces back() to make the
  // short codon table.
  chunks.push_back(fixtures::codon_chunk(e, std::string(64, 'M') + std::string(64, '\1')));
  return chunks;
}

void matrix_seeds(const std::filesystem::path& dir, Encoding e) {
  auto file = [e](const std::vector<Chunk>& chunks) { return fixtures::matrix_file(e, chunks); };
  int n = 0;
  auto add = [&](const std::string& name, const std::string& bytes) {
    // The running number keeps names unique and in the order of the calls: "0-order0", "1-order1"
    // and so on.
    write(dir, std::to_string(n++) + "-" + name, bytes);
  };
  for (int order : {0, 1, 2}) {
    add("order" + std::to_string(order),
        file(fixtures::trainer_chunks(e, fixtures::random_values(order, 11u + order))));
  }
  add("order3-uniform", file(fixtures::trainer_chunks(e, fixtures::uniform_values(3))));
  const std::vector<Chunk> full = full_chunks(e);
  add("texts-and-codons", file(full));

  // The first two chunks stay at the top level and the rest move into one group chunk.
  std::vector<Chunk> grouped(full.begin(), full.begin() + 2);
  grouped.push_back(fixtures::group_chunk(e, {full.begin() + 2, full.end()}));
  add("group", file(grouped));

  std::vector<Chunk> reversed(full.rbegin(), full.rend());
  add("reversed", file(reversed));

  // Index 0 holds the order chunk, so starting at begin() + 1 leaves out just that one.
  std::vector<Chunk> no_order(full.begin() + 1, full.end());
  add("no-order", file(no_order));

  std::vector<Chunk> repeated = full;
  repeated.push_back(fixtures::text_chunk(e, "NAME", "second name"));
  repeated.push_back(fixtures::text_chunk(e, "(c) ", "odd"));
  repeated.push_back(fixtures::text_chunk(e, "name", "unknown tag"));
  repeated.push_back({"ZZZZ", "12345"});
  add("repeated-and-unknown", file(repeated));

  std::vector<Chunk> short_codons = full;
  // 64 bytes where the full table has 128.
  short_codons.back() = fixtures::codon_chunk(e, std::string(64, 'L'));
  add("short-codon-table", file(short_codons));

  std::vector<Chunk> missing = full;
  // The index depends on the order in which the chunks were built, and the list must hold at least
  // ten of them.
  missing.erase(missing.begin() + 9);
  add("missing-table", file(missing));

  std::vector<Chunk> uneven = fixtures::trainer_chunks(e, fixtures::random_values(1, 3));
  uneven.back().payload.resize(uneven.back().payload.size() - 4);  // one float fewer
  // The XDR payload starts with a 4-byte count, which is set to the 15 floats left. The chunk then
  // agrees with itself and is only too short for its order.
  if (e == Encoding::kXdr) uneven.back().payload.replace(0, 4, fixtures::be32(15));
  add("short-table", file(uneven));

  std::vector<Chunk> big_order = fixtures::trainer_chunks(e, fixtures::random_values(1, 5));
  // The tables remain those of order 1, so the order and the table sizes contradict each other.
  big_order[0] = fixtures::order_chunk(e, 9);
  add("order-too-large", file(big_order));

  std::vector<Chunk> negative = full;
  negative[0] = fixtures::order_chunk(e, -1);
  add("negative-order", file(negative));

  std::vector<Chunk> lying = full;
  // 2147483632 is 16 below 2^31, so it is still positive as a signed 32-bit number; the payload
  // keeps its real size.
  lying[2].length = 0x7ffffff0u;
  add("huge-length", file(lying));

  const std::string whole = file(full);
  // The file must be longer than 700 bytes: otherwise the unsigned subtraction would wrap and
  // substr() would return the whole file.
  add("cut-in-table", whole.substr(0, whole.size() - 700));
  add("stray-byte", whole + "x");
  // The form type starts at byte 20 in XDR (4 for a string length, 8 for "XDRFORM" and its
  // padding, 4 for the form length, 4 for the next string length) and at byte 8 in the other
  // encoding, after "FORM" and a 4-byte length.
  add("wrong-form-type", whole.substr(0, e == Encoding::kXdr ? 20 : 8) + "TMAX" +
                             whole.substr(e == Encoding::kXdr ? 24 : 12));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_writer DIR\n");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  fasta_seeds(dir / "fasta_reader");
  matrix_seeds(dir / "load_xdr", Encoding::kXdr);
  matrix_seeds(dir / "load_bigendian", Encoding::kIff);
  return 0;
}
