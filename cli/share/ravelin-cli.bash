# bash completion for ravelin-cli
_ravelin_cli() {
    local cur prev commands
    COMPREPLY=()
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    commands="list sort info dump recover backup restore"

    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version -V" -- "$cur"))
        return
    fi
    case "$prev" in
        --by) COMPREPLY=($(compgen -W "long short date size random" -- "$cur")); return ;;
        --order) COMPREPLY=($(compgen -W "asc desc" -- "$cur")); return ;;
        --folders) COMPREPLY=($(compgen -W "first last mixed" -- "$cur")); return ;;
        --codepage) COMPREPLY=($(compgen -W "437 850 852 858 866 1252" -- "$cur")); return ;;
        --locale|--seed|--partition|--start|--end|--wait|--exclude) return ;;
    esac
    local common="--codepage --partition --unmount --eject --no-interaction --quiet --verbose --help"
    local options=""
    case "${COMP_WORDS[1]}" in
        list) options="-R" ;;
        sort) options="--by --order --folders --natural --ignore-words --collate --locale --seed
                       --exclude --no-recursive --recursive --dry-run" ;;
        recover) options="--discard --list" ;;
        backup) options="--start --end --force --wait" ;;
        restore) options="--start --end --yes --wait" ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
    fi
}
complete -F _ravelin_cli ravelin-cli
