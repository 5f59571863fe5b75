// Every message of the library goes through report(), so that set_message_targets() decides
// where all of them go.
#pragma once

#include <cstdio>

namespace matrixfile::internal {

// The stream a message belongs on: the out or the err member of the message targets.
enum class ReportStream : unsigned char { kOut, kErr };

// Writes one printf-style message to the target of `stream`, or nowhere when that target is
// null; nothing is added to it.
[[gnu::format(printf, 2, 3)]] void report(ReportStream stream, const char* format, ...);

}  // namespace matrixfile::internal
