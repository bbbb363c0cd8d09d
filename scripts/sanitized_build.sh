# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: both use the one clang
# build with AddressSanitizer, UndefinedBehaviorSanitizer and the libFuzzer
# targets (VORN_FUZZ), so running one after the other builds it once.
#
# configure_sanitized DIR   configures DIR (ASAN_BUILD_DIR, default build-asan)
#
# -fsanitize=fuzzer-no-link gives every library the coverage the fuzzers need;
# the unit tests linked with them run as usual. -O1 keeps stack traces
# readable and makes the fuzzers several times faster than -O0. The file
# prefix map keeps the checkout's path out of the binaries, so fixed-seed
# fuzzing does the same work wherever the checkout is.
SANITIZED_BUILD=${ASAN_BUILD_DIR:-build-asan}

configure_sanitized() {
  local flags=(-DVORN_SANITIZE=ON -DVORN_FUZZ=ON
               -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
               "-DCMAKE_CXX_FLAGS_DEBUG=${SANITIZE_OPT:--O1} -g"
               "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -ffile-prefix-map=$PWD=.")
  # Warnings are errors in CI (an unknown option only draws a CMake warning).
  if [ -n "${CI:-}" ]; then flags+=(-DVORN_WERROR=ON); fi
  # A folder configured before with another compiler cannot switch to clang
  # in place: it is made anew.
  if [ -f "$1/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$1/CMakeCache.txt"; then
    rm -rf "$1"
  fi
  cmake -S . -B "$1" "${flags[@]}" >/dev/null
}
