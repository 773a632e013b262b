#!/usr/bin/env bash
# Runs wine_tests' tests that need a network namespace of their own, under
# Wine (scripts/netns-run.sh --wine with a copy of the prefix
# BUILD/wineprefix-netns, so that the wineserver, which makes the program's
# sockets, lives in the namespace too). Exits 77 (ctest: skipped)
# with a message where no namespace can be made.
#
#   tests/wine/in-namespace.sh no-free-port WINE_TESTS_EXE
#       NoFreePort: the ephemeral port range is two ports, both held by a
#       native process; the wineserver's CPU time must stay under half the
#       time the tests took (the test checks the program's own).
#   tests/wine/in-namespace.sh late-refusal WINE_TESTS_EXE
#       LateRefusal: tests/wine/late_refuser.py serves a port and reports it
#       unreachable to each query's socket 300 ms after the query came.
#
# With GTEST_OUTPUT=xml:DIR/ (scripts/run-tests.sh) the report goes to
# DIR/wine_tests_SCENARIO.xml, beside the one of the whole wine_tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
usage() {
  echo "usage: in-namespace.sh no-free-port|late-refusal WINE_TESTS_EXE" >&2
  exit 2
}
[ $# -eq 2 ] || usage
scenario=$1
exe=$2

# The prefix netns-run copies is one of these tests' own, made once beside the
# build's (under a lock: the scenarios may start together): the build's is in
# use by the other tests, whose files come and go while it would be copied.
if [ "${RAVELIN_WINE_NAMESPACE:-}" != "$scenario" ]; then
  export RAVELIN_WINE_NAMESPACE=$scenario
  prefix=$(cd "$(dirname "$exe")/.." && pwd)/wineprefix-netns
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      WINEPREFIX=$prefix bash "$here/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true
      WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
      WINEPREFIX=$prefix wineserver -w >/dev/null 2>&1 || true
    fi
  ) 9>"$prefix.lock"
  [ -f "$prefix/system.reg" ] || { echo "in-namespace: no Wine prefix could be made at $prefix" >&2; exit 1; }
  exec bash "$here/scripts/netns-run.sh" --wine "$prefix" bash "$0" "$@"
fi

case ${GTEST_OUTPUT:-} in
  xml:*/) export GTEST_OUTPUT="${GTEST_OUTPUT}wine_tests_${scenario//-/_}.xml" ;;
esac
ready=$(mktemp)
helper=
trap '[ -z "$helper" ] || kill $helper 2>/dev/null; rm -f "$ready"' EXIT
# Starts a native helper in the background and waits until it wrote $ready;
# a helper that ends before is what this namespace cannot do (skipped).
start_helper() {
  "$@" &
  helper=$!
  for _ in $(seq 1 100); do
    [ -s "$ready" ] && return 0
    kill -0 $helper 2>/dev/null || { echo "in-namespace: skipped, the helper cannot run here: $*" >&2; exit 77; }
    sleep 0.05
  done
  echo "in-namespace: the helper did not start: $*" >&2
  exit 1
}

# The wineserver of the namespace (one of the machine's, perhaps several).
namespace_wineserver() {
  local pid
  for pid in $(pgrep '^wineserver' || true); do
    [ "$(readlink "/proc/$pid/ns/net")" = "$(readlink /proc/self/ns/net)" ] && echo "$pid" && return 0
  done
  echo "in-namespace: no wineserver in the namespace" >&2
  exit 1
}

case $scenario in
  no-free-port)
    first=40000
    last=40001
    # Wine's own processes start while the ports are still free, and its
    # server stays up for the test (netns-run stops it at the end).
    wineserver -p
    bash "$here/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1
    echo "$first $last" 2>/dev/null >/proc/sys/net/ipv4/ip_local_port_range || {
      echo "in-namespace: skipped, the namespace's port range cannot be narrowed" >&2
      exit 77
    }
    start_helper python3 -c '
import socket, sys, time
held = []
for port in range(int(sys.argv[1]), int(sys.argv[2]) + 1):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", port))
    held.append(s)
open(sys.argv[3], "w").write("held\n")
time.sleep(600)' "$first" "$last" "$ready"
    # The wineserver makes the sockets and binds them: its CPU time counts
    # against spinning as the program's own does.
    server=$(namespace_wineserver)
    ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
    before=$(ticks)
    start=$(date +%s%N)
    RAVELIN_PORTS_HELD="$first-$last" bash "$here/scripts/wine-run.sh" "$exe" --gtest_filter='BothModes/NoFreePort.*'
    elapsed_ms=$((($(date +%s%N) - start) / 1000000))
    server_ms=$((($(ticks) - before) * 1000 / $(getconf CLK_TCK)))
    echo "in-namespace: the wineserver spent $server_ms ms of CPU in the $elapsed_ms ms of the tests"
    if [ $((server_ms * 2)) -gt "$elapsed_ms" ]; then
      echo "in-namespace: the wineserver spun while the queries waited for a port" >&2
      exit 1
    fi
    ;;
  late-refusal)
    port=5300
    # The delay is the test's kRefusalAfterMs; the helper needs a raw socket.
    start_helper python3 "$here/tests/wine/late_refuser.py" "$port" 300 "$ready"
    RAVELIN_LATE_REFUSER=$port bash "$here/scripts/wine-run.sh" "$exe" --gtest_filter='LateRefusal.*'
    ;;
  *) usage ;;
esac
