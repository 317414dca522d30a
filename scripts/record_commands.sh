# Read by every bash script the tests start (./test.sh names it in BASH_ENV): the script traces
# its commands, expanded, into $VANTREL_COMMANDS_RUN, where check_dependencies.sh finds the
# programs it ran. The script's own output is untouched.
if [ -n "${VANTREL_COMMANDS_RUN:-}" ]; then
    exec {__vantrel_trace}>>"$VANTREL_COMMANDS_RUN"
    BASH_XTRACEFD=$__vantrel_trace
    PS4='+ '
    set -o xtrace
fi
