# bash completion for seqtally, tallyshow and tallyhead.

# Options of the current word when it begins with '-' and no '--' came before it; else files.
_seqtally_tools_options_or_files() {
  local cur=$1 options=$2 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} == -- ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_seqtally() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    --notes-file)
      COMPREPLY=($(compgen -f -- "$cur"))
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
  for dir in $MATPATH; do
    [[ -d $dir ]] || continue
    COMPREPLY+=($(cd "$dir" && compgen -f -- "$cur"))
  done
}

_tallyshow() {
  _seqtally_tools_matrices "${COMP_WORDS[COMP_CWORD]}" "--tsv -h --help -V --version --"
}

_tallyhead() {
  _seqtally_tools_matrices "${COMP_WORDS[COMP_CWORD]}" "--all --json -h --help -V --version --"
}

complete -o filenames -F _seqtally seqtally
complete -o filenames -F _tallyshow tallyshow
complete -o filenames -F _tallyhead tallyhead
