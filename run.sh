#!/usr/bin/env bash
# Installs what is missing, builds and starts Vantrel.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/prepare.sh"
if [ -x "$root/build/bin/vantrel" ]; then
    exec "$root/build/bin/vantrel" "$@"
fi
# Until the window exists, decode the samples with the command-line decoder.
exec "$root/build/bin/vantrel-decode" "$root"/examples/*.txt
