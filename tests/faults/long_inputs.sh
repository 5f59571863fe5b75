#!/usr/bin/env bash
# Inputs too large for the default test run: builds the trainer and long_input_test in an
# optimised build (default build-faults), runs the test (a FASTA record of more than 2^31 bytes,
# a header line of 100 MB), then times the trainer on header lines of 25, 50 and 100 MB: the
# time per megabyte stays the same when the reader's work is linear in the length.
#
#   tests/faults/long_inputs.sh [BUILD_DIR]
# Needs about 7 GB of memory and 3 GB in the temporary directory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build=${1:-$ROOT/build-faults}
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$JOBS" --target seqtally long_input_test >/dev/null

echo "== records and headers beyond everyday sizes"
"$build/tests/faults/long_input_test"

echo "== header lines: trainer run time against header length (best of 3)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '>n\nACGTACGTAC\n' >"$work/n.fa"
for mb in 25 50 100; do
  { printf '>'; head -c "${mb}M" /dev/zero | tr '\0' 'h'; printf '\nATGAAACCCTAA\n'; } >"$work/c.fa"
  best=
  for _ in 1 2 3; do
    start=$(date +%s%N)
    printf '\n\n\n.\n' | "$build/src/seqtally/seqtally" -x "$work/c.fa" "$work/n.fa" 0 "$work/o.mat" \
      >/dev/null
    took=$(($(date +%s%N) - start))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  awk -v mb="$mb" -v ns="$best" 'BEGIN {
    s = ns / 1e9
    printf "header %4d MB: %6.3f s, %7.1f MB/s, %6.2f ms per MB\n", mb, s, mb / s, 1000 * s / mb
  }'
done
