#!/usr/bin/env bash
# Builds the core unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs them; the GUI tests (label gui) are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null

# Only the core tests: tests/test_*.cpp, one executable each.
mapfile -t tests < <(find tests -maxdepth 1 -name 'test_*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
if [ ${#tests[@]} -eq 0 ]; then
  echo "no core tests found"
  exit 1
fi
cmake --build "$BUILD" -j"$(nproc)" --target "${tests[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The tests just built (a test file added since is left for the next run).
ctest --test-dir "$BUILD" -LE gui -R "^($(IFS='|'; echo "${tests[*]}"))\$" --output-on-failure -j"$(nproc)"
