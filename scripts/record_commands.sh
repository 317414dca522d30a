# Read by every bash script the tests start (./test.sh names it in BASH_ENV): appends the path
# of each program such a script runs to $VANTREL_COMMANDS_RUN, for check_dependencies.sh.
if [ -n "${VANTREL_COMMANDS_RUN:-}" ]; then
    set -o functrace
    __vantrel_record_command() {
        local word=${BASH_COMMAND%%[[:space:]]*}
        [ "$(type -t -- "$word" 2>/dev/null)" = file ] \
            && type -P -- "$word" >>"$VANTREL_COMMANDS_RUN" 2>/dev/null
        return 0
    }
    trap __vantrel_record_command DEBUG
fi
