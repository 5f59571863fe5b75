#!/usr/bin/env bash
# Installs what is missing, builds, and runs the toolkit on the bundled examples: trains an
# order-2 model on the example genes and intergenic regions, shows its summary, its first
# probabilities and how well it separates them; then the path from an annotated genome to a
# model and its tracks: training sets, the order chosen by cross-validation, the model, the six
# frame tracks and how often the genes stand out in their own frame; last, the genes of the same
# genome found from its bare sequence, and a model of them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# Only what the programs below need: no test packages, no test suite.
ensure_packages "${BUILD_PACKAGES[@]}"
configure_build "$ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEQTALLY_TESTS=OFF \
  --target seqtally tallyhead tallyshow tallyprep tallyeval tallyscan tallyfind

bin=$ROOT/build/src
out=$ROOT/build/demo
rm -rf "$out"
mkdir -p "$out"
model=$out/example.mat
echo "== a model of the example genes (seqtally), its header (tallyhead) and first probabilities (tallyshow)"
# The trainer asks for name, author(s), copyright notice and notes; a lone "." ends the notes.
"$bin/seqtally/seqtally" -x "$ROOT/examples/example-coding.fa" \
  "$ROOT/examples/example-noncoding.fa" 2 "$model" <<'ANSWERS'
Leptospira example
Quick start
(c) 2026 the seqtally authors
Order-2 model of 200 genes and 200 intergenic regions.
.
ANSWERS
"$bin/tallyhead/tallyhead" "$model"
"$bin/tallyshow/tallyshow" "$model" 2>/dev/null | head -n 12
echo "== how well it separates genes from intergenic regions (tallyeval; on its own training data)"
"$bin/tallyeval/tallyeval" "$model" "$ROOT/examples/example-coding.fa" \
  "$ROOT/examples/example-noncoding.fa"

# The README's path from an annotated genome to a model at work, as printed there.
genome=$ROOT/examples/lepto-part.gbk.gz
cd "$out"
echo "== training sets from an annotated genome (tallyprep)"
"$bin/tallyprep/tallyprep" "$genome" -o genome
echo "== the Markov order by cross-validation (tallyeval --cv)"
"$bin/tallyeval/tallyeval" --cv 5 --orders 0-6 genome.coding.fa genome.noncoding.fa
echo "== the model (seqtally) and its six frame tracks along the genome (tallyscan)"
"$bin/seqtally/seqtally" -x --batch --name "Leptospira, order 3" genome.coding.fa \
  genome.noncoding.fa 3 genome.mat
"$bin/tallyscan/tallyscan" ./genome.mat "$genome" -o tracks/genome --annotation "$genome"
echo "== the genes of the bare genome (tallyfind), and a model of the user's choice made of them"
"$bin/tallyfind/tallyfind" "$genome" -o genes/lepto --save-model found.mat
head -n 6 genes/lepto.gff3
"$bin/tallyprep/tallyprep" "$genome" genes/lepto.gff3 -o found
"$bin/seqtally/seqtally" -x --batch --name "Leptospira, genes found, order 4" found.coding.fa \
  found.noncoding.fa 4 found4.mat
"$bin/tallyhead/tallyhead" found.mat found4.mat
echo "== written in $out: $(cd "$out" && ls | tr '\n' ' ')"
