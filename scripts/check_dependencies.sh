#!/usr/bin/env bash
# Fails when the build uses a Debian package that the set-up (packages=(...) in prepare.sh)
# neither installs nor gets through the Depends of what it installs, so that the README's two
# commands work on a fresh machine and not only on one that happens to hold the package.
#
#   scripts/check_dependencies.sh [BUILD_DIR [SETUP_SCRIPT]]
#
# What the build uses is read from the configured and built tree itself:
#   - the CMake package files read at configure time, and the programs CMake found;
#   - the system headers in the compiler's dependency files;
#   - the libraries in the link lines, and those the built programs load (ldd);
#   - the programs the tests run (their commands, and the commands run by test scripts, which
#     ./test.sh records through scripts/record_commands.sh) and the ones CPack's DEB generator
#     looks for.
# Each file is mapped to its package with dpkg -S (answers are kept in BUILD_DIR, so later runs
# only ask about new files). A package that is essential or of priority "required" is part of
# every Debian system and need not be listed.
set -eu  # no pipefail: grep and dpkg-query finding nothing is an answer here

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
setup=${2:-$root/scripts/prepare.sh}
work=$build/dependency-check
mkdir -p "$work"
used=$work/used.txt # "path<TAB>how it was used", one line per use
: >"$used"

# use HOW: every absolute path on standard input, one a line, used in that way.
# The project's own files are left out.
use() {
    awk -v how="$1" -v root="$root/" -v build="$build/" '
        /^\// && index($0, root) != 1 && index($0, build) != 1 { print $0 "\t" how }' >>"$used"
}

# The files CMake read while configuring, and the programs and files it found.
if [ -f "$build/CMakeFiles/Makefile.cmake" ]; then
    sed -n '/^set(CMAKE_MAKEFILE_DEPENDS/,/^ *)/s/^ *"\(\/[^"]*\)"$/\1/p' \
        "$build/CMakeFiles/Makefile.cmake" | use "read by CMake at configure time"
fi
if [ -f "$build/build.ninja" ]; then
    sed -n '/^build build.ninja:/,/^$/p' "$build/build.ninja" | tr ' ' '\n' | use \
        "read by CMake at configure time"
fi
sed -n 's/^[A-Za-z0-9_.+-]*:FILEPATH=\(\/.*\)$/\1/p' "$build/CMakeCache.txt" | while read -r file; do
    if [ -x "$file" ] && [ -f "$file" ]; then echo "$file"; fi
done | use "program found by CMake"

# System headers, from the dependency files the compiler wrote beside each object file.
find "$build" -name '*.o.d' -print0 | xargs -0 -r cat | tr ' \\' '\n\n' | grep '^/' \
    | grep -v -e "^$root/" -e "^$build/" | sort -u | use "header included by the build"
if [ -f "$build/.ninja_deps" ] && command -v ninja >/dev/null; then
    ninja -C "$build" -t deps | awk '/^    \// { print $1 }' | grep -v -e "^$root/" -e "^$build/" \
        | sort -u | use "header included by the build"
fi

# Libraries named in the link lines: absolute paths, and -lNAME as the compiler finds it.
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
find "$build" -name link.txt -path '*/CMakeFiles/*' -print0 | xargs -0 -r cat | tr ' ' '\n' \
    | sort -u >"$work/link-words.txt"
grep '^/' "$work/link-words.txt" | grep -v -e "^$root/" -e "^$build/" | use "linked"
sed -n 's/^-l\(.*\)$/\1/p' "$work/link-words.txt" | while read -r name; do
    for file in "lib$name.so" "lib$name.a"; do
        found=$("$compiler" -print-file-name="$file")
        if [ "$found" != "$file" ]; then echo "$found"; break; fi
    done
done | use "linked"

