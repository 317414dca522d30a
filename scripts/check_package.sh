#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch root and checks what a
# user would get: the files in their places, the links, the dependencies, one version number
# everywhere, programs that run, a purge that leaves nothing behind, and lintian's verdict when
# lintian is installed.
#
#   scripts/check_package.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/out/vantrel_*.deb)
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb -x "$deb" "$scratch/root"
dpkg-deb -e "$deb" "$scratch/control"

failed=0
# check WHAT COMMAND [ARGUMENT...]: runs the command as it is given, no shell in between.
check() {
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
root=$scratch/root/usr

links_to() { [ "$(readlink "$1")" = "$2" ]; }
# Nothing but these names in FOLDER.
holds_only() {
    local folder=$1
    shift
    [ "$(cd "$folder" && ls -A | sort)" = "$(printf '%s\n' "$@" | sort)" ]
}
nothing_named() { ! find "$scratch/root" -name "$1" | grep -q .; }
has_line() { grep -qxF -- "$2" "$1"; }
mentions() { grep -qF -- "$2" <<<"$1"; }
# Every program in bin/ has its manual page, compressed.
manual_pages_for_all() {
    local program ok=0
    for program in "$root"/bin/*; do
        [ -s "$root/share/man/man1/$(basename "$program").1.gz" ] \
            || { echo "  no manual page for $(basename "$program")"; ok=1; }
    done
    ! find "$root/share/man" -name '*.1' | grep -q . || { echo "  uncompressed manual page"; ok=1; }
    return $ok
}

check "program in its own folder" test -x "$root/lib/vantrel/vantrel"
check "converter beside the program, nothing else there" \
    holds_only "$root/lib/vantrel" vantrel nconvert
check "bin/vantrel links to the program" links_to "$root/bin/vantrel" ../lib/vantrel/vantrel
check "vantrel-decode in bin" test -x "$root/bin/vantrel-decode"
check "vantrel-listen in bin" test -x "$root/bin/vantrel-listen"
check "vantrel-archive in bin" test -x "$root/bin/vantrel-archive"
check "manual pages for every program, compressed" manual_pages_for_all
check "machine-wide conf.ini in /etc/xdg" test -f "$scratch/root/etc/xdg/vantrel/conf.ini"
check "machine-wide conf.ini is a conffile" \
    has_line "$scratch/control/conffiles" /etc/xdg/vantrel/conf.ini
check "copyright" test -s "$root/share/doc/vantrel/copyright"
check "changelog" test -s "$root/share/doc/vantrel/changelog.gz"
check "desktop entry" test -f "$root/share/applications/org.example.vantrel.desktop"
check "metainfo" test -f "$root/share/metainfo/org.example.vantrel.metainfo.xml"
check "icon" test -f "$root/share/icons/hicolor/scalable/apps/org.example.vantrel.svg"
for program in vantrel vantrel-decode vantrel-listen vantrel-archive; do
    check "bash completion for $program" \
        test -s "$root/share/bash-completion/completions/$program"
done
check "desktop entry opens files" has_line "$root/share/applications/org.example.vantrel.desktop" \
    'Exec=vantrel %F'
check "no tests packaged" nothing_named '*_test'
check "no benchmarks packaged" nothing_named '*_bench'

depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for package in libqt6widgets6 libqt6charts6 libqt6gui6 libqt6core6 libsndfile1 libsqlite3-0 \
    libcurl4 fonts-liberation; do
    check "depends on $package" mentions "$depends" "$package"
done

# One version number, from the CMake project, everywhere.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
echo "version: $version"
check "package version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "vantrel-decode --version" mentions "$("$root/bin/vantrel-decode" --version)" " $version"
check "vantrel-listen --version" mentions "$("$root/bin/vantrel-listen" --version)" " $version"
check "vantrel-archive --version" mentions "$("$root/bin/vantrel-archive" --version)" " $version"
check "vantrel --version, without a display" mentions \
    "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/vantrel" --version)" \
    " $version"
check "metainfo release" mentions \
    "$(cat "$root/share/metainfo/org.example.vantrel.metainfo.xml")" \
    "<release version=\"$version\""
for page in "$root"/share/man/man1/*.1.gz; do
    check "$(basename "$page") version" mentions "$(zcat "$page" | head -1)" " $version\""
done

echo "BJ1SBDFHXW2XW2$(printf '0%.0s' $(seq 78))" >"$scratch/one.txt"
check "installed vantrel-decode runs" mentions \
    "$("$root/bin/vantrel-decode" "$scratch/one.txt" 2>/dev/null)" "$scratch/one.txt,1,1,"
check "manual page names the options" \
    mentions "$(zcat "$root/share/man/man1/vantrel-decode.1.gz")" 'report'

# Installed into a scratch root of its own and purged, it leaves no file or folder behind.
install_and_purge() {
    local admin=$scratch/dpkg instdir=$scratch/installed
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$instdir"
    touch "$admin/status" "$admin/available"
    local dpkg=(dpkg --admindir="$admin" --instdir="$instdir" --force-not-root --force-depends
        --force-script-chrootless)
    "${dpkg[@]}" --install "$deb" >"$scratch/dpkg.log" 2>&1 \
        && [ -f "$instdir/etc/xdg/vantrel/conf.ini" ] \
        && "${dpkg[@]}" --purge vantrel >>"$scratch/dpkg.log" 2>&1 \
        || { cat "$scratch/dpkg.log"; return 1; }
    local left
    left=$(find "$instdir" -mindepth 1)
    [ -z "$left" ] || { echo "  left behind:"; echo "$left" | sed 's/^/    /'; return 1; }
}
check "purge leaves nothing behind" install_and_purge

# Reproducible: packed again a while later, from files installed anew, the package is the same
# to the byte.
reproducible() {
    sleep 1
    touch "$build"/packaging/man/*.1.gz "$build"/packaging/changelog.gz
    cpack -G DEB -B "$scratch/again" >"$scratch/cpack-again.log" 2>&1 \
        || { cat "$scratch/cpack-again.log"; return 1; }
    local again=("$scratch"/again/vantrel_*.deb)
    sha256sum "$deb" "${again[0]}" | sed "s|$scratch/||; s/^/  /"
    cmp -s "$deb" "${again[0]}"
}
check "two builds give the same bytes" reproducible

if command -v lintian >/dev/null; then
    check "lintian: no errors, no warnings" lintian --fail-on error,warning "$deb"
    # Pedantic tags are taken seriously as well: none at all.
    no_pedantic() {
        local tags
        tags=$(lintian --pedantic --display-level '>=pedantic' "$deb" | grep '^P: ' || true)
        [ -z "$tags" ] || { echo "$tags" | sed 's/^/  /'; return 1; }
    }
    check "lintian --pedantic: no P tag" no_pedantic
else
    echo "skipped: lintian is not installed"
fi

exit $failed
