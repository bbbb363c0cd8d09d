#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# GUI tests need an X display: without one the suite runs under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_deps.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

run_tests=(ctest --test-dir "$BUILD" --output-on-failure)
if [ -z "${DISPLAY:-}" ]; then
  # The command itself, not a shell function: xvfb-run is a POSIX sh script
  # and does not hand exported bash functions on. -noreset: by default the
  # server resets when its last client leaves, and a test suite that closes
  # its window and opens the next one at once would find no display.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run_tests[@]}"
else
  "${run_tests[@]}"
fi

# The core tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short pass of every fuzz target (a crash fails the run).
bash scripts/sanitize.sh
FUZZ_JOBS=2 bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
