#!/usr/bin/env bash
# Gene finding on real annotated genomes: each tool of the table below runs on each genome, its
# calls are kept and scored against the genome's annotation by score.py (a call matches an
# annotated CDS when sequence, strand and stop agree), and the rows print side by side, in the
# layout of the README's table. The CPU time is the user + system time of the tool's processes,
# every step of a pipeline included, taken from the shell's children's rusage.
#
# usage: bash bench/genes/run.sh [GENOME...]
#   GENOME  a name (lepto, roseobacter, methanothermobacter, prokka-style), looked up in
#           ../shared/data when present, else in tests/data, or the path of a GenBank flat file
#           or of a GFF3 file with a ##FASTA section (gzipped or not). Default: every genome there.
#   TOOLS      the tools to run, out of the table below (default: all of them that are there)
#   WORK       where the sequences, the calls and the logs go (default ${TMPDIR:-/tmp}/bench-genes);
#              WORK/GENOME/TOOL.gff3 are the calls as scored
#   TALLYFIND  the tallyfind binary (default: build/src/tallyfind/tallyfind of the repository)
#   TALLYFIND_INPUT  fasta (default: the genome as FASTA) or flat (the genome's file as given)
#   TALLYFIND_ARGS   more arguments for tallyfind, before the input
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
HERE=$ROOT/bench/genes
PY=/usr/bin/python3  # Debian's, with python3-biopython

ensure_packages python3 python3-biopython prodigal tigr-glimmer

WORK=${WORK:-${TMPDIR:-/tmp}/bench-genes}
mkdir -p "$WORK"

# ---------------------------------------------------------------- the tools
# Each tool NAME has three functions:
#   have_NAME             succeeds when the tool can run here
#   version_NAME          prints its version on one line
#   run_NAME FA FLAT TOPOLOGY RECORDS OUT
#                         runs the tool on the genome (FA its FASTA, FLAT the file as given,
#                         TOPOLOGY "circular" or "linear", RECORDS the number of sequences) and
#                         writes its raw output under the prefix OUT (OUT.log for its messages).
#                         Only the tool's own commands go here: its CPU time is measured around it.
#   calls_NAME FA OUT     turns the raw output into GFF3 on standard output (not timed)
# Add a tool by writing these and naming it in ALL_TOOLS.
ALL_TOOLS=(prodigal glimmer3 tallyfind)

have_prodigal() { command -v prodigal >/dev/null; }
version_prodigal() { prodigal -v 2>&1 | awk 'NF {print; exit}'; }
# Single-genome self-training mode, translation table 11, GFF output; genes may run off the ends
# of a sequence (Prodigal's default, marked partial=, left out by the scorer).
run_prodigal() {
  prodigal -i "$1" -o "$5.gff" -f gff -g 11 -p single -q 2>"$5.log"
}
calls_prodigal() { cat "$2.gff"; }

