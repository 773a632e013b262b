#!/usr/bin/env bash
# Runs the Windows build's queries to a DNS server that stops while they
# wait, under Wine: wine_tests' LateRefusal test, in a network namespace of
# its own (scripts/netns-run.sh --wine) with tests/wine/late_refuser.py on a
# port of it. Exits 77 (ctest: skipped) with a message where no namespace can
# be made.
#
#   tests/wine/late-refusal.sh WINE_TESTS_EXE
#
# With GTEST_OUTPUT=xml:DIR/ (scripts/run-tests.sh) the report goes to
# DIR/wine_tests_late_refusal.xml, beside the one of the whole wine_tests.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: late-refusal.sh WINE_TESTS_EXE" >&2; exit 2; }

if [ "${RAVELIN_LATE_REFUSAL_INSIDE:-}" != 1 ]; then
  export RAVELIN_LATE_REFUSAL_INSIDE=1
  exec bash "$here/scripts/netns-run.sh" --wine bash "$0" "$@"
fi

port=5300
ready=$(mktemp)
# The delay is the test's kRefusalAfterMs.
python3 "$here/tests/wine/late_refuser.py" "$port" 300 "$ready" &
refuser=$!
trap 'kill $refuser 2>/dev/null; rm -f "$ready"' EXIT
for _ in $(seq 1 100); do [ -s "$ready" ] && break; kill -0 $refuser 2>/dev/null || break; sleep 0.05; done
[ -s "$ready" ] || { echo "late-refusal: the refusing server did not start (it needs a raw socket)" >&2; exit 1; }

case ${GTEST_OUTPUT:-} in
  xml:*/) export GTEST_OUTPUT="${GTEST_OUTPUT}wine_tests_late_refusal.xml" ;;
esac
RAVELIN_LATE_REFUSER=$port bash "$here/scripts/wine-run.sh" "$1" --gtest_filter='LateRefusal.*'
