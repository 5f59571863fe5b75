#!/usr/bin/env bash
# Installs what is missing, builds, trains an order-2 model on the bundled example genes and
# intergenic regions, then shows its summary, every probability and how well it separates them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Only what the four programs below need: no test packages, no test suite.
ensure_packages "${BUILD_PACKAGES[@]}"
configure_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEQTALLY_TESTS=OFF \
  --target seqtally tallyhead tallyshow tallyeval

bin=$ROOT/build
model=$bin/example.mat
# The trainer asks for name, author(s), copyright notice and notes; a lone "." ends the notes.
"$bin/src/seqtally/seqtally" -x "$ROOT/examples/example-coding.fa" \
  "$ROOT/examples/example-noncoding.fa" 2 "$model" <<'ANSWERS'
Leptospira example
Quick start
(c) 2026 the seqtally authors
Order-2 model of 200 genes and 200 intergenic regions.
.
ANSWERS

"$bin/src/tallyhead/tallyhead" "$model"
"$bin/src/tallyshow/tallyshow" "$model"
# Is the model any good? (Scored here on its own training data, which flatters it.)
"$bin/src/tallyeval/tallyeval" "$model" "$ROOT/examples/example-coding.fa" \
  "$ROOT/examples/example-noncoding.fa"
