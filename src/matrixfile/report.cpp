// The one writer of the library's messages.
#include <cstdarg>

#include "report_internal.h"

namespace matrixfile::internal {
namespace {

ReportTargets g_targets;

}  // namespace

void report(ReportStream stream, const char* format, ...) {
  std::FILE* to = stream == ReportStream::kOut ? g_targets.out : g_targets.err;
  if (to == nullptr) to = stream == ReportStream::kOut ? stdout : stderr;
  va_list args;
  va_start(args, format);
  std::vfprintf(to, format, args);
  va_end(args);
}

ReportTargets set_report_targets(ReportTargets targets) {
  ReportTargets previous = g_targets;
  g_targets = targets;
  return previous;
}

}  // namespace matrixfile::internal
