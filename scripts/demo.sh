#!/usr/bin/env bash
# make demo: builds the plug-in natively and for Windows, serves the demo
# blacklists of samples/zones with rbldnsd on a loopback port, sets up a
# demo home folder with `ravelin config`, checks the sample messages with
# `ravelin check` (also as an mbox and as a Maildir), shows the verdicts and
# the filter log of one spam message, then runs the real Sconce.dll under
# Wine through the Win32 test host on the same messages and compares the
# verdicts. Everything it starts is stopped again, also on Ctrl-C.
#
# DEMO_NATIVE_DIR / DEMO_WIN32_DIR choose the build folders (default
# build/native and build/win32), DEMO_DIR the demo's own folder (default
# build/demo), DEMO_LOG_MESSAGE the sample whose filter log is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
native=${DEMO_NATIVE_DIR:-build/native}
win32=${DEMO_WIN32_DIR:-build/win32}
demo=${DEMO_DIR:-build/demo}
log_message=${DEMO_LOG_MESSAGE:-03-pharmacy-link.eml}
jobs=$(nproc)

rbldnsd_pid=
wine_pid=
workdir=$(mktemp -d)
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$wine_pid" ] && kill -0 "$wine_pid" 2>/dev/null; then kill "$wine_pid" 2>/dev/null || true; fi
  if [ -n "$rbldnsd_pid" ]; then
    kill "$rbldnsd_pid" 2>/dev/null || true
    wait "$rbldnsd_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
  exit "$status"
}
trap cleanup EXIT
trap 'echo; echo "demo: interrupted"; exit 130' INT TERM

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Building the native plug-in and the ravelin command ($native)"
cmake --preset native -B "$native" >/dev/null
cmake --build "$native" -j "$jobs" --target Sconce ravelin

step "Building the Windows plug-in Sconce.dll and the Win32 test host ($win32)"
cmake --preset win32 -B "$win32" >/dev/null
cmake --build "$win32" -j "$jobs" --target Sconce ravelin_testhost

step "Starting rbldnsd on a loopback port with the demo blacklists (samples/zones)"
specs=()
while read -r name type file; do
  case "$name" in '' | '#'*) continue ;; esac
  specs+=("$name:$type:$file")
  printf '  %-18s %-7s %s\n' "$name" "$type" "samples/zones/$file"
done <samples/zones/zones.conf
for attempt in $(seq 1 40); do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  rbldnsd -n -q -w "$root/samples/zones" -b "127.0.0.1/$port" -p "$workdir/rbldnsd.pid" "${specs[@]}" \
    >"$workdir/rbldnsd.log" 2>&1 &
  rbldnsd_pid=$!
  for i in $(seq 1 50); do
    kill -0 "$rbldnsd_pid" 2>/dev/null || break
    [ -s "$workdir/rbldnsd.pid" ] && break
    sleep 0.05
  done
  kill -0 "$rbldnsd_pid" 2>/dev/null && break
  wait "$rbldnsd_pid" 2>/dev/null || true
  rbldnsd_pid=
done
if [ -z "$rbldnsd_pid" ]; then
  echo "demo: rbldnsd did not start" >&2
  cat "$workdir/rbldnsd.log" >&2
  exit 1
fi
dns="127.0.0.1:$port"
echo "  listening on $dns (pid $rbldnsd_pid)"

step "Setting up the demo home folder $demo/home with ravelin config"
rm -rf "$demo"
mkdir -p "$demo/home/plugins" "$demo/home-win32/plugins"
cp "$native/plugins/Sconce.so" "$demo/home/plugins/"
# The IP exceptions the release package ships: private and loopback ranges.
cp samples/Sconce-IP-exclude.txt "$demo/home/plugins/"
ravelin=("$native/ravelin")
config() {
  echo "  \$ ravelin config $*"
  "${ravelin[@]}" config --home "$demo/home" "$@" | sed 's/^/    /'
}
config set PrimaryDNS "$dns"
config add MailDNS bl.ravelin.demo
config add DomainDNS dbl.ravelin.demo
config set Logging 1
config set SpamProb 90
config set TimeoutInterval 2000
echo "  \$ ravelin config"
"${ravelin[@]}" config --home "$demo/home" | sed 's/^/    /'

