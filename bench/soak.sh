#!/usr/bin/env bash
# Soak run: generated messages through the native `ravelin check` (the real
# plug-in, loaded through its exports) against a local rbldnsd, once with the
# look-up cache off and the logs off, once with the cache on and both logs on.
# While each run goes, the resident size, the open descriptors and sockets,
# the log sizes and the messages done are sampled every two seconds.
#
# Usage: bench/soak.sh [BUILD_DIR [MESSAGES]]   (defaults: build/native, 1000000)
#   SOAK_OUT   where the mbox, the homes, the samples and the summary go
#              (default BUILD_DIR/soak)
#   SOAK_MODES the runs, in order (default "nocache cache")
# Not part of make test: a million messages take a while (see
# docs/reliability.md for the figures of one run).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if [ "${1:-}" = "--run" ]; then
  # Inside with-rbldnsd.sh: one run. Arguments: mode home mbox out.
  mode=$2 home=$3 mbox=$4 out=$5
  cache=0 logging=0 level=0
  if [ "$mode" = cache ]; then cache=1 logging=1 level=1; fi
  cat >"$home/plugins/Sconce.ini" <<EOF
[Settings]
logging=$level
log expire days=-1
[Main]
UseMailDNS=1
UseDomainDNS=1
Logging=$logging
SaveStats=1
AutoPerf=0
AutoDisableServers=1
DisableTime=5
TimeoutInterval=2000
PrimaryDNS=$RAVELIN_TEST_DNS
SpamProb=90
EnableIncludeExclude=1
CacheBlacklistQueries=$cache
CacheInterval=24
[MailDNS]
MailDNS0=soak-ip.test
MailDNS1=soak-ip2.test
[DomainDNS]
DomainDNS0=soak-dbl.test
EOF
  printf 'never-listed.example\r\n' >"$home/plugins/Sconce-exclude.txt"
  printf '198.18.255.\r\n' >"$home/plugins/Sconce-IP-exclude.txt"
  rm -f "$home/plugins/Sconce.log" "$home/plugins/Sconce2.log" "$home/plugins/Sconce.stats"
  # The sampling must outlive descriptors and files that vanish while it
  # looks at them.
  set +e +o pipefail
  size() { stat -c %s "$1" 2>/dev/null || echo 0; }
  "$BUILD/ravelin" check --home "$home" "$mbox" >"$out/$mode.out" 2>"$out/$mode.err" &
  pid=$!
  start=$(date +%s.%N)
  echo "# seconds messages rss_kb fds sockets sconce_log_bytes sconce2_log_bytes" >"$out/$mode.samples"
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    fds=$(ls "/proc/$pid/fd" 2>/dev/null | wc -l)
    sockets=$(find "/proc/$pid/fd" -lname 'socket:*' 2>/dev/null | wc -l)
    lines=$(wc -l <"$out/$mode.out")
    now=$(date +%s.%N)
    [ -n "$rss" ] && echo "$(echo "$now - $start" | bc) $lines $rss $fds $sockets $(size "$home/plugins/Sconce.log") $(size "$home/plugins/Sconce2.log")" >>"$out/$mode.samples"
    sleep 2
  done
  wait "$pid"
  echo "$?" >"$out/$mode.rc"
  exit 0
fi

BUILD=$(cd "${1:-build/native}" && pwd)
export BUILD
count=${2:-1000000}
out=${SOAK_OUT:-$BUILD/soak}
modes=${SOAK_MODES:-nocache cache}
[ -x "$BUILD/ravelin" ] && [ -f "$BUILD/plugins/Sconce.so" ] || { echo "soak: build $BUILD first (ravelin, Sconce.so)" >&2; exit 2; }
mkdir -p "$out/zones"
out=$(cd "$out" && pwd)

