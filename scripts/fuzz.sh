#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan) in build-fuzz, replays
# the inputs that once crashed them, then fuzzes each target for N seconds.
# Any crash, leak, sanitizer report, timeout or out-of-memory fails the run;
# the input that caused it is left in build-fuzz/artifacts/<target>/.
#
#   scripts/fuzz.sh [seconds] [target ...]     default: 60 s, all targets
#   FUZZ_JOBS=2 scripts/fuzz.sh 600 xyz pdb   two targets at a time
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(ini xyz pdb vasp cif mmcif frames)
JOBS=${FUZZ_JOBS:-1}
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
FUZZ=tests/fuzz

cmake -S "$FUZZ" -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${TARGETS[@]}")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Replay the kept crash inputs: each must now run clean.
for t in "${TARGETS[@]}"; do
  mapfile -t crashes < <(find "$FUZZ/crashes/$t" -type f ! -name '.keep' 2>/dev/null | sort)
  if [ ${#crashes[@]} -gt 0 ]; then
    echo "== fuzz_$t: replaying ${#crashes[@]} kept crash input(s)"
    "$BUILD/fuzz_$t" -rss_limit_mb=2048 -timeout=10 "${crashes[@]}" >"$BUILD/replay_$t.log" 2>&1 ||
      { tail -n 40 "$BUILD/replay_$t.log"; echo "fuzz_$t: a kept crash input fails again"; exit 1; }
  fi
done

run_one() {
  local t=$1
  local corpus="$BUILD/corpus/$t" artifacts="$BUILD/artifacts/$t/" log="$BUILD/fuzz_$t.log"
  local rc=0
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the corpus in the build directory; the seeds in the
  # source tree stay as they are.
  nice -n 19 "$BUILD/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -dict="$FUZZ/dict/$t.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "$FUZZ/corpus/$t" >"$log" 2>&1 || rc=$?
  # The last status line carries coverage (cov), features (ft) and corpus size.
  { grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log"
  } | sed "s/^/fuzz_$t: /" || true
  if [ $rc -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|^    #[0-9]' "$log" | head -n 30 || true
    echo "fuzz_$t FAILED (exit $rc); input in $artifacts, log in $log"
  fi
  return $rc
}

failed=0
pids=()
names=()
for t in "${TARGETS[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done

if [ $failed -ne 0 ]; then
  echo "fuzzing found a fault"
  exit 1
fi
echo "fuzzing: no fault in ${TARGETS[*]} (${SECONDS_EACH} s each)"
