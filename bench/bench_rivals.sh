#!/usr/bin/env bash
# `ravelin check` against two other spam filters on the same mail and the
# same two lists: rspamd (one rspamc, then 15 in parallel, then one with 15
# requests in flight) and SpamAssassin (spamd with one spamc at a time, then
# 15 spamc in parallel), next to `ravelin check --jobs 1` and `--jobs 16`.
# The sample is that of bench_check_jobs.sh (the public SpamAssassin corpus,
# half spam, half ham), the lists an IP list for the relays of the Received
# fields and a domain list for the link domains, served by a local rbldnsd on
# loopback and behind delay_relay (DELAY_MS each way, 25 by default).
# Messages per second of all of them in the same round.
#
# Every filter asks these two lists and nothing else: rspamd's rbl module
# holds the two lists alone and every other module that asks the network is
# off; SpamAssassin asks only the two zones (dns_query_restriction), with the
# plug-ins that ask other servers not loaded and no Bayes. Both get private
# configuration and state folders in a temporary folder and servers of their
# own, started and stopped here. The whole run takes place in a network
# namespace of its own: loopback, and an interface "sink" that takes the
# traffic to any other address and drops it, so that nothing leaves this
# machine and the sink's counter shows any attempt. For each run the script
# counts the names rbldnsd was asked (per list, and any other) and the sink's
# packets; a filter that asked nothing would not be compared.
#
# rspamd and SpamAssassin are installed with apt-get when missing (this
# benchmark only needs them); any service the packages start is stopped and
# disabled again.
#
# Usage: bench/bench_rivals.sh [BUILD_DIR] [SAMPLE] [ROUNDS]
#   BUILD_DIR  a native build with ravelin, plugins/Sconce.so and
#              bench/delay_relay (default build/native)
#   SAMPLE     messages in the sample, half spam, half ham (default 600)
#   ROUNDS     rounds per path (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/native}" && pwd)
sample=${2:-600}
rounds=${3:-1}
delay=${DELAY_MS:-25}
. bench/bench_common.sh

# install_rivals: rspamd, spamd and spamc from Debian's packages when one is
# missing. Services the packages would start are kept from starting
# (policy-rc.d, removed again unless it was there) and disabled.
install_rivals() {
  command -v rspamd >/dev/null && command -v rspamc >/dev/null && command -v spamd >/dev/null &&
    command -v spamc >/dev/null && return 0
  echo "== Installing rspamd and SpamAssassin (apt-get)"
  local policy=/usr/sbin/policy-rc.d made=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod 755 "$policy" && made=1
  fi
  apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    rspamd spamassassin spamd spamc >/dev/null
  [ -n "$made" ] && rm -f "$policy"
  if [ -d /run/systemd/system ]; then
    systemctl disable --now rspamd spamd >/dev/null 2>&1 || true
  else
    local service
    for service in rspamd spamd; do
      update-rc.d "$service" disable >/dev/null 2>&1 || true
    done
  fi
}

if [ -z "${BENCH_RIVALS_NETNS:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "bench_rivals: run as root (apt-get, a network namespace, the rivals' users)" >&2; exit 1; }
  need_files bench_rivals "$build" "$build/ravelin" "$build/plugins/Sconce.so" "$build/bench/delay_relay"
  fetch_corpus "$root/build/corpus"
  install_rivals
  exec unshare --net env BENCH_RIVALS_NETNS=1 bash "$root/bench/bench_rivals.sh" "$build" "$sample" "$rounds"
fi

# Inside the namespace: loopback up, the sink for everything else (a tun
# device nobody reads: what is sent there is counted and dropped).
ip link set lo up
ip tuntap add dev sink mode tun
ip link set sink up
ip addr add 192.0.2.1/24 dev sink
ip route add default dev sink
ip -6 addr add 2001:db8::1/64 dev sink nodad
ip -6 route add default dev sink
sink_packets() {
  ip -j -s link show dev sink |
    python3 -c "import json,sys; t=json.load(sys.stdin)[0]['stats64']['tx']; print(t['packets'] + t['dropped'])"
}

work=$(mktemp -d)
rspamd_pid= spamd_pid= relay_pid= broken=
stop_rivals() {
  local p
  for p in $rspamd_pid $spamd_pid; do
    { kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; } || true
  done
  rspamd_pid= spamd_pid=
  return 0
}
cleanup() {
  stop_rivals
  if [ -n "$relay_pid" ]; then { kill "$relay_pid" 2>/dev/null && wait "$relay_pid" 2>/dev/null; } || true; fi
  bench_cleanup bench_rivals
}
trap cleanup EXIT
trap 'exit 130' INT TERM
chmod 711 "$work"

make_corpus_sample "$root/build/corpus/package/data" "$work" "$sample"
chmod -R a+rX "$work/zones"
start_rbldnsd "$work/zones" bl.bench:ip4set:bl.bench.zone dbl.bench:dnset:dbl.bench.zone

ravelin=$build/ravelin
home=$work/home
mkdir -p "$home/plugins"
cp "$build/plugins/Sconce.so" "$root/samples/Sconce-IP-exclude.txt" "$home/plugins/"
$ravelin config --home "$home" add MailDNS bl.bench >/dev/null
$ravelin config --home "$home" add DomainDNS dbl.bench >/dev/null

# rspamd: the packaged configuration with a local folder of its own that
# overrides it; every module that asks another server is off, and so are
# the controller and the proxy.
rspamd_conf=$work/rspamd
mkdir -p "$rspamd_conf/override.d" "$rspamd_conf/db" "$rspamd_conf/run" "$rspamd_conf/log"
for module in arc asn bimi clickhouse dcc dkim dkim_signing dmarc elastic emails external_services \
  antivirus fuzzy_check greylist history_redis hfilter metadata_exporter mid mime_types multimap \
  mx_check neural p0f phishing ratelimit replies reputation rspamd_update spamassassin spf \
  url_redirector whitelist; do
  echo 'enabled = false;' >"$rspamd_conf/override.d/$module.conf"
done
for worker in controller proxy fuzzy; do
  echo 'enabled = false;' >"$rspamd_conf/override.d/worker-$worker.inc"
done
echo 'bind_socket = "127.0.0.1:11333";' >"$rspamd_conf/override.d/worker-normal.inc"
# The rules look at the relays of every message: the client's own address is
# given as a documentation address (rspamc --ip) that no rule asks about.
cat >"$rspamd_conf/override.d/rbl.conf" <<'EOF'
url_whitelist = [];
rbls {
  bench_ip {
    symbol = "BENCH_IP";
    rbl = "bl.bench";
    checks = ["received"];
    ipv6 = false;
    disable_monitoring = true;
    exclude_users = false;
    returncodes { BENCH_IP_LISTED = "127.0.0.2"; }
  }
  bench_domain {
    symbol = "BENCH_DOMAIN";
    rbl = "dbl.bench";
    checks = ["urls"];
    disable_monitoring = true;
    exclude_users = false;
    returncodes { BENCH_DOMAIN_LISTED = "127.0.0.2"; }
  }
}
EOF
chown -R _rspamd:_rspamd "$rspamd_conf/db" "$rspamd_conf/run" "$rspamd_conf/log"

# SpamAssassin: the packaged rules, the packaged plug-in list less those
# that ask other servers or learn, and the two lists as local rules.
sa_site=$work/sa/site
mkdir -p "$sa_site" "$work/sa/home" "$work/sa/out"
for pre in /etc/spamassassin/*.pre; do
  grep -v -E '^loadplugin Mail::SpamAssassin::Plugin::(SPF|Pyzor|Razor2|SpamCop|DKIM|AskDNS|HashBL|DMARC|AutoLearnThreshold|Bayes|TxRep|AWL|DCC)\s*$' \
    "$pre" >"$sa_site/$(basename "$pre")"
done
chmod -R a+rX "$work/sa"
chown nobody "$work/sa/home"

# rspamd_ready: rspamd's helper has compiled the expressions: at the first
# start each worker then loads them (and says so); at a later one the main
# process has loaded them from the state folder before starting the workers,
# and the helper compiles none. Sets $rspamd_workers.
rspamd_ready() {
  local log=$rspamd_conf/log/rspamd.log compiled loaded
  rspamd_workers=$(ps --ppid "$rspamd_pid" -o args= | grep -c 'normal process' || true)
  compiled=$(grep -m 1 -o 'rspamd_rs_compile_cb: compiled [0-9]*' "$log" || true)
  [ -n "$compiled" ] && [ "$rspamd_workers" -gt 0 ] || return 1
  [ "${compiled##* }" = 0 ] && return 0
  loaded=$(grep -c '(normal).*hyperscan database.*has been loaded' "$log" || true)
  [ "$loaded" -ge "$rspamd_workers" ]
}

# start_rivals DNS_SERVER: rspamd and spamd asking DNS_SERVER, ready to check.
start_rivals() {
  local dns=$1 i
  printf 'filters = "chartable,regexp";\ndns {\n  nameserver = ["%s"];\n}\n' "$dns" \
    >"$rspamd_conf/override.d/options.inc"
  : >"$rspamd_conf/log/rspamd.log"
  rspamd -f -u _rspamd -g _rspamd --var="LOCAL_CONFDIR=$rspamd_conf" --var="DBDIR=$rspamd_conf/db" \
    --var="RUNDIR=$rspamd_conf/run" --var="LOGDIR=$rspamd_conf/log" >"$work/rspamd.out" 2>&1 &
  rspamd_pid=$!

  cat >"$sa_site/local.cf" <<EOF
dns_server $dns
dns_available yes
dns_query_restriction deny *
dns_query_restriction allow bl.bench dbl.bench
use_bayes 0
bayes_auto_learn 0
header   BENCH_IP eval:check_rbl('bench-ip', 'bl.bench.')
describe BENCH_IP A relay is listed in bl.bench
tflags   BENCH_IP net
score    BENCH_IP 5.0
urirhssub BENCH_DOMAIN dbl.bench. A 127.0.0.2
body     BENCH_DOMAIN eval:check_uridnsbl('BENCH_DOMAIN')
describe BENCH_DOMAIN A link's domain is listed in dbl.bench
tflags   BENCH_DOMAIN net domains_only
score    BENCH_DOMAIN 5.0
EOF
  chmod a+r "$sa_site/local.cf"
  : >"$work/sa/spamd.log"
  spamd -x -u nobody --siteconfigpath="$sa_site" --configpath=/usr/share/spamassassin \
    --helper-home-dir="$work/sa/home" -i 127.0.0.1 -p 11783 -A 127.0.0.1 --min-children=15 \
    --max-children=15 --min-spare=1 --max-spare=15 --max-conn-per-child=100000 \
    -s "$work/sa/spamd.log" >"$work/spamd.out" 2>&1 &
  spamd_pid=$!

  # Ready: rspamd's expressions are compiled and loaded, and it answers;
  # spamd's children are all up.
  for i in $(seq 1 600); do
    kill -0 "$rspamd_pid" 2>/dev/null || { cat "$work/rspamd.out" >&2; echo "rspamd did not start" >&2; exit 1; }
    kill -0 "$spamd_pid" 2>/dev/null || { cat "$work/spamd.out" >&2; echo "spamd did not start" >&2; exit 1; }
    if rspamd_ready &&
      grep -q 'child states: I*$' "$work/sa/spamd.log" &&
      rspamc -h 127.0.0.1:11333 -t 5 "$work/sample/00000.eml" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.2
  done
  echo "rspamd or spamd was not ready in time" >&2
  exit 1
}

# The runs, each with the counting of its output: the messages checked and
# those in which a list found something ("CHECKED LISTED"; ravelin adds the
# rate of its own summary, which leaves out its start and end).
run_ravelin() { $ravelin check --home "$home" --json --jobs "$1" "$work/sample" >"$work/out" 2>/dev/null || true; }
ravelin_counts() {
  python3 -c "import json,sys; s=json.loads(open(sys.argv[1]).read().splitlines()[-1])['summary']; print(s['spam_header'] + s['spam_body'] + s['clean'], s['spam_header'] + s['spam_body'], s['messages_per_second'])" "$work/out"
}
# rspamd's clients: N rspamc processes, each with its share of the sample
# one message after the other (as N connections of a mail server would
# send them); and one rspamc keeping N requests in flight (-n N), which is
# slower: that one client is the bound.
rspamc_options=(-h 127.0.0.1:11333 -t 60 -i 192.0.2.10 --hostname client.bench.invalid)
run_rspamd() {
  find "$work/sample" -name '*.eml' | sort |
    xargs -P "$1" -n $(((sample + $1 - 1) / $1)) rspamc "${rspamc_options[@]}" -n 1 >"$work/out" 2>&1 || true
}
run_rspamc_in_flight() { rspamc "${rspamc_options[@]}" -n "$1" "$work/sample" >"$work/out" 2>&1 || true; }
rspamd_counts() {
  awk '/^Results for file/ { n++ } /^Action:/ { done[n] = 1 } /Symbol: BENCH_(IP|DOMAIN)_LISTED/ { hit[n] = 1 }
    END { print length(done), length(hit) }' "$work/out"
}
run_spamassassin() {
  rm -rf "$work/sa/out" && mkdir "$work/sa/out"
  find "$work/sample" -name '*.eml' | sort |
    xargs -P "$1" -n 1 sh -c 'spamc -d 127.0.0.1 -p 11783 -x -t 60 -y <"$1" >"$0/${1##*/}.out" 2>&1 ||
      : >"$0/${1##*/}.failed"' "$work/sa/out" || true
}
spamassassin_counts() {
  echo "$(($(find "$work/sa/out" -name '*.out' | wc -l) - $(find "$work/sa/out" -name '*.failed' | wc -l)))" \
    "$(grep -l -E '(^|,)BENCH_(IP|DOMAIN)(,|$)' "$work/sa/out"/*.out | wc -l)"
}