messages=(samples/messages/*.eml)
step "ravelin check over the ${#messages[@]} sample messages (samples/messages)"
"${ravelin[@]}" check --home "$demo/home" "${messages[@]}" >"$workdir/native.txt" 2>"$workdir/native-summary.txt"
printf '  %-28s %-14s %-11s %s\n' MESSAGE VERDICT PROBABILITY REASON
awk -F'\t' 'NF == 5 { n = split($5, p, "/"); printf "  %-28s %-14s %-11s %s\n", p[n], ($3 == "-" ? $1 : $1 " (" $3 ")"), $2, $4 }' \
  "$workdir/native.txt"
echo
sed -n '/^messages checked/,$p' "$workdir/native-summary.txt" | sed 's/^/  /'

step "The same messages as an mbox file and as a Maildir"
mbox="$demo/samples.mbox"
for m in "${messages[@]}"; do
  echo "From demo@ravelin.demo Mon Dec 21 12:00:00 2026"
  # mboxrd quoting of body lines that start with "From ".
  sed -e 's/\r$//' -e 's/^\(>*From \)/>\1/' "$m"
  echo
done >"$mbox"
mkdir -p "$demo/Maildir/cur" "$demo/Maildir/new" "$demo/Maildir/tmp"
i=0
for m in "${messages[@]}"; do
  i=$((i + 1))
  if [ $i -le 4 ]; then sub=cur; flags=":2,S"; else sub=new; flags=; fi
  cp "$m" "$demo/Maildir/$sub/17666400$i.M$i.demo$flags"
done
for target in "$mbox" "$demo/Maildir"; do
  echo "  \$ ravelin check $target"
  "${ravelin[@]}" check --home "$demo/home" "$target" 2>&1 | awk -F'\t' 'NF == 5 { printf "    %-6s %s  %s\n", $1, $2, $5 } NF == 1 && /^(messages checked|spam by|clean )/ { print "    " $0 }'
done

step "The filter log (Sconce2.log) of one spam message: $log_message"
# Identifiers are handed out 1, 2, ... in the order of the checked messages.
id=$(awk -F'\t' -v f="samples/messages/$log_message" 'NF == 5 { n++; if ($5 == f) { print n; exit } }' "$workdir/native.txt")
if [ -z "$id" ]; then
  echo "demo: $log_message was not checked" >&2
  exit 1
fi
echo "  (message identifier $id; the whole log is $demo/home/plugins/Sconce2.log)"
# The run of interest is the first one: the mbox and Maildir runs came after.
awk -v id="$id" '
  index($0, " Processing header for message " id "-") { inside = 1 }
  inside && index($0, " Processing header for message ") && !index($0, " message " id "-") { exit }
  inside { print "  | " $0 }
' "$demo/home/plugins/Sconce2.log" | sed 's/\r$//'

step "The real Sconce.dll under Wine, through the Win32 test host, on the same messages"
cp "$win32/plugins/Sconce.dll" "$demo/home-win32/plugins/"
for f in Sconce.ini Sconce-IP-exclude.txt Sconce-include.txt Sconce-exclude.txt; do
  [ -f "$demo/home/plugins/$f" ] && cp "$demo/home/plugins/$f" "$demo/home-win32/plugins/"
done
dos() { local p; p=$(realpath "$1"); echo "Z:${p//\//\\}"; }
dos_messages=()
for m in "${messages[@]}"; do dos_messages+=("$(dos "$m")"); done
echo "  Wine starts (the first start in a new prefix takes a while)..."
export WINEPREFIX=${WINEPREFIX:-$(cd "$win32" && pwd)/wineprefix}
bash scripts/wine-run.sh "$win32/ravelin_testhost.exe" "$(dos "$demo/home-win32/plugins")" "${dos_messages[@]}" \
  >"$workdir/win32.txt" 2>"$workdir/win32.err" &
wine_pid=$!
wine_status=0
wait "$wine_pid" || wine_status=$?
wine_pid=
if [ "$wine_status" -ne 0 ] && [ ! -s "$workdir/win32.txt" ]; then
  echo "demo: the Win32 test host failed ($wine_status)" >&2
  cat "$workdir/win32.err" >&2
  exit 1
fi

# Both runs as "message<TAB>verdict<TAB>probability<TAB>reason".
awk -F'\t' -v OFS='\t' 'NF == 5 {
    n = split($5, p, "/")
    print p[n], ($3 == "-" ? $1 : $1 " (" $3 ")"), $2, $4
  }' "$workdir/native.txt" >"$workdir/native.tsv"
tr -d '\r' <"$workdir/win32.txt" | awk -F'\t' -v OFS='\t' '
  $2 ~ /^header=/ {
    n = split($1, p, "\\"); file = p[n]
    v = ($2 == "header=spam") ? "spam (header)" : ($3 == "body=spam") ? "spam (body)" : "clean"
    prob = $4; sub(/^probability=/, "", prob)
    reason = $5; sub(/^reason=/, "", reason); if (reason == "") reason = "-"
    print file, v, prob, reason
  }' >"$workdir/win32.tsv"

printf '  %-28s %-20s %-20s %s\n' MESSAGE "NATIVE (Sconce.so)" "WINDOWS (Sconce.dll)" ""
different=0
while IFS=$'\t' read -r file nv np nr; do
  w=$(awk -F'\t' -v f="$file" '$1 == f { print $2 "\t" $3 "\t" $4 }' "$workdir/win32.tsv")
  IFS=$'\t' read -r wv wp wr <<<"$w" || true
  if [ "$nv|$np|$nr" = "${wv:-}|${wp:-}|${wr:-}" ]; then same=same; else same=DIFFERENT; different=$((different + 1)); fi
  printf '  %-28s %-20s %-20s %s\n' "$file" "$nv $np" "${wv:-missing} ${wp:-}" "$same"
done <"$workdir/native.tsv"
echo
if [ "$different" -ne 0 ]; then
  echo "demo: $different verdicts differ between the builds" >&2
  exit 1
fi
echo "  Both builds give the same verdicts, probabilities and reasons for all ${#messages[@]} messages."
echo
echo "Try it yourself:  bash scripts/demo-check.sh samples/messages"
echo "(it serves the demo blacklists again for one ravelin check of $demo/home; to check"
echo " real mail, point PrimaryDNS at a real DNS server and add real blacklists with"
echo " \"$native/ravelin config --home $demo/home\")"
