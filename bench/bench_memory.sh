#!/usr/bin/env bash
# Memory of `ravelin check` against the size of the message: the peak
# resident memory (GNU time's maximum RSS) of one run over one large
# generated message (plain text with a link on every line), with and
# without --raw-text, as a ratio to the message's size. Look-ups go to a
# local rbldnsd (tests/testlib/with-rbldnsd.sh), so nothing leaves the
# machine.
#
# Usage: bench/bench_memory.sh [BUILD_DIR] [MEGABYTES]
#   BUILD_DIR  a native build with ravelin and plugins/Sconce.so (default build/native)
#   MEGABYTES  the message's size (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/native}" && pwd)
megabytes=${2:-60}
for f in "$build/ravelin" "$build/plugins/Sconce.so" /usr/bin/time; do
  [ -e "$f" ] || { echo "bench_memory: $f is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/plugins"
cp "$build/plugins/Sconce.so" "$work/home/plugins/"
python3 - "$work/big.eml" "$megabytes" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
line = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, see http://www.example.com/page for more.\n"
with open(path, "w") as f:
    f.write("From: a@example.org\nTo: b@example.net\nSubject: large\nDate: Mon, 1 Jan 2001 00:00:00 +0000\n\n")
    f.write(line * (megabytes * 1024 * 1024 // len(line)))
PY
cat >"$work/run.sh" <<'SH'
set -euo pipefail
work=$1 build=$2
printf '[Main]\r\nPrimaryDNS=%s\r\nTimeoutInterval=2000\r\n[MailDNS]\r\nMailDNS0=bl.ravelin.test\r\n[DomainDNS]\r\nDomainDNS0=dbl.ravelin.test\r\n' \
  "$RAVELIN_TEST_DNS" >"$work/home/plugins/Sconce.ini"
size=$(stat -c %s "$work/big.eml")
printf '%-12s %12s %12s %8s\n' mode message_kb max_rss_kb ratio
for mode in decoded raw; do
  opt=$([ "$mode" = raw ] && echo --raw-text || true)
  /usr/bin/time -f '%M' -o "$work/rss" "$build/ravelin" check $opt --no-summary --home "$work/home" "$work/big.eml" >/dev/null
  rss=$(tail -1 "$work/rss")
  printf '%-12s %12d %12d %8.1f\n' "$mode" $((size / 1024)) "$rss" "$(echo "$rss * 1024 / $size" | bc -l)"
done
SH
bash tests/testlib/with-rbldnsd.sh "$root/tests/fixtures/zones" bash "$work/run.sh" "$work" "$build"
