#!/usr/bin/env bash
# The whole check against its floor: `ravelin check` over a few thousand
# generated messages (varied relays and links, a share of them listed)
# against a local rbldnsd, beside a bare loop of as many UDP round trips to
# the same server as the plug-in sent queries (bench_check_floor, the same
# names in the same order). rbldnsd logs every query it answers, which gives
# the count and the names. Rounds alternate checker and floor so that both
# see the same machine load; the ratio checker / floor is taken per round.
#
# Usage: bench/bench_check.sh [BUILD_DIR] [MESSAGES] [ROUNDS]
#   BUILD_DIR  a native build with ravelin, plugins/Sconce.so and
#              bench/bench_check_floor (default build/native)
#   MESSAGES   number of generated messages (default 3000)
#   ROUNDS     rounds per setting (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/native}
count=${2:-3000}
rounds=${3:-3}
. bench/bench_common.sh
need_files bench_check "$build" "$build/ravelin" "$build/plugins/Sconce.so" "$build/bench/bench_check_floor"

work=$(mktemp -d)
pid=
trap 'bench_cleanup bench_check' EXIT INT TERM
mkdir -p "$work/zones" "$work/home/plugins"

echo "== Generating $count messages and the blacklists"
python3 - "$work" "$count" <<'EOF'
import random, sys
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261222)
# Relays from the shared address space 100.64.0.0/10 (none of them in the
# default IP exceptions), internal hops from 10/8, which the exceptions skip.
relays = ["100.%d.%d.%d" % (rng.randint(64, 127), rng.randint(0, 255), rng.randint(1, 254)) for _ in range(3000)]
listed1 = set(rng.sample(relays, 240))   # 8 % in the first IP blacklist
listed2 = set(rng.sample(relays, 150))   # 5 % in the second
domains = ["site%d.example" % i for i in range(1500)]
listed_domains = set(rng.sample(domains, 75))  # 5 %
def zone(path, header, entries):
    with open(path, "w") as f:
        f.write(header + "\n127.0.0.2\n" + "".join(e + "\n" for e in sorted(entries)))
zone(work + "/zones/bl1.zone", ":127.0.0.2:listed in bl1", listed1)
zone(work + "/zones/bl2.zone", ":127.0.0.2:listed in bl2", listed2)
zone(work + "/zones/dbl.zone", ":127.0.0.2:listed in dbl", listed_domains | {"test"})
words = ("the meeting report offer price order account team week news update project link "
         "please find attached your our we will send today tomorrow thanks regards").split()
with open(work + "/messages.mbox", "w") as out:
    for n in range(count):
        out.write("From bench@example.org Mon Dec 21 12:00:00 2026\n")
        hops = []
        if rng.random() < 0.4:
            hops.append("from [10.%d.%d.%d] (helo=desk)\n\tby gw%d.example.net with ESMTP id %06x;\n\tMon, 21 Dec 2026 11:59:5%d +0000"
                        % (rng.randint(0, 255), rng.randint(0, 255), rng.randint(1, 254), n % 50, n, n % 10))
        for h in range(rng.randint(1, 3)):
            ip = rng.choice(relays)
            hops.append("from mta%d.example.com (mta%d.example.com [%s])\n\tby mx%d.example.net (Postfix) with ESMTPS id %05X%d;\n\tMon, 21 Dec 2026 12:00:0%d +0000"
                        % (h, h, ip, h, n, h, h))
        for hop in reversed(hops):
            out.write("Received: " + hop + "\n")
        out.write("From: sender%d@example.org\nTo: user@example.net\nSubject: %s %d\n" % (n, rng.choice(words), n))
        out.write("Date: Mon, 21 Dec 2026 12:00:00 +0000\nMessage-ID: <%d@bench.example>\nMIME-Version: 1.0\n" % n)
        links = ["http://%s%s/%s?id=%d" % (rng.choice(["", "www.", "click."]), rng.choice(domains), rng.choice(words), n)
                 for _ in range(rng.randint(0, 6))]
        text = []
        for line in range(rng.randint(5, 30)):
            text.append(" ".join(rng.choice(words) for _ in range(rng.randint(6, 12))))
        for i, link in enumerate(links):
            text.insert(rng.randint(0, len(text)), link)
        if rng.random() < 0.3:
            out.write("Content-Type: text/html; charset=us-ascii\n\n<html><body>\n")
            for line in text:
                if line.startswith("http://"):
                    out.write('<p><a href="%s">%s</a></p>\n' % (line, rng.choice(words)))
                else:
                    out.write("<p>%s</p>\n" % line)
            out.write("</body></html>\n\n")
        else:
            out.write("Content-Type: text/plain; charset=us-ascii\n\n" + "\n".join(text) + "\n\n")
