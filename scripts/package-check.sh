#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: extracted into a temporary
# root, its programs train on the example data and show the result (also as JSON), its man
# pages render without warnings, its bash completions are there. Then an installation into a
# temporary prefix shows that an installed tallyshow finds a matrix file by name in the
# installation's matrix directory, and tallyhead --json gives its resolved path.
#
#   scripts/package-check.sh                        (builds its own: build-pkg and a temporary tree)
#   scripts/package-check.sh PACKAGE_TREE PREFIX_TREE
# PACKAGE_TREE is a built tree configured with CMAKE_INSTALL_PREFIX=/usr, whose package is made
# and checked; PREFIX_TREE a built tree whose CMAKE_INSTALL_PREFIX is a directory inside it,
# which the check installs into and removes. The test command passes the trees it tested.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_CHECK_PACKAGES[@]}"

work=$(mktemp -d)
prefix=
trap 'rm -rf "$work" ${prefix:+"$prefix"}' EXIT
answers=$'Packaged example\nPackage check\n\nTrained by the package check.\n.\n'

# cached_value TREE NAME: the value of NAME in TREE's CMake cache.
cached_value() {
  sed -n "s|^$2:[A-Z]*=||p" "$1/CMakeCache.txt"
}

echo "== Debian package"
if [ $# -ge 1 ]; then
  pkg_tree=$(cd "$1" && pwd)
  [ "$(cached_value "$pkg_tree" CMAKE_INSTALL_PREFIX)" = /usr ] ||
    { echo "$pkg_tree is not configured with CMAKE_INSTALL_PREFIX=/usr" >&2; exit 2; }
else
  pkg_tree=$ROOT/build-pkg
  configure_build "$pkg_tree" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DSEQTALLY_TESTS=OFF >/dev/null
fi
(cd "$pkg_tree" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$pkg_tree"/seqtally_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
# The trainer decompresses with isa-l or with zlib, whichever the build chose; the package must
# depend on the one it links, and on zlib, which compresses the scanner's bigWig files.
libs=(libtirpc3 zlib1g)
if readelf -d "$bin/seqtally" | grep -q 'Shared library: \[libisal'; then libs+=(libisal2); fi
for lib in "${libs[@]}"; do
  [[ $depends == *"$lib"* ]] || { echo "the package does not depend on $lib" >&2; exit 1; }
done
# Every program of the build's list, with its man page and its completion.
mapfile -t programs <"$pkg_tree/programs.txt"
[ ${#programs[@]} -gt 0 ] || { echo "$pkg_tree/programs.txt lists no program" >&2; exit 1; }
for page in "${programs[@]}"; do
  [ -x "$bin/$page" ] || { echo "the package lacks the program $page" >&2; exit 1; }
  groff -man -ww -z "$work/root/usr/share/man/man1/$page.1"
  grep -q "/usr/share/seqtally/matrices" "$work/root/usr/share/man/man1/$page.1" || [ "$page" = seqtally ] || [ "$page" = tallyprep ]
done
[ -d "$work/root/usr/share/seqtally/matrices" ]
"$bin/seqtally" -x "$ROOT/examples/example-coding.fa" "$ROOT/examples/example-noncoding.fa" 3 \
  "$work/example.mat" <<<"$answers" >"$work/out.txt"
[ "$(tail -n 2 "$work/out.txt" | head -n 1)" = done. ] || { cat "$work/out.txt"; exit 1; }
# Without prompts, the non-coding sequences from standard input, nothing read from a terminal.
gzip -c "$ROOT/examples/example-noncoding.fa" |
  "$bin/seqtally" -x --batch --name 'Batch example' "$ROOT/examples/example-coding.fa" - 3 \
    "$work/batch.mat" >"$work/batch.txt"
[ "$(cat "$work/batch.txt")" = done. ] || { cat "$work/batch.txt"; exit 1; }
"$bin/tallyhead" "$work/batch.mat" >"$work/batch-head.txt"
grep -q "Name   = Batch example" "$work/batch-head.txt"
"$bin/tallyhead" "$work/example.mat" | tee "$work/head.txt"
grep -q "Order  = 3" "$work/head.txt"
# One JSON object per file, read back with Python's json module.
"$bin/tallyhead" --json "$work/example.mat" "$work/batch.mat" >"$work/head.jsonl"
python3 -c 'import json, sys
objs = [json.loads(line) for line in open(sys.argv[1])]
assert [o["order"] for o in objs] == [3, 3] and objs[1]["name"] == "Batch example", objs
assert objs[0]["encoding"] == "xdr" and objs[0]["creator"].startswith("seqtally "), objs' "$work/head.jsonl"
for program in "${programs[@]}"; do
  [ -f "$work/root/usr/share/bash-completion/completions/$program" ]
done
lines=$("$bin/tallyshow" "$work/example.mat" 2>/dev/null | wc -l)
[ "$lines" -eq $((5 + 2 * (256 + 1) + 2 * (64 + 1))) ] || { echo "tallyshow printed $lines lines" >&2; exit 1; }
# The training-set extractor: its version, its man page, and a small annotated genome in.
[ "$("$bin/tallyprep" --version)" = "tallyprep 1.5c" ]
groff -man -ww -z "$work/root/usr/share/man/man1/tallyprep.1"
"$bin/tallyprep" "$ROOT/tests/annotation/data/synthetic.gbk" -o "$work/prep" --min-noncoding 10 2>"$work/prep.txt" \
  || { cat "$work/prep.txt"; exit 1; }
[ "$(grep -c '>' "$work/prep.coding.fa")" -eq 6 ] && [ "$(grep -c '>' "$work/prep.noncoding.fa")" -eq 7 ] \
  || { echo "tallyprep wrote unexpected records" >&2; exit 1; }
# The evaluator on the model trained above, its summary read back as JSON.
"$bin/tallyeval" --json "$work/example.mat" "$ROOT/examples/example-coding.fa" \
  "$ROOT/examples/example-noncoding.fa" >"$work/eval.json"
python3 -c 'import json, sys
j = json.load(open(sys.argv[1]))
assert j["records"]["coding"]["scored"] == 200 and 0.5 < j["auc"] <= 1, j
print("tallyeval: AUC %.4f on the example data" % j["auc"])' "$work/eval.json"
# The gene finder: its version, and the example genes as a genome with the model trained above.
[ "$("$bin/tallyfind" --version)" = "tallyfind 1.5c" ]
"$bin/tallyfind" -q -m "$work/example.mat" -o "$work/found" "$ROOT/examples/example-coding.fa"
grep -q $'\tCDS\t' "$work/found.gff3" && grep -q '^>gene1 ' "$work/found.faa" ||
  { echo "tallyfind wrote no genes" >&2; exit 1; }
# The scanner: its version, bedGraph and bigWig tracks of the example genes as a genome, and
# its summary as JSON.
[ "$("$bin/tallyscan" --version)" = "tallyscan 1.5c" ]
"$bin/tallyscan" -o "$work/scan" "$work/example.mat" "$ROOT/examples/example-coding.fa" >/dev/null
"$bin/tallyscan" --bigwig -o "$work/scan" "$work/example.mat" "$ROOT/examples/example-coding.fa" \
  >/dev/null
for frame in d0 d1 d2 c0 c1 c2; do
  head -n 1 "$work/scan.$frame.bedgraph" | grep -q "^track type=bedGraph name=\"Packaged example $frame\""
  # A bigWig begins and ends with its magic number.
  [ "$(head -c 4 "$work/scan.$frame.bw" | od -An -tx1 | tr -d ' ')" = 26fc8f88 ]
  [ "$(tail -c 4 "$work/scan.$frame.bw" | od -An -tx1 | tr -d ' ')" = 26fc8f88 ]
done
# The IGV session beside the tracks names the six of them.
python3 -c 'import sys, xml.etree.ElementTree as ET
tracks = [t.get("name") for t in ET.parse(sys.argv[1]).getroot().iter("Track")]
assert tracks == ["Packaged example " + f for f in ("d0", "d1", "d2", "c0", "c1", "c2")], tracks' \
  "$work/scan.igv.xml"
"$bin/tallyscan" --json "$work/example.mat" "$ROOT/examples/example-coding.fa" >"$work/scan.json"
python3 -c 'import json, sys
j = json.load(open(sys.argv[1]))
assert j["genome"]["sequences"] == 200 and j["genome"]["windows"] > 0, j
print("tallyscan: best frame above 0 in %.4f of %d windows of the example genes"
      % (j["genome"]["positive_windows"] / j["genome"]["windows"], j["genome"]["windows"]))' "$work/scan.json"

echo "== installation into a prefix"
if [ $# -ge 2 ]; then
  prefix_tree=$(cd "$2" && pwd)
  prefix=$(cached_value "$prefix_tree" CMAKE_INSTALL_PREFIX)
  # The prefix is removed before and after: it must be a directory of the tree's own.
  [[ $prefix == "$prefix_tree"/?* && $prefix != *..* ]] ||
    { echo "$prefix_tree installs into $prefix, not into a directory inside it" >&2; exit 2; }
  rm -rf "$prefix"
else
  prefix_tree=$work/build
  configure_build "$prefix_tree" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_INSTALL_PREFIX=$work/prefix" \
    -DSEQTALLY_TESTS=OFF >/dev/null
  prefix=$work/prefix
fi
cmake --install "$prefix_tree" >/dev/null
cp "$work/example.mat" "$prefix/share/seqtally/matrices/lepto.mat"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && env -u MATPATH "$prefix/bin/tallyhead" lepto.mat) | tee "$work/found.txt"
grep -q "^$prefix/share/seqtally/matrices/lepto.mat:" "$work/found.txt"
(cd "$work/elsewhere" && env -u MATPATH "$prefix/bin/tallyshow" lepto.mat 2>/dev/null | sed -n 1p)
(cd "$work/elsewhere" && env -u MATPATH "$prefix/bin/tallyhead" --json lepto.mat) |
  grep -q "^{\"path\":\"$prefix/share/seqtally/matrices/lepto.mat\",\"encoding\":\"xdr\",\"order\":3,"
bash -c "source '$prefix/share/bash-completion/completions/tallyhead' && complete -p tallyhead" >/dev/null

echo "== package checks passed"
