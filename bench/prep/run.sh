#!/usr/bin/env bash
# Preparing training data from the bundled GenBank genome: tallyprep alone, and the whole path
# from the annotated genome to a model (tallyprep, then seqtally at order 5), each the best of
# RUNS runs (wall clock and CPU time); then the self-training set of the genome's sequence alone
# (--orfs) measured against the annotation.
#
# usage: bash bench/prep/run.sh [work dir]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

WORK=${1:-${TMPDIR:-/tmp}/seqtally-bench-prep}
RUNS=${RUNS:-5}
ORDER=${ORDER:-5}
# The GenBank genome is in the repository; ../shared/data holds the same file when present.
genome=$ROOT/tests/data/lepto.gbk.gz

ensure_packages "${BUILD_PACKAGES[@]}" python3
mkdir -p "$WORK"
cmake -S "$ROOT" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF >/dev/null
cmake --build "$WORK/build" --target tallyprep seqtally -j "$JOBS" >/dev/null
prep=$WORK/build/src/tallyprep/tallyprep
train=$WORK/build/src/seqtally/seqtally

# Prints "<wall> <cpu>" in seconds: the best of RUNS runs of the command.
best_of() {
  local best="" t
  for _ in $(seq "$RUNS"); do
    /usr/bin/time -o "$WORK/time.txt" -f '%e %U %S' "$@" >/dev/null 2>&1 </dev/null
    t=$(awk '{printf "%.2f %.2f", $1, $2 + $3}' "$WORK/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{split(a,x," ");split(b,y," ");exit !(x[1]<y[1])}'; then
      best=$t
    fi
  done
  echo "$best"
}

whole_path() {
  "$prep" "$genome" -o "$WORK/lepto" 2>/dev/null
  "$train" -x "$WORK/lepto.coding.fa" "$WORK/lepto.noncoding.fa" "$ORDER" "$WORK/lepto.mat" \
    </dev/null >/dev/null 2>&1
}
export -f whole_path
export prep train genome WORK ORDER

read -r prep_wall prep_cpu <<<"$(best_of "$prep" "$genome" -o "$WORK/lepto")"
read -r path_wall path_cpu <<<"$(best_of bash -c whole_path)"
read -r orfs_wall orfs_cpu <<<"$(best_of "$prep" --orfs "$genome" -o "$WORK/orfs")"
printf '%-44s %8s %8s\n' "run (best of $RUNS)" "wall s" "cpu s"
printf '%-44s %8s %8s\n' "tallyprep lepto.gbk.gz" "$prep_wall" "$prep_cpu"
printf '%-44s %8s %8s\n' "tallyprep + seqtally (order $ORDER)" "$path_wall" "$path_cpu"
printf '%-44s %8s %8s\n' "tallyprep --orfs lepto.gbk.gz" "$orfs_wall" "$orfs_cpu"
echo
"$prep" --orfs "$genome" -o "$WORK/orfs" 2>&1 | sed 's/^/tallyprep: /'
python3 "$ROOT/bench/prep/orf_agreement.py" "$genome" "$WORK/orfs"
