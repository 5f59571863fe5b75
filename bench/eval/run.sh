#!/usr/bin/env bash
# Scoring throughput of tallyeval next to the trainer's at the same orders, on the same
# deterministic synthetic set (the real Leptospira records repeated with seeded point
# substitutions, built outside the repository), in MB of FASTA input per second; then the time
# of a 5-fold cross-validation over orders 0 to 8 on the real set, with its table.
#
# usage: bash bench/eval/run.sh [megabytes]          (default 150)
#   WORK     where the build, the set and the models go (default ${TMPDIR:-/tmp}/tallyeval-bench)
#   RUNS     timed runs of each command; the median counts (default 3)
#   THREADS  --threads of the cross-validation run (default 1)
#   BASELINE another tallyeval binary (say, one built from an earlier commit) to time in the same
#            runs, its throughput and ratio printed on a second line of each order
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

MB=${1:-150}
WORK=${WORK:-${TMPDIR:-/tmp}/tallyeval-bench}
RUNS=${RUNS:-3}
THREADS=${THREADS:-1}
BASELINE=${BASELINE:-}
ORDERS=(2 5 8)

ensure_packages "${BUILD_PACKAGES[@]}" bc
mkdir -p "$WORK"
build=$WORK/build
echo "== building seqtally and tallyeval (Release) in $build" >&2
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF >/dev/null
cmake --build "$build" --target seqtally tallyeval -j "$JOBS" >/dev/null
seqtally=$build/src/seqtally/seqtally
tallyeval=$build/src/tallyeval/tallyeval

data=$ROOT/../shared/data
real_coding=$data/lepto-coding.fa
real_noncoding=$data/lepto-noncoding.fa
if [ ! -f "$real_coding" ] || [ ! -f "$real_noncoding" ]; then
  real_coding=$ROOT/examples/example-coding.fa
  real_noncoding=$ROOT/examples/example-noncoding.fa
fi
set_dir=$WORK/set
mkdir -p "$set_dir"
stamp="$MB $(md5sum <"$ROOT/bench/trainer/make_training_set.cpp")"
if [ ! -f "$set_dir/stamp" ] || [ "$(cat "$set_dir/stamp")" != "$stamp" ]; then
  echo "== building a set of $MB MB from the real records" >&2
  g++ -std=c++20 -O2 -o "$WORK/make_training_set" "$ROOT/bench/trainer/make_training_set.cpp"
  "$WORK/make_training_set" "$real_coding" "$real_noncoding" "$set_dir" "$MB" >&2
  echo "$stamp" >"$set_dir/stamp"
fi
coding=$set_dir/coding.fa
noncoding=$set_dir/noncoding.fa
bytes=$(($(stat -c %s "$coding") + $(stat -c %s "$noncoding")))
cat "$coding" "$noncoding" >/dev/null  # warm the page cache

# median_seconds COMMAND...: the median wall time of RUNS runs, output discarded.
median_seconds() {
  local times=() i start end
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((RUNS + 1) / 2))p"
}

train() {  # train ORDER OUT: the trainer with its prompts answered
  "$seqtally" -x "$coding" "$noncoding" "$1" "$2" <<<$'Benchmark\n\n\n.\n'
}

echo
echo "input: $bytes bytes of FASTA ($(basename "$coding") + $(basename "$noncoding")); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %12s %12s %12s %12s %8s\n' order "train s" "train MB/s" "score s" "score MB/s" "score/train"
# row LABEL TRAIN_SECONDS SCORE_SECONDS
row() {
  awk -v o="$1" -v b="$bytes" -v tt="$2" -v ts="$3" 'BEGIN {
    ratio = tt / ts
    note = (ratio >= 0.5) ? "" : "  below the target of 0.5"
    printf "%-9s %12.3f %12.1f %12.3f %12.1f %8.2f%s\n", o, tt, b / 1e6 / tt, ts, b / 1e6 / ts,
           ratio, note
  }'
}
for order in "${ORDERS[@]}"; do
  model=$WORK/order$order.mat
  train "$order" "$model" >/dev/null 2>&1
  t_train=$(median_seconds train "$order" "$WORK/timed.mat")
  t_score=$(median_seconds "$tallyeval" "$model" "$coding" "$noncoding")
  row "$order" "$t_train" "$t_score"
  if [ -n "$BASELINE" ]; then
    row "$order base" "$t_train" "$(median_seconds "$BASELINE" "$model" "$coding" "$noncoding")"
  fi
done

echo
echo "== tallyeval --cv 5 --orders 0-8 --threads $THREADS on the real set ($(($(stat -c %s "$real_coding") + $(stat -c %s "$real_noncoding"))) bytes)"
t_cv=$(median_seconds "$tallyeval" --cv 5 --orders 0-8 --threads "$THREADS" "$real_coding" "$real_noncoding")
echo "median of $RUNS runs: $t_cv s"
echo
"$tallyeval" --cv 5 --orders 0-8 --threads "$THREADS" "$real_coding" "$real_noncoding"
