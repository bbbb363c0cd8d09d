#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# GUI tests need an X display: without one the suite runs under xvfb-run.
# Each step prints its time ("step: main build 150 s").
set -euo pipefail
cd "$(dirname "$0")/.."

step() {
  local name=$1 start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  if [ $rc -ne 0 ]; then
    echo "step: $name FAILED (exit $rc) after $((SECONDS - start)) s"
    exit $rc
  fi
  echo "step: $name $((SECONDS - start)) s"
}

main_build() {
  local flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # Warnings are errors in CI (an unknown option only draws a CMake warning).
  if [ -n "${CI:-}" ]; then flags+=(-DVORN_WERROR=ON); fi
  cmake -S . -B "$BUILD" "${flags[@]}" >/dev/null
  cmake --build "$BUILD" -j"$(nproc)"
}

main_tests() {
  # One ctest for all: the tests labelled gui are RUN_SERIAL, so they run
  # alone while the others share the cores.
  local run_tests=(ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)")
  if [ -z "${DISPLAY:-}" ]; then
    # The command itself, not a shell function: xvfb-run is a POSIX sh script
    # and does not hand exported bash functions on. -noreset: by default the
    # server resets when its last client leaves, and a test suite that closes
    # its window and opens the next one at once would find no display.
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run_tests[@]}"
  else
    "${run_tests[@]}"
  fi
}

BUILD=${BUILD_DIR:-build}
total=$SECONDS
step "install packages" bash scripts/install_deps.sh
step "main build" main_build
step "tests" main_tests
# The tests that need no display again under AddressSanitizer and
# UndefinedBehaviorSanitizer, with every kept crash input replayed by its fuzz
# target; then each fuzz target from a fixed seed for a fixed number of inputs
# (about two minutes on two cores), so every run does the same work.
step "sanitized build and tests" bash scripts/sanitize.sh
step "fuzzing" env FUZZ_JOBS=2 bash scripts/fuzz.sh --runs "${FUZZ_RUNS:-200000}" --seed "${FUZZ_SEED:-1}"
echo "step: all $((SECONDS - total)) s"
