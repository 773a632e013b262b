#!/usr/bin/env bash
# make dist: builds the release Sconce.dll and packs Ravelin-<version>-win32.zip
# laid out as the mail filter's folder: plugins/Sconce.dll, the default IP
# exceptions as plugins/Sconce-IP-exclude-default.txt (the plug-in takes
# them as its Sconce-IP-exclude.txt where there is none yet, so unpacking an
# update never replaces the user's list), help/en/sconce-help.htm and
# INSTALL.txt.
# The version is the one of project() in the root CMakeLists.txt, which
# also fills the DLL's version resource; the script checks that it does.
#
# DIST_WIN32_DIR chooses the build folder (default build/win32), DIST_DIR
# where the zip goes (default build/dist).
set -euo pipefail
cd "$(dirname "$0")/.."
win32=${DIST_WIN32_DIR:-build/win32}
out=${DIST_DIR:-build/dist}

version=$(sed -n 's/^project(Ravelin VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "dist: no version in project() of CMakeLists.txt" >&2
  exit 1
fi
name="Ravelin-$version-win32"

echo "== Building Sconce.dll $version ($win32)"
cmake --preset win32 -B "$win32" >/dev/null
cmake --build "$win32" -j "$(nproc)" --target Sconce
dll="$win32/plugins/Sconce.dll"

echo "== Packing $out/$name.zip"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/$name"
mkdir -p "$root/plugins" "$root/help/en"
# The release DLL without its debugging sections (the version resource and
# the exports stay).
i686-w64-mingw32-strip --strip-debug -o "$root/plugins/Sconce.dll" "$dll"
dll="$root/plugins/Sconce.dll"
echo "== Checking the version resource of the packed Sconce.dll"
python3 - "$dll" "$version" <<'EOF'
import struct, sys
path, version = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
# VS_FIXEDFILEINFO starts with the signature 0xFEEF04BD.
at = data.find(struct.pack("<I", 0xFEEF04BD))
if at < 0:
    sys.exit("dist: %s has no version resource" % path)
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", data, at + 8)
def numbers(ms, ls):
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
wanted = version + ".0"
found = {"file version": numbers(file_ms, file_ls), "product version": numbers(product_ms, product_ls)}
# The string table's FileVersion as the dialog and the frame log show it.
key = "FileVersion".encode("utf-16-le") + b"\0\0"
k = data.find(key, at)
if k < 0:
    sys.exit("dist: no FileVersion text in the version resource")
v = k + len(key)
v += (-v) % 4  # the value is aligned to 32 bits
end = data.find(b"\0\0", v)
while end >= 0 and (end - v) % 2:
    end = data.find(b"\0\0", end + 1)
found["FileVersion text"] = data[v:end].decode("utf-16-le")
bad = [k for k, value in found.items() if value != wanted]
for k, value in found.items():
    print("  %-17s %s" % (k, value))
if bad:
    sys.exit("dist: the version resource does not carry %s (%s)" % (wanted, ", ".join(bad)))
EOF

cp samples/Sconce-IP-exclude.txt "$root/plugins/Sconce-IP-exclude-default.txt"
cp help/en/sconce-help.htm "$root/help/en/sconce-help.htm"
# The Public Suffix List compiled in, as the build's configuration found it.
psl_version=$(cat "$win32/public-suffix-list-version.txt")
sed "s/@VERSION@/$version/g; s/@PSL_VERSION@/$psl_version/g" <<'EOF' | sed 's/$/\r/' >"$root/INSTALL.txt"
Ravelin @VERSION@ - DNS blacklist spam check for the Torvane mail filter
=========================================================================

Ravelin looks up the relay addresses of every incoming message in DNS IP
address blacklists and the web domains in its text in domain blacklists,
and tells Torvane whether the message is spam.

Requirements
------------
- Windows Vista or later. Sconce.dll is a 32-bit DLL, as Torvane is a
  32-bit program; it needs nothing but Windows' own DLLs.
- The "plugins" folder must be writable by the account that Torvane runs
  as: Ravelin keeps its settings, lists, statistics and logs there. Under
  "C:\Program Files (x86)" an ordinary account may not write: give that
  account "Modify" on the plugins folder (Properties, Security), or install
  Torvane elsewhere. Without it the settings of the dialog are not kept
  and the logs stay empty.

Installing
----------
1. Close Torvane.
2. Copy the folders "plugins" and "help" of this package into Torvane's
   program folder, the folder that holds Torvane's "plugins" folder.
   Updating: unpack the new version over the old one, replacing what it
   asks about. The package holds none of your settings or lists: its IP
   exceptions come as plugins\Sconce-IP-exclude-default.txt, which Ravelin
   copies to plugins\Sconce-IP-exclude.txt only where that file does not
   exist yet, so your own exceptions stay as they are.
3. Start Torvane. "Ravelin" appears among its spam-check plug-ins.
4. Open Ravelin's configuration: add the IP address blacklists (page
   "IP Address Blacklists") and the URL blacklists ("URL Blacklists") you
   want to use, and test each with "Test Server". Leave "Preferred
   primary DNS server" blank to use the system's DNS server, or enter
   "address" or "address:port". The "Help" button opens
   help\en\sconce-help.htm.
   Most public blacklists do not answer queries that come through a
   public DNS resolver (what most home connections use): they answer a
   refusal code such as 127.255.255.254 instead, which the test reports
   with what to do (a DNS server of your own, or the operator's access
   key). Combined lists answer a code per kind of listing; an answer rule
   after the zone picks the codes that count, written as Postfix writes it:
   zen.example.org=127.0.0.[2..9] or uri.example.org&0x04. "first-relay"
   after an entry asks that list about the relay that handed the message
   to your provider only. The help page lists the codes and refusals the
   common public lists document.