EOF

start_rbldnsd "$work/zones" \
  bl1.bench.ravelin:ip4set:bl1.zone bl2.bench.ravelin:ip4set:bl2.zone dbl.bench.ravelin:dnset:dbl.zone

home="$work/home"
cp "$build/plugins/Sconce.so" "$home/plugins/"
cp samples/Sconce-IP-exclude.txt "$home/plugins/"
config() { "$build/ravelin" config --home "$home" "$@" >/dev/null; }
config set PrimaryDNS "$server"
config set TimeoutInterval 2000
config set ParallelLookups 0  # one query at a time, as the floor
config add MailDNS bl1.bench.ravelin
config add MailDNS bl2.bench.ravelin
config add DomainDNS dbl.bench.ravelin

results=()
echo "== $rounds rounds per setting against rbldnsd on $server"
printf '%-12s %5s %9s %9s %9s %7s %12s %8s\n' setting round messages queries check_s floor_s ratio msgs/s
for logging in 0 1; do
  config set Logging "$logging"
  rm -f "$home/plugins/Sconce2.log"
  for r in $(seq 1 "$rounds"); do
    take_log  # start from an empty log
    summary=$("$build/ravelin" check --home "$home" --json "$work/messages.mbox" | tail -1)
    take_log
    queries=$(wc -l <"$work/names.txt")
    floor=$("$build/bench/bench_check_floor" "$server" "$work/names.txt")
    take_log
    read -r checked seconds <<<"$(python3 -c 'import json,sys; s=json.loads(sys.argv[1])["summary"]; print(s["checked"], s["seconds"])' "$summary")"
    floor_s=${floor##*seconds=}
    ratio=$(python3 -c "print('%.2f' % ($seconds / $floor_s))")
    rate=$(python3 -c "print('%.0f' % ($checked / $seconds))")
    name=$([ "$logging" = 1 ] && echo "logging on" || echo "logging off")
    printf '%-12s %5s %9s %9s %9.3f %7.3f %12s %8s\n' "$name" "$r" "$checked" "$queries" "$seconds" "$floor_s" "$ratio" "$rate"
    results+=("$name $ratio $rate")
  done
done
# The part that does not depend on DNS: the same run with both look-ups
# off (parsing, the host's services, the frame, MessageDone's settings round
# trip), per message.
config set Logging 0
config set UseMailDNS 0
config set UseDomainDNS 0
fixed=()
for r in $(seq 1 "$rounds"); do
  summary=$("$build/ravelin" check --home "$home" --json "$work/messages.mbox" | tail -1)
  fixed+=("$(python3 -c 'import json,sys; s=json.loads(sys.argv[1])["summary"]; print("%.1f" % (s["seconds"] / s["checked"] * 1e6))' "$summary")")
done
config set UseMailDNS 1
config set UseDomainDNS 1

echo
for name in "logging off" "logging on"; do
  printf '%s\n' "${results[@]}" | awk -v n="$name" '$1 " " $2 == n { print $3, $4 }' | sort -n |
    awk -v n="$name" '{ r[NR] = $1; m[NR] = $2 } END { k = int((NR + 1) / 2); printf "%-12s median ratio %s (that round: %s messages/s)\n", n, r[k], m[k] }'
done
printf '%s\n' "${fixed[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "no look-ups  median %s us per message\n", v[int((NR + 1) / 2)] }'
