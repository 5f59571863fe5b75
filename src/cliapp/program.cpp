// The guard around every main, the final check of standard output and the version.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "cliapp.h"
#include "seqtally_version.h"

namespace cliapp {
namespace {

const char* g_program = "program";
bool g_stdout_failed = false;  // reported already; every later check fails quietly

// An exception that would end the process through std::terminate (one thrown in a thread, or
// through a noexcept function): one line instead of an abort and a core file.
[[noreturn]] void terminate_quietly() {
  const char* what = "unknown exception";
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      what = "out of memory";
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  std::fprintf(stderr, "ERROR: %s: internal error: %s\n", g_program, what);
  std::fflush(stderr);
  std::_Exit(kExitInternal);
}

// Flushes and closes standard output, as the last thing a program does.
bool close_stdout() {
  if (!flush_stdout()) return false;
  if (std::fclose(stdout) != 0) {
    report_stdout_failure(errno);
    return false;
  }
  return true;
}

}  // namespace

const char* version() { return SEQTALLY_VERSION_TEXT; }

std::string version_line(std::string_view program) {
  return std::string(program) + " " + SEQTALLY_VERSION_TEXT;
}

const char* program_name() { return g_program; }

void report_stdout_failure(int error) {
  if (g_stdout_failed) return;
  std::fprintf(stderr, "ERROR: could not write standard output: %s\n",
               std::strerror(error != 0 ? error : EIO));
  g_stdout_failed = true;
}

bool flush_stdout() {
  if (g_stdout_failed) return false;
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  report_stdout_failure(errno);
  return false;
}

int run_program(const char* program, int argc, char** argv,
                const std::function<int(int, char**)>& body) {
  g_program = program;
  std::set_terminate(terminate_quietly);
  int status = kExitInternal;
  try {
    status = body(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR: out of memory\n");
    status = kExitInternal;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: %s: internal error: %s\n", program, e.what());
    status = kExitInternal;
  } catch (...) {
    std::fprintf(stderr, "ERROR: %s: internal error: unknown exception\n", program);
    status = kExitInternal;
  }
  if (!close_stdout() && status == kExitOk) status = kExitFailure;
  return status;
}

}  // namespace cliapp
