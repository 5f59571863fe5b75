// How every program tells of an input that failed.
#include <cstdio>
#include <cstring>

#include "cliapp.h"

namespace cliapp {

// Prints one line for the error and returns the exit status that the caller should end with; only
// a failed read gives kExitUnreadable.
int report_input_error(const seqio::ReadError& e) {
  using Kind = seqio::ReadError::Kind;
  switch (e.kind) {
    case Kind::kOpen:
      std::fprintf(stderr, "ERROR: cannot open \"%s\": %s\n", e.file.c_str(), e.message.c_str());
      return kExitFailure;
    case Kind::kRead:
      std::fprintf(stderr, "ERROR: could not read \"%s\": %s\n", e.file.c_str(), e.message.c_str());
      return kExitUnreadable;
    case Kind::kContent:
      break;
  }
  if (e.file.empty()) {
    std::fprintf(stderr, "ERROR: %s\n", e.message.c_str());
  } else if (e.line > 0) {
    std::fprintf(stderr, "ERROR: %s:%zu: %s\n", e.file.c_str(), e.line, e.message.c_str());
  } else {
    std::fprintf(stderr, "ERROR: %s: %s\n", e.file.c_str(), e.message.c_str());
  }
  return kExitFailure;
}

int report_reader_failure(const seqio::FastaReader& reader, const std::string& name) {
  // The kind is fixed as kRead, so whatever message the switch fills in, report_input_error()
  // words it as "could not read" and returns kExitUnreadable.
  seqio::ReadError e{name, 0, "", seqio::ReadError::Kind::kRead};
  switch (reader.failure()) {
    case seqio::ReaderFailure::kNone:
      // Without a failure this returns before anything is printed.
      return kExitOk;
    case seqio::ReaderFailure::kNoMemory:
      e.message = "out of memory";
      break;
    case seqio::ReaderFailure::kCorrupt:
      e.message = std::string(seqio::kCorruptGzip) + reader.failure_detail();
      break;
    case seqio::ReaderFailure::kRead:
      e.message = "read error";
      break;
  }
  return report_input_error(e);
}

// Unlike the errors above, a notice yields no exit status.
void report_notice(const seqio::ReadError& notice) {
  if (notice.line > 0) {
    std::fprintf(stderr, "WARNING: %s:%zu: %s\n", notice.file.c_str(), notice.line,
                 notice.message.c_str());
  } else {
    std::fprintf(stderr, "WARNING: %s: %s\n", notice.file.c_str(), notice.message.c_str());
  }
}

}  // namespace cliapp
