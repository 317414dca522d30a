#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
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
cd "$root/build"
ctest --output-on-failure -j"$(nproc)"
if [ -n "$fuzz_seconds" ]; then
    "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi
