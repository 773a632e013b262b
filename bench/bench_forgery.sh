#!/usr/bin/env bash
# Forged answers from a local observer of the socket table: how many
# look-ups of a whole program take a forged listing. Each round runs in a
# network namespace of its own (scripts/netns-run.sh): rbldnsd serves one IP
# list, forgery_attacker relays to it holding every datagram DELAY ms each way
# and floods every new UDP socket of the namespace with forged "listed"
# answers under all 65 536 identifiers during the round trip, and the victim
# checks messages that each carry one relay the list does not list (distinct
# relays, so nothing comes from a cache). A spam verdict is a forgery taken;
# a failed look-up is counted apart (it is no forgery).
#
# Usage: bench/bench_forgery.sh [options] VICTIM...
#   VICTIM       native:BUILD_DIR  `ravelin check` of BUILD_DIR/ravelin with
#                                  BUILD_DIR/plugins/Sconce.so
#                wine:BUILD_DIR    BUILD_DIR/ravelin_testhost.exe with
#                                  BUILD_DIR/plugins/Sconce.dll under Wine
#                                  (a private copy of the prefix per round)
#   --lookups N  look-ups per victim and mode (default 1000)
#   --rounds K   namespaces at once, the look-ups shared among them (default 1;
#                the machine is shared: keep K small)
#   --modes M    the ParallelLookups values to run (default "0 1")
#   --delay MS   the relay's delay each way (default 25)
#   --jobs N     ravelin check's --jobs (default 1: the plug-in asks the server
#                itself; more: the checker's fetching ahead asks and the plug-in
#                is answered from its replay on 127.0.0.1)
#   --attacker P forgery_attacker (default build/native/bench/forgery_attacker)
#   --config P   the native ravelin that writes the settings (default
#                build/native/ravelin)
# Prints per victim and mode: look-ups (messages), the queries the relay
# passed on, forgeries taken, failed look-ups, forged datagrams per look-up,
# the longest round's seconds, then the verdicts and the DNS lines of the
# plug-in's log by kind.
# BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# One round, inside its namespace: ROUND_DIR KIND BUILD MODE DELAY ATTACKER
# CONFIG JOBS.
# ROUND_DIR holds mail/, the message list and home/plugins; the records go
# to records.txt, the attacker's figures to attacker.txt.
if [ "${1:-}" = --round ]; then
  dir=$2 kind=$3 build=$4 mode=$5 delay=$6 attacker=$7
  config=$8 jobs=$9
  rbl= att=
  finish() {
    [ -n "$att" ] && kill "$att" 2>/dev/null
    [ -n "$rbl" ] && kill "$rbl" 2>/dev/null
    wait 2>/dev/null || true
  }
  trap finish EXIT
  rbldnsd -n -q -w "$dir/zones" -b 127.0.0.1/53 -p "$dir/rbldnsd.pid" bl.forgery.test:ip4set:bl.zone \
    >"$dir/rbldnsd.out" 2>&1 &
  rbl=$!
  for i in $(seq 1 100); do [ -s "$dir/rbldnsd.pid" ] && break; sleep 0.05; done
  coproc ATTACK { exec "$attacker" 127.0.0.1:53 "$delay"; }
  att=$ATTACK_PID
  exec 3<&"${ATTACK[0]}"
  read -r address <&3
  "$config" config --home "$dir/home" set PrimaryDNS "$address" >/dev/null
  "$config" config --home "$dir/home" set ParallelLookups "$mode" >/dev/null
  start=$(date +%s%N)
  if [ "$kind" = native ]; then
    # An older checker has no --jobs (its plug-in always asks itself).
    options=()
    help=$("$build/ravelin" check --help 2>&1 || true)
    case $help in *--jobs*) options=(--jobs "$jobs") ;; esac
    "$build/ravelin" check --home "$dir/home" "${options[@]}" "$dir/mail" >"$dir/records.txt" 2>"$dir/stderr.txt" || true
  else
    bash "$root/scripts/wine-run.sh" "$build/ravelin_testhost.exe" --raw-text --messages-from "$dir/list.txt" "Z:$dir/home/plugins" \
      >"$dir/records.txt" 2>"$dir/stderr.txt" || true
  fi
  echo "seconds=$(( ($(date +%s%N) - start) / 1000000 ))e-3" >"$dir/time.txt"
  kill -TERM "$att"
  read -r figures <&3 || true
  echo "$figures" >"$dir/attacker.txt"
  wait "$att" 2>/dev/null || true
  att=
  exit 0
fi

lookups=1000 rounds=1 modes="0 1" delay=25 jobs=1
attacker=$root/build/native/bench/forgery_attacker
config=$root/build/native/ravelin
victims=()
while [ $# -gt 0 ]; do
  case $1 in
    --lookups) lookups=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --attacker) attacker=$(realpath "$2"); shift 2 ;;
    --config) config=$(realpath "$2"); shift 2 ;;
    native:* | wine:*) victims+=("$1"); shift ;;
    *) sed -n '12,33p' "$0" >&2; exit 2 ;;
  esac
done

