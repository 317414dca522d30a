#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then checks that everything the build
# and the tests used comes from packages the set-up installs.
#   ./test.sh                  the tests
#   ./test.sh --fuzz [SECONDS] the tests, then every fuzz target for SECONDS (default 60),
#                              installing clang 14 first if needed
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
fuzz_seconds=""
if [ "${1:-}" = "--fuzz" ]; then
    fuzz_seconds=${2:-60}
elif [ $# -gt 0 ]; then
    echo "usage: $0 [--fuzz [SECONDS]]" >&2
    exit 2
fi
source "$root/scripts/prepare.sh"
export QT_QPA_PLATFORM=offscreen
# The test scripts note the programs they run, for the dependency check after the tests.
export BASH_ENV="$root/scripts/record_commands.sh" VANTREL_COMMANDS_RUN="$root/build/commands-run.txt"
: >"$VANTREL_COMMANDS_RUN"
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
unset BASH_ENV VANTREL_COMMANDS_RUN
# Everything the build and the tests used comes from packages the set-up installs.
"$root/scripts/check_dependencies.sh" "$root/build"
if [ -n "$fuzz_seconds" ]; then
    "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
