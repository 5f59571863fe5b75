#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for SECONDS (default 60) over its committed seed corpus, which stays
# untouched: new inputs go to a scratch corpus in the build directory. Runs as many targets at
# a time as there are cores; targets left over when the others are done (five on two cores)
# run as several workers at once on one scratch corpus, each for its share of SECONDS, so every
# target gets SECONDS of processor time and no core waits. Prints executions, coverage and
# findings per target; fails when any target crashes, leaks or times out.
#   FUZZ_BUILD_ONLY=1 fuzz/run.sh          build the targets, run nothing
#   FUZZ_BUILT=1                          the targets are built already: skip the build
#
#   fuzz/run.sh [SECONDS] [TARGET...]     TARGET: fasta_reader, genome_fasta, load_xdr,
#                                         load_bigendian, gff3, genbank
#   FUZZ_RUNS=N fuzz/run.sh 0 TARGET      stop after N executions instead of after a time
#   FUZZ_BUILD_DIR=DIR                    build directory (default build-fuzz)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fasta_reader genome_fasta load_xdr load_bigendian gff3 genbank)
build=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}

if [ -z "${FUZZ_BUILT:-}" ]; then
  echo "== building the fuzz targets in $build"
  cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DSEQTALLY_FUZZ=ON -DSEQTALLY_SANITIZE=ON -DSEQTALLY_TESTS=OFF -DSEQTALLY_WERROR=ON >/dev/null
  cmake --build "$build" -j "$JOBS" --target fuzz_targets >/dev/null
fi
[ -z "${FUZZ_BUILD_ONLY:-}" ] || exit 0
echo "== running ${#targets[@]} targets, up to $JOBS at a time"

for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] && [ -d "$ROOT/fuzz/corpus/$target" ] ||
    { echo "unknown fuzz target: $target" >&2; exit 2; }
done

# run_target TARGET SECONDS PART: runs worker PART of a target on its scratch corpus, which the
# workers of one target share; leaves its summary line in fuzz-run/TARGET/summary.PART and, when
# it failed, what to look at in fuzz-run/TARGET/failure.PART.
run_target() {
  local target=$1 time=$2 part=$3
  local exe="$build/fuzz/fuzz_$target"
  local seeds="$ROOT/fuzz/corpus/$target"
  local work="$build/fuzz-run/$target"
  local log="$work/log.$part"
  mkdir -p "$work/corpus" "$work/$part"
  local limit=(-max_total_time="$time")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  # The loader's messages for refused files go to /dev/null; libFuzzer and the sanitizers keep
  # writing to the log. The reader target prints nothing of its own.
  local quiet=0
  [ "$target" = fasta_reader ] || [ "$target" = genome_fasta ] || [ "$target" = gff3 ] ||
    [ "$target" = genbank ] || quiet=3
  local status=0
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask="$quiet" -artifact_prefix="$work/$part/" "$work/corpus" "$seeds" \
    >"$log" 2>&1 || status=$?
  local runs speed coverage corpus findings
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/$part" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  local name="fuzz_$target"
  [ "$part" = 0 ] || name="fuzz_$target (worker $part, ${time} s)"
  echo "$name: ${runs:-?} executions (${speed:-?}/s), ${coverage:-cov: ? ft: ?}," \
    "$corpus corpus inputs so far, $findings crashes/leaks/timeouts, exit status $status" \
    >"$work/summary.$part"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    {
      echo "-- $name failed; log $log, inputs:"
      find "$work/$part" -maxdepth 1 -type f
      grep -E -A40 '^==[0-9]+==ERROR|SUMMARY|deadly signal|runtime error' "$log" | head -80 ||
        true
    } >"$work/failure.$part"
  fi
}

# As many targets at a time as there are cores, each on one core for its full time; the targets
# of the last, incomplete round (if any) share all cores, each as JOBS workers of SECONDS/JOBS.
# FUZZ_RUNS counts executions, not time, so then every target runs whole.
whole=$(( ${#targets[@]} - ${#targets[@]} % JOBS ))
split=$(( seconds / JOBS ))
if [ -n "${FUZZ_RUNS:-}" ] || [ "$JOBS" -le 1 ] || [ "$split" -lt 1 ]; then whole=${#targets[@]}; fi
for target in "${targets[@]}"; do rm -rf "$build/fuzz-run/$target"; done
jobs_list=()
for i in "${!targets[@]}"; do
  if [ "$i" -lt "$whole" ]; then
    jobs_list+=("${targets[$i]} $seconds 0")
  else
    for ((part = 1; part <= JOBS; part++)); do jobs_list+=("${targets[$i]} $split $part"); done
  fi
done
running=0
for job in "${jobs_list[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  # shellcheck disable=SC2086
  run_target $job &
  running=$((running + 1))
done
wait
failed=0
for job in "${jobs_list[@]}"; do
  read -r target _ part <<<"$job"
  work="$build/fuzz-run/$target"
  if [ ! -f "$work/summary.$part" ]; then
    echo "fuzz_$target: no summary (the run was cut short)"
    failed=1
    continue
  fi
  cat "$work/summary.$part"
  if [ -f "$work/failure.$part" ]; then
    failed=1
    cat "$work/failure.$part" >&2
  fi
done
exit "$failed"