# children_ms TIMES: the CPU time (milliseconds) of this shell's finished
# children (the clients, ravelin) as in TIMES, the output of `times`, which
# only the shell itself can give (a subshell starts from nothing).
children_ms() {
  sed -n 2p "$1" | tr 'ms' '  ' | awk '{ printf "%d", ($1 + $3) * 60000 + ($2 + $4) * 1000 }'
}

# server_ms: the CPU time (milliseconds) used so far by the rivals' servers
# with all their processes (rspamd's workers, spamd's children, which live on
# between runs).
server_ms() {
  python3 - $rspamd_pid $spamd_pid <<'PY'
import os, sys
roots = {int(a) for a in sys.argv[1:]}
procs = {}
for d in os.listdir("/proc"):
    if not d.isdigit(): continue
    try:
        stat = open("/proc/%s/stat" % d).read()
    except OSError:
        continue
    fields = stat[stat.rindex(")") + 2:].split()
    procs[int(d)] = (int(fields[1]), int(fields[11]) + int(fields[12]))
ticks = 0
for pid, (parent, used) in procs.items():
    while pid and pid not in roots: pid = procs.get(pid, (0, 0))[0]
    if pid: ticks += used
print(ticks * 1000 // os.sysconf("SC_CLK_TCK"))
PY
}

# measure LABEL RUN TALLY ARG: one timed run, then what rbldnsd was asked
# during it and what went to the sink. Prints a line of the table (with the
# CPU time per message of the client and its server) and keeps the rate in
# $rate.
measure() {
  local label=$1 run=$2 tally=$3 arg=$4 before after start end server_before server_after cpu counts
  take_log
  before=$(sink_packets)
  server_before=$(server_ms)
  times >"$work/times.before"
  start=$(date +%s%N)
  "$run" "$arg"
  end=$(date +%s%N)
  times >"$work/times.after"
  server_after=$(server_ms)
  cpu=$(($(children_ms "$work/times.after") - $(children_ms "$work/times.before") + server_after - server_before))
  take_log
  after=$(sink_packets)
  rate=$(python3 -c "print('%.1f' % ($sample * 1e9 / ($end - $start)))")
  counts=$(awk '{ n = tolower($0) } n ~ /\.dbl\.bench$/ { d++; next } n ~ /\.bl\.bench$/ { i++; next } { o++ }
    END { printf "%d %d %d", i, d, o }' "$work/names.txt")
  set -- $counts $("$tally")
  printf '%-28s %9s %7s %8s %8s %7s %6s %7s %7s\n' "$label" "$rate" \
    "$(python3 -c "print('%.1f' % ($cpu / $sample))")" "$1" "$2" "$3" "$((after - before))" "$4" "$5"
  if [ -n "${6:-}" ]; then echo "   (its own summary: $6 msg/s)"; fi
  if [ "$4" != "$sample" ]; then echo "   (checked $4 of $sample messages: this run is no comparison)"; broken=1; fi
  if [ "$1" = 0 ] || [ "$2" = 0 ]; then echo "   (asked no name of a list: this run is no comparison)"; broken=1; fi
  if [ "$3" != 0 ] || [ "$after" != "$before" ]; then echo "   (asked elsewhere: this run is no comparison)"; broken=1; fi
}

ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

for path in loopback relay; do
  if [ "$path" = loopback ]; then
    address=$server
    echo "== Loopback, $sample messages"
  else
    "$build/bench/delay_relay" "$server" "$delay" >"$work/relay.out" &
    relay_pid=$!
    for i in $(seq 1 100); do [ -s "$work/relay.out" ] && break; sleep 0.05; done
    read -r address <"$work/relay.out"
    echo "== Behind the relay, $delay ms each way, $sample messages"
  fi
  $ravelin config --home "$home" set PrimaryDNS "$address" >/dev/null
  start_rivals "$address"
  # One pass of each rival before the rounds, as warm-up.
  run_rspamd 15
  run_spamassassin 15
  for round in $(seq 1 "$rounds"); do
    echo "round $round (rspamd: $rspamd_workers workers; spamd: 15 children)"
    printf '%-28s %9s %7s %8s %8s %7s %6s %7s %7s\n' "" "msg/s" "CPU ms" "IP q." "domain q." "other" "sink" \
      "checked" "listed"
    measure "ravelin check --jobs 1" run_ravelin ravelin_counts 1; j1=$rate
    measure "ravelin check --jobs 16" run_ravelin ravelin_counts 16; j16=$rate
    measure "rspamd, 1 client" run_rspamd rspamd_counts 1; r1=$rate
    measure "rspamd, 15 clients" run_rspamd rspamd_counts 15; r15=$rate
    measure "rspamd, rspamc -n 15" run_rspamc_in_flight rspamd_counts 15
    measure "SpamAssassin, 1 spamc" run_spamassassin spamassassin_counts 1; s1=$rate
    measure "SpamAssassin, 15 spamc" run_spamassassin spamassassin_counts 15; s15=$rate
    echo "--jobs 16 / --jobs 1: $(ratio "$j16" "$j1");" \
      "--jobs 16 / rspamd 15: $(ratio "$j16" "$r15"); --jobs 16 / SpamAssassin 15: $(ratio "$j16" "$s15");" \
      "--jobs 1 / rspamd 1: $(ratio "$j1" "$r1"); --jobs 1 / SpamAssassin 1: $(ratio "$j1" "$s1")"
  done
  stop_rivals
  if [ -n "$relay_pid" ]; then { kill "$relay_pid" && wait "$relay_pid" 2>/dev/null; } || true; relay_pid=; fi
done
if [ -n "$broken" ]; then
  echo "bench_rivals: some runs asked no list or asked elsewhere (marked above)" >&2
  exit 1
fi
