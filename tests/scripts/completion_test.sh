#!/usr/bin/env bash
# The bash completion of the programs, as a user pressing Tab gets it: options from each
# program's --help, the values of --format, the archive's subcommands, files of the right kind.
#
#   tests/scripts/completion_test.sh COMPLETION_FILE BIN_DIR
set -uo pipefail

completion=$(realpath "$1")
PATH=$(realpath "$2"):$PATH
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/pass.txt" "$scratch/pass.flac" "$scratch/pass.wav" "$scratch/notes.pdf"
mkdir "$scratch/logs"
cd "$scratch"

# shellcheck source=/dev/null
source "$completion"

failed=0
# expect "WORDS TYPED" "EXPECTED REPLIES": the last word is the one being completed.
expect() {
    local line=$1 expected=$2
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    local function
    function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\) .*/\1/')
    "$function"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [[ $got == "$expected" ]]; then
        echo "ok: '$line' -> $got"
    else
        echo "FAILED: '$line' -> '$got', expected '$expected'"
        failed=1
    fi
}

expect 'vantrel-decode --fo' '--format'
expect 'vantrel-decode --format ' 'csv json'
expect 'vantrel-decode --th' '--threads'
expect 'vantrel-decode pass.t' 'pass.txt'
expect 'vantrel-listen --format j' 'json'
expect 'vantrel-listen --min-' '--min-tone --min-wpm'
expect 'vantrel-listen pass' 'pass.flac pass.wav'
expect 'vantrel-listen --rate ' ''
expect 'vantrel-archive ' 'add check export stats'
expect 'vantrel-archive --db ' 'logs'
expect 'vantrel-archive --db x.db s' 'stats'
expect 'vantrel-archive export --sat' '--satellite'
expect 'vantrel-archive export --satellite XW-2' 'XW-2A XW-2B XW-2C XW-2D XW-2E XW-2F'
expect 'vantrel-archive export --format ' 'csv json'
expect 'vantrel-archive add pass.t' 'pass.txt'
expect 'vantrel pass' 'pass.flac pass.txt pass.wav'
expect 'vantrel --v' '--version'
exit $failed
