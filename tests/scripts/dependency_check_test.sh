#!/usr/bin/env bash
# The dependency check must see each kind of use: with one package taken out of the set-up's
# list, it fails and names that package with a file that needed it.
#   tests/scripts/dependency_check_test.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# package taken out of the list | package the check must name | how the named file was used
# (the file reported is the first in path order, so each row sees one kind of use)
cases=(
    "libcli11-dev|libcli11-dev|header included by the build"
    "libqt6opengl6-dev|libqt6opengl6-dev|read by CMake at configure time"
    "desktop-file-utils|desktop-file-utils|program found by CMake"
    # (not libsndfile1: Qt Multimedia's sound server library depends on it, so it stays covered)
    "libfftw3-dev|libfftw3-single3|loaded by a built program"
)
failed=0
for case in "${cases[@]}"; do
    IFS='|' read -r removed missing how <<<"$case"
    sed "/^packages=(/,/)/s/\(^\|[[:space:]]\)$removed\([[:space:]]\|$\)/\1\2/" \
        "$root/scripts/prepare.sh" >"$scratch/prepare.sh"
    if sed -n '/^packages=(/,/)/p' "$scratch/prepare.sh" | sed 's/#.*//' | grep -qw -- "$removed"; then
        echo "FAILED: $removed could not be taken out of the list"
        failed=1
        continue
    fi
    status=0
    output=$("$root/scripts/check_dependencies.sh" "$build" "$scratch/prepare.sh" 2>&1) || status=$?
    if [ "$status" -eq 1 ] && grep -q "^missing from the set-up: $missing, needed for /.* ($how)$" \
        <<<"$output"; then
        echo "ok: without $removed: $missing ($how)"
    else
        echo "FAILED: without $removed the check said (exit status $status):"
        echo "$output"
        failed=1
    fi
done
exit $failed
