#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer (clang)
# in build-asan, with the fuzz targets beside them, and runs every test that
# needs no display (those labelled gui are left out): the unit tests, and each
# fuzz target on its kept crash inputs (the tests fuzz_replay_<target>).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitized_build.sh

BUILD=$SANITIZED_BUILD
configure_sanitized "$BUILD"

# The test programs that need no display and the fuzz targets (the
# fuzz_replay_ tests run them, and scripts/fuzz.sh), as one target.
cmake --build "$BUILD" -j"$(nproc)" --target vorn_headless_tests

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD" -LE gui --output-on-failure -j"$(nproc)"