Seeing that it works
--------------------
1. In Ravelin's configuration, page "Options", turn on "Enabled logging"
   and close the dialog with OK.
2. Let mail come in (or send yourself one through a relay a blacklist
   lists), then open plugins\Sconce2.log, the look-up log (the dialog's
   "View log " button shows it). Each message has its "Processing header
   for message" part, the "Testing IP:" look-ups and their answers:
   "FOUND in <zone>" when a blacklist lists the address, "Not listed in
   <zone>" when it does not. "DNS QUERY TIMED OUT" or "DNS DISABLED" lines
   mean that the DNS server or the blacklist did not answer: test the
   server with "Test Server" and check "Preferred primary DNS server".
   "DNS REFUSED: <zone> answered <code>" means the blacklist refused the
   query (the line says why); such a message was not checked by it.
3. Turn logging off again when done: the log grows with every message.

Files (all in the plugins folder)
---------------------------------
Sconce.dll               the plug-in
Sconce.ini               settings and blacklist servers (written by the dialog)
Sconce-IP-exclude-default.txt
                         the IP exceptions of this release, taken as
                         Sconce-IP-exclude.txt when that file is missing
Sconce-IP-exclude.txt    relay and web addresses never looked up: private and
                         loopback ranges (10, 127, 169.254, 172.16 to
                         172.31, 192.168; for IPv6 ::/128, ::1/128,
                         fe80::/10, fc00::/7, ff00::/8, 2001:db8::/32);
                         keep them, or your own mail servers may be
                         reported
Sconce-include.txt       domains that make a message spam
Sconce-exclude.txt       domains that make a message clean
Sconce.stats             spam found per blacklist (with statistics on)
Sconce.log               the plug-in's trace (level: [Settings] logging=0..4)
Sconce2.log              the look-up log (Options page, "Enabled logging")

The domains of web addresses
----------------------------
Web addresses are looked up in the URL blacklists by their registered
domain under the Public Suffix List @PSL_VERSION@, which is built into
Sconce.dll: www.example.co.uk as example.co.uk, an address such as
http://192.0.2.7/ reversed as 7.2.0.192, an international name by its
"xn--" form.

Removing
--------
Close Torvane and delete plugins\Sconce.* and plugins\Sconce-*.txt.
EOF
# Fixed file times, so that the same sources give the same zip.
stamp=$(git log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null || date +%Y%m%d%H%M.%S)
find "$root" -exec touch -t "$stamp" {} +
mkdir -p "$out"
zip_path=$(cd "$out" && pwd)/$name.zip
rm -f "$zip_path"
(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | zip -X -q "$zip_path" -@)
unzip -l "$zip_path"
echo "dist: $zip_path"
