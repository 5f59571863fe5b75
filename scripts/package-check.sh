#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: extracted into a temporary
# root, its programs train on the example data and show the result, its man pages render
# without warnings. Then an installation into a temporary prefix shows that an installed
# tallyshow finds a matrix file by name in the installation's matrix directory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages "${BUILD_PACKAGES[@]}" dpkg-dev groff-base man-db python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
answers=$'Packaged example\nPackage check\n\nTrained by the package check.\n.\n'

echo "== Debian package"
configure_build "$ROOT/build-pkg" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSEQTALLY_TESTS=OFF >/dev/null
(cd "$ROOT/build-pkg" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$ROOT"/build-pkg/seqtally_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb"): Depends: $depends"
for lib in libtirpc3 libisal2; do
  [[ $depends == *"$lib"* ]] || { echo "the package does not depend on $lib" >&2; exit 1; }
done
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
for page in seqtally tallyshow tallyhead tallyeval; do
  groff -man -ww -z "$work/root/usr/share/man/man1/$page.1"
  grep -q "/usr/share/seqtally/matrices" "$work/root/usr/share/man/man1/$page.1" || [ "$page" = seqtally ]
done
[ -d "$work/root/usr/share/seqtally/matrices" ]
"$bin/seqtally" -x "$ROOT/examples/example-coding.fa" "$ROOT/examples/example-noncoding.fa" 3 \
  "$work/example.mat" <<<"$answers" >"$work/out.txt"
[ "$(tail -n 2 "$work/out.txt" | head -n 1)" = done. ] || { cat "$work/out.txt"; exit 1; }
"$bin/tallyhead" "$work/example.mat" | tee "$work/head.txt"
grep -q "Order  = 3" "$work/head.txt"
lines=$("$bin/tallyshow" "$work/example.mat" 2>/dev/null | wc -l)
[ "$lines" -eq $((5 + 2 * (256 + 1) + 2 * (64 + 1))) ] || { echo "tallyshow printed $lines lines" >&2; exit 1; }
"$bin/tallyeval" --json "$work/example.mat" "$ROOT/examples/example-coding.fa" \
  "$ROOT/examples/example-noncoding.fa" >"$work/eval.json"
python3 -c 'import json, sys
j = json.load(open(sys.argv[1]))
assert j["records"]["coding"]["scored"] == 200 and 0.5 < j["auc"] <= 1, j
print("tallyeval: AUC %.4f on the example data" % j["auc"])' "$work/eval.json"

echo "== installation into a prefix"
prefix=$work/prefix
configure_build "$work/build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_INSTALL_PREFIX=$prefix" \
  -DSEQTALLY_TESTS=OFF >/dev/null
cmake --install "$work/build" >/dev/null
cp "$work/example.mat" "$prefix/share/seqtally/matrices/lepto.mat"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && env -u MATPATH "$prefix/bin/tallyhead" lepto.mat) | tee "$work/found.txt"
grep -q "^$prefix/share/seqtally/matrices/lepto.mat:" "$work/found.txt"
(cd "$work/elsewhere" && env -u MATPATH "$prefix/bin/tallyshow" lepto.mat 2>/dev/null | sed -n 1p)

echo "== package checks passed"
