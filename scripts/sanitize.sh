#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ and
# runs them through ctest. Any report fails the run. Expects the packages of prepare.sh.
#   scripts/sanitize.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sanitize"

# Leaks are checked too: the tests and the Qt libraries under them end leak-free.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1"
jobs=$(nproc)
((jobs > 2)) && jobs=2
start=$SECONDS
# Debug keeps assertions on; -O1 keeps the instrumented tests quick.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DVANTREL_BUILD_BENCH=OFF >/dev/null
# Test discovery runs the instrumented test programs while building: the options above apply.
cmake --build "$build" -j"$jobs"
built=$SECONDS
cd "$build"
ctest --output-on-failure -j"$jobs"
echo "sanitizer build $((built - start)) s, tests $((SECONDS - built)) s"
