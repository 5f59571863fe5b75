#!/usr/bin/env bash
# The bash completion of every program, as bash runs it on <TAB>: file names with blanks come
# whole, matrix files are found along MATPATH, options are offered after a dash, and every option
# a program's --help lists is offered.
#   completion_test.sh COMPLETION PROGRAM...   (each PROGRAM the path of a built program)
set -euo pipefail
completion=$1
shift
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir models
touch "my genome.fa" "my other.mat" plain.fa "models/far away.mat"
source "$completion"

failures=0
# complete COMMAND WORD...: runs the completion of COMMAND for the last word; the candidates,
# one a line, sorted, are in $got.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "$1" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  "$function"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort)
}
expect() {
  local want=$1
  shift
  complete_words "$@"
  if [ "$got" != "$want" ]; then
    echo "completing '$*': got [$got], want [$want]" >&2
    failures=$((failures + 1))
  fi
}

for program in seqtally tallyshow tallyhead tallyprep tallyeval; do
  expect $'my genome.fa\nmy other.mat' "$program" my
done
expect "my genome.fa" tallyprep -o out --report "my g"
expect "my genome.fa" tallyeval --tsv my\ g
MATPATH=$work/models expect $'far away.mat' tallyshow far
MATPATH=$work/models expect $'my genome.fa\nmy other.mat' tallyhead my
expect "--tsv" tallyshow --t
expect $'--orfs\n--output' tallyprep --o
expect $'--verbose\n--version' tallyeval --ve
# Every program of the build is completed, and offered every option its help lists.
for path in "${programs[@]}"; do
  program=$(basename "$path")
  if ! complete -p "$program" >/dev/null 2>&1; then
    echo "no completion for $program" >&2
    failures=$((failures + 1))
    continue
  fi
  complete_words "$program" -
  offered=$got
  # The options of the lines that describe options: "  -o, --output PREFIX   text".
  for option in $("$path" --help | sed -n 's/^ \{1,\}\(-[^ ]*\(, *-[^ ]*\)*\).*/\1/p' |
    tr ',' '\n' | tr -d ' ' | sed 's/[= ].*//' | grep -E '^--?[A-Za-z][-A-Za-z0-9]*$' | sort -u); do
    if ! grep -qxF -- "$option" <<<"$offered"; then
      echo "$program: $option is in --help but not completed" >&2
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ]
