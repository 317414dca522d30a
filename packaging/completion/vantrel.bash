# Bash completion for Vantrel's programs: vantrel, vantrel-decode, vantrel-listen and
# vantrel-archive. One file, installed under each program's name, as bash-completion loads a
# command's completion by that name. It needs nothing of bash-completion itself.
#
# The options of vantrel-decode and vantrel-listen come from their own --help, so an option
# added later completes without an edit here.

# The options PROGRAM lists in its --help, and for an option OPTION the values it names there as
# "{a,b}".
_vantrel_help_options()
{
    "$1" --help 2>/dev/null | grep -oE -- '(^|[[:space:],])--?[[:alnum:]][-[:alnum:]]*' \
        | sed 's/^[[:space:],]*//' | sort -u
}

_vantrel_help_values()
{
    "$1" --help 2>/dev/null | grep -oE -- "$2 [A-Z]+:\\{[^}]*\\}" | head -n 1 \
        | sed 's/.*{//; s/}//; s/,/ /g'
}

# Files (and folders, to go down into), only those matching the extended pattern PATTERN
# when it is given.
_vantrel_files()
{
    local current=$1 pattern=$2
    local IFS=$'\n' extglob
    extglob=$(shopt -p extglob)
    shopt -s extglob
    if [[ -n $pattern ]]; then
        COMPREPLY=($(compgen -f -X "!$pattern" -- "$current") $(compgen -d -- "$current"))
    else
        COMPREPLY=($(compgen -f -- "$current"))
    fi
    eval "$extglob"
    compopt -o filenames 2>/dev/null
}

_vantrel()
{
    local current=${COMP_WORDS[COMP_CWORD]}
    COMPREPLY=()
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version --' -- "$current"))
        return
    fi
    _vantrel_files "$current" '*.@(txt|log|TXT|LOG|wav|WAV|flac|FLAC|ogg|OGG|oga|OGA)'
}

# Shared by vantrel-decode and vantrel-listen: options from --help, values for --format, and the
# program's kind of input file.
_vantrel_cli()
{
    local program=$1 files=$2
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $previous in
        --format)
            COMPREPLY=($(compgen -W "$(_vantrel_help_values "$program" --format)" -- "$current"))
            return
            ;;
        --threads | --rate | --min-tone | --max-tone | --min-wpm | --max-wpm)
            return # a number
            ;;
    esac
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "$(_vantrel_help_options "$program")" -- "$current"))
        return
    fi
    _vantrel_files "$current" "$files"
}

_vantrel_decode()
{
    _vantrel_cli "${COMP_WORDS[0]}" ''
}

_vantrel_listen()
{
    _vantrel_cli "${COMP_WORDS[0]}" '*.@(wav|WAV|flac|FLAC|ogg|OGG|oga|OGA)'
}

_vantrel_archive()
{
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD - 1]}
    local subcommands='add export stats check'
    COMPREPLY=()
    case $previous in
        --db)
            _vantrel_files "$current" '*.@(db|sqlite|sqlite3)'
            return
            ;;
        --satellite)
            COMPREPLY=($(compgen -W 'XW-2A XW-2B XW-2C XW-2D XW-2E XW-2F' -- "$current"))
            return
            ;;
        --format)
            local formats
            formats=$(_vantrel_help_values "${COMP_WORDS[0]}" --format)
            COMPREPLY=($(compgen -W "${formats:-csv json}" -- "$current"))
            return
            ;;
        --since | --until)
            return # a date and time
            ;;
    esac
    # The subcommand is the first word that is no option and no option's value.
    local i word subcommand=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --db | --satellite | --format | --since | --until) ((i++)) ;;
            -*) ;;
            *)
                subcommand=$word
                break
                ;;
        esac
    done
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W '--db --satellite --since --until --format --help --version' \
            -- "$current"))
    elif [[ -z $subcommand ]]; then
        COMPREPLY=($(compgen -W "$subcommands" -- "$current"))
    elif [[ $subcommand == add ]]; then
        _vantrel_files "$current" ''
    fi
}

complete -F _vantrel vantrel
complete -F _vantrel_decode vantrel-decode
complete -F _vantrel_listen vantrel-listen
complete -F _vantrel_archive vantrel-archive
