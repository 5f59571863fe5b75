# bash completion for seqtally, tallyshow, tallyhead, tallyprep, tallyeval, tallyscan and
# tallyfind.

# File names that begin with the current word, one per element: a name may hold blanks.
_seqtally_tools_files() {
  local IFS=$'\n'
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

# Options of the current word when it begins with '-' and no '--' came before it; else files.
_seqtally_tools_options_or_files() {
  local cur=$1 options=$2 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      _seqtally_tools_files "$cur"
      return
    fi
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    _seqtally_tools_files "$cur"
  fi
}

_seqtally() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --notes-file)
      _seqtally_tools_files "$cur"
      return
      ;;
    --name | --author | --copyright | --notes)
      COMPREPLY=()
      return
      ;;
  esac
  _seqtally_tools_options_or_files "$cur" \
    "-x -X --name --author --copyright --notes --notes-file --batch -q --quiet -h --help -V --version --"
}

# Matrix files: those of the current directory and of every directory of MATPATH.
_seqtally_tools_matrices() {
  local cur=$1 options=$2 dir
  _seqtally_tools_options_or_files "$cur" "$options"
  [[ $cur == -* || $cur == /* ]] && return
  local IFS=:
  for dir in ${MATPATH-}; do
    [[ -d $dir ]] || continue
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(cd "$dir" && compgen -f -- "$cur")
  done
}

_tallyshow() {
  _seqtally_tools_matrices "${COMP_WORDS[COMP_CWORD]}" "--tsv -h --help -V --version --"
}

_tallyhead() {
  _seqtally_tools_matrices "${COMP_WORDS[COMP_CWORD]}" "--all --json -h --help -V --version --"
}

_tallyprep() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -o | --output | --report)
      _seqtally_tools_files "$cur"
      return
      ;;
    -t | --table)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 9 10 11 12 13 14 16 21 22 23 24 25" -- "$cur"))
      return
      ;;
    --min-noncoding | --min-orf | --max-overlap | --start-codons)
      COMPREPLY=()
      return
      ;;
  esac
  _seqtally_tools_options_or_files "$cur" \
    "-o --output --orfs -t --table --min-noncoding --min-orf --max-overlap --start-codons --report -v --verbose -q --quiet -h --help -V --version --"
}

_tallyeval() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --tsv | -p | --plot)
      _seqtally_tools_files "$cur"
      return
      ;;
    --cv | --orders | -T | --threads)
      COMPREPLY=()
      return
      ;;
  esac
  # The model is the first file of a run without --cv; it is looked up along MATPATH too.
  _seqtally_tools_matrices "$cur" \
    "--tsv -j --json -p --plot --cv --orders -T --threads -v --verbose -h --help -V --version --"
}

_tallyscan() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -o | --output | -p | --plot | -a | --annotation)
      _seqtally_tools_files "$cur"
      return
      ;;
    -t | --table)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 9 10 11 12 13 14 16 21 22 23 24 25" -- "$cur"))
      return
      ;;
    -w | --window | -s | --step | -r | --region)
      COMPREPLY=()
      return
      ;;
  esac
  # The model is the first file; it is looked up along MATPATH too.
  _seqtally_tools_matrices "$cur" \
    "-o --output --bigwig -w --window -s --step -p --plot -r --region -a --annotation -t --table -j --json -h --help -V --version --"
}

_tallyfind() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -o | --output | --save-model)
      _seqtally_tools_files "$cur"
      return
      ;;
    -m | --model)
      _seqtally_tools_matrices "$cur" ""
      return
      ;;
    -t | --table)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 9 10 11 12 13 14 16 21 22 23 24 25" -- "$cur"))
      return
      ;;
    -T | --threads)
      COMPREPLY=()
      return
      ;;
  esac
  _seqtally_tools_options_or_files "$cur" \
    "-o --output -m --model --save-model -t --table --closed --circular -T --threads -j --json -q --quiet -h --help -V --version --"
}

complete -o filenames -F _seqtally seqtally
complete -o filenames -F _tallyshow tallyshow
complete -o filenames -F _tallyhead tallyhead
complete -o filenames -F _tallyprep tallyprep
complete -o filenames -F _tallyeval tallyeval
complete -o filenames -F _tallyscan tallyscan
complete -o filenames -F _tallyfind tallyfind