# Zones and messages, both from one seeded generator: relays from a pool of
# 20,000 benchmark addresses (198.18.0.0/15), 2 % of them listed; links to a
# pool of 10,000 domains, 3 % listed; headers and bodies of several forms.
python3 - "$out" "$count" <<'PY'
import random, sys
out, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(20261222)
ips = ['198.18.%d.%d' % (i // 250, i % 250 + 1) for i in range(20000)]
listed_ips = set(rnd.sample(ips, 400))
listed_ips2 = set(rnd.sample(ips, 100))
domains = ['%s%d.%s' % (rnd.choice(['shop', 'news', 'mail', 'deal', 'blog']), i, rnd.choice(['example', 'example.com', 'example.co.uk', 'example.org']))
           for i in range(10000)]
listed_domains = set(rnd.sample(domains, 300))
with open(out + '/zones/soak-ip.zone', 'w') as f:
    f.write(':127.0.0.2:Listed in the soak IP list\n127.0.0.2\n' + ''.join(a + '\n' for a in sorted(listed_ips)))
with open(out + '/zones/soak-ip2.zone', 'w') as f:
    f.write(':127.0.0.3:Listed in the second soak IP list\n127.0.0.2\n' + ''.join(a + '\n' for a in sorted(listed_ips2)))
with open(out + '/zones/soak-dbl.zone', 'w') as f:
    f.write(':127.0.0.2:Listed in the soak domain list\ntest\n2.0.0.127\n' + ''.join(d + '\n' for d in sorted(listed_domains)))
with open(out + '/zones/zones.conf', 'w') as f:
    f.write('soak-ip.test ip4set soak-ip.zone\nsoak-ip2.test ip4set soak-ip2.zone\nsoak-dbl.test dnset soak-dbl.zone\n')

received = [
    'from mx{n}.example.net (mx{n}.example.net [{ip}])\n\tby mail.example.org (Postfix) with ESMTP id {id}\n\tfor <u@example.org>; Mon, 1 Jan 2024 10:00:00 +0000',
    'from [{ip}] (helo=relay{n}.example)\n\tby mx.example.org with esmtps (Exim 4.96)\n\tid {id}; Mon, 01 Jan 2024 10:00:00 +0000',
    'from unknown (HELO relay) ({ip})\n  by smtp.example.org with SMTP; 1 Jan 2024 10:00:00 -0000',
    'from relay{n}.example ({ip}) by ex{n}.example.org (10.0.0.{n}) with Microsoft SMTP Server id 15.1.2.3; Mon, 1 Jan 2024 10:00:00 +0000',
]
def link(d):
    k = rnd.randrange(6)
    if k == 0: return 'http://%s/offer?id=%d' % (d, rnd.randrange(99999))
    if k == 1: return 'https://www.%s/' % d
    if k == 2: return 'http://%s' % ''.join('%%%02X' % ord(c) if c == '.' and rnd.random() < 0.5 else c for c in d)
    if k == 3: return 'www.%s' % d
    if k == 4: return 'http://' + ''.join('&#%d;' % ord(c) if rnd.random() < 0.2 else c for c in d)
    return 'https://%s/path/to/page.html' % d
words = 'the quick brown fox jumps over a lazy dog offer price today meeting report invoice please see attached'.split()
def text(n):
    return ' '.join(rnd.choice(words) for _ in range(n))
with open(out + '/soak.mbox', 'w', newline='\n') as f:
    for m in range(count):
        f.write('From sender%d@example.net Mon Jan  1 10:00:00 2024\n' % (m % 977))
        for h in range(rnd.randint(1, 4)):
            f.write('Received: ' + rnd.choice(received).format(n=rnd.randrange(50), ip=rnd.choice(ips), id='%X' % rnd.getrandbits(40)) + '\n')
        f.write('From: "Sender %d" <sender%d@example.net>\nTo: user@example.org\n' % (m, m % 977))
        f.write('Subject: %s %d\nDate: Mon, 1 Jan 2024 10:00:00 +0000\nMessage-ID: <%d.%X@example.net>\n' % (text(4), m, m, rnd.getrandbits(32)))
        links = [link(rnd.choice(domains)) for _ in range(rnd.randint(0, 5))]
        k = m % 4
        if k == 0:
            f.write('Content-Type: text/plain; charset=us-ascii\n\n%s\n%s\n' % (text(30), '\n'.join(links)))
        elif k == 1:
            f.write('MIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>%s</p>%s</body></html>\n'
                    % (text(25), ''.join('<a href="%s">%s</a><br>' % (l, text(2)) for l in links)))
        elif k == 2:
            f.write('MIME-Version: 1.0\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n%s=\n %s\n%s\n'
                    % (text(20), text(10), '\n'.join(l.replace('=', '=3D') for l in links)))
        else:
            b = 'b%X' % rnd.getrandbits(48)
            f.write('MIME-Version: 1.0\nContent-Type: multipart/alternative; boundary="%s"\n\n--%s\nContent-Type: text/plain\n\n%s\n%s\n--%s\nContent-Type: text/html\n\n<p>%s %s</p>\n--%s--\n'
                    % (b, b, text(15), ' '.join(links), b, text(10), ' '.join('<a href="%s">x</a>' % l for l in links), b))
        f.write('\n')
PY

summary=$out/summary.txt
: >"$summary"
for mode in $modes; do
  home=$out/home-$mode
  rm -rf "$home"
  mkdir -p "$home/plugins"
  cp "$BUILD/plugins/Sconce.so" "$home/plugins/"
  echo "soak: $mode, $count messages..." >&2
  "$root/tests/testlib/with-rbldnsd.sh" "$out/zones" "$root/bench/soak.sh" --run "$mode" "$home" "$out/soak.mbox" "$out"
  # The figures: samples near 1 %, 50 % and the last one; throughput over the
  # first and the last tenth; log bytes per message in each half.
  awk -v mode="$mode" -v total="$count" -v rc="$(cat "$out/$mode.rc")" '
    /^#/ { next }
    { t[NR]=$1; m[NR]=$2; r[NR]=$3; f[NR]=$4; s[NR]=$5; l1[NR]=$6; l2[NR]=$7; n=NR }
    END {
      a=0; b=0; c=0
      for (i = 1; i <= n; i++) {
        if (!a && m[i] >= total * 0.01) a = i
        if (!b && m[i] >= total * 0.5) b = i
        if (m[i] > 0) c = i
      }
      if (!a) a = 1; if (!b) b = c
      t10=0; t90=0
      for (i = 1; i <= n; i++) { if (!t10 && m[i] >= total*0.1) t10=i; if (!t90 && m[i] >= total*0.9) t90=i }
      printf "%s: exit %s, %d messages in %.0f s\n", mode, rc, m[c], t[c]
      printf "  RSS kB  start %d  middle %d  end %d\n", r[a], r[b], r[c]
      printf "  descriptors start %d  middle %d  end %d; sockets start %d  end %d\n", f[a], f[b], f[c], s[a], s[c]
      if (t10 && t90 && t90 < c)
        printf "  throughput msg/s  first tenth %.0f  last tenth %.0f\n", m[t10]/t[t10], (m[c]-m[t90])/(t[c]-t[t90])
      if (b && c > b && m[b] > m[a])
        printf "  log bytes per message  Sconce.log %.1f / %.1f  Sconce2.log %.1f / %.1f (first / second half)\n",
          l1[b]/m[b], (l1[c]-l1[b])/(m[c]-m[b]), l2[b]/m[b], (l2[c]-l2[b])/(m[c]-m[b])
    }' "$out/$mode.samples" | tee -a "$summary"
  sed -n '/^messages checked/,$p' "$out/$mode.err" | sed 's/^/  /' | tee -a "$summary"
  echo "  errors and warnings on stderr: $(grep -c '^ravelin: ' "$out/$mode.err" || true)" | tee -a "$summary"
done
echo "soak: summary in $summary" >&2