glimmer_dir() {
  if [ -n "${GLIMMER_DIR:-}" ]; then echo "$GLIMMER_DIR"
  elif [ -x /usr/lib/tigr-glimmer/glimmer3 ]; then echo /usr/lib/tigr-glimmer
  else dirname "$(command -v glimmer3)"
  fi
}
have_glimmer3() { [ -x "$(glimmer_dir 2>/dev/null)/glimmer3" ]; }
version_glimmer3() {  # glimmer3 says no version of its own: the package's
  local v
  if v=$(dpkg-query -W -f='${Version}' tigr-glimmer 2>/dev/null); then
    echo "Glimmer ${v%%-*} (Debian's tigr-glimmer $v)"
  else
    echo "Glimmer 3 (not Debian's package)"
  fi
}
# The self-training recipe of Glimmer's documentation (its g3-from-scratch script): long ORFs
# of low entropy distance as the training set, a reversed ICM, then glimmer3 with the documented
# options. A complete circular genome is circular for both long-orfs and glimmer3; a genome of
# several sequences is linear (-l). long-orfs reads one sequence only: for several, it gets their
# concatenation with a linker that has a stop codon in each of the six frames (prepared before
# the timing), glimmer3 gets the sequences themselves.
run_glimmer3() {
  local fa=$1 topology=$3 records=$4 out=$5 g linear=()
  g=$(glimmer_dir)
  [ "$topology" = circular ] || linear=(-l)
  local train_fa=$fa train_linear=("${linear[@]}")
  if [ "$records" -gt 1 ]; then
    train_fa=$out.concat.fa
    train_linear=(-l)
  fi
  {
    "$g/long-orfs" "${train_linear[@]}" -n -t 1.15 "$train_fa" "$out.longorfs" &&
      "$g/extract" -t "$train_fa" "$out.longorfs" >"$out.train" &&
      "$g/build-icm" -r "$out.icm" <"$out.train" &&
      "$g/glimmer3" "${linear[@]}" -o50 -g110 -t30 "$fa" "$out.icm" "$out"
  } >"$out.log" 2>&1
}
prepare_glimmer3() {  # FA RECORDS OUT: the concatenation that long-orfs trains on
  [ "$2" -gt 1 ] || return 0
  awk 'BEGIN { link = "NNNNNCACACACTTAATTAATTAAGTGTGTGNNNNN" }
    /^>/ { if (n++) printf "%s", link; next } { printf "%s", $0 } END { print "" }' "$1" |
    awk 'NR == 1 { print ">concatenation" } { for (i = 1; i <= length($0); i += 70) print substr($0, i, 70) }' \
      >"$3.concat.fa"
}
calls_glimmer3() { "$PY" "$HERE/glimmer_gff3.py" "$1" "$2.predict"; }

tallyfind_bin() { echo "${TALLYFIND:-$ROOT/build/src/tallyfind/tallyfind}"; }
have_tallyfind() { [ -x "$(tallyfind_bin)" ]; }
version_tallyfind() { "$(tallyfind_bin)" --version 2>&1 </dev/null | awk 'NF {print; exit}'; }
# GFF3 on standard output, from the FASTA (or the file as given, TALLYFIND_INPUT=flat).
run_tallyfind() {
  local input=$1
  [ "${TALLYFIND_INPUT:-fasta}" = flat ] && input=$2
  # shellcheck disable=SC2086
  "$(tallyfind_bin)" ${TALLYFIND_ARGS:-} "$input" >"$5.gff3" 2>"$5.log"
}
calls_tallyfind() { cat "$2.gff3"; }

# ---------------------------------------------------------------- the genomes
data=$ROOT/../shared/data
[ -d "$data" ] || data=$ROOT/tests/data
genome_file() {  # NAME or PATH -> the file
  local name=$1 f
  if [ -f "$name" ]; then echo "$name"; return; fi
  for f in "$data/$name.gbk.gz" "$data/$name.gff.gz" "$data/$name.gbk" "$data/$name.gff3"; do
    [ -f "$f" ] && { echo "$f"; return; }
  done
  return 1
}
if [ $# -eq 0 ]; then
  set --
  for name in lepto roseobacter methanothermobacter prokka-style; do
    genome_file "$name" >/dev/null && set -- "$@" "$name"
  done
fi

tools=()
for tool in ${TOOLS:-${ALL_TOOLS[*]}}; do
  if ! declare -F "run_$tool" >/dev/null; then
    echo "unknown tool: $tool (the table has: ${ALL_TOOLS[*]})" >&2
    exit 2
  fi
  if "have_$tool"; then
    tools+=("$tool")
  else
    echo "== $tool: not here, skipped" >&2
  fi
done

# Seconds of user + system time of this shell's children so far, from the file that `times`
# wrote (its second line: "XmY.YYYs XmY.YYYs").
cpu_seconds() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub(/s$/, "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.3f", t }' "$1"
}

for arg in "$@"; do
  genome_file "$arg" >/dev/null || { echo "no genome $arg (looked in $data)" >&2; exit 2; }