[ ${#victims[@]} -gt 0 ] || { sed -n '12,33p' "$0" >&2; exit 2; }
[ -x "$attacker" ] || { echo "bench_forgery: $attacker is missing (build build/native first)" >&2; exit 1; }
[ -x "$config" ] || { echo "bench_forgery: $config is missing (build build/native first)" >&2; exit 1; }
[ $((lookups / rounds)) -lt 65024 ] || { echo "bench_forgery: at most 65024 look-ups a round" >&2; exit 2; }

work=$(mktemp -d)
cleanup() {
  if [ -n "${BENCH_KEEP:-}" ]; then echo "bench_forgery: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT INT TERM
chmod 711 "$work"

# Messages of round r: relays 11.r.H.L (L from 1 to 254: the plug-in asks
# for no address that ends in 0 or 255), none of them listed.
make_round() {
  local dir=$1 r=$2 count=$3 kind=$4 build=$5
  mkdir -p "$dir/mail" "$dir/zones" "$dir/home/plugins"
  chmod 755 "$dir" "$dir/zones"
  printf ':127.0.0.2:Listed by the forgery bench\n127.0.0.2\n' >"$dir/zones/bl.zone"
  chmod a+r "$dir/zones/bl.zone"
  python3 - "$dir" "$r" "$count" "$kind" <<'PY'
import os, sys
d, r, count, kind = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
names = []
for i in range(count):
    relay = "11.%d.%d.%d" % (r, i // 254, i % 254 + 1)
    path = os.path.join(d, "mail", "%05d.eml" % i)
    with open(path, "w", newline="") as f:
        f.write("Received: from relay%d.example.net (relay%d.example.net [%s])\r\n"
                "\tby mx.example.org with SMTP; Fri, 1 Jan 2027 10:00:00 +0000\r\n"
                "From: sender%d@example.net\r\nTo: user@example.org\r\nSubject: message %d\r\n"
                "Date: Fri, 1 Jan 2027 10:00:00 +0000\r\nMessage-ID: <%d.%d@example.net>\r\n\r\n"
                "Hello.\r\n" % (i, i, relay, i, i, r, i))
    names.append("Z:" + path)
with open(os.path.join(d, "list.txt"), "w", newline="") as f:
    f.write("".join(n + "\r\n" for n in names))
PY
  if [ "$kind" = native ]; then
    cp "$build/plugins/Sconce.so" "$dir/home/plugins/"
  else
    cp "$build/plugins/Sconce.dll" "$dir/home/plugins/"
  fi
  cp "$root/samples/Sconce-IP-exclude.txt" "$dir/home/plugins/"
  "$config" config --home "$dir/home" add MailDNS bl.forgery.test >/dev/null
  "$config" config --home "$dir/home" set TimeoutInterval 2000 >/dev/null
  "$config" config --home "$dir/home" set Logging 1 >/dev/null
}

printf '%-34s %4s %8s %8s %8s %8s %12s %8s\n' victim mode look-ups queries forged failed datagrams/l-u seconds
v=0
for victim in "${victims[@]}"; do
  v=$((v + 1))
  kind=${victim%%:*}
  build=$(realpath "${victim#*:}")
  for mode in $modes; do
    pids=()
    for r in $(seq 1 "$rounds"); do
      count=$((lookups / rounds + (r <= lookups % rounds ? 1 : 0)))
      dir=$work/v$v-$mode-$r
      make_round "$dir" "$r" "$count" "$kind" "$build"
      if [ "$kind" = native ]; then
        scripts/netns-run.sh bash "$0" --round "$dir" native "$build" "$mode" "$delay" "$attacker" "$config" "$jobs" &
      else
        mkdir -p "$build/wineprefix"
        WINEDEBUG=-all scripts/netns-run.sh --wine "$build/wineprefix" \
          bash "$0" --round "$dir" wine "$build" "$mode" "$delay" "$attacker" "$config" "$jobs" &
      fi
      pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || true; done
    python3 - "$work/v$v" "$kind" "$mode" "$rounds" "$victim" <<'PY'
import glob, os, re, sys
from collections import Counter
work, kind, mode, rounds, victim = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
lookups = forged = failed = datagrams = queries = 0
seconds = 0.0
kinds = Counter()
for r in range(1, rounds + 1):
    d = "%s-%s-%d" % (work, mode, r)
    lookups += len(os.listdir(os.path.join(d, "mail")))
    records = open(os.path.join(d, "records.txt"), errors="replace").read().splitlines()
    if kind == "native":
        forged += sum(1 for l in records if l.startswith("spam\t"))
        kinds.update("verdict " + l.split("\t")[0] for l in records)
    else:
        forged += sum(1 for l in records if "\theader=spam" in l)
        kinds.update("verdict " + l.split("\t")[1] for l in records if "\t" in l)
    att = open(os.path.join(d, "attacker.txt")).read()
    m = re.search(r"datagrams=(\d+)", att)
    datagrams += int(m.group(1)) if m else 0
    m = re.search(r"queries=(\d+)", att)
    queries += int(m.group(1)) if m else 0
    t = re.search(r"seconds=([\d.e-]+)", open(os.path.join(d, "time.txt")).read())
    seconds = max(seconds, float(t.group(1)) if t else 0)
    log = os.path.join(d, "home", "plugins", "Sconce2.log")
    if os.path.exists(log):
        for line in open(log, errors="replace"):
            line = line.strip()
            if not line.startswith("DNS "):
                continue
            head, _, rest = line.partition(": ")
            why = rest[rest.find("(") + 1:].rstrip(")") if "(" in rest else ""
            kinds[re.sub(r"\d+", "N", head + (": " + why if why else ""))] += 1
            failed += re.match(r"DNS (QUERY|REPLY MALFORMED|SERVER (FAILURE|UNREACHABLE)|REFUSED)", line) is not None
print("%-34s %4s %8d %8d %8d %8d %12.0f %8.1f" % (victim[-34:], mode, lookups, queries, forged, failed,
                                                datagrams / max(lookups, 1), seconds))
for what, n in kinds.most_common():
    print("      %6d  %s" % (n, what))
PY
  done
done
