# The four blacklists of the evaluate benchmarks, made from the SpamAssassin
# corpus itself: a seeded share of the spam's relays and link domains and a few
# of the ham's, so that they catch some spam and flag some ham as real lists do.
#
# Usage: python3 bench/corpus_lists.py DATA WORK SAMPLE [--lists-only]
#   DATA    the corpus's package/data folder
#   WORK    gets zones/ (rbldnsd's zones.conf and one zone file per list),
#           lists.txt (per list the key of Sconce.ini it goes under and its
#           zone, for `ravelin config add`) and,
#           without --lists-only, all/spam, all/ham (every message) and
#           sample/spam, sample/ham (SAMPLE of each, seeded)
# The same seed gives the same lists and sample on every machine. The sample
# is drawn first, so the lists depend on SAMPLE too: 300, bench_evaluate.sh's
# default, gives the lists of README's report.
import os, random, re, shutil, sys
data, work, sample = sys.argv[1], sys.argv[2], int(sys.argv[3])
lists_only = sys.argv[4:] == ["--lists-only"]
rng = random.Random(20261225)
for sub in ("zones",) + (() if lists_only else ("all/spam", "all/ham", "sample/spam", "sample/ham")):
    os.makedirs(os.path.join(work, sub), exist_ok=True)
def place(source, target):
    """The message under WORK: a hard link, a copy where WORK is on another
    file system (a /tmp of its own, as tmpfs)."""
    if lists_only: return
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)
groups = {"spam": ["spam-1", "spam-2"], "ham": ["easy-ham-1", "easy-ham-2", "hard-ham-1"]}
relay_re = re.compile(r"\[(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\]")
link_re = re.compile(r"(?:https?|ftp)://([A-Za-z0-9.-]+)", re.I)
def domain(host):
    parts = [p for p in host.lower().strip(".").split(".") if p]
    if len(parts) < 2: return None
    keep = 3 if len(parts) > 2 and (parts[-2] in ("co", "com") or parts[-1] == "st") else 2
    return ".".join(parts[-keep:])
found = {}
for label, folders in groups.items():
    files = []
    for folder in folders:
        path = os.path.join(data, folder)
        files += [os.path.join(path, f) for f in sorted(os.listdir(path)) if f.endswith(".txt")]
    relays, domains = set(), set()
    for i, f in enumerate(files):
        place(f, os.path.join(work, "all", label, "%05d.eml" % i))
        text = open(f, "rb").read().decode("latin-1")
        head, _, body = text.partition("\n\n")
        for line in head.split("\n"):
            if line.lower().startswith("received:") or line[:1] in " \t":
                relays.update(a for a in relay_re.findall(line) if not a.startswith(("10.", "127.", "192.168.")))
        domains.update(d for d in (domain(h) for h in link_re.findall(body)) if d)
    for i, f in enumerate(rng.sample(files, min(sample, len(files)))):
        place(f, os.path.join(work, "sample", label, "%05d.eml" % i))
    found[label] = (sorted(relays), sorted(domains))
def pick(items, share):
    return set(rng.sample(items, int(len(items) * share)))
lists = [
    ("bl-a.bench", "ip4set", pick(found["spam"][0], 0.40) | pick(found["ham"][0], 0.01)),
    ("bl-b.bench", "ip4set", pick(found["spam"][0], 0.25) | pick(found["ham"][0], 0.03)),
    ("dbl-a.bench", "dnset", pick(found["spam"][1], 0.30) | pick(found["ham"][1], 0.005)),
    ("dbl-b.bench", "dnset", pick(found["spam"][1], 0.15) | pick(found["ham"][1], 0.02)),
]
with open(os.path.join(work, "zones", "zones.conf"), "w") as conf, open(os.path.join(work, "lists.txt"), "w") as keys:
    for name, kind, entries in lists:
        with open(os.path.join(work, "zones", name + ".zone"), "w") as z:
            z.write(":127.0.0.2:Listed in %s\n127.0.0.2\n" % name + "".join(e + "\n" for e in sorted(entries)))
        conf.write("%s %s %s.zone\n" % (name, kind, name))
        keys.write("%s %s\n" % ("MailDNS" if kind == "ip4set" else "DomainDNS", name))
print("spam %d relays %d domains, ham %d relays %d domains" % (len(found["spam"][0]), len(found["spam"][1]),
                                                              len(found["ham"][0]), len(found["ham"][1])))
