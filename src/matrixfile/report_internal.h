// Every message of the library goes through report(), so that a test can say where the messages
// go instead of capturing the process's streams.
#pragma once

#include <cstdio>

namespace matrixfile::internal {

// The stream a message belongs on: the programs' standard output or standard error.
enum class ReportStream : unsigned char { kOut, kErr };

// Writes one printf-style message to the stream chosen for `stream`; nothing is added to it.
[[gnu::format(printf, 2, 3)]] void report(ReportStream stream, const char* format, ...);

// Where report() writes. A null member stands for the process's stdout or stderr, read at each
// message, which is the default.
struct ReportTargets {
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};

// Makes `targets` the streams of every later message and returns the previous ones. Not
// synchronised: call it while no load is running.
ReportTargets set_report_targets(ReportTargets targets);

}  // namespace matrixfile::internal
