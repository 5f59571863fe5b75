// The one writer of the library's messages, and the targets it writes to.
#include <cstdarg>

#include "matrixfile.h"
#include "report_internal.h"

namespace matrixfile {
namespace {

// A function-local static, so that a load from another file's static initialiser still finds
// the standard streams in place.
MessageTargets& targets() {
  static MessageTargets current{stdout, stderr};
  return current;
}

}  // namespace

MessageTargets set_message_targets(MessageTargets replacement) {
  MessageTargets previous = targets();
  targets() = replacement;
  return previous;
}

namespace internal {

void report(ReportStream stream, const char* format, ...) {
  std::FILE* to = stream == ReportStream::kOut ? targets().out : targets().err;
  if (to == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(to, format, args);
  va_end(args);
}

}  // namespace internal
}  // namespace matrixfile
