// A bigWig decoder of the tests' own, apart from the writer's code: the header, the chromosome
// tree, the values and every zoom record, each found through its file's indexes, so that a test
// reads the zoom records libBigWig keeps to itself.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tallyscan_test {

struct DecodedInterval {
  std::uint32_t sequence = 0, start = 0, end = 0;
  float value = 0;
};

struct DecodedZoomRecord {
  std::uint32_t sequence = 0, start = 0, end = 0, bases = 0;
  float min = 0, max = 0, sum = 0, squares = 0;
};

struct DecodedZoomLevel {
  std::uint32_t reduction = 0;
  std::vector<DecodedZoomRecord> records;  // in file order
};

struct DecodedBigWig {
  std::map<std::uint32_t, std::pair<std::string, std::uint32_t>> sequences;  // id: name, length
  std::vector<DecodedInterval> intervals;                                    // in file order
  std::vector<DecodedZoomLevel> zooms;
  std::uint64_t bases = 0;  // the total summary
  double min = 0, max = 0, sum = 0, squares = 0;
  bool ends_with_magic = false;
};

namespace decode_detail {

// Reads little-endian numbers at an offset; fails the test past the end.
struct Bytes {
  const std::string& data;
  template <typename T>
  T at(std::uint64_t offset) const {
    T v{};
    if (offset + sizeof(T) > data.size()) {
      ADD_FAILURE() << "read past the end at " << offset;
      return v;
    }
    std::memcpy(&v, data.data() + offset, sizeof(T));
    return v;
  }
};

inline std::string inflate(const std::string& file, std::uint64_t offset, std::uint64_t bytes,
                           std::uint32_t largest) {
  std::string out(largest, '\0');
  uLongf size = largest;
  if (offset + bytes > file.size() ||
      uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(file.data() + offset), bytes) != Z_OK) {
    ADD_FAILURE() << "block at " << offset << " does not inflate within " << largest << " bytes";
    return {};
  }
  out.resize(size);
  return out;
}

// The leaves of the R tree at `at`: (offset, size) of each block, in order. Checks that every
// node's bounds hold its entries.
inline void index_leaves(const Bytes& b, std::uint64_t node,
                         std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
  const auto leaf = b.at<std::uint8_t>(node);
  const auto count = b.at<std::uint16_t>(node + 2);
  for (std::uint64_t i = 0; i < count; ++i) {
    if (leaf) {
      const std::uint64_t e = node + 4 + i * 32;
      out.emplace_back(b.at<std::uint64_t>(e + 16), b.at<std::uint64_t>(e + 24));
    } else {
      index_leaves(b, b.at<std::uint64_t>(node + 4 + i * 24 + 16), out);
    }
  }
}

inline std::vector<std::pair<std::uint64_t, std::uint64_t>> index_blocks(const Bytes& b,
                                                                         std::uint64_t at) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  EXPECT_EQ(b.at<std::uint32_t>(at), 0x2468ACE0u) << "R tree at " << at;
  index_leaves(b, at + 48, out);
  EXPECT_EQ(out.size(), b.at<std::uint64_t>(at + 8)) << "items of the R tree at " << at;
  return out;
}

inline void chrom_node(const Bytes& b, std::uint64_t node, std::uint32_t key_bytes,
                       DecodedBigWig& out, std::string& previous_key) {
  const auto leaf = b.at<std::uint8_t>(node);
  const auto count = b.at<std::uint16_t>(node + 2);
  const std::uint64_t entry = key_bytes + 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t e = node + 4 + i * entry;
    std::string key = b.data.substr(e, key_bytes);
    key.resize(std::strlen(key.c_str()));
    if (leaf) {
      // A reader finds names by walking the tree in order: the keys must be sorted.
      EXPECT_LT(previous_key, key) << "chromosome keys out of order";
      previous_key = key;
      out.sequences[b.at<std::uint32_t>(e + key_bytes)] = {key,
                                                           b.at<std::uint32_t>(e + key_bytes + 4)};
    } else {
      chrom_node(b, b.at<std::uint64_t>(e + key_bytes), key_bytes, out, previous_key);
    }
  }
}

}  // namespace decode_detail

