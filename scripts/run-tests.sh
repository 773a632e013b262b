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
run_ctest() {
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

stage() { echo "=== $1 (at ${SECONDS}s) ==="; }

stage native
if build native; then run_ctest build/native || failed+=(native); else failed+=("native (build)"); fi

# Under the sanitizers the tests that repeat one thing thousands of times
# (kills, a million message identifiers) would cost minutes; the native run
# keeps them, the sanitizer run checks everything else.
stage asan
if build asan; then
  GTEST_FILTER='-FileFaults.KilledAThousandTimes*:FrameTest.MessageValuesStaySmall*:IniKill.*:EngineTest.KilledDuring*' \
    run_ctest build/asan || failed+=(asan)
else
  failed+=("asan (build)")
fi

stage "tsan (concurrency tests)"
if build tsan --target concurrency_tests; then run_ctest build/tsan -R 'concurrency' || failed+=(tsan); else failed+=("tsan (build)"); fi

stage "fuzz (bounded runs)"
if build fuzz; then run_ctest build/fuzz || failed+=(fuzz); else failed+=("fuzz (build)"); fi

stage "win32 under Wine"
if build win32; then
  # Create the private Wine prefix once, before tests run in parallel.
  # The wineserver of that first start has no display; stop it so that the
  # tests' Wine processes start a new one under the virtual display.
  export WINEPREFIX="$PWD/build/win32/wineprefix"
  WINEDEBUG=-all bash scripts/wine-run.sh cmd /c exit >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build/win32 --output-on-failure -j "$jobs" || failed+=(win32)
else
  failed+=("win32 (build)")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all configurations passed in ${SECONDS}s"
