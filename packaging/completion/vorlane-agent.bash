# bash completion for vorlane-agent
_vorlane_agent() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [[ $prev == --port ]]; then
    return
  fi
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "pair --headless --port --help --version" -- "$cur"))
  elif [[ ${COMP_WORDS[1]} == pair ]]; then
    COMPREPLY=($(compgen -W "--port" -- "$cur"))
  else
    COMPREPLY=($(compgen -W "--headless --port" -- "$cur"))
  fi
}
complete -F _vorlane_agent vorlane-agent