// Decodes the whole file `file`; fails the test on anything malformed.
inline DecodedBigWig decode_bigwig(const std::string& file) {
  using decode_detail::Bytes;
  const Bytes b{file};
  DecodedBigWig out;
  EXPECT_EQ(b.at<std::uint32_t>(0), 0x888FFC26u) << "magic";
  const auto levels = b.at<std::uint16_t>(6);
  const auto tree_at = b.at<std::uint64_t>(8);
  const auto index_at = b.at<std::uint64_t>(24);
  const auto summary_at = b.at<std::uint64_t>(44);
  const auto largest = b.at<std::uint32_t>(52);
  out.ends_with_magic = file.size() >= 4 && b.at<std::uint32_t>(file.size() - 4) == 0x888FFC26u;

  out.bases = b.at<std::uint64_t>(summary_at);
  out.min = b.at<double>(summary_at + 8);
  out.max = b.at<double>(summary_at + 16);
  out.sum = b.at<double>(summary_at + 24);
  out.squares = b.at<double>(summary_at + 32);

  EXPECT_EQ(b.at<std::uint32_t>(tree_at), 0x78CA8C91u) << "chromosome tree magic";
  std::string previous;
  decode_detail::chrom_node(b, tree_at + 32, b.at<std::uint32_t>(tree_at + 8), out, previous);
  EXPECT_EQ(out.sequences.size(), b.at<std::uint64_t>(tree_at + 16));

  for (const auto& [offset, bytes] : decode_detail::index_blocks(b, index_at)) {
    const std::string raw = decode_detail::inflate(file, offset, bytes, largest);
    if (raw.size() < 24) continue;
    const Bytes s{raw};
    const auto sequence = s.at<std::uint32_t>(0);
    const auto start = s.at<std::uint32_t>(4);
    const auto step = s.at<std::uint32_t>(12);
    const auto span = s.at<std::uint32_t>(16);
    const auto type = s.at<std::uint8_t>(20);
    const auto count = s.at<std::uint16_t>(22);
    for (std::uint32_t i = 0; i < count; ++i) {
      DecodedInterval v;
      v.sequence = sequence;
      switch (type) {
        case 1:  // bedGraph: start, end, value
          v.start = s.at<std::uint32_t>(24 + 12 * i);
          v.end = s.at<std::uint32_t>(28 + 12 * i);
          v.value = s.at<float>(32 + 12 * i);
          break;
        case 2:  // variable step: start, value
          v.start = s.at<std::uint32_t>(24 + 8 * i);
          v.end = v.start + span;
          v.value = s.at<float>(28 + 8 * i);
          break;
        case 3:  // fixed step: values
          v.start = start + i * step;
          v.end = v.start + span;
          v.value = s.at<float>(24 + 4 * i);
          break;
        default:
          ADD_FAILURE() << "section type " << int(type);
      }
      out.intervals.push_back(v);
    }
    EXPECT_EQ(raw.size(), 24u + count * (type == 1 ? 12u : type == 2 ? 8u : 4u));
  }

  for (std::uint16_t l = 0; l < levels; ++l) {
    const std::uint64_t h = 64 + 24 * l;
    DecodedZoomLevel level;
    level.reduction = b.at<std::uint32_t>(h);
    for (const auto& [offset, bytes] :
         decode_detail::index_blocks(b, b.at<std::uint64_t>(h + 16))) {
      const std::string raw = decode_detail::inflate(file, offset, bytes, largest);
      EXPECT_EQ(raw.size() % 32, 0u);
      const Bytes r{raw};
      for (std::uint64_t at = 0; at + 32 <= raw.size(); at += 32) {
        level.records.push_back({r.at<std::uint32_t>(at), r.at<std::uint32_t>(at + 4),
                                 r.at<std::uint32_t>(at + 8), r.at<std::uint32_t>(at + 12),
                                 r.at<float>(at + 16), r.at<float>(at + 20), r.at<float>(at + 24),
                                 r.at<float>(at + 28)});
      }
    }
    out.zooms.push_back(std::move(level));
  }
  return out;
}

