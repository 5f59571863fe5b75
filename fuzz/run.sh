#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for SECONDS (default 60) over its committed seed corpus, which stays
# untouched: new inputs go to a scratch corpus in the build directory. Runs as many targets at
# a time as there are cores. Prints executions, coverage and findings per target; fails when
# any target crashes, leaks or times out.
#
#   fuzz/run.sh [SECONDS] [TARGET...]     TARGET: fasta_reader, load_xdr, load_bigendian, gff3,
#                                         genbank
#   FUZZ_RUNS=N fuzz/run.sh 0 TARGET      stop after N executions instead of after a time
#   FUZZ_BUILD_DIR=DIR                    build directory (default build-fuzz)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" clang libclang-rt-14-dev

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fasta_reader load_xdr load_bigendian gff3 genbank)
build=${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}

echo "== building the fuzz targets in $build"
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DSEQTALLY_FUZZ=ON -DSEQTALLY_SANITIZE=ON -DSEQTALLY_TESTS=OFF >/dev/null
cmake --build "$build" -j "$JOBS" --target fuzz_targets >/dev/null
echo "== running ${#targets[@]} targets, up to $JOBS at a time"

for target in "${targets[@]}"; do
  [ -x "$build/fuzz/fuzz_$target" ] && [ -d "$ROOT/fuzz/corpus/$target" ] ||
    { echo "unknown fuzz target: $target" >&2; exit 2; }
done

# run_target TARGET: runs one target; leaves its summary line in fuzz-run/TARGET/summary and,
# when it failed, what to look at in fuzz-run/TARGET/failure.
run_target() {
  local target=$1
  local exe="$build/fuzz/fuzz_$target"
  local seeds="$ROOT/fuzz/corpus/$target"
  local work="$build/fuzz-run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  local limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  # The loader's messages for refused files go to /dev/null; libFuzzer and the sanitizers keep
  # writing to the log. The reader target prints nothing of its own.
  local quiet=0
  [ "$target" = fasta_reader ] || [ "$target" = gff3 ] || [ "$target" = genbank ] || quiet=3
  local status=0
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$exe" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -close_fd_mask="$quiet" -artifact_prefix="$work/" "$work/corpus" "$seeds" \
    >"$work/log" 2>&1 || status=$?
  local runs speed coverage corpus findings
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -1)
  coverage=$(grep -E '^#[0-9]+' "$work/log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "fuzz_$target: ${runs:-?} executions (${speed:-?}/s), ${coverage:-cov: ? ft: ?}," \
    "$corpus new corpus inputs, $findings crashes/leaks/timeouts, exit status $status" \
    >"$work/summary"
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    {
      echo "-- fuzz_$target failed; log $work/log, inputs:"
      find "$work" -maxdepth 1 -type f ! -name log ! -name summary
      grep -E -A40 '^==[0-9]+==ERROR|SUMMARY|deadly signal|runtime error' "$work/log" | head -80 ||
        true
    } >"$work/failure"
  fi
}

# As many targets at a time as there are cores, each on one core for its full time.
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  work="$build/fuzz-run/$target"
  cat "$work/summary" 2>/dev/null || echo "fuzz_$target: no summary (the run was cut short)"
  if [ -f "$work/failure" ] || [ ! -f "$work/summary" ]; then
    failed=1
    cat "$work/failure" >&2 2>/dev/null || true
  fi
done
exit "$failed"
