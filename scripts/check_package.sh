#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root and checks what a
# user would get: the files in their places, the links, the dependencies, and programs that run.
#
#   scripts/check_package.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/vantrel_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$scratch/root"

failed=0
check() {
    if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi
}
root=$scratch/root/usr
check "program in its own folder" "[ -x '$root/lib/vantrel/vantrel' ]"
check "converter beside the program" "[ -x '$root/lib/vantrel/nconvert' ]"
check "installed marker beside the program" "[ -f '$root/lib/vantrel/installed' ]"
check "bin/vantrel links to the program" \
    "[ \"\$(readlink '$root/bin/vantrel')\" = ../lib/vantrel/vantrel ]"
check "vantrel-decode in bin" "[ -x '$root/bin/vantrel-decode' ]"
check "manual page" "[ -s '$root/share/man/man1/vantrel-decode.1' ]"
check "desktop entry" "[ -f '$root/share/applications/org.example.vantrel.Vantrel.desktop' ]"
check "metainfo" "[ -f '$root/share/metainfo/org.example.vantrel.Vantrel.metainfo.xml' ]"
check "icon" "[ -f '$root/share/icons/hicolor/scalable/apps/org.example.vantrel.Vantrel.svg' ]"
check "no tests or benchmarks packaged" \
    "! find '$scratch/root' -name '*_test' -o -name '*_bench' | grep -q ."

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for package in libqt6widgets6 libqt6charts6 libqt6gui6 libqt6core6 fonts-liberation; do
    check "depends on $package" "grep -q '$package' <<<\"\$depends\""
done

echo "BJ1SBDFHXW2XW2$(printf '0%.0s' $(seq 78))" >"$scratch/one.txt"
check "installed vantrel-decode runs" \
    "'$root/bin/vantrel-decode' '$scratch/one.txt' 2>/dev/null | grep -q '^$scratch/one.txt,1,1,'"
check "manual page names the options" "grep -q 'report' '$root/share/man/man1/vantrel-decode.1'"

exit $failed
