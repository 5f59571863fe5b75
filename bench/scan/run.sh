#!/usr/bin/env bash
# Throughput of tallyscan next to the trainer's on the same bytes: a genome of about MB megabytes
# made from the real Leptospira genome (its copies with seeded point substitutions, built outside
# the repository) is scanned in six frames at the default windows and at a coarser step, with and
# without tracks, and used as the non-coding file of an order-3 training (with the 200 example
# genes as the coding file, 0.2 MB). Then the real GenBank genome end to end: tracks, bigWig and
# the verdict against its own annotation, with an order-3 model trained on its own genes.
#
# Measured on 2 shared cores (AMD EPYC, load about 3), 100 MB, order 3, 120 every 12, whole
# process, medians of 9 runs back to back with the trainer: the scan 0.35 s against training's
# 0.13 s, 0.37 of its throughput (0.19 before the scorer reported sums only at the windows' edges,
# when the scan took 0.70 s in the same conditions). Since the scorer walks the windows itself
# (no list of marks, each window's sums written at its end), medians of 15 pairs back to back:
# the scan takes 0.91 of the time it took (0.25 s against 0.28 s, cpu), about 0.39 of training's
# throughput (0.34 s against 0.13 s under a heavier load). About a third of the scan's time at
# 120 every 12 goes to the windows (at 120 every 120 it takes two thirds of it), a fifth to
# reading the FASTA, which training spends too. Since windows whose sums fit in 32 bits (the
# default 120 letters with this model, as the profile shows) are added in wrapping 32-bit lanes,
# medians of 9 pairs back to back, cpu: the scan takes 0.94 to 0.955 of the time it took, 2.2 to
# 2.3 times training's (0.19 s against 0.086 s at best), 0.43 to 0.46 of its throughput (2.3 to
# 2.4 times, 0.42 to 0.43, before).
# Since libBigWig is loaded only for --bigwig (its network stack took 20 ms to load and start),
# the window loops index their tables in bytes and the 32-bit loop counts its windows itself,
# medians of 41 pairs back to back on a quiet machine, wall: the scan 0.155 to 0.159 s against
# training's 0.086 to 0.088 s, 1.80 to 1.82 times its time, 0.55 of its throughput (no pair of
# 123 above 2.0); at order 5 1.76 times, at order 8 1.73. The scan takes 0.86 of the time it took
# before these changes, and the GenBank genome scans in 0.026 s instead of 0.038 s. Under a
# heavier load on the machine's neighbours both slow down, the scan more (2.03 to 2.10 times in
# such a spell, measured before the 32-bit loop counted its windows itself).
# Threads over blocks of a sequence gained nothing here: most sequences of the genome are a few
# dozen kilobases, and a helper woken for each run of windows started too late to help (waiting
# for it on the processor instead gave 0.83 of the wall time for 1.5 times the processor time).
# The GenBank genome with bigWig tracks and the verdict took about 0.8 s, most of it libBigWig
# compressing the bigWig files (zlib at its default level: 62 % of the writing); since the files
# are written here (zlib at its fastest level, six files on threads) it takes 0.13 s on 15 cores.
# Since genomes are read by the genome rules (FASTA or flat file; the FASTA reader takes blocks of
# lines sixteen letters a step), medians of 15 pairs on 15 cores: the scan 1.89 times training's
# time, 0.53 of its throughput (1.85 times with the trainer's reader in the same conditions).
#
# usage: bash bench/scan/run.sh [megabytes]          (default 100)
#   WORK  where the build, the genomes and the models go (default ${TMPDIR:-/tmp}/tallyscan-bench)
#   RUNS  timed runs of each command; the median counts (default 3)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

MB=${1:-100}
WORK=${WORK:-${TMPDIR:-/tmp}/tallyscan-bench}
RUNS=${RUNS:-3}

ensure_packages "${BUILD_PACKAGES[@]}" bc
mkdir -p "$WORK"
build=$WORK/build
echo "== building seqtally, tallyprep and tallyscan (Release) in $build" >&2
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF >/dev/null
cmake --build "$build" --target seqtally tallyprep tallyscan -j "$JOBS" >/dev/null
seqtally=$build/src/seqtally/seqtally
tallyprep=$build/src/tallyprep/tallyprep
tallyscan=$build/src/tallyscan/tallyscan

gbk=$ROOT/tests/data/lepto.gbk.gz
genome=$WORK/lepto.fa
# The GenBank file's sequences as FASTA, named ACCESSION.VERSION as its records are.
zcat "$gbk" | awk '/^VERSION/ {n = $2} /^ORIGIN/ {print ">" n; s = 1; next}
  /^\/\// {s = 0} s {gsub(/[0-9 ]/, ""); print toupper($0)}' >"$genome"
"$tallyprep" "$gbk" -o "$WORK/lepto" 2>/dev/null
model=$WORK/l3.mat
"$seqtally" -x --batch --name "Leptospira kirschneri, order 3" "$WORK/lepto.coding.fa" \
  "$WORK/lepto.noncoding.fa" 3 "$model" >/dev/null

big=$WORK/genome-$MB.fa
if [ ! -f "$big" ]; then
  echo "== building a genome of $MB MB from the real one" >&2
  g++ -std=c++20 -O2 -o "$WORK/make_genome" "$ROOT/bench/scan/make_genome.cpp"
  "$WORK/make_genome" "$genome" "$big" "$MB"
fi
bytes=$(stat -c %s "$big")
cat "$big" >/dev/null  # warm the page cache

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

echo
echo "input: $bytes bytes of FASTA ($(basename "$big")); $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
t_train=$(median_seconds "$seqtally" -x --batch "$ROOT/examples/example-coding.fa" "$big" 3 \
  "$WORK/timed.mat")
printf '%-44s %8s %9s %9s\n' run seconds "MB/s" "/train"
row() {  # row LABEL SECONDS
  awk -v l="$1" -v b="$bytes" -v t="$2" -v tt="$t_train" \
    'BEGIN { printf "%-44s %8.3f %9.1f %9.2f\n", l, t, b / 1e6 / t, tt / t }'
}
row "seqtally training, order 3" "$t_train"
row "tallyscan, windows 120 every 12" "$(median_seconds "$tallyscan" "$model" "$big")"
row "tallyscan, windows 120 every 30" "$(median_seconds "$tallyscan" -s 30 "$model" "$big")"
row "tallyscan, 120 every 12, bedGraph tracks" \
  "$(median_seconds "$tallyscan" -o "$WORK/tracks" "$model" "$big")"
row "tallyscan, 120 every 12, bigWig tracks" \
  "$(median_seconds "$tallyscan" --bigwig -o "$WORK/tracks" "$model" "$big")"

echo
echo "== the GenBank genome ($(stat -c %s "$genome") bytes of FASTA), order 3, bigWig tracks and the verdict"
t_real=$(median_seconds "$tallyscan" --bigwig -o "$WORK/lepto" -a "$gbk" "$model" "$genome")
echo "median of $RUNS runs: $t_real s"
echo
"$tallyscan" --bigwig -o "$WORK/lepto" -a "$gbk" "$model" "$genome"
