#!/usr/bin/env bash
# tallyprep at scale, next to gffread: a synthetic annotated genome of about MEGABASES million
# bases (default 1000: some 720 contigs of 200 kb to 5 Mb, GC near 40 %, about 500,000 CDS in
# GFF3, a few thousand with two exons; built by make_genome.cpp with a fixed seed, outside the
# repository), then each program with the page cache warm: median wall time of RUNS runs, CPU
# time, peak resident memory and MB of genome FASTA read per second.
#
#   tallyprep genome.fa annotation.gff3           the FASTA genome beside the annotation
#   tallyprep annotation+fasta.gff3               the same genome after ##FASTA in the GFF3 file
#   tallyprep --orfs genome.fa                    long ORFs of the bare genome
#   gffread -x cds.fa -g genome.fa annotation.gff3  the spliced CDS, with genome.fa.fai present
#   gffread, the same, building genome.fa.fai     once, as on a first run
#
# Then checks that tallyprep and gffread give the same coding sequences (as sets; headers
# differ): everything tallyprep writes is in gffread's file, and gffread has exactly the CDS
# made odd on purpose on top (marked partial, an in-frame stop, no stop codon), which
# tallyprep skips. Both tallyprep runs on the annotation must write the same bytes.
#
# usage: bash bench/prep/scale.sh [megabases]        (default 1000)
#   WORK       where the build, the genome and the outputs go (default ${TMPDIR:-/tmp}/seqtally-prep-scale)
#   RUNS       timed runs of each command (default 3)
#   TALLYPREP  a tallyprep already built to measure instead of building one
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"

MB=${1:-1000}
WORK=${WORK:-${TMPDIR:-/tmp}/seqtally-prep-scale}
RUNS=${RUNS:-3}

ensure_packages "${BUILD_PACKAGES[@]}" gffread time python3
mkdir -p "$WORK"

if [ -n "${TALLYPREP:-}" ]; then
  prep=$TALLYPREP
else
  echo "== building tallyprep (Release) in $WORK/build" >&2
  cmake -S "$ROOT" -B "$WORK/build" -DCMAKE_BUILD_TYPE=Release -DSEQTALLY_TESTS=OFF >/dev/null
  cmake --build "$WORK/build" --target tallyprep -j "$JOBS" >/dev/null
  prep=$WORK/build/src/tallyprep/tallyprep
fi

# The genome, made again only when the size or the generator changed.
data=$WORK/data
mkdir -p "$data"
stamp="$MB $(md5sum <"$ROOT/bench/prep/make_genome.cpp")"
if [ ! -f "$data/stamp" ] || [ "$(cat "$data/stamp")" != "$stamp" ]; then
  echo "== building a genome of $MB megabases in $data" >&2
  rm -f "$data/stamp" "$data/genome.fa.fai"
  g++ -std=c++20 -O2 -o "$WORK/make_genome" "$ROOT/bench/prep/make_genome.cpp"
  "$WORK/make_genome" "$data" "$MB"
  { cat "$data/annotation.gff3"; echo "##FASTA"; cat "$data/genome.fa"; } >"$data/annotation+fasta.gff3"
  echo "$stamp" >"$data/stamp"
fi
genome=$data/genome.fa
gff=$data/annotation.gff3
genome_bytes=$(stat -c %s "$genome")
odd=$(awk '$1 == "partial" || $1 == "internal_stop" || $1 == "no_stop" { n += $2 } END { print n }' \
  "$data/expected.txt")
out=$WORK/out
mkdir -p "$out"

results=$WORK/results.txt
: >"$results"
# measure NAME RUNS COMMAND...: median wall time, the CPU time of that run and the highest peak
# RSS of the runs; the command's output is discarded, a failure ends the script.
measure() {
  local name=$1 runs=$2
  shift 2
  echo "== $name" >&2
  local times=$WORK/times.txt
  : >"$times"
  for _ in $(seq "$runs"); do
    if ! /usr/bin/time -o "$WORK/time.txt" -f '%e %U %S %M' "$@" >/dev/null 2>"$WORK/err.txt"; then
      cat "$WORK/err.txt" >&2
      echo "$name failed" >&2
      exit 1
    fi
    cat "$WORK/time.txt" >>"$times"
  done
  sort -n "$times" | awk -v name="$name" -v n="$runs" '
    { wall[NR] = $1; cpu[NR] = $2 + $3; if ($4 > rss) rss = $4 }
    END { m = int((n + 1) / 2); printf "%s|%s|%s|%s\n", name, wall[m], cpu[m], rss }' >>"$results"
}

cat "$genome" "$gff" "$data/annotation+fasta.gff3" >/dev/null
measure "tallyprep genome.fa annotation.gff3" "$RUNS" "$prep" "$genome" "$gff" -o "$out/prep"
measure "tallyprep annotation+fasta.gff3" "$RUNS" "$prep" "$data/annotation+fasta.gff3" \
  -o "$out/prep-section"
measure "tallyprep --orfs genome.fa" "$RUNS" "$prep" --orfs "$genome" -o "$out/orfs"
rm -f "$genome.fai"
measure "gffread -x, building genome.fa.fai" 1 gffread -x "$out/gffread.cds.fa" -g "$genome" "$gff"
measure "gffread -x" "$RUNS" gffread -x "$out/gffread.cds.fa" -g "$genome" "$gff"

echo
printf 'genome: %s, %d bytes, %s; %s cores; load %s\n' "$(basename "$genome")" "$genome_bytes" \
  "$(tr '\n' ' ' <"$data/expected.txt")" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
awk -F'|' -v bytes="$genome_bytes" '
  { name[NR] = $1; wall[NR] = $2; cpu[NR] = $3; rss[NR] = $4 * 1024
    if ($1 == "gffread -x") gffread = $2 }
  END {
    printf "%-38s %8s %8s %9s %13s %12s  %s\n", "command (median of runs)", "wall s", "cpu s",
      "MB/s", "peak RSS MiB", "RSS/genome", "wall / gffread -x"
    for (i = 1; i <= NR; i++) {
      printf "%-38s %8.2f %8.2f %9.1f %13.1f %12.2f  %s\n", name[i], wall[i], cpu[i],
        bytes / 1e6 / wall[i], rss[i] / 1048576, rss[i] / bytes,
        name[i] ~ /^tallyprep/ && name[i] !~ /orfs/ ? sprintf("%.2f", wall[i] / gffread) : ""
    }
    print "targets: tallyprep on the annotation at least as fast as gffread -x (wall / gffread <= 1), peak RSS <= 1.5 x the genome"
  }' "$results"

echo
echo "== the same coding sequences?"
python3 "$ROOT/bench/prep/same_cds.py" "$out/prep.coding.fa" "$out/gffread.cds.fa" "$odd"
cmp "$out/prep.coding.fa" "$out/prep-section.coding.fa"
cmp "$out/prep.noncoding.fa" "$out/prep-section.noncoding.fa"
echo "tallyprep writes the same files from the GFF3 with ##FASTA; gffread's $odd more are the CDS made odd on purpose"
