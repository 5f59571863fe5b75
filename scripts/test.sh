#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: in an optimised
# build and in a build with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# Debian package and checks it; last, runs each fuzz target for a minute.
#
# Three build trees, each built once: build (optimised; its tests, then the Debian package),
# build-asan (sanitizers; its tests, then the installation into a prefix) and build-fuzz (clang,
# the fuzz targets).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# stage TEXT: starts a stage of the run, saying how long the run has taken so far: wall-clock
# seconds, and CPU seconds (user + system) of everything it ran and waited for.
ticks=$(getconf CLK_TCK)
stage() {
  local cpu
  cpu=$(awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%d", ($14 + $15) / t }' "/proc/$$/stat")
  echo "== $* [$SECONDS s, CPU $cpu s]"
}

# Everything every stage needs, installed now: the fuzz targets build in the background while
# later stages run, and two package installations must never overlap.
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}" \
  "${FUZZ_PACKAGES[@]}"

# Both test trees carry line tables only (-g1): what the sanitizers' reports and a backtrace
# need, for a fifth less compile time than full debug information.
stage "optimised build"
# Installed under /usr, as the package is; the tests never install. The tests and MATRIX_DIR are
# asked for too: the cache keeps the first configure's, which may have been the demo's, without
# tests and with another prefix.
configure_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEQTALLY_TESTS=ON \
  -DSEQTALLY_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr -DMATRIX_DIR=/usr/share/seqtally/matrices \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"

stage "sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
# The sanitizer build decompresses with zlib, so both gzip back ends are tested. It installs
# into a directory of its own, for the package check's installation into a prefix.
asan=$ROOT/build-asan
configure_build "$asan" -DCMAKE_BUILD_TYPE=Debug -DSEQTALLY_WERROR=ON -DSEQTALLY_SANITIZE=ON -DSEQTALLY_INFLATE=zlib \
  "-DCMAKE_INSTALL_PREFIX=$asan/install" "-DMATRIX_DIR=$asan/install/share/seqtally/matrices" \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
# Also for the installed sanitizer programs that the package check runs.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The fuzz targets build meanwhile: the sanitizer tests and the package check leave a core idle
# much of the time.
fuzz_log=$asan/fuzz-build.log
FUZZ_BUILD_ONLY=1 bash "$ROOT/fuzz/run.sh" >"$fuzz_log" 2>&1 &
fuzz_build=$!
trap 'kill "$fuzz_build" 2>/dev/null || true' EXIT
ctest --test-dir "$asan" --output-on-failure -j "$JOBS"

stage "Debian package and installation"
bash "$ROOT/scripts/package-check.sh" "$ROOT/build" "$asan"

stage "fuzz targets: 60 s each over the committed seed corpus"
# fuzz/run.sh built the targets in build-fuzz above; it runs as many at a time as there are
# cores, each for its full time, and fails on any crash, leak or timeout.
wait "$fuzz_build" || { cat "$fuzz_log" >&2; echo "building the fuzz targets failed" >&2; exit 1; }
FUZZ_BUILT=1 bash "$ROOT/fuzz/run.sh" 60

stage "all tests passed"
