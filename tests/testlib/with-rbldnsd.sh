#!/usr/bin/env bash
# Usage: with-rbldnsd.sh ZONEDIR COMMAND...
# Starts rbldnsd on 127.0.0.1 at a free port with the zones listed in
# ZONEDIR/zones.conf, exports RAVELIN_TEST_DNS=127.0.0.1:PORT, runs COMMAND
# and stops the server again, also when interrupted.
set -u
zonedir=$(cd "$1" && pwd); shift
specs=()
while read -r name type file; do
  case "$name" in ''|'#'*) continue;; esac
  specs+=("$name:$type:$file")
done < "$zonedir/zones.conf"
workdir=$(mktemp -d)
pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$workdir"; }
trap cleanup EXIT INT TERM
for attempt in $(seq 1 40); do
  port=$(( 20000 + (RANDOM * 32768 + RANDOM) % 40000 ))
  rbldnsd -n -q -w "$zonedir" -b "127.0.0.1/$port" -p "$workdir/pid" "${specs[@]}" \
    >"$workdir/log" 2>&1 &
  pid=$!
  # Ready once it answers; a busy port makes it exit at once.
  for i in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    if [ -s "$workdir/pid" ]; then break; fi
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null; then break; fi
  pid=
done
if [ -z "$pid" ]; then echo "with-rbldnsd: could not start rbldnsd" >&2; cat "$workdir/log" >&2; exit 1; fi
export RAVELIN_TEST_DNS="127.0.0.1:$port"
"$@"
rc=$?
exit $rc
