#!/usr/bin/env bash
# Training on gzip-compressed input: throughput in MB of uncompressed FASTA per second, plain and
# compressed, with the isa-l and the zlib build of the trainer, next to decompression alone
# (igzip -dc, zcat). The data is a deterministic synthetic set built outside the repository.
#
# usage: bash bench/gzip/run.sh [megabytes] [work dir]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

MB=${1:-200}
WORK=${2:-${TMPDIR:-/tmp}/seqtally-bench-gzip}
ORDER=${ORDER:-5}
RUNS=${RUNS:-3}

ensure_packages "${BUILD_PACKAGES[@]}" isal gzip
for backend in isal zlib; do
  cmake -S "$ROOT" -B "$WORK/build-$backend" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF \
    -DSEQTALLY_INFLATE=$backend >/dev/null
  cmake --build "$WORK/build-$backend" --target seqtally -j "$JOBS" >/dev/null
done

data=$ROOT/../shared/data
base_coding=$data/lepto-coding.fa
base_noncoding=$data/lepto-noncoding.fa
if [ ! -f "$base_coding" ] || [ ! -f "$base_noncoding" ]; then
  base_coding=$ROOT/examples/example-coding.fa
  base_noncoding=$ROOT/examples/example-noncoding.fa
fi
stamp="$MB $(md5sum <"$ROOT/bench/trainer/make_training_set.cpp")"
if [ ! -f "$WORK/set.stamp" ] || [ "$(cat "$WORK/set.stamp")" != "$stamp" ]; then
  echo "== building $MB MB of training data and compressing it (gzip -6)"
  g++ -std=c++20 -O2 -o "$WORK/make_training_set" "$ROOT/bench/trainer/make_training_set.cpp"
  "$WORK/make_training_set" "$base_coding" "$base_noncoding" "$WORK" "$MB"
  gzip -6 -c "$WORK/coding.fa" >"$WORK/coding.fa.gz"
  gzip -6 -c "$WORK/noncoding.fa" >"$WORK/noncoding.fa.gz"
  echo "$stamp" >"$WORK/set.stamp"
fi
bytes=$(($(stat -c %s "$WORK/coding.fa") + $(stat -c %s "$WORK/noncoding.fa")))
gz_bytes=$(($(stat -c %s "$WORK/coding.fa.gz") + $(stat -c %s "$WORK/noncoding.fa.gz")))
printf 'Bench\n\n\n.\n' >"$WORK/answers.txt"
cat "$WORK"/*.fa "$WORK"/*.fa.gz >/dev/null  # page cache

# best_of COMMAND...: the shortest wall time of RUNS runs, in seconds.
best_of() {
  local best="" t
  for _ in $(seq "$RUNS"); do
    if ! /usr/bin/time -f %e -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/stderr.txt"; then
      echo "failed: $*" >&2
      cat "$WORK/stderr.txt" >&2
      exit 1
    fi
    t=$(tail -n 1 "$WORK/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
row() {  # label seconds
  awk -v label="$1" -v s="$2" -v b="$bytes" 'BEGIN { printf "%-38s %8.2f %10.1f\n", label, s, b / 1e6 / s }'
}

echo "== $bytes bytes of FASTA ($gz_bytes compressed), order $ORDER, best of $RUNS, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-38s %8s %10s\n' "" seconds "MB/s"
row "igzip -dc (decompression alone)" "$(best_of sh -c "igzip -dc '$WORK/coding.fa.gz' '$WORK/noncoding.fa.gz'")"
row "zcat (decompression alone)" "$(best_of sh -c "zcat '$WORK/coding.fa.gz' '$WORK/noncoding.fa.gz'")"
for backend in isal zlib; do
  st=$WORK/build-$backend/src/seqtally/seqtally
  row "seqtally ($backend build), plain input" \
    "$(best_of sh -c "'$st' -x '$WORK/coding.fa' '$WORK/noncoding.fa' $ORDER /dev/null <'$WORK/answers.txt'")"
  row "seqtally ($backend build), gzip input" \
    "$(best_of sh -c "'$st' -x '$WORK/coding.fa.gz' '$WORK/noncoding.fa.gz' $ORDER /dev/null <'$WORK/answers.txt'")"
done
