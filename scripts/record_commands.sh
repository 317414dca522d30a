# Read by every bash script the tests start (./test.sh names it in BASH_ENV): a script of this
# project traces its commands, expanded, into $VANTREL_COMMANDS_RUN, where
# check_dependencies.sh finds the programs it ran. The script's own output is untouched. System
# scripts it runs in turn (ldd, for one) are not traced: what they run inside is their
# package's business, and ldd probes loaders that differ from machine to machine.
if [ -n "${VANTREL_COMMANDS_RUN:-}" ]; then
    case $(realpath -m -- "$0") in
    "$(realpath -m -- "${BASH_SOURCE[0]%/*}/..")"/*)
        exec {__vantrel_trace}>>"$VANTREL_COMMANDS_RUN"
        BASH_XTRACEFD=$__vantrel_trace
        PS4='+ '
        set -o xtrace
        ;;
    esac
fi
