#!/usr/bin/env bash
# Trainer throughput: builds a deterministic synthetic training set of the given size outside the
# repository (default 300 MB, from the real data in ../shared/data when present, else examples/),
# then runs seqtally at orders 2, 5 and 8 with the prompts answered from a file and prints the
# throughput in MB of FASTA input per second and the peak resident memory.
#
# usage: bash bench/trainer/run.sh [megabytes] [work dir]
# SEQTALLY=path runs a program already built; otherwise it is built in BUILD_DIR
# (default build-bench, a Release build).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

MB=${1:-300}
WORK=${2:-${TMPDIR:-/tmp}/seqtally-bench}
ORDERS=(2 5 8)

ensure_packages "${BUILD_PACKAGES[@]}" time
if [ -n "${SEQTALLY:-}" ]; then
  seqtally=$SEQTALLY
else
  build=${BUILD_DIR:-$ROOT/build-bench}
  cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF >/dev/null
  cmake --build "$build" --target seqtally -j "$JOBS" >/dev/null
  seqtally=$build/src/seqtally/seqtally
fi

data=$ROOT/../shared/data
if [ -f "$data/lepto-coding.fa" ] && [ -f "$data/lepto-noncoding.fa" ]; then
  base_coding=$data/lepto-coding.fa
  base_noncoding=$data/lepto-noncoding.fa
else
  base_coding=$ROOT/examples/example-coding.fa
  base_noncoding=$ROOT/examples/example-noncoding.fa
fi

mkdir -p "$WORK"
stamp="$WORK/set.stamp"
want_stamp="$MB $(basename "$base_coding") $(md5sum <"$ROOT/bench/trainer/make_training_set.cpp")"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want_stamp" ]; then
  echo "== building a training set of $MB MB from $(basename "$base_coding") and $(basename "$base_noncoding")"
  g++ -std=c++20 -O2 -o "$WORK/make_training_set" "$ROOT/bench/trainer/make_training_set.cpp"
  "$WORK/make_training_set" "$base_coding" "$base_noncoding" "$WORK" "$MB"
  echo "$want_stamp" >"$stamp"
fi
bytes=$(($(stat -c %s "$WORK/coding.fa") + $(stat -c %s "$WORK/noncoding.fa")))
printf 'Benchmark\nseqtally benchmark\n\nSynthetic training set.\n.\n' >"$WORK/answers.txt"

echo "== input: coding.fa + noncoding.fa = $bytes bytes ($(nproc) cores, $(uname -m))"
printf '%-6s %10s %10s %14s\n' order seconds "MB/s" "peak RSS (MB)"
for order in "${ORDERS[@]}"; do
  "$seqtally" -x "$WORK/coding.fa" "$WORK/noncoding.fa" "$order" /dev/null 2>/dev/null \
    <"$WORK/answers.txt" >/dev/null  # warms the page cache
  if ! /usr/bin/time -v -o "$WORK/time.txt" "$seqtally" -x "$WORK/coding.fa" "$WORK/noncoding.fa" \
      "$order" "$WORK/order$order.mat" <"$WORK/answers.txt" >/dev/null 2>"$WORK/stderr.txt"; then
    echo "seqtally failed at order $order:" >&2
    cat "$WORK/stderr.txt" >&2
    exit 1
  fi
  if [ -s "$WORK/stderr.txt" ]; then
    echo "seqtally rejected records at order $order:" >&2
    head "$WORK/stderr.txt" >&2
    exit 1
  fi
  awk -v order="$order" -v bytes="$bytes" '
    /Elapsed \(wall clock\)/ {
      n = split($NF, t, ":"); s = 0
      for (i = 1; i <= n; i++) s = s * 60 + t[i]
    }
    /Maximum resident set size/ { rss = $NF }
    END { printf "%-6s %10.2f %10.1f %14.1f\n", order, s, bytes / 1e6 / s, rss / 1024 }
  ' "$WORK/time.txt"
done
