#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice: in an optimised
# build and in a build with AddressSanitizer and UndefinedBehaviorSanitizer; then builds the
# Debian package and checks it; last, runs each fuzz target for a minute.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

echo "== optimised build"
configure_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
# The sanitizer build decompresses with zlib, so both gzip back ends are tested.
configure_build "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DSEQTALLY_SANITIZE=ON -DSEQTALLY_INFLATE=zlib
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$JOBS"

echo "== Debian package and installation"
bash "$ROOT/scripts/package-check.sh"

echo "== fuzz targets: 60 s each over the committed seed corpus"
# fuzz/run.sh installs clang and libFuzzer itself, builds in build-fuzz and fails on any crash,
# leak or timeout.
bash "$ROOT/fuzz/run.sh" 60

echo "== all tests passed"
