#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan and runs every one that needs no display (those labelled gui
# are left out).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null

# The test programs ctest knows without the gui label, built alone.
mapfile -t tests < <(ctest --test-dir "$BUILD" -N -LE gui | sed -n 's/^ *Test *#[0-9]*: *//p' | sort)
if [ ${#tests[@]} -eq 0 ]; then
  echo "no tests found"
  exit 1
fi
cmake --build "$BUILD" -j"$(nproc)" --target "${tests[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" -LE gui --output-on-failure -j"$(nproc)"
