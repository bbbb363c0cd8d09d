#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# GUI tests need an X display: without one the suite runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

run_tests() { ctest --test-dir "$BUILD" --output-on-failure "$@"; }
if [ -z "${DISPLAY:-}" ]; then
  export -f run_tests; export BUILD
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c 'run_tests'
else
  run_tests
fi