done

declare -A versions
notes=()
"$PY" "$HERE/score.py" --header-only
for arg in "$@"; do
  file=$(genome_file "$arg")
  name=$(basename "$file")
  name=${name%.gz}
  name=${name%.*}
  label=$name
  if [ "$name" = prokka-style ]; then
    label="prokka-style*"
    notes+=("* prokka-style: its genes are Prodigal's own calls, so agreement with it measures likeness to Prodigal, not accuracy.")
  fi
  dir=$WORK/$name
  mkdir -p "$dir"
  fa=$dir/genome.fa
  "$PY" "$HERE/genome.py" fasta "$file" "$fa"
  read -r records _ topology format <<<"$("$PY" "$HERE/genome.py" info "$file")"

  # The annotation against itself (written out by Biopython): 1.000 everywhere, or the scorer
  # or the data has a fault.
  if [ "$format" = gff3 ]; then
    self=$file
  else
    self=$dir/annotation.gff3
    "$PY" "$HERE/genome.py" gff3 "$file" "$self"
  fi
  "$PY" "$HERE/score.py" --annotation "$file" --calls "$self" --genome "$label" \
    --name annotation --details 2>"$dir/annotation.details"

  for tool in "${tools[@]}"; do
    out=$dir/$tool
    rm -f "$out".*
    if declare -F "prepare_$tool" >/dev/null; then "prepare_$tool" "$fa" "$records" "$out"; fi
    version=$("version_$tool" 2>/dev/null) || version=""
    [ -n "$version" ] || version="?"
    versions[$tool]=$version
    status=0
    times >"$out.t0"
    "run_$tool" "$fa" "$file" "$topology" "$records" "$out" </dev/null || status=$?
    times >"$out.t1"
    cpu=$(awk -v a="$(cpu_seconds "$out.t0")" -v b="$(cpu_seconds "$out.t1")" 'BEGIN { printf "%.2f", b - a }')
    if [ "$status" -ne 0 ]; then
      echo "| $label | $tool | failed (exit $status), see $out.log |"
      continue
    fi
    if ! "calls_$tool" "$fa" "$out" >"$out.gff3.tmp" 2>>"$out.log"; then
      echo "| $label | $tool | no calls to read, see $out.log |"
      continue
    fi
    mv "$out.gff3.tmp" "$out.gff3"
    # The first word that starts with a digit (after a V or v), else the line's start.
    short_version=$(awk '{ for (i = 1; i <= NF; i++) { w = $i; sub(/^[Vv]/, "", w); sub(/[:,;]$/, "", w)
        if (w ~ /^[0-9]/) { print substr(w, 1, 12); exit } } print substr($0, 1, 12) }' <<<"$version")
    "$PY" "$HERE/score.py" --annotation "$file" --calls "$out.gff3" --genome "$label" \
      --name "$tool" --version "$short_version" --cpu "$cpu" --details 2>"$out.details" ||
      echo "| $label | $tool | the scorer failed, see $out.details |"
  done
done

echo
for n in "${notes[@]}"; do echo "$n"; done
echo "Versions:"
for tool in "${tools[@]}"; do echo "  $tool: ${versions[$tool]:-?}"; done
echo "The annotations (what the count of annotated CDS left out, and why):"
for arg in "$@"; do
  file=$(genome_file "$arg")
  name=$(basename "$file")
  name=${name%.gz}
  name=${name%.*}
  awk -v name="$name" '/^  annotation: / {
      n = $NF; sub(/^  annotation: /, ""); sub(/: [0-9]+$/, "")
      if ($0 == "CDS in the file") total = n; else left = left (left == "" ? "" : ", ") $0 " " n }
    END { printf "  %s: %d CDS; left out: %s\n", name, total, left == "" ? "none" : left }' \
    "$WORK/$name/annotation.details"
done
echo "Machine: $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); $(date -u +%Y-%m-%d)"
echo "Calls and logs: $WORK/GENOME/TOOL.*"
