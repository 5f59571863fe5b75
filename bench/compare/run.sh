#!/usr/bin/env bash
# The trainer next to the tools a user might count with instead, side by side in one run with
# the page cache warm, and the readers' output speed. Prints one table: median wall time, MB of
# FASTA input per second and peak resident memory of each program at orders 2, 5 and 8 (kmc and
# jellyfish count words of order + 1 letters on both strands, seqkit stats parses once as the
# reference), the trainer's ratios to each of them with the targets it must reach, its memory
# bound, whole runs on the real training set, and tallyshow against cat on an order-8 file.
#
# usage: bash bench/compare/run.sh [megabytes]          (default 1000)
#   WORK       where the build, the data and the outputs go (default ${TMPDIR:-/tmp}/seqtally-compare)
#   RUNS       timed runs of each fast program (default 3); jellyfish runs SLOW_RUNS times (1)
#   SEQTALLY   a trainer already built to measure instead of building one
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

MB=${1:-1000}
WORK=${WORK:-${TMPDIR:-/tmp}/seqtally-compare}
RUNS=${RUNS:-3}
SLOW_RUNS=${SLOW_RUNS:-1}
ORDERS=(2 5 8)

ensure_packages "${BUILD_PACKAGES[@]}" seqkit kmc jellyfish hyperfine time
mkdir -p "$WORK"

# A Release build of the programs, outside the repository.
build=$WORK/build
echo "== building the programs (Release) in $build" >&2
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF >/dev/null
cmake --build "$build" --target seqtally tallyshow -j "$JOBS" >/dev/null
seqtally=${SEQTALLY:-$build/src/seqtally/seqtally}
tallyshow=$build/src/tallyshow/tallyshow

# The training set: the real data repeated with seeded point substitutions (deterministic).
data=$ROOT/../shared/data
if [ -f "$data/lepto-coding.fa" ] && [ -f "$data/lepto-noncoding.fa" ]; then
  real_coding=$data/lepto-coding.fa
  real_noncoding=$data/lepto-noncoding.fa
else
  real_coding=$ROOT/examples/example-coding.fa
  real_noncoding=$ROOT/examples/example-noncoding.fa
fi
set_dir=$WORK/set
mkdir -p "$set_dir"
stamp="$MB $(basename "$real_coding") $(md5sum <"$ROOT/bench/trainer/make_training_set.cpp")"
if [ ! -f "$set_dir/stamp" ] || [ "$(cat "$set_dir/stamp")" != "$stamp" ]; then
  echo "== building a training set of $MB MB from $(basename "$real_coding") and $(basename "$real_noncoding")" >&2
  g++ -std=c++20 -O2 -o "$WORK/make_training_set" "$ROOT/bench/trainer/make_training_set.cpp"
  "$WORK/make_training_set" "$real_coding" "$real_noncoding" "$set_dir" "$MB"
  echo "$stamp" >"$set_dir/stamp"
fi
coding=$set_dir/coding.fa
noncoding=$set_dir/noncoding.fa
printf '%s\n%s\n' "$coding" "$noncoding" >"$WORK/inputs.txt"
bytes=$(($(stat -c %s "$coding") + $(stat -c %s "$noncoding")))
real_bytes=$(($(stat -c %s "$real_coding") + $(stat -c %s "$real_noncoding")))
printf 'Benchmark\nseqtally benchmark\n\nTraining set of the benchmark.\n.\n' >"$WORK/answers.txt"

# Warm the page cache; the longest record bounds the trainer's memory.
cat "$coding" "$noncoding" "$real_coding" "$real_noncoding" >/dev/null
longest=$(seqkit stats -T -j 1 "$coding" "$noncoding" | awk 'NR > 1 && $8 > max { max = $8 } END { print max + 0 }')

results=$WORK/results.txt
: >"$results"
# measure NAME ORDER INPUT_BYTES RUNS COMMAND: median wall time (hyperfine) and peak RSS of the
# command, which runs in a shell with its output discarded.
measure() {
  local name=$1 order=$2 input=$3 runs=$4 command=$5
  local rss=$WORK/rss.txt csv=$WORK/hyperfine.csv
  : >"$rss"
  echo "== $name, order $order" >&2
  if ! hyperfine --style basic --runs "$runs" --export-csv "$csv" \
      "/usr/bin/time -f %M -a -o $rss $command" >"$WORK/hyperfine.log" 2>&1; then
    cat "$WORK/hyperfine.log" >&2
    echo "$name failed at order $order" >&2
    exit 1
  fi
  local median peak
  median=$(awk -F, 'NR == 2 { print $4 }' "$csv")
  peak=$(sort -n "$rss" | tail -1)
  echo "$name|$order|$input|$median|$peak" >>"$results"
}

