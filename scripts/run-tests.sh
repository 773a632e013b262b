#!/usr/bin/env bash
# Builds every configuration and runs all tests: native, native under ASan and
# UBSan, ThreadSanitizer for the concurrency tests, the fuzz targets (clang,
# bounded time), and the Windows build under Wine (with a virtual display).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

build() {
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null && cmake --build "build/$preset" -j "$jobs" "$@"
}

# Runs the tests of one stage, every GoogleTest binary writing its XML report
# under build/test-reports/STAGE, then lists the stage's skips: a skip that
# tests/expected-skips.txt does not expect there fails the stage. A ctest
# selection that matches nothing fails too. Under Wine the reports' folder
# is named by its drive letter (Z: is the root of the Linux file system).
reports="$PWD/build/test-reports"
run_ctest() {
  local stage=$1 dir=$2; shift 2
  local drive= status=0
  [ "$stage" = wine ] && drive=Z:
  rm -rf "${reports:?}/$stage" && mkdir -p "$reports/$stage"
  GTEST_OUTPUT="xml:$drive$reports/$stage/" "${launcher[@]}" \
    ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$jobs" "$@" || status=1
  python3 scripts/test-skips.py "$stage" "$reports/$stage" || status=1
  return $status
}
launcher=()

stage() { echo "=== $1 (at ${SECONDS}s) ==="; }

# Each test a GoogleTest filter keeps out must still exist: a filter that
# names a renamed test keeps nothing out and says so nowhere.
check_filter() {
  local dir=$1 filter=$2 pattern binary
  local -a patterns
  IFS=: read -ra patterns <<< "${filter#-}"
  for pattern in "${patterns[@]}"; do
    for binary in "$dir"/tests/*_tests; do
      "$binary" --gtest_list_tests --gtest_filter="$pattern" | grep '^  ' >/dev/null && continue 2
    done
    echo "the filter names no test of $dir: $pattern"
    return 1
  done
}

# The SpamAssassin corpus under build/corpus, for the tests that compare with
# real mail (fetched once, as for the benchmarks); without it they skip, and
# their stages fail.
source bench/bench_common.sh
fetch_corpus build/corpus || echo "the SpamAssassin corpus could not be fetched"

stage native
if build native; then run_ctest native build/native || failed+=(native); else failed+=("native (build)"); fi

# Under the sanitizers the tests that repeat one thing thousands of times
# (kills, a million message identifiers) would cost minutes; the native run
# keeps them, the sanitizer run checks everything else.
stage asan
if build asan; then
  asan_filter='-FrameTest.MessageValuesStaySmall*:IniKill.*:EngineTest.KilledDuring*'
  check_filter build/asan "$asan_filter" && GTEST_FILTER=$asan_filter run_ctest asan build/asan || failed+=(asan)
else
  failed+=("asan (build)")
fi

stage "tsan (concurrency tests)"
if build tsan --target concurrency_tests; then run_ctest tsan build/tsan -R 'concurrency' || failed+=(tsan); else failed+=("tsan (build)"); fi

# libFuzzer runs have no skips to list.
stage "fuzz (bounded runs)"
if build fuzz; then
  ctest --test-dir build/fuzz --no-tests=error --output-on-failure -j "$jobs" || failed+=(fuzz)
else
  failed+=("fuzz (build)")
fi

stage "win32 under Wine"
if build win32; then
  # Create the private Wine prefix once, before tests run in parallel.
  # The wineserver of that first start has no display; stop it so that the
  # tests' Wine processes start a new one under the virtual display.
  export WINEPREFIX="$PWD/build/win32/wineprefix"
  WINEDEBUG=-all bash scripts/wine-run.sh cmd /c exit >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
  launcher=(xvfb-run -a -s "-screen 0 1280x1024x24")
  run_ctest wine build/win32 || failed+=(win32)
else
  failed+=("win32 (build)")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all configurations passed in ${SECONDS}s"
