#!/usr/bin/env bash
# Runs the Windows build's look-ups without a free local port under Wine:
# wine_tests' NoFreePort tests, in a network namespace of its own
# (scripts/netns-run.sh --wine, so that the wineserver, which makes the
# program's sockets, lives there too) whose ephemeral port range is two
# ports, both held by a native process. Exits 77 (ctest: skipped) with a
# message where no namespace can be made.
#
#   tests/wine/no-free-port.sh WINE_TESTS_EXE
#
# With GTEST_OUTPUT=xml:DIR/ (scripts/run-tests.sh) the report goes to
# DIR/wine_tests_no_free_port.xml, beside the one of the whole wine_tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: no-free-port.sh WINE_TESTS_EXE" >&2; exit 2; }

if [ "${RAVELIN_NO_FREE_PORT_INSIDE:-}" != 1 ]; then
  export RAVELIN_NO_FREE_PORT_INSIDE=1
  exec bash "$here/scripts/netns-run.sh" --wine bash "$0" "$@"
fi

exe=$1
first=40000
last=40001
# Wine's own processes start while the ports are still free, and its server
# stays up for the test (netns-run stops it at the end).
wineserver -p
bash "$here/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1
echo "$first $last" >/proc/sys/net/ipv4/ip_local_port_range

ready=$(mktemp)
python3 - "$first" "$last" "$ready" <<'EOF' &
import socket, sys, time
first, last, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
held = []
for port in range(first, last + 1):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", port))
    held.append(s)
open(ready, "w").write("held\n")
time.sleep(600)
EOF
holder=$!
trap 'kill $holder 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 1 100); do [ -s "$ready" ] && break; sleep 0.05; done
[ -s "$ready" ] || { echo "no-free-port: the holder did not take the ports" >&2; exit 1; }

output=${GTEST_OUTPUT:-}
case $output in
  xml:*/) export GTEST_OUTPUT="${output}wine_tests_no_free_port.xml" ;;
esac
# The wineserver makes the sockets and binds them: its CPU time counts
# against spinning as the program's own does (the test checks that one).
server=
for pid in $(pgrep '^wineserver' || true); do
  [ "$(readlink "/proc/$pid/ns/net")" = "$(readlink /proc/self/ns/net)" ] && server=$pid
done
[ -n "$server" ] || { echo "no-free-port: no wineserver in the namespace" >&2; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$server/stat"; }
before=$(ticks)
start=$(date +%s%N)
RAVELIN_PORTS_HELD="$first-$last" bash "$here/scripts/wine-run.sh" "$exe" --gtest_filter='BothModes/NoFreePort.*'
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
server_ms=$((($(ticks) - before) * 1000 / $(getconf CLK_TCK)))
echo "no-free-port: the wineserver spent $server_ms ms of CPU in the $elapsed_ms ms of the tests"
if [ $((server_ms * 2)) -gt "$elapsed_ms" ]; then
  echo "no-free-port: the wineserver spun while the queries waited for a port" >&2
  exit 1
fi