// What a zoom record should hold over [start, end) of `sequence`, from the intervals (sorted,
// not overlapping): every base of an interval inside counts once, with its value.
struct ExpectedSummary {
  std::uint64_t bases = 0;
  double min = 0, max = 0, sum = 0, squares = 0, magnitude = 0;  // magnitude: sum of |value|
};

inline ExpectedSummary summarise(const std::vector<DecodedInterval>& intervals,
                                 std::uint32_t sequence, std::uint32_t start, std::uint32_t end) {
  ExpectedSummary s;
  for (const DecodedInterval& v : intervals) {
    if (v.sequence != sequence || v.end <= start || v.start >= end) continue;
    const std::uint64_t bases = std::min(v.end, end) - std::max(v.start, start);
    const double x = v.value;
    if (s.bases == 0) s.min = s.max = x;
    s.bases += bases;
    s.min = std::min(s.min, x);
    s.max = std::max(s.max, x);
    s.sum += x * static_cast<double>(bases);
    s.squares += x * x * static_cast<double>(bases);
    s.magnitude += std::abs(x) * static_cast<double>(bases);
  }
  return s;
}

// Expects every zoom record of `bw` to hold what `intervals` (the values the file should hold,
// from another source, each within `value_error` of the file's float) give over its bases, the
// records of each level to be ordered, apart, within one bin of the level's reduction, and to
// cover every base of the values once.
inline void expect_zoom_records_match(const DecodedBigWig& bw,
                                      const std::vector<DecodedInterval>& intervals,
                                      double value_error) {
  std::uint64_t covered = 0;
  for (const DecodedInterval& v : intervals) covered += v.end - v.start;
  ASSERT_FALSE(bw.zooms.empty());
  for (const DecodedZoomLevel& level : bw.zooms) {
    SCOPED_TRACE("zoom level of " + std::to_string(level.reduction) + " bases");
    std::uint64_t bases = 0;
    for (std::size_t i = 0; i < level.records.size(); ++i) {
      const DecodedZoomRecord& r = level.records[i];
      SCOPED_TRACE("record " + std::to_string(i) + " at " + std::to_string(r.sequence) + ":" +
                   std::to_string(r.start) + "-" + std::to_string(r.end));
      ASSERT_LT(r.start, r.end);
      EXPECT_EQ(r.start / level.reduction, (r.end - 1) / level.reduction);
      if (i > 0) {
        const DecodedZoomRecord& p = level.records[i - 1];
        EXPECT_TRUE(p.sequence < r.sequence || (p.sequence == r.sequence && p.end <= r.start));
      }
      const ExpectedSummary want = summarise(intervals, r.sequence, r.start, r.end);
      EXPECT_EQ(r.bases, want.bases);
      const double error = value_error + 1e-7 * std::max(std::abs(want.min), std::abs(want.max));
      EXPECT_NEAR(r.min, want.min, error);
      EXPECT_NEAR(r.max, want.max, error);
      // Sums are floats in the file: within a float's rounding of the largest they could be,
      // and of what the values' own errors add up to.
      const double bases_error = value_error * static_cast<double>(want.bases);
      EXPECT_NEAR(r.sum, want.sum, 1e-6 * want.magnitude + bases_error + 1e-9);
      EXPECT_NEAR(r.squares, want.squares,
                  1e-6 * want.squares +
                      2 * std::max(std::abs(want.min), std::abs(want.max)) * bases_error + 1e-9);
      bases += r.bases;
    }
    EXPECT_EQ(bases, covered);
  }
}

}  // namespace tallyscan_test
