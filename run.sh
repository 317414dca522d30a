#!/usr/bin/env bash
# Installs what is missing, builds and starts Vantrel. The window needs a graphical session:
# without one (no DISPLAY or WAYLAND_DISPLAY) the program says so and ends with status 1.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/scripts/prepare.sh"
exec "$root/build/bin/vantrel" "$@"