measure "seqkit stats -j 1" - "$bytes" "$RUNS" "seqkit stats -j 1 $coding $noncoding >/dev/null"
for order in "${ORDERS[@]}"; do
  k=$((order + 1))
  measure seqtally "$order" "$bytes" "$RUNS" \
    "$seqtally -x $coding $noncoding $order $WORK/order$order.mat <$WORK/answers.txt >/dev/null 2>$WORK/seqtally.err"
  if [ -s "$WORK/seqtally.err" ]; then
    echo "seqtally reported records at order $order:" >&2
    head "$WORK/seqtally.err" >&2
    exit 1
  fi
  mkdir -p "$WORK/kmc-tmp"
  measure "kmc -k$k -t1 -m2 -fm" "$order" "$bytes" "$RUNS" \
    "kmc -k$k -t1 -m2 -fm -ci1 -hp @$WORK/inputs.txt $WORK/kmc-out $WORK/kmc-tmp >/dev/null 2>&1"
  measure "jellyfish count -m $k -t 1 -C" "$order" "$bytes" "$SLOW_RUNS" \
    "jellyfish count -m $k -s 1M -t 1 -C -o $WORK/jellyfish.jf $coding $noncoding"
done
for order in 5 8; do
  measure "seqtally, real set" "$order" "$real_bytes" 10 \
    "$seqtally -x $real_coding $real_noncoding $order $WORK/real$order.mat <$WORK/answers.txt >/dev/null 2>&1"
done

# The viewer's whole output of an order-8 matrix trained on the real set, against cat copying
# the same text.
"$tallyshow" "$WORK/real8.mat" >"$WORK/real8.txt" 2>/dev/null
text_bytes=$(stat -c %s "$WORK/real8.txt")
measure "tallyshow (order-8 file)" 8 "$text_bytes" 10 "$tallyshow $WORK/real8.mat >/dev/null 2>&1"
measure "cat (the same text)" 8 "$text_bytes" 10 "cat $WORK/real8.txt >/dev/null"

echo
printf 'input: %s + %s = %d bytes, longest record %d bytes; real set %d bytes; %s cores; load %s\n' \
  "$(basename "$coding")" "$(basename "$noncoding")" "$bytes" "$longest" "$real_bytes" \
  "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
awk -F'|' -v longest="$longest" '
  { name[NR] = $1; order[NR] = $2; input[NR] = $3; t[NR] = $4; rss[NR] = $5 / 1024
    rate[NR] = $3 / 1e6 / $4
    if ($1 == "seqkit stats -j 1") seqkit = rate[NR]
    if ($1 == "seqtally") own[$2] = rate[NR]
    if ($1 == "tallyshow (order-8 file)") show = $4
    if ($1 == "cat (the same text)") cat_time = $4 }
  function target(n, o) {
    if (n ~ /^kmc/) return o == 5 ? ">= 2.5" : o == 8 ? ">= 1.3" : ""
    if (n ~ /^jellyfish/) return o == 5 ? ">= 10" : ""
    if (n ~ /^seqkit/) return "5: >= 0.3, 8: >= 0.12"
    return ""
  }
  END {
    printf "%-30s %5s %10s %9s %13s  %-28s %s\n", "program", "order", "median s", "MB/s",
      "peak RSS MiB", "seqtally MB/s / its MB/s", "target"
    for (i = 1; i <= NR; i++) {
      ratio = ""; goal = ""
      if (name[i] == "seqkit stats -j 1") {
        ratio = sprintf("%.2f / %.2f / %.2f", own[2] / rate[i], own[5] / rate[i], own[8] / rate[i])
        goal = target(name[i], "")
      } else if (name[i] ~ /^(kmc|jellyfish)/) {
        ratio = sprintf("%.2f", own[order[i]] / rate[i]); goal = target(name[i], order[i])
      } else if (name[i] == "seqtally") {
        m = order[i]; bound = (480 * 4 ^ m + longest) / 1048576 + 16
        ratio = sprintf("RSS bound %.1f MiB: %s", bound, rss[i] <= bound ? "within" : "EXCEEDED")
      } else if (name[i] == "seqtally, real set") {
        goal = order[i] == 5 ? "whole run < 0.1 s" : "whole run < 0.3 s"
      } else if (name[i] == "cat (the same text)") {
        ratio = sprintf("tallyshow / cat = %.1f", show / cat_time); goal = "tallyshow / cat <= 20"
      }
      printf "%-30s %5s %10.3f %9.1f %13.1f  %-28s %s\n", name[i], order[i], t[i], rate[i],
        rss[i], ratio, goal
    }
  }' "$results"
