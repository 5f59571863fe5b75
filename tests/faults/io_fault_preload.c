/* Faults injected into a program through LD_PRELOAD, for the end-to-end I/O fault tests. Each
 * is switched on by an environment variable:
 *
 *   SEQTALLY_TEST_SIGNALS=DIR  At start, a SIGUSR1 handler that does nothing is installed
 *       without SA_RESTART, so a signal makes a blocked read fail with EINTR; the process id is
 *       then written to DIR/pid. At exit, DIR/interrupted receives the number of fread calls
 *       that an interruption cut short.
 *   SEQTALLY_TEST_SHRINK=SIZE:PATH  After the first fread from the file at PATH that returns
 *       data, the file is truncated to SIZE bytes, as if another process shrank it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef size_t (*fread_fn)(void*, size_t, size_t, FILE*);

static unsigned long interrupted_reads;
static const char* signal_dir;
static int shrink_pending;
static off_t shrink_size;
static const char* shrink_path;

static void ignore_signal(int sig) { (void)sig; }

static void write_number(const char* dir, const char* name, long value) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.tmp", dir, name);
  FILE* f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "%ld\n", value);
  fclose(f);
  char final_path[4096];
  snprintf(final_path, sizeof final_path, "%s/%s", dir, name);
  rename(path, final_path); /* the reader never sees a half-written number */
}

__attribute__((constructor)) static void install_faults(void) {
  signal_dir = getenv("SEQTALLY_TEST_SIGNALS");
  if (signal_dir != NULL) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; /* no SA_RESTART: blocked reads end with EINTR */
    sigaction(SIGUSR1, &action, NULL);
    write_number(signal_dir, "pid", (long)getpid());
  }
  const char* shrink = getenv("SEQTALLY_TEST_SHRINK");
  const char* colon = shrink != NULL ? strchr(shrink, ':') : NULL;
  if (colon != NULL) {
    shrink_size = (off_t)strtoll(shrink, NULL, 10);
    shrink_path = colon + 1;
    shrink_pending = 1;
  }
}

__attribute__((destructor)) static void report_faults(void) {
  if (signal_dir != NULL) write_number(signal_dir, "interrupted", (long)interrupted_reads);
}

static int is_shrink_target(FILE* stream) {
  struct stat target, open_file;
  return stat(shrink_path, &target) == 0 && fstat(fileno(stream), &open_file) == 0 &&
         target.st_dev == open_file.st_dev && target.st_ino == open_file.st_ino;
}

size_t fread(void* ptr, size_t size, size_t n, FILE* stream) {
  static fread_fn real_fread;
  if (real_fread == NULL) real_fread = (fread_fn)dlsym(RTLD_NEXT, "fread");
  const int saved = errno;
  errno = 0;
  const size_t got = real_fread(ptr, size, n, stream);
  if (errno == EINTR) ++interrupted_reads;
  if (errno == 0) errno = saved;
  if (shrink_pending && got > 0 && is_shrink_target(stream)) {
    shrink_pending = 0;
    if (truncate(shrink_path, shrink_size) != 0) perror("io_fault_preload: truncate");
  }
  return got;
}
