#!/usr/bin/env bash
# Runs clang-tidy, with the checks of .clang-tidy, over the project's sources
# (src/ and tests/, or the folders given) through the compile database of the
# build, and exits non-zero on any finding.
#   scripts/tidy.sh            # src/ and tests/
#   scripts/tidy.sh src/model  # one folder
# TIDY_BUILD_DIR (default build) is configured first if it has no
# compile_commands.json; TIDY_JOBS (default 2) clang-tidy processes run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

BUILD=${TIDY_BUILD_DIR:-build}
JOBS=${TIDY_JOBS:-2}
if [ ! -f "$BUILD/compile_commands.json" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi

folders=("$@")
[ ${#folders[@]} -eq 0 ] && folders=(src tests)
pattern=""
for f in "${folders[@]}"; do
  pattern="$pattern${pattern:+|}$root/${f%/}/"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
log=$tmp/log
# The database as clang can take it: without the GCC-only code generation
# option of the band listing.
mkdir "$tmp/db"
sed -E 's/ -fvect-cost-model=[a-z]+//g' "$BUILD/compile_commands.json" >"$tmp/db/compile_commands.json"
status=0
# The database may be GCC's, with -Werror and GCC-only warnings: clang
# neither knows those nor reports compiler warnings here (the build does).
run-clang-tidy -quiet -p "$tmp/db" -j "$JOBS" -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-error \
  "($pattern)" >"$log" 2>&1 || status=$?

# A header's finding comes once from every source that includes it: each is
# listed once.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^/[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sort -u || true)
if [ -n "$findings" ]; then
  echo "$findings"
  echo "clang-tidy: $(echo "$findings" | wc -l) finding(s)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  # What clang-tidy said besides its invocations and warning counts.
  sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -vE '^clang-tidy(-[0-9]+)? |^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true
  echo "clang-tidy failed (exit $status)"
  exit "$status"
fi
echo "clang-tidy: no findings"
