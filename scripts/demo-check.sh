#!/usr/bin/env bash
# What `make demo`'s closing advice runs: the demo blacklists of
# samples/zones served again by rbldnsd on a loopback port for one `ravelin
# check` of the demo home (whose PrimaryDNS is pointed at it), so that the
# advice works after the demo has stopped its own rbldnsd.
#
# Usage: scripts/demo-check.sh [CHECK OPTION...] [PATH...]  (default PATH:
# samples/messages). DEMO_NATIVE_DIR and DEMO_DIR as for scripts/demo.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${DEMO_NATIVE_DIR:-build/native}
demo=${DEMO_DIR:-build/demo}
if [ ! -d "$demo/home/plugins" ] || [ ! -x "$native/ravelin" ]; then
  echo "demo-check: no demo home in $demo/home or no $native/ravelin (run make demo first)" >&2
  exit 2
fi
[ $# -gt 0 ] || set -- samples/messages
exec tests/testlib/with-rbldnsd.sh samples/zones bash -c \
  '"$0" config --home "$1" set PrimaryDNS "$RAVELIN_TEST_DNS" >/dev/null && "$0" check --home "$1" "${@:2}"' \
  "$native/ravelin" "$demo/home" "$@"
