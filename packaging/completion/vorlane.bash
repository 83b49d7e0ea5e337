# bash completion for vorlane
_vorlane() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  local pairings=${XDG_CONFIG_HOME:-$HOME/.config}/vorlane/pairings
  case $prev in
    --token-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --width|--quality) return ;;
  esac
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "connect screenshot status awake type key pair list forget -v --help --version" -- "$cur"))
  elif [[ $COMP_CWORD -eq 2 ]]; then
    case ${COMP_WORDS[1]} in
      connect|screenshot|status|awake|type|key|forget)
        COMPREPLY=($(compgen -W "$(ls "$pairings" 2>/dev/null)" -- "$cur")) ;;
    esac
  elif [[ ${COMP_WORDS[1]} == awake && $COMP_CWORD -eq 3 ]]; then
    COMPREPLY=($(compgen -W "on off" -- "$cur"))
  elif [[ ${COMP_WORDS[1]} == screenshot && $COMP_CWORD -eq 3 ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}
complete -F _vorlane vorlane
