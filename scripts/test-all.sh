#!/usr/bin/env bash
# Sets up, builds and runs every test:
#   1. the plain build: every test (unit, end-to-end, the render scripts' own);
#   2. ASan + UBSan: the file, parsing, rendering and publication tests, and the windows;
#   3. TSan: the concurrency tests;
#   4. the libFuzzer targets (clang, ASan + UBSan), each for FUZZ_SECONDS (60);
#   5. the Debian package: built (through ccache, from step 1's objects), lintian,
#      installed with apt, used, and purged (tests/package/package_test.sh).
# Set ZARNOK_QUICK=1 to run only step 1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
scripts/setup.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

step() { printf '\n==== %s (%s)\n' "$1" "$(date +%H:%M:%S)"; }

step "plain build and every test"
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs"

[ "${ZARNOK_QUICK:-0}" = 1 ] && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh build-asan -DZARNOK_SANITIZE=address -DZARNOK_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'core|platform|extension|publisher|e2e|host' -LE 'slow|window'
# The windows once more under AddressSanitizer: the host's GTK code connects
# and frees objects that outlive each other, which only a sanitizer watches.
# GTK, fontconfig and WebKit keep some allocations to the end on purpose, so
# leaks are not looked for there.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'host-window'

step "ThreadSanitizer: concurrency tests"
targets=()
for folder in core platform extension publisher e2e; do
  compgen -G "tests/$folder/*_concurrency_test.cpp" >/dev/null && targets+=("${folder}_concurrency_tests")
done
cmake -S . -B build-tsan -G Ninja -DZARNOK_SANITIZE=thread -DZARNOK_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target "${targets[@]}"
TSAN_OPTIONS="suppressions=$here/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L concurrency

step "fuzzing, ${fuzz_seconds} s per target"
CC=clang CXX=clang++ scripts/build.sh build-fuzz -DZARNOK_FUZZ=ON -DZARNOK_SANITIZE=address \
  -DZARNOK_BUILD_TESTS=OFF -DZARNOK_BUILD_BENCH=OFF -DZARNOK_BUILD_HOST=OFF
scripts/fuzz.sh "$fuzz_seconds"

step "Debian package: build, lintian, install, use, purge"
tests/package/package_test.sh