# Libraries the built programs load.
find "$build/bin" -maxdepth 1 -type f -perm -u+x -print0 | while IFS= read -r -d '' program; do
    [ "$(head -c 4 "$program" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
    ldd "$program" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^\t\(\/[^ ]*\) .*/\1/p'
done | sort -u | use "loaded by a built program"

# Programs the tests start, and the commands the test scripts ran in the last ./test.sh.
ctest --test-dir "$build" --show-only=json-v1 2>/dev/null \
    | sed -n '/"command"/,/\]/p' | sed -n 's/^ *"\(\/[^"]*\)",\?$/\1/p' \
    | grep -v -e "^$build/" | while read -r file; do
        if [ -f "$file" ] && [ -x "$file" ]; then echo "$file"; fi
    done | sort -u | use "run by a test"
if [ -s "$build/commands-run.txt" ]; then
    # Traced commands: "+ program arguments...", one "+" more for each level of nesting.
    sed -n 's/^[+][+]* \([^ '"'"'=]*\)\( .*\)\?$/\1/p' "$build/commands-run.txt" | sort -u \
        | while read -r word; do
            case $word in
            /*) if [ -f "$word" ] && [ -x "$word" ]; then echo "$word"; fi ;;
            *) type -P -- "$word" || true ;;
            esac
        done | use "run by a test script"
fi

# Locales the tests set for themselves: in their ctest environments and in the traced commands
# (the user's own LANG is theirs). A locale that is not installed makes glibc fall back to "C"
# without a word, so a test meant for another locale would pass untested.
locales_failed=0
{
    ctest --test-dir "$build" --show-only=json-v1 2>/dev/null | grep -o '"[A-Z_]*=[^"]*"' | tr -d '"'
    if [ -s "$build/commands-run.txt" ]; then grep -o '\(LC_[A-Z]*\|LANG\)=[^ ]*' "$build/commands-run.txt"; fi
} | sed -n 's/^\(LC_[A-Z]*\|LANG\)=\([^ ]*\)$/\2/p' | tr -d "'" | sort -u >"$work/locales.txt"
while read -r name; do
    case $name in C | POSIX | C.UTF-8 | C.utf8 | "") continue ;; esac
    # glibc's own spelling of the code set: "de_DE.UTF-8" is kept as "de_DE.utf8".
    language=${name%%.*}
    codeset=${name#"$language"}
    codeset=$(tr -d -- '-' <<<"${codeset,,}")
    installed=$language$codeset
    if ! locale -a 2>/dev/null | grep -qxF -- "$installed"; then
        echo "locale $name, which the tests use, is not installed (locales-all has every locale)"
        locales_failed=1
    elif [ -e "/usr/lib/locale/$installed/LC_CTYPE" ]; then
        echo "/usr/lib/locale/$installed/LC_CTYPE" | use "locale $name, used by the tests"
    fi
done <"$work/locales.txt"

# Programs CPack's generators look for.
if [ -f "$build/CPackConfig.cmake" ]; then
    cmake_root=$(sed -n 's/^CMAKE_ROOT:INTERNAL=//p' "$build/CMakeCache.txt")
    for generator in $(sed -n 's/^set(CPACK_GENERATOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" \
        | tr ';' ' '); do
        module=$cmake_root/Modules/Internal/CPack/CPack${generator^}.cmake
        [ "$generator" = DEB ] && module=$cmake_root/Modules/Internal/CPack/CPackDeb.cmake
        [ -f "$module" ] || continue
        sed -n 's/.*find_program( *[A-Za-z_]* \(NAMES \)\?\([A-Za-z0-9._+-]*\).*/\2/p' "$module"
    done | sort -u | while read -r name; do
        type -P "$name" || true
    done | use "run by CPack"
    sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt" | use "run by CPack"
fi

# Which package owns each file. dpkg knows a file by the path its package installed it under:
# on a merged-/usr system /lib/x and /usr/lib/x are one file, and links are followed.
owners=$work/owners.tsv # "path<TAB>package", "-" when no package owns it
touch "$owners"
cut -f1 "$used" | sort -u >"$work/files.txt"
xargs -d '\n' -r readlink -m <"$work/files.txt" | paste "$work/files.txt" - \
    | awk -F'\t' '
        function variants(path) {
            print $1 "\t" path
            if (path ~ /^\/usr\/(lib|lib64|bin|sbin)\//) print $1 "\t" substr(path, 5)
            else if (path ~ /^\/(lib|lib64|bin|sbin)\//) print $1 "\t/usr" path
        }
        { variants($1); if ($2 != $1) variants($2) }' >"$work/candidates.tsv"
awk -F'\t' 'FILENAME == ARGV[1] { known[$1] = 1; next } !($2 in known) { print $2 }' \
    "$owners" "$work/candidates.tsv" | sort -u >"$work/ask.txt"
if [ -s "$work/ask.txt" ]; then
    # One call for all of them: dpkg reads its database once.
    { xargs -d '\n' dpkg-query -S <"$work/ask.txt" 2>/dev/null || true; } \
        | grep -v '^diversion by' \
        | sed -n 's/^\([^:]*\)\(:[a-z0-9]*\)\?: \(\/.*\)$/\3\t\1/p' \
        | sed 's/\t\([^,]*\),.*/\t\1/' | sort -u -t$'\t' -k1,1 >"$work/answers.tsv"
    {
        cat "$work/answers.tsv"
        cut -f1 "$work/answers.tsv" | comm -23 "$work/ask.txt" - | sed 's/$/\t-/'
    } >>"$owners"
fi

# What the set-up provides: its list, everything that list depends on, and the base system.
mapfile -t listed < <(sed -n '/^packages=(/,/)/p' "$setup" | sed 's/#.*//; s/packages=(//; s/)//' \
    | tr -s ' \t' '\n\n' | grep -v '^$')
((${#listed[@]})) || { echo "no packages=(...) list in $setup" >&2; exit 2; }
key=$( (printf '%s\n' "${listed[@]}" | sort; stat -c %Y /var/cache/apt/pkgcache.bin 2>/dev/null) \
    | md5sum | cut -c1-16)
provided=$work/provided-$key.txt
if [ ! -s "$provided" ]; then

    {
        printf '%s\n' "${listed[@]}"
        apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
            --no-replaces --no-enhances "${listed[@]}" | sed -n 's/^<\?\([^ >]*\)>\?$/\1/p'
        dpkg-query -W -f='${Package}\t${Essential}\t${Priority}\n' \
            | awk -F'\t' '$2 == "yes" || $3 == "required" { print $1 }'
    } | sed 's/:.*//' | sort -u >"$provided"
fi

# The verdict: each package the build needs and the set-up does not give, with one file.
verdict=$(awk -F'\t' '
    FILENAME == ARGV[1] { owner[$1] = $2; next }
    FILENAME == ARGV[2] { provided[$1] = 1; next }
    FILENAME == ARGV[3] {
        if (!($1 in package) || package[$1] == "-") package[$1] = ($2 in owner) ? owner[$2] : "-"
        next
    }
    {
        p = package[$1]
        if (p == "-") {
            if ($1 ~ /^\/(usr\/local|opt|home|root|srv)\//)
                print "not from a Debian package: " $1 " (" $2 ")"
        } else if (!(p in provided) && !(p in told)) {
            told[p] = 1
            print "missing from the set-up: " p ", needed for " $1 " (" $2 ")"
        }
    }' "$owners" "$provided" "$work/candidates.tsv" <(sort -u "$used"))

count=$(wc -l <"$work/files.txt")
if [ -n "$verdict" ] || ((locales_failed)); then
    [ -z "$verdict" ] || echo "$verdict"
    echo "Add the packages above to packages=(...) in $(basename "$setup")." >&2
    exit 1
fi
echo "dependencies: the $count files the build used all come from packages the set-up installs"
