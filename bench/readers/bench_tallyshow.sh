#!/usr/bin/env bash
# How long tallyshow takes to print an order-8 matrix file (about 655,000 lines), against cat
# copying the same text to /dev/null. The file comes from the tests' fixture writer (random
# probabilities); when a working trainer is built in build/, an order-8 model trained on real
# data is measured too.
#   BUILD_DIR   build tree to use (default: build-lib); configured and built as needed
#   RUNS        timed runs per measurement, the best counts (default: 5)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
BUILD_DIR=${BUILD_DIR:-$ROOT/build-lib}
RUNS=${RUNS:-5}
[ -f "$BUILD_DIR/CMakeCache.txt" ] ||
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target tallyshow matrix_fixture_tool >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }

# best_seconds CMD...: the shortest wall time of RUNS runs, standard output to /dev/null.
best_seconds() {
  local best="" start end ns
  for _ in $(seq "$RUNS"); do
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    ns=$((end - start))
    if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

measure() {
  local label=$1 model=$2
  "$BUILD_DIR/src/tallyshow/tallyshow" "$model" >"$work/out.txt" 2>/dev/null
  local lines bytes show cat_s
  lines=$(wc -l <"$work/out.txt")
  bytes=$(wc -c <"$work/out.txt")
  show=$(best_seconds "$BUILD_DIR/src/tallyshow/tallyshow" "$model")
  cat_s=$(best_seconds cat "$work/out.txt")
  awk -v label="$label" -v lines="$lines" -v bytes="$bytes" -v show="$show" -v cat_s="$cat_s" \
      -v size="$(wc -c <"$model")" 'BEGIN {
    printf "%s\n", label
    printf "  matrix file      %12d bytes\n", size
    printf "  output           %12d lines, %d bytes\n", lines, bytes
    printf "  tallyshow        %12.4f s  %8.1f MB/s of output\n", show, bytes / 1e6 / show
    printf "  cat to /dev/null %12.4f s  %8.1f MB/s\n", cat_s, bytes / 1e6 / (cat_s > 0 ? cat_s : 1e-9)
    printf "  tallyshow / cat  %12.1f x\n", show / (cat_s > 0 ? cat_s : 1e-9)
  }'
}

"$BUILD_DIR/tests/matrix_fixture_tool" 8 1 xdr "$work/random8.mat"
measure "order 8, random probabilities, XDR (fixture writer); best of $RUNS" "$work/random8.mat"
"$BUILD_DIR/tests/matrix_fixture_tool" 8 1 iff "$work/random8be.mat"
measure "order 8, random probabilities, big-endian (fixture writer); best of $RUNS" "$work/random8be.mat"

trainer=$ROOT/build/src/seqtally/seqtally
coding=$ROOT/../shared/data/lepto-coding.fa
noncoding=$ROOT/../shared/data/lepto-noncoding.fa
if [ ! -f "$coding" ] || [ ! -f "$noncoding" ]; then
  coding=$ROOT/examples/example-coding.fa
  noncoding=$ROOT/examples/example-noncoding.fa
fi
if [ -x "$trainer" ] &&
  printf 'bench\nbench\n\n.\n' | "$trainer" -x "$coding" "$noncoding" 8 "$work/trained8.mat" \
    >/dev/null 2>&1 && [ -s "$work/trained8.mat" ]; then
  measure "order 8, trained on $(basename "$coding"), XDR (seqtally); best of $RUNS" "$work/trained8.mat"
else
  echo "(no working trainer at $trainer: the trained order-8 model is not measured)"
fi
