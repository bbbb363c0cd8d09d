#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan; the build of
# scripts/sanitize.sh, build-asan), replays the inputs that once crashed them,
# then fuzzes each target. Any crash, leak, sanitizer report, timeout or
# out-of-memory fails the run, naming the target and the input that caused it
# (kept in build-asan/artifacts/<target>/).
#
# By hand, random seeds for a while:
#   scripts/fuzz.sh [seconds] [target ...]        default: 60 s, all targets
#   FUZZ_JOBS=2 scripts/fuzz.sh 600 xyz pdb       two targets at a time
# The same work every time (CI): from a fixed seed, a fixed number of inputs
# per target, starting from the seeds in tests/fuzz/corpus only:
#   scripts/fuzz.sh --runs N [--seed S] [target ...]   (S default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/sanitized_build.sh

RUNS=
SEED=1
SECONDS_EACH=60
while [ $# -gt 0 ]; do
  case $1 in
    --runs) RUNS=$2; shift 2 ;;
    --seed) SEED=$2; shift 2 ;;
    [0-9]*) SECONDS_EACH=$1; shift ;;
    *) break ;;
  esac
done
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(ini xyz pdb vasp cif mmcif frames convert)
JOBS=${FUZZ_JOBS:-1}
BUILD=${FUZZ_BUILD_DIR:-$SANITIZED_BUILD}
FUZZ=tests/fuzz

configure_sanitized "$BUILD"
cmake --build "$BUILD" -j"$(nproc)" --target vorn_fuzzers
BIN=$BUILD/tests/fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Replay the kept crash inputs: each must now run clean.
for t in "${TARGETS[@]}"; do
  mapfile -t crashes < <(find "$FUZZ/crashes/$t" -type f ! -name '.keep' 2>/dev/null | sort)
  if [ ${#crashes[@]} -gt 0 ]; then
    echo "== fuzz_$t: replaying ${#crashes[@]} kept crash input(s)"
    "$BIN/fuzz_$t" -rss_limit_mb=2048 -timeout=10 "${crashes[@]}" >"$BUILD/replay_$t.log" 2>&1 || {
      tail -n 40 "$BUILD/replay_$t.log"
      input=$(grep -E '^Running: ' "$BUILD/replay_$t.log" | tail -n 1 | sed 's/^Running: //')
      echo "fuzz_$t FAILED on the kept crash input ${input:-(see $BUILD/replay_$t.log)}"
      exit 1
    }
  fi
done

fixed=()
if [ -n "$RUNS" ]; then
  # -reload=0: the corpus is not re-read on a timer, so the work done does
  # not depend on the speed of the machine.
  how=(-seed="$SEED" -runs="$RUNS" -reload=0)
  what="$RUNS inputs each from seed $SEED"
  # Without address randomization: libFuzzer mutates with the values of
  # recent comparisons, pointers among them, so with it two runs from the
  # same seed part ways after some 10^5 inputs.
  # A bare environment too: with fixed addresses the stack still moves with
  # the size of the environment. (Paths are given relative to the checkout.)
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed=(env -i PATH=/usr/bin:/bin "ASAN_OPTIONS=$ASAN_OPTIONS" "UBSAN_OPTIONS=$UBSAN_OPTIONS"
           setarch "$(uname -m)" -R)
  else
    echo "fuzz: setarch -R refused; addresses are random, runs may differ"
  fi
else
  how=(-max_total_time="$SECONDS_EACH")
  what="$SECONDS_EACH s each, random seeds"
fi

run_one() {
  local t=$1
  local corpus="$BUILD/corpus/$t" artifacts="$BUILD/artifacts/$t/" log="$BUILD/fuzz_$t.log"
  local rc=0
  # A fixed run starts from the seeds alone; by hand the inputs found before
  # are kept and grown.
  [ -z "$RUNS" ] || rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  # New inputs go to the corpus in the build directory; the seeds in the
  # source tree stay as they are.
  nice -n 19 "${fixed[@]}" "$BIN/fuzz_$t" "${how[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -dict="$FUZZ/dict/$t.dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "$FUZZ/corpus/$t" >"$log" 2>&1 || rc=$?
  # The last status line carries coverage (cov), features (ft) and corpus size.
  { grep -E '^#[0-9]+' "$log" | tail -n 1
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss_mb)' "$log"
  } | sed "s/^/fuzz_$t: /" || true
  if [ $rc -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|runtime error|^    #[0-9]' "$log" | head -n 30 || true
    local input
    input=$(grep -Eo "(Test unit written to|written to) [^ ]+" "$log" | tail -n 1 | sed 's/.* //')
    echo "fuzz_$t FAILED (exit $rc) on input ${input:-in $artifacts}; log in $log"
  fi
  return $rc
}

failed=()
pids=()
names=()
for t in "${TARGETS[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$JOBS" ]; then
    wait "${pids[0]}" || failed+=("${names[0]}")
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for k in "${!pids[@]}"; do wait "${pids[$k]}" || failed+=("${names[$k]}"); done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzzing found a fault in: ${failed[*]} (the FAILED lines above name the inputs)"
  exit 1
fi
echo "fuzzing: no fault in ${TARGETS[*]} ($what)"
