#!/usr/bin/env bash
# The cost of a fresh start: clones each commit given into a scratch folder and times, on a clean
# clone each, a RelWithDebInfo build of everything with the tests, the demo and the test command.
# Prints wall-clock and CPU (user + system) seconds of each, the number of tests, and the load of
# the machine before each step, since other work on it lengthens the wall-clock times.
#
# usage: bash bench/build/run.sh [build|demo|test]... -- COMMIT...
#        (default: build, for HEAD; e.g. `bash bench/build/run.sh build -- main HEAD`)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

steps=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  steps+=("$1")
  shift
done
[ $# -gt 0 ] && shift
commits=("$@")
[ ${#steps[@]} -gt 0 ] || steps=(build)
[ ${#commits[@]} -gt 0 ] || commits=(HEAD)
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" git time
WORK=$(mktemp -d "${TMPDIR:-/tmp}/seqtally-bench-build.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# timed LABEL COMMAND...: runs COMMAND with its output in $WORK/LABEL.log; one line of figures.
timed() {
  local label=$1
  shift
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >"$WORK/$label.log" 2>&1 ||
    { tail -n 20 "$WORK/$label.log"; echo "$label failed" >&2; exit 1; }
  read -r wall user sys <"$WORK/time"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v load="$load" 'BEGIN {
    printf "%-24s wall %7.1f s  CPU %7.1f s (user %.1f, sys %.1f)  load before %s\n",
      l, w, u + s, u, s, load }'
}

for commit in "${commits[@]}"; do
  id=$(git -C "$ROOT" rev-parse --short "$commit")
  for step in "${steps[@]}"; do
    clone=$WORK/$id-$step
    git clone -q "$ROOT" "$clone" && git -C "$clone" checkout -q --detach "$id"
    case $step in
      build)
        timed "$id build" bash -c "cmake -S '$clone' -B '$clone/build' \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build '$clone/build' -j $JOBS"
        echo "$id: $(ctest --test-dir "$clone/build" -N | tail -n 1)" ;;
      demo) timed "$id demo" bash "$clone/scripts/demo.sh" ;;
      test) timed "$id test command" bash "$clone/scripts/test.sh" </dev/null ;;
      *) echo "unknown step: $step" >&2; exit 2 ;;
    esac
    rm -rf "$clone"
  done
done
