# bash completion for zarnok: its options, the fonts command and its options,
# Markdown notes for its arguments and font files for --file.

_zarnok_families() {
  local families
  mapfile -t families < <(fc-list : family 2>/dev/null | cut -d, -f1 | sort -u)
  local IFS=$'\n'
  mapfile -t COMPREPLY < <(compgen -W "${families[*]}" -- "$1")
  # A family is one word of the command line however many spaces it holds.
  local i
  for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$(printf '%q' "${COMPREPLY[i]}"); done
}

_zarnok() {
  local cur prev words cword
  _init_completion || return

  if [[ ${words[1]-} == fonts ]] && ((cword > 1)); then
    case $prev in
      --global | --editor | --code)
        _zarnok_families "$cur"
        return
        ;;
      --file)
        _filedir 'ttf|otf'
        return
        ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W '--global --editor --code --file --clear --show --help' -- "$cur")
    return
  fi

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--new-window --help' -- "$cur")
    return
  fi
  _filedir 'md|markdown|mdown|mkd|mkdn|mdwn|mdtxt|mdtext'
  if ((cword == 1)); then
    local commands
    mapfile -t commands < <(compgen -W fonts -- "$cur")
    COMPREPLY+=("${commands[@]}")
  fi
}
complete -F _zarnok zarnok
