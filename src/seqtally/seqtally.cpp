// Entry point of the trainer: checks the command line, makes one pass over the coding and one
// over the non-coding training file, estimates the probabilities and writes the matrix file.
// Only this file ends the process; the modules return failures to it.
#include <strings.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "seqtally_core.h"

namespace seqtally {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;
constexpr int kExitReader = 2;  // the input could not be read

int usage() {
  std::fprintf(stderr, "SeqTally version %s\n", kVersionText);
  std::fprintf(stderr,
               "USAGE: seqtally [-x] <coding file> <noncoding file> <order> <output file>\n\n");
  std::fprintf(stderr,
               "   The '-x' option to seqtally generates matrix files in portable data format\n");
  return kExitFatal;
}

int reader_failed(const FastaReader& reader, const char* path) {
  switch (reader.failure()) {
    case ReaderFailure::kNoMemory:
      std::fprintf(stderr, "out of dynamic memory in the FASTA reader\n");
      break;
    case ReaderFailure::kCorrupt:
      std::fprintf(stderr, "ERROR: compressed input \"%s\" is corrupt or truncated: %s\n", path,
                   reader.failure_detail());
      break;
    default:
      std::fprintf(stderr, "input in flex scanner failed\n");
  }
  return kExitReader;
}

double gib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0); }

// Screens and counts every record of the coding file; its training length goes to `length`.
// Returns an exit status when the run must end, else -1.
int coding_pass(FastaReader& reader, const char* path, CountTables& tables, int order,
                std::int64_t& length) {
  FastaRecord record;
  while (reader.fetch_fasta(record)) {
    const char* header = record.header.c_str();
    switch (screen_coding(record, order)) {
      case Verdict::kNullSequence:
        std::fprintf(stderr, "WARNING: %s\nreason: null sequence\n\n", header);
        break;
      case Verdict::kInternalStop:
        std::fprintf(
            stderr,
            "IGNORED: %s\nreason: sequence contains internal in-frame non-terminal stop\n\n",
            header);
        break;
      case Verdict::kTooShort:
        std::fprintf(stderr, "IGNORED: %s\nreason: sequence too short\n\n", header);
        break;
      case Verdict::kBadLength:
        std::fprintf(stderr, "IGNORED: %s\nreason: sequence length \n\n", header);
        break;
      case Verdict::kAccepted:
        // The first and the last codon take no part in the counts.
        length += static_cast<std::int64_t>(record.sequence.size()) - 6;
        count_coding(tables, record, order);
        break;
    }
  }
  if (reader.failure() != ReaderFailure::kNone) return reader_failed(reader, path);
  return -1;
}

int noncoding_pass(FastaReader& reader, const char* path, CountTables& tables, int order,
                   std::int64_t& length) {
  FastaRecord record;
  while (reader.fetch_fasta(record)) {
    const char* header = record.header.c_str();
    switch (screen_noncoding(record, order)) {
      case Verdict::kNullSequence:
        std::fprintf(stderr, "WARNING: %s\nreason: null sequence\n\n", header);
        break;
      case Verdict::kTooShort:
        std::fprintf(stderr, "IGNORED: %s\nreason: sequence too short\n\n", header);
        break;
      case Verdict::kAccepted:
        length += static_cast<std::int64_t>(record.sequence.size());
        count_noncoding(tables, record, order);
        break;
      case Verdict::kInternalStop:
      case Verdict::kBadLength:
        break;  // not tests of non-coding records
    }
  }
  if (reader.failure() != ReaderFailure::kNone) return reader_failed(reader, path);
  return -1;
}

int run(int argc, char** argv) {
  if (argc < 2) return usage();
  const int offset = strcasecmp(argv[1], "-x") == 0 ? 1 : 0;
  if (argc != 5 + offset) return usage();
  if (offset == 0) {
    std::fprintf(stderr,
                 "NOTE: This system can create only XDR-format matrices.\nSome older versions of "
                 "Quorvane may not be able to read\nthis newer file format.\n\n");
  }
  const char* coding_path = argv[1 + offset];
  const char* noncoding_path = argv[2 + offset];
  const char* output_path = argv[4 + offset];

  // Leading digits as atoi takes them; a value beyond any int saturates and is out of range.
  const long long order = std::strtoll(argv[3 + offset], nullptr, 10);
  if (order < 0 || order > kMaxOrder) {
    std::fprintf(stderr, "ERROR: order %lld out of range\n", order);
    return kExitFatal;
  }
  const int m = static_cast<int>(order);

  // Refuse before any input is read rather than be killed half-way by the out-of-memory killer.
  const std::uint64_t need = table_bytes(m);
  if (std::optional<std::uint64_t> available = available_memory(); available && need > *available) {
    std::fprintf(stderr,
                 "ERROR: order %d needs %llu bytes (%.1f GiB) of memory for its tables, but only "
                 "%llu bytes (%.1f GiB) are available\n",
                 m, static_cast<unsigned long long>(need), gib(need),
                 static_cast<unsigned long long>(*available), gib(*available));
    return kExitFatal;
  }
  CountTables tables;
  if (!init_counts(tables, m)) {
    std::fprintf(stderr,
                 "ERROR: order %d needs %llu bytes (%.1f GiB) of memory for its tables, which "
                 "could not be had\n",
                 m, static_cast<unsigned long long>(need), gib(need));
    return kExitFatal;
  }

  FastaReader reader;
  if (!reader.set_fasta_db(coding_path)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", coding_path);
    return kExitFatal;
  }
  std::int64_t coding_length = 0;
  if (int status = coding_pass(reader, coding_path, tables, m, coding_length); status >= 0)
    return status;
  if (coding_length <= 0) {
    std::fprintf(stderr, "ERROR: combined coding sequence in training: %lld\n",
                 static_cast<long long>(coding_length));
    return kExitFatal;
  }

  if (!reader.set_fasta_db(noncoding_path)) {
    std::fprintf(stderr, "ERROR: couldn't get database \"%s\"\n", noncoding_path);
    return kExitFatal;
  }
  std::int64_t noncoding_length = 0;
  if (int status = noncoding_pass(reader, noncoding_path, tables, m, noncoding_length); status >= 0)
    return status;
  if (noncoding_length <= 0) {
    std::fprintf(stderr, "ERROR: combined non-coding sequence in training: %lld\n",
                 static_cast<long long>(noncoding_length));
    return kExitFatal;
  }

  calculate_probabilities(tables);
  const HeaderTexts texts = get_user_fields(stdin, stdout, std::time(nullptr));
  const SaveResult saved = save_xdr(output_path, tables, texts);
  if (saved.status == SaveStatus::kOpenFailed) {
    std::fprintf(stderr, "ERROR: could not open \"%s\" for writing\n\n", output_path);
    return kExitFatal;
  }
  if (saved.status == SaveStatus::kWriteFailed) {
    std::fprintf(stderr, "ERROR: could not write \"%s\": %s\n", output_path,
                 std::strerror(saved.error));
    return kExitFatal;
  }
  std::puts("done.\n");
  return kExitOk;
}

}  // namespace
}  // namespace seqtally

int main(int argc, char** argv) {
  try {
    return seqtally::run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: out of memory\n");
    return seqtally::kExitFatal;
  }
}
