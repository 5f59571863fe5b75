#!/usr/bin/env bash
# The GFF3 tallyfind writes is GFF3 that genometools' validator accepts: a draft genome as it
# comes, and the same sequences taken as circular, so that genes cross an origin.
#   gff3_valid_test.sh TALLYFIND GENOME
set -euo pipefail
tallyfind=$1
genome=$2
command -v gt >/dev/null || { echo "gt (genometools) is not installed" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tallyfind" -q "$genome" >"$work/linear.gff3"
"$tallyfind" -q --circular "$genome" >"$work/circular.gff3"
grep -q "Is_circular=true" "$work/circular.gff3"
# A gene across the origin ends beyond its sequence's length.
awk -F'\t' '/^##sequence-region/ { split($0, f, " "); length_of[f[2]] = f[4] }
  $3 == "CDS" && $5 > length_of[$1] { crossing = 1 } END { exit !crossing }' "$work/circular.gff3"
for f in linear circular; do
  gt gff3validator "$work/$f.gff3"
done
